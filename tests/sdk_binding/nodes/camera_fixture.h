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

class SimulatedCamera : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Opens the camera with that serial number on the simulated GigE Vision system's
    // interface eth0, and returns the first node map of its remote device.
    TORV_NODE_MAP* OpenRemoteNodeMap(const std::string& serial);

    // Gives the camera back; its node handles go stale.
    void CloseCamera();

    TORV_SYSTEM* system_ = nullptr;
    TORV_INTERFACE* interface_ = nullptr;
    TORV_DEVICE* device_ = nullptr;
    TORV_NODE_MAP* mapHandle_ = nullptr;
    // The remote device's node map as the binding's modules hand it out.
    std::shared_ptr<torv::core::NodeMap> map_;
};

}  // namespace torv_nodes_test
