#include "data_stream_descriptor.h"

#include "c_call.h"
#include "data_stream.h"

namespace torv_impl {

DataStreamDescriptor::DataStreamDescriptor(const HandleObject* owner, std::shared_ptr<DeviceHandle> device,
                                           std::string id, std::string key)
    : ModuleDescriptor(owner), device_(std::move(device)), id_(std::move(id)), key_(std::move(key)) {}

std::shared_ptr<DataStream> DataStreamDescriptor::OpenDataStream() {
    Producer& producer = device_->Owner();
    // A stream that could not be closed again is not opened at all.
    producer.Require(producer.Api().DSClose, "DSClose");
    auto open = producer.Require(producer.Api().DevOpenDataStream, "DevOpenDataStream");
    DS_HANDLE handle = nullptr;
    producer.Check(open(device_->Get(), id_.c_str(), &handle), "DevOpenDataStream");
    auto stream = std::make_shared<DataStream>(std::make_shared<StreamHandle>(device_, handle), key_);
    HandleRegistry::Instance().Add(stream);
    return stream;
}

}  // namespace torv_impl
