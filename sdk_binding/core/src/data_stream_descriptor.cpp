/*
 * Stands for a data stream that can be opened; its key is read once at construction and served
 * from memory. An opened stream gets the device as its parent, not this descriptor.
 */
#include "torv/core/data_stream_descriptor.h"

#include "class_creator.h"
#include "sdk_calls.h"
#include "torv/core/data_stream.h"
#include "torv/torv_device.h"

namespace torv::core {

DataStreamDescriptor::DataStreamDescriptor(TORV_DATA_STREAM_DESCRIPTOR* handle, const std::weak_ptr<Device>& parent)
    : handle_(handle), parent_(parent), key_(detail::ReadText(TORV_DataStreamDescriptor_GetKey, handle)) {}

// The handle is not given back here, unlike DataStream's, whose destructor closes it.
DataStreamDescriptor::~DataStreamDescriptor() = default;

TORV_MODULE_DESCRIPTOR* DataStreamDescriptor::ModuleDescriptorHandle() const {
    return detail::ReadValue<TORV_MODULE_DESCRIPTOR*>(TORV_DataStreamDescriptor_ToModuleDescriptor, handle_);
}

std::shared_ptr<DataStream> DataStreamDescriptor::OpenDataStream() {
    std::shared_ptr<DataStream> dataStream =
        OpenModule<DataStream>(TORV_DataStreamDescriptor_OpenDataStream, handle_, parent_, "the data stream");
    openedDataStream_ = dataStream;
    return dataStream;
}

std::string DataStreamDescriptor::Key() const {
    return key_;
}

}  // namespace torv::core
