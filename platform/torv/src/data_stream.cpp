#include "data_stream.h"

#include "c_call.h"

namespace torv_impl {
namespace {

InfoQuery StreamInfo(const std::shared_ptr<StreamHandle>& handle, STREAM_INFO_CMD command) {
    return [handle, command](INFO_DATATYPE* type, void* buffer, size_t* size) {
        const Producer& producer = handle->Owner();
        return producer.Require(producer.Api().DSGetInfo, "DSGetInfo")(handle->Get(), command, type, buffer, size);
    };
}

}  // namespace

DataStream::DataStream(std::shared_ptr<StreamHandle> handle, std::string key)
    : EventSupportingModule(nullptr), handle_(std::move(handle)), key_(std::move(key)) {}

std::string DataStream::InfoText(STREAM_INFO_CMD command) const {
    return handle_->Owner().QueryString(StreamInfo(handle_, command), "DSGetInfo");
}

std::uint64_t DataStream::InfoNumber(STREAM_INFO_CMD command) const {
    return handle_->Owner().QueryNumber(StreamInfo(handle_, command), "DSGetInfo");
}

std::shared_ptr<Port> DataStream::MakePort() {
    return std::make_shared<Port>(this, handle_->Owner(), handle_->Get(), handle_);
}

std::optional<BuiltInDescription> DataStream::BuiltIn() {
    const std::shared_ptr<StreamHandle> handle = handle_;
    auto number = [handle](STREAM_INFO_CMD command) {
        return [handle, command] {
            return static_cast<std::int64_t>(handle->Owner().QueryNumber(StreamInfo(handle, command), "DSGetInfo"));
        };
    };
    BuiltInDescription description;
    description.modelName = "DataStream";
    description.features = {
        {"StreamID", [handle] { return handle->Owner().QueryString(StreamInfo(handle, STREAM_INFO_ID), "DSGetInfo"); },
         nullptr, {}},
        {"StreamAnnouncedBufferCount", nullptr, number(STREAM_INFO_NUM_ANNOUNCED), {}},
        {"StreamDeliveredFrameCount", nullptr, number(STREAM_INFO_NUM_DELIVERED), {}},
        {"StreamLostFrameCount", nullptr, number(STREAM_INFO_NUM_UNDERRUN), {}},
    };
    return description;
}

}  // namespace torv_impl
