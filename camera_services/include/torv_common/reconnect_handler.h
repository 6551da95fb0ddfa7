#pragma once
// Follows the transport layer's "customReconnectEnable". While it is on, the producer reports
// every loss and return of the camera as an event of type 1000 on the device module; the
// handler listens for them on a task of its own, restarts the camera's acquisition when the
// camera is back and tells its callbacks whether the camera is connected.

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include "torv/core/device.h"
#include "torv/core/event.h"
#include "torv/core/event_controller.h"
#include "torv/core/node_map.h"
#include "torv/core/nodes/boolean_node.h"

namespace torv_common {

class ReconnectHandler {
public:
    using ConnectionStatusCallback = std::function<void(bool connected)>;
    // Whether acquisition was running before the camera was lost; asked when it is back.
    using AcquisitionActiveQuery = std::function<bool()>;

    // Finds "customReconnectEnable" on the device's system, follows it and evaluates it once.
    // A missing feature (or module) leaves the handler silently inactive; a feature of another
    // type fails with "Invalid node cast!". Without acquisitionActive, every return restarts
    // acquisition on the camera.
    explicit ReconnectHandler(std::shared_ptr<torv::core::Device> device,
                              AcquisitionActiveQuery acquisitionActive = nullptr);
    // Stops following the feature, ends the event task and releases everything; never throws.
    ~ReconnectHandler();

    ReconnectHandler(const ReconnectHandler&) = delete;
    ReconnectHandler& operator=(const ReconnectHandler&) = delete;

    // Called on the event task, in registration order, with true when the camera is connected
    // again and false when it is lost. A callback that throws is logged; the others still run.
    void RegisterCallbackConnectionStatusChanged(const ConnectionStatusCallback& callback);

private:
    void reconnectNodeChangedHandler(const std::shared_ptr<torv::core::nodes::Node>& node);
    void registerReconnectEvent();
    void unregisterReconnectEvent();
    void eventThreadFunc();
    void reconnectHandler(std::unique_ptr<torv::core::Event>& event);

    std::shared_ptr<torv::core::Device> device;
    std::shared_ptr<torv::core::NodeMap> remoteNodeMap;
    std::unique_ptr<torv::core::EventController> eventController;
    std::future<void> task;
    std::atomic<bool> stopRequested{false};
    std::vector<ConnectionStatusCallback> connectionCallbacks;
    torv::core::nodes::Node::ChangedCallbackHandle reconnectNodeCallbackHandle = nullptr;
    // The followed feature, kept to remove its callback again.
    std::shared_ptr<torv::core::nodes::BooleanNode> reconnectNode;
    AcquisitionActiveQuery acquisitionActive;
    // Guards connectionCallbacks: the event task walks it while the owner may still register.
    std::mutex callbacksMutex;
    // Serialises starting and ending the event task: the feature's callback arrives on an SDK
    // thread, possibly while the owner constructs or destroys the handler.
    std::mutex registrationMutex;
};

}  // namespace torv_common
