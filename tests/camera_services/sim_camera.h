#pragma once
// A simulated camera opened through the SDK library and the binding, as the viewer opens one,
// with the producer's test controls at hand.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "torv/core/data_stream.h"
#include "torv/core/device.h"
#include "torv/core/device_descriptor.h"
#include "torv/core/node_map.h"
#include "torv_common/acquisition_engine.h"

namespace camera_services_test {

// Polls done() every few milliseconds for up to limit; returns whether it held.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));

// The engine's next buffer within limit. NextBuffer waits once, and a wait on a condition may end
// early without anything having arrived (a spurious wake-up), so it is asked again until the limit.
std::unique_ptr<torv_common::ReQueuingBuffer> TakeBuffer(torv_common::AcquisitionEngine& engine,
                                                         std::chrono::milliseconds limit = std::chrono::seconds(5));

// Starts the SDK for one test and finds the simulated cameras; closes everything at the end.
class SimSession : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The descriptor of the camera with this serial number; fails the test when there is none.
    std::shared_ptr<torv::core::DeviceDescriptor> Descriptor(const std::string& serial);
    // Opens the camera with control access.
    std::shared_ptr<torv::core::Device> Open(const std::string& serial);

    // A test control of the producer that serves device, resolved by name ("KelvaneSim_...").
    void* Control(const std::shared_ptr<torv::core::Device>& device, const char* name);
    template <typename Function>
    Function ControlFunction(const std::shared_ptr<torv::core::Device>& device, const char* name) {
        return reinterpret_cast<Function>(Control(device, name));
    }

    // Makes the producer's next call of the GenTL function named fail with error.
    void FailNextCall(const std::shared_ptr<torv::core::Device>& device, const char* function, int error);
    // Fails the next wait for a new buffer only; the device's own event thread waits for other events.
    void FailNextBufferWait(const std::shared_ptr<torv::core::Device>& device, int error);
};

// SimSession with one camera open and its first data stream open.
class SimCamera : public SimSession {
protected:
    // The camera opened by SetUp; GigE camera 40001001 (full feature set) unless a test sets it.
    explicit SimCamera(std::string serial = "40001001") : serial_(std::move(serial)) {}
    void SetUp() override;
    void TearDown() override;

    std::shared_ptr<torv::core::NodeMap> RemoteMap() const;
    std::shared_ptr<torv::core::NodeMap> SystemMap() const;

    std::string serial_;
    std::shared_ptr<torv::core::Device> device;
    std::shared_ptr<torv::core::DataStream> stream;
};

}  // namespace camera_services_test
