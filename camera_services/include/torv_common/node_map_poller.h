#pragma once
// Polls one node map at a fixed period on a task of its own, for as long as the poller exists,
// so that nodes whose values change on their own (a temperature) are read again and report
// their change. Polling has no pause: destroy the poller to stop, make a new one to resume.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>

#include "torv/core/node_map.h"

namespace torv_common {

class NodeMapPoller {
public:
    // Starts polling nodeMap every period milliseconds, the first poll one period from now;
    // each poll is told period as the elapsed time. An empty node map fails with the node-map
    // module's exception, InvalidParameter "nodemap == nullptr".
    NodeMapPoller(const std::shared_ptr<torv::core::NodeMap>& nodeMap, int64_t period);
    // Ends the task and waits for it; never throws.
    ~NodeMapPoller();

    NodeMapPoller(const NodeMapPoller&) = delete;
    NodeMapPoller& operator=(const NodeMapPoller&) = delete;

    // Ends the task and waits for it: at once while it waits, after the poll under way
    // otherwise. std::future_error (no state) when no task could be started.
    void Shutdown();

private:
    void pollingThreadFunc();
    void RequestStop();

    std::shared_ptr<torv::core::NodeMap> nodeMap;
    std::atomic<bool> stopRequested{false};
    int64_t period;
    std::mutex mutex;
    std::condition_variable wakeUp;
    // Ends at the first failed poll; its failure is kept in the future and never reported.
    std::future<void> task;
};

}  // namespace torv_common
