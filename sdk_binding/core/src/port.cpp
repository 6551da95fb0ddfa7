#include "torv/core/port.h"

#include "class_creator.h"
#include "sdk_calls.h"
#include "torv/core/port_url.h"
#include "torv/torv_module.h"

namespace torv::core {

Port::Port(TORV_PORT* handle) : handle_(handle) {}
Port::~Port() = default;

std::vector<std::shared_ptr<PortURL>> Port::URLs() const {
    InitializeIfNecessary();
    return urls_;
}

void Port::Initialize() const {
    TORV_PORT* const port = handle_;
    const size_t count = detail::ReadValue<size_t>(TORV_Port_GetNumURLs, port);
    std::vector<std::shared_ptr<PortURL>> urls;
    urls.reserve(count);
    for (size_t index = 0; index < count; ++index) {
        TORV_PORT_URL* const url = QueryNumericFromCInterfaceFunction<TORV_PORT_URL*>(
            [port, index](TORV_PORT_URL** value) { return TORV_Port_GetURL(port, index, value); });
        urls.push_back(Create<PortURL>(url, std::weak_ptr<Port>(std::const_pointer_cast<Port>(shared_from_this()))));
    }
    urls_ = std::move(urls);
}

std::vector<unsigned char> Port::Read(std::uint64_t address, std::uint32_t size) const {
    std::vector<unsigned char> bytes(size);
    ExecuteAndMapReturnCodes([this, address, &bytes] { return TORV_Port_Read(handle_, address, bytes.data(), bytes.size()); });
    return bytes;
}

void Port::Write(std::uint64_t address, const std::vector<unsigned char>& bytes) const {
    ExecuteAndMapReturnCodes([this, address, &bytes] { return TORV_Port_Write(handle_, address, bytes.data(), bytes.size()); });
}

}  // namespace torv::core
