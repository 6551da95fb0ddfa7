#include "libzev/backend/gev_descriptors.h"

#include "device_selector.h"
#include "torv/core/device.h"
#include "torv/core/device_descriptor.h"
#include "torv/core/interface.h"
#include "torv/core/lock_or_throw.h"
#include "torv/core/nodes.h"
#include "torv/core/system.h"
#include "torv_common/device_queries.h"

namespace libzev::backend {

namespace {

using torv::core::nodes::IntegerNode;
using torv::core::nodes::NodeCacheUsePolicy;

int64_t ReadInteger(const torv::core::NodeMap& map, const char* name) {
    return map.FindNode<IntegerNode>(name)->Value(NodeCacheUsePolicy::UseCache);
}

ip_address ReadAddress(const torv::core::NodeMap& map, const char* name) {
    return {static_cast<uint32_t>(ReadInteger(map, name))};
}

utilx::network::MacAddress ReadMac(const torv::core::NodeMap& map, const char* name) {
    return utilx::network::MacAddress::FromHostEndianNumber(static_cast<uint64_t>(ReadInteger(map, name)));
}

}  // namespace

GEVInterfaceDescriptor GEVInterfaceDescriptor::CreateDescriptor(const std::shared_ptr<const torv::core::Interface>& itf) {
    GEVInterfaceDescriptor descriptor;
    descriptor.id = itf->ID();
    descriptor.displayName = itf->DisplayName();
    const auto map = detail::InterfaceNodeMap(*itf);
    try {
        descriptor.ip = ReadAddress(*map, "GevInterfaceSubnetIPAddress");
        descriptor.subnetMask = ReadAddress(*map, "GevInterfaceSubnetMask");
        descriptor.gateway = ReadAddress(*map, "GevInterfaceGateway");
        descriptor.mac = ReadMac(*map, "GevInterfaceMACAddress");
    } catch (const torv::core::Exception&) {
        // A producer that lacks a feature leaves it and the ones after it at zero.
    }
    descriptor.tlModelName = itf->ParentSystem()->ModelName();
    return descriptor;
}

template <typename T>
GEVDeviceDescriptor GEVDeviceDescriptor::CreateDescriptor(const std::shared_ptr<T>& object) {
    GEVDeviceDescriptor descriptor;
    descriptor.id = object->ID();
    descriptor.displayName = object->DisplayName();
    descriptor.vendorName = object->VendorName();
    descriptor.modelName = object->ModelName();
    descriptor.userDefinedName = torv_common::getUserDefinedName(object);
    descriptor.serialNumber = torv_common::getSerialNumber(object);
    const auto itf = object->ParentInterface();
    descriptor.tlModelName = itf->ParentSystem()->ModelName();

    const auto map = detail::InterfaceNodeMap(*itf);
    const auto lock = map->Lock();
    detail::SelectDeviceEntry(*map, [&] { return object->ID(); });
    descriptor.ip = ReadAddress(*map, "GevDeviceIPAddress");
    descriptor.subnetMask = ReadAddress(*map, "GevDeviceSubnetMask");
    descriptor.gateway = ReadAddress(*map, "GevDeviceGateway");
    descriptor.mac = ReadMac(*map, "GevDeviceMACAddress");
    return descriptor;
}

template GEVDeviceDescriptor GEVDeviceDescriptor::CreateDescriptor(const std::shared_ptr<torv::core::DeviceDescriptor>&);
template GEVDeviceDescriptor GEVDeviceDescriptor::CreateDescriptor(const std::shared_ptr<torv::core::Device>&);

}  // namespace libzev::backend
