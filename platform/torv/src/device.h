#pragma once
// An opened device: the producer's local view of a camera, with its remote device and the
// descriptors of its data streams.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "gentl_handles.h"
#include "module.h"

namespace torv_impl {

class DataStreamDescriptor;
class FeatureInvalidation;
class RemoteDevice;

class Device : public EventSupportingModule {
public:
    Device(std::shared_ptr<DeviceHandle> handle, std::string key);
    ~Device() override;

    const std::string& Key() const { return key_; }
    std::string InfoText(DEVICE_INFO_CMD command) const;
    int AccessStatus() const;

    std::shared_ptr<RemoteDevice> GetRemoteDevice();
    std::vector<std::shared_ptr<DataStreamDescriptor>> DataStreams();

    EventSource GetEventSource() override { return {&handle_->Owner(), handle_->Get(), handle_}; }
    // Feature-invalidate events come from the device's own reading of them (see
    // FeatureInvalidation), the others from a registration of their own.
    std::shared_ptr<EventController> EnableEvents(int type) override;
    void OnLibraryClosing() noexcept override;

protected:
    std::shared_ptr<Port> MakePort() override;
    std::optional<BuiltInDescription> BuiltIn() override;
    std::string Describe() const override { return "device " + key_; }
    void NodeMapLoaded(const std::shared_ptr<genicam::NodeMap>& map) override;

private:
    std::shared_ptr<DeviceHandle> handle_;
    std::string key_;
    // Shared with the remote device, whose node map it keeps current too.
    std::shared_ptr<FeatureInvalidation> invalidation_;
    std::mutex mutex_;
    std::shared_ptr<RemoteDevice> remote_;
    bool streamsRead_ = false;
    std::vector<std::shared_ptr<DataStreamDescriptor>> streams_;
};

// The facts of an opened device as built-in features (local and remote device alike).
BuiltInDescription DeviceBuiltIn(const std::shared_ptr<DeviceHandle>& handle, const char* modelName);

}  // namespace torv_impl
