#pragma once
// One URL entry of a port: where a module's description file lies.

#include <cstdint>
#include <memory>
#include <string>

#include "torv/torv_types.h"

namespace torv::core {

class Port;

class PortURL {
public:
    ~PortURL();

    PortURL(const PortURL&) = delete;
    PortURL& operator=(const PortURL&) = delete;

    // Asked on every call.
    std::string FileName() const;
    std::uint64_t FileRegisterAddress() const;
    std::uint64_t FileSize() const;

protected:
    PortURL(TORV_PORT_URL* handle, const std::weak_ptr<Port>& parent);

private:
    TORV_PORT_URL* handle_;
    std::weak_ptr<Port> parent_;
};

}  // namespace torv::core
