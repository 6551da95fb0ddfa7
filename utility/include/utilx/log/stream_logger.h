#pragma once
// A per-statement text collector of a module and a level. Writers build one per statement
// and insert one message; the collected text goes nowhere and is dropped at the end.

#include <ostream>
#include <sstream>

#include "utilx/log/level.h"
#include "utilx/module_config.h"

namespace utilx {
namespace log {

// TModule is a LoggingModule<config>. Neither it, the level nor the flag changes what the
// logger does.
template <typename TModule, Level TLevel, bool TFlag>
class StreamLogger {
public:
    StreamLogger() = default;
    StreamLogger(const StreamLogger&) = delete;
    StreamLogger& operator=(const StreamLogger&) = delete;
    ~StreamLogger() = default;

    // Inserts a value in the default formatting of a standard output stream.
    template <typename T>
    StreamLogger& operator<<(const T& value) {
        stream_ << value;
        return *this;
    }

    // Stream manipulators such as std::endl.
    StreamLogger& operator<<(std::ostream& (*manipulator)(std::ostream&)) {
        stream_ << manipulator;
        return *this;
    }

private:
    std::stringstream stream_;
};

}  // namespace log
}  // namespace utilx
