#include "torv_common/node_map_poller.h"

#include <chrono>
#include <system_error>

#include "utilx/exception_module.h"

namespace torv_common {

NodeMapPoller::NodeMapPoller(const std::shared_ptr<torv::core::NodeMap>& nodeMap, int64_t period)
    : nodeMap(nodeMap), period(period) {
    if (!this->nodeMap) {
        throw utilx::ExceptionModule<Modules::NodeMap>::MakeException(
            utilx::StatusCode::InvalidParameter,
            "torv_common::NodeMapPoller::NodeMapPoller(const std::shared_ptr<torv::core::NodeMap> &, int64_t)",
            "nodemap == nullptr");
    }
    try {
        task = std::async(std::launch::async, &NodeMapPoller::pollingThreadFunc, this);
    } catch (const std::system_error& e) {
        // Without a thread the map is simply not polled; the poller still stops cleanly.
        if (e.code() != std::errc::resource_unavailable_try_again) {
            throw;
        }
    }
}

NodeMapPoller::~NodeMapPoller() {
    RequestStop();
    if (task.valid()) {
        task.wait();
    }
}

void NodeMapPoller::Shutdown() {
    RequestStop();
    if (!task.valid()) {
        throw std::future_error(std::future_errc::no_state);
    }
    task.wait();
}

void NodeMapPoller::RequestStop() {
    // Set under the mutex, so the task cannot miss it between its test and its wait.
    std::lock_guard<std::mutex> lock(mutex);
    stopRequested = true;
    wakeUp.notify_one();
}

void NodeMapPoller::pollingThreadFunc() {
    while (!stopRequested) {
        {
            // A monotonic deadline: a wall clock set backwards must not stretch the wait.
            std::unique_lock<std::mutex> lock(mutex);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(period);
            wakeUp.wait_until(lock, deadline, [this] { return stopRequested.load(); });
        }
        if (stopRequested) {
            return;
        }
        nodeMap->PollNodes(period);
    }
}

}  // namespace torv_common
