#pragma once
// Where the network backend writes its running trace. The caller supplies the output; the
// backend objects only write to it, one line per message.

#include <ostream>
#include <sstream>

namespace libzev::io {

class IOutput {
public:
    virtual ~IOutput() = default;

    virtual std::ostream& DebugOut() const = 0;
    virtual std::ostream& ExtraInfoOut() const = 0;
    virtual std::ostream& InfoOut() const = 0;
    virtual std::ostream& WarningOut() const = 0;
    virtual std::ostream& ErrorOut() const = 0;
    // The general output.
    virtual std::ostream& operator()() const = 0;
};

// Collects everything in one in-memory stream that nobody shows; for callers that want no
// trace. All six outputs are the same stream.
class DummyCmdOut : public IOutput {
public:
    std::ostream& DebugOut() const override { return stream_; }
    std::ostream& ExtraInfoOut() const override { return stream_; }
    std::ostream& InfoOut() const override { return stream_; }
    std::ostream& WarningOut() const override { return stream_; }
    std::ostream& ErrorOut() const override { return stream_; }
    std::ostream& operator()() const override { return stream_; }

private:
    mutable std::stringstream stream_{std::ios::in | std::ios::out};
};

}  // namespace libzev::io
