#pragma once
// GigE Vision interfaces and devices as plain records, for showing, comparing and filtering
// without touching the SDK objects again.

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "libzev/backend/ip_address.h"
#include "utilx/network/mac_address.h"

namespace torv::core {
class Device;
class DeviceDescriptor;
class Interface;
}  // namespace torv::core

namespace libzev::backend {

// "Device not found in parent interface.": the interface no longer lists the device. A
// std::runtime_error like the backend's other refusals; its own type lets a search skip it.
class DeviceNotListedError : public std::runtime_error {
public:
    DeviceNotListedError() : std::runtime_error("Device not found in parent interface.") {}
};

// One network port of the host as the GigE Vision producer presents it.
struct GEVInterfaceDescriptor {
    std::string id;
    std::string displayName;
    ip_address ip;
    ip_address subnetMask;
    ip_address gateway;
    utilx::network::MacAddress mac;
    std::string tlModelName;  // the producer's model name

    // Address features the producer lacks (or fails to read) leave that field and the ones
    // after it zero; an interface without node maps throws std::out_of_range.
    static GEVInterfaceDescriptor CreateDescriptor(const std::shared_ptr<const torv::core::Interface>& itf);
};

// One GigE Vision camera; its addresses are those its parent interface lists for it now.
struct GEVDeviceDescriptor {
    std::string id;
    std::string displayName;
    std::string modelName;
    std::string vendorName;
    std::string userDefinedName;  // "n.a." when it cannot be read
    std::string serialNumber;     // "n.a." when it cannot be read
    ip_address ip;
    ip_address subnetMask;
    ip_address gateway;
    utilx::network::MacAddress mac;
    std::string tlModelName;

    // T is torv::core::DeviceDescriptor or torv::core::Device. Throws std::runtime_error
    // "Device not found in parent interface." when the interface no longer lists the device.
    template <typename T>
    static GEVDeviceDescriptor CreateDescriptor(const std::shared_ptr<T>& object);
};

struct GEVInterfaceDescriptorTree {
    GEVInterfaceDescriptor interfaceDescriptor;
    std::vector<GEVDeviceDescriptor> deviceDescriptors;
};

extern template GEVDeviceDescriptor GEVDeviceDescriptor::CreateDescriptor(
    const std::shared_ptr<torv::core::DeviceDescriptor>&);
extern template GEVDeviceDescriptor GEVDeviceDescriptor::CreateDescriptor(const std::shared_ptr<torv::core::Device>&);

}  // namespace libzev::backend
