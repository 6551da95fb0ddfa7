#pragma once
// One data stream of an opened device, which can be opened.

#include <memory>
#include <string>

#include "torv/core/module_descriptor.h"
#include "torv/torv_types.h"

namespace torv::core {

class DataStream;
class Device;

class DataStreamDescriptor : public ModuleDescriptor {
public:
    ~DataStreamDescriptor() override;

    TORV_MODULE_DESCRIPTOR* ModuleDescriptorHandle() const override;

    // Opens the stream anew on every call; the caller owns it, its parent is the device.
    std::shared_ptr<DataStream> OpenDataStream();

    std::string Key() const;

protected:
    DataStreamDescriptor(TORV_DATA_STREAM_DESCRIPTOR* handle, const std::weak_ptr<Device>& parent);

private:
    TORV_DATA_STREAM_DESCRIPTOR* handle_;
    std::weak_ptr<Device> parent_;
    std::weak_ptr<DataStream> openedDataStream_;
    std::string key_;
};

}  // namespace torv::core
