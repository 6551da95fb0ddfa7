#pragma once
// The SDK with both simulated producers loaded, the GigE Vision one with the cameras of
// gev_cameras.ini; a recording output; the producer's test controls.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "libzev/io/output.h"

namespace torv::core {
class DeviceDescriptor;
class Interface;
}  // namespace torv::core

namespace gev_test {

// Keeps what each of the six outputs received, apart.
class RecordingOutput : public libzev::io::IOutput {
public:
    std::ostream& DebugOut() const override { return debug_; }
    std::ostream& ExtraInfoOut() const override { return extraInfo_; }
    std::ostream& InfoOut() const override { return other_; }
    std::ostream& WarningOut() const override { return other_; }
    std::ostream& ErrorOut() const override { return other_; }
    std::ostream& operator()() const override { return other_; }

    std::vector<std::string> DebugLines() const { return Lines(debug_); }
    std::vector<std::string> ExtraInfoLines() const { return Lines(extraInfo_); }
    std::string Other() const { return other_.str(); }
    void Clear() const {
        debug_.str({});
        extraInfo_.str({});
    }

private:
    static std::vector<std::string> Lines(const std::stringstream& stream);

    mutable std::stringstream debug_;
    mutable std::stringstream extraInfo_;
    mutable std::stringstream other_;
};

class GevFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // One more device discovery, as the module tree's updater would run it.
    static void Rescan();
    static std::shared_ptr<torv::core::DeviceDescriptor> Camera(const std::string& serial);
    static std::shared_ptr<const torv::core::Interface> GigEInterface(const std::string& name);
    // A test control of the GigE Vision producer, by name.
    static void* Control(const char* name);

    RecordingOutput output;
};

// Collects the system-log lines written while it lives.
class SystemLogRecorder {
public:
    SystemLogRecorder();
    ~SystemLogRecorder();
    std::vector<std::string> Lines() const;
};

}  // namespace gev_test
