#pragma once
// The write queue's view of acquisition, played on a real camera's node map: starting locks the
// transport-layer parameters as acquisition does, stopping or pausing unlocks them. Every call is
// recorded once its effect is in place, so a test that sees a call also sees what it did; the
// next wait for the stop can be made to fail or to run a stop from elsewhere.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "libkelvane/features/acquisition_control.h"
#include "torv/core/nodes.h"

namespace feature_test {

class CameraAcquisition : public libkelvane::AcquisitionControl {
public:
    explicit CameraAcquisition(std::shared_ptr<torv::core::NodeMap> nodeMap) : nodeMap_(std::move(nodeMap)) {}

    bool isAcquisitionRunning() const override { return running_; }
    void startAcquisition() override {
        nodeMap_->FindNode<torv::core::nodes::IntegerNode>("TLParamsLocked")->SetValue(1);
        running_ = true;
        record("start");
    }
    void stopAcquisition() override {
        ++stops_;
        unlock();
        record("stop");
    }
    void waitForStop() override {
        record("wait");
        if (const std::function<void()> hook = std::exchange(duringNextWait, nullptr)) {
            hook();
        }
        if (failNextWait.exchange(false)) {
            throw std::runtime_error("the acquisition did not stop in time");
        }
    }
    // The controller's ticket rule: a stop after the pause voids the restart.
    std::uint64_t pauseAcquisition() override {
        std::uint64_t ticket = 0;
        if (running_) {
            unlock();
            ticket = ++stops_;
        }
        record("pause");
        return ticket;
    }
    void resumeAcquisition(std::uint64_t ticket) override {
        if (ticket != 0 && ticket == stops_ && !running_) {
            nodeMap_->FindNode<torv::core::nodes::IntegerNode>("TLParamsLocked")->SetValue(1);
            running_ = true;
        }
        record("resume");
    }
    void setInputPixelFormat(const QString& symbolicName) override {
        record("pixelFormat " + symbolicName.toStdString());
        nodeMap_->FindNode<torv::core::nodes::EnumerationNode>("PixelFormat")->SetCurrentEntry(symbolicName.toStdString());
    }
    std::string deviceKey() const override { return "test-device-key"; }

    std::vector<std::string> calls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    void clearCalls() {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.clear();
    }

    std::atomic<bool> failNextWait{false};
    // Runs inside the next wait for the stop, as a stop from another thread would come there.
    std::function<void()> duringNextWait;

private:
    void unlock() {
        nodeMap_->FindNode<torv::core::nodes::IntegerNode>("TLParamsLocked")->SetValue(0);
        running_ = false;
    }
    void record(const std::string& call) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(call);
    }

    std::shared_ptr<torv::core::NodeMap> nodeMap_;
    std::atomic<bool> running_{false};
    std::atomic<std::uint64_t> stops_{0};
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

}  // namespace feature_test
