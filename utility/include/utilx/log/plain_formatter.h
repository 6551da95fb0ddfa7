#pragma once
// The plain one-line layout of a log message, and the per-thread scope depth it is indented by.

#include <cstdint>
#include <string>

#include "utilx/log/level.h"

namespace utilx {
namespace log {

// The scope depth of the calling thread, 0 when the thread starts.
struct LoggerDepth {
    // Adds change to the calling thread's depth (never below 0) and returns the new depth;
    // AccessDepth(0) only reads it.
    static std::uint32_t AccessDepth(int change = 0) noexcept;
};

namespace formatter {

// The mark at the start of a line for each level; Exception is "X".
const char* LevelMark(Level level) noexcept;

// Lays out "|<mark>| <module padded to 20>| <4 spaces per depth><message>\n". A module of 20
// characters or more is written whole. Never throws: running out of memory ends the process.
std::string FormatPlainLine(Level level, const std::string& message, const std::string& module,
                            std::uint32_t depth) noexcept;

template <Level TLevel>
struct PlainFormatter {
    static std::string format(const std::string& message, const std::string& module,
                              std::uint32_t depth) noexcept {
        return FormatPlainLine(TLevel, message, module, depth);
    }
};

}  // namespace formatter
}  // namespace log
}  // namespace utilx
