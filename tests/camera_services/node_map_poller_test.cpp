// The node-map poller on a simulated camera: a polled feature reports its change through the
// poller, stopping is prompt, and an empty node map is refused.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "sim_camera.h"
#include "torv/core/nodes.h"
#include "torv_common/node_map_poller.h"
#include "utilx/exception.h"

namespace camera_services_test {
namespace {

using torv_common::NodeMapPoller;

class NodeMapPolling : public SimCamera {};

TEST(NodeMapPollerConstruction, AnEmptyNodeMapIsRefused) {
    try {
        NodeMapPoller poller(nullptr, 200);
        FAIL() << "an empty node map was accepted";
    } catch (const utilx::CustomModuleException& e) {
        EXPECT_EQ(e.Status(), utilx::StatusCode::InvalidParameter);
        EXPECT_EQ(e.ModuleId(), 2014);
        EXPECT_EQ(e.Text(), "nodemap == nullptr");
        EXPECT_EQ(e.Location(),
                  "torv_common::NodeMapPoller::NodeMapPoller(const std::shared_ptr<torv::core::NodeMap> &, int64_t)");
    }
}

// The camera's temperature has a polling time of its own: only polling reads it again.
TEST_F(NodeMapPolling, APolledFeatureReachesItsChangedCallback) {
    const auto map = RemoteMap();
    const auto temperature = map->FindNode<torv::core::nodes::FloatNode>("DeviceTemperature");
    std::atomic<int> changes{0};
    const auto handle = temperature->RegisterChangedCallback([&](const auto&) { ++changes; });

    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(changes.load(), 0) << "nothing polls the map yet";
    {
        NodeMapPoller poller(map, 200);
        EXPECT_TRUE(WaitFor([&] { return changes.load() > 0; }));
        poller.Shutdown();
        poller.Shutdown();  // a second stop finds the task ended
    }
    const int afterStop = changes.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(changes.load(), afterStop) << "polling went on after the poller ended";
    temperature->UnregisterChangedCallback(handle);
}

// A period far longer than the test's time-out: only a wait that the stop cuts short lets the
// destructor return.
TEST_F(NodeMapPolling, DestructionCutsTheWaitShort) {
    const auto map = RemoteMap();
    for (int i = 0; i < 20; ++i) {
        NodeMapPoller poller(map, 10 * 60 * 1000);
    }
    NodeMapPoller poller(map, 10 * 60 * 1000);
    poller.Shutdown();
}

// Several pollers of one map, stopped while they poll; a race shows under ThreadSanitizer.
// Each poll counts its nominal period as elapsed time, so the fast pollers alone would need a
// thousand polls per second of polling time: on a loaded machine the slow one keeps the test short.
TEST_F(NodeMapPolling, PollersOfOneMapStopWhilePolling) {
    const auto map = RemoteMap();
    const auto temperature = map->FindNode<torv::core::nodes::FloatNode>("DeviceTemperature");
    std::atomic<int> changes{0};
    const auto handle = temperature->RegisterChangedCallback([&](const auto&) { ++changes; });
    {
        NodeMapPoller fast(map, 1);
        NodeMapPoller other(map, 2);
        NodeMapPoller slow(map, 250);
        NodeMapPoller system(SystemMap(), 1);
        EXPECT_TRUE(WaitFor([&] { return changes.load() > 1; }));
    }
    temperature->UnregisterChangedCallback(handle);
}

}  // namespace
}  // namespace camera_services_test
