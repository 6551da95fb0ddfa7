#pragma once
// A data stream of an opened device, before it is opened.

#include <memory>
#include <string>

#include "gentl_handles.h"
#include "module.h"

namespace torv_impl {

class DataStream;

class DataStreamDescriptor : public ModuleDescriptor {
public:
    DataStreamDescriptor(const HandleObject* owner, std::shared_ptr<DeviceHandle> device, std::string id,
                         std::string key);

    const std::string& Key() const { return key_; }
    std::string Id() const override { return id_; }
    std::shared_ptr<DataStream> OpenDataStream();

private:
    std::shared_ptr<DeviceHandle> device_;
    std::string id_;
    std::string key_;
};

}  // namespace torv_impl
