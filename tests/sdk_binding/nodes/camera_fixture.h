#pragma once
// A simulated camera opened through the SDK's C interface, with its remote device's node map
// wrapped in a torv::core::NodeMap.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "torv/core/nodes.h"
#include "torv/torv.h"

namespace torv_nodes_test {

// Waits up to a few seconds for done() to hold; returns whether it did.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5));

class CameraFixture : public ::testing::Test {
protected:
    void TearDown() override;

    // Opens the system of the producer at path (the SDK is started).
    void OpenSystem(const std::string& producerPath);
    // Opens the camera whose ID ends with deviceSuffix on the interface whose ID ends with
    // interfaceSuffix, with control access, and wraps the first node map of its remote device
    // in map_.
    void OpenCamera(const std::string& interfaceSuffix, const std::string& deviceSuffix);

    // Gives the camera back; its node handles go stale.
    void CloseCamera();

    TORV_SYSTEM* system_ = nullptr;
    TORV_INTERFACE* interface_ = nullptr;
    TORV_DEVICE* device_ = nullptr;
    TORV_NODE_MAP* mapHandle_ = nullptr;
    // The remote device's node map as the binding's modules hand it out.
    std::shared_ptr<torv::core::NodeMap> map_;
};

// The camera 40001002 of the simulated GigE Vision producer.
class SimulatedCamera : public CameraFixture {
protected:
    void SetUp() override;
};

// The one camera of the nodes test producer: every node kind, a selector, a polled node.
class TestCamera : public CameraFixture {
protected:
    void SetUp() override;
};

}  // namespace torv_nodes_test
