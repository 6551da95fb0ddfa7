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
class RemoteDevice;

class Device : public EventSupportingModule {
public:
    Device(std::shared_ptr<DeviceHandle> handle, std::string key);

    const std::string& Key() const { return key_; }
    std::string InfoText(DEVICE_INFO_CMD command) const;
    int AccessStatus() const;

    std::shared_ptr<RemoteDevice> GetRemoteDevice();
    std::vector<std::shared_ptr<DataStreamDescriptor>> DataStreams();

    EventSource GetEventSource() override { return {&handle_->Owner(), handle_->Get(), handle_}; }

protected:
    std::shared_ptr<Port> MakePort() override;
    std::optional<BuiltInDescription> BuiltIn() override;
    std::string Describe() const override { return "device " + key_; }

private:
    std::shared_ptr<DeviceHandle> handle_;
    std::string key_;
    std::mutex mutex_;
    std::shared_ptr<RemoteDevice> remote_;
    bool streamsRead_ = false;
    std::vector<std::shared_ptr<DataStreamDescriptor>> streams_;
};

// The facts of an opened device as built-in features (local and remote device alike).
BuiltInDescription DeviceBuiltIn(const std::shared_ptr<DeviceHandle>& handle, const char* modelName);

}  // namespace torv_impl
