#include "torv/core/port_url.h"

#include "sdk_calls.h"
#include "torv/torv_module.h"

namespace torv::core {

PortURL::PortURL(TORV_PORT_URL* handle, const std::weak_ptr<Port>& parent) : handle_(handle), parent_(parent) {}
PortURL::~PortURL() = default;

std::string PortURL::FileName() const {
    return detail::ReadText(TORV_PortURL_GetFileName, handle_);
}

std::uint64_t PortURL::FileRegisterAddress() const {
    return detail::ReadValue<unsigned long long>(TORV_PortURL_GetFileRegisterAddress, handle_);
}

std::uint64_t PortURL::FileSize() const {
    return detail::ReadValue<unsigned long long>(TORV_PortURL_GetFileSize, handle_);
}

}  // namespace torv::core
