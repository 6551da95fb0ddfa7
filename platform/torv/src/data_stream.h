#pragma once
// An opened data stream of a device.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "gentl_handles.h"
#include "module.h"

namespace torv_impl {

class DataStream : public EventSupportingModule {
public:
    DataStream(std::shared_ptr<StreamHandle> handle, std::string key);

    const std::string& Key() const { return key_; }
    std::string InfoText(STREAM_INFO_CMD command) const;
    std::uint64_t InfoNumber(STREAM_INFO_CMD command) const;

protected:
    std::shared_ptr<Port> MakePort() override;
    std::optional<BuiltInDescription> BuiltIn() override;
    std::string Describe() const override { return "data stream " + key_; }

private:
    std::shared_ptr<StreamHandle> handle_;
    std::string key_;
};

}  // namespace torv_impl
