#include "libzev/backend/gev_control_backend.h"

#include <stdexcept>

#include "torv/core/device.h"
#include "torv/core/device_access.h"
#include "torv/core/device_descriptor.h"
#include "torv/core/device_manager.h"
#include "torv/core/interface.h"
#include "torv/core/node_map.h"
#include "torv/core/nodes.h"
#include "torv/core/remote_device.h"
#include "torv_common/device_queries.h"

namespace libzev::backend {

namespace {

bool AcceptAllInterfaces(const GEVInterfaceDescriptor&) { return true; }
bool AcceptAllDevices(const GEVDeviceDescriptor&) { return true; }

constexpr unsigned int kForceTimeoutMs = 1000;

}  // namespace

GEVControlBackend::GEVControlBackend(const io::IOutput& output,
                                     const std::vector<std::shared_ptr<const torv::core::System>>& systems)
    : BaseBackend(output),
      systems_(systems),
      interfaceSelection_(AcceptAllInterfaces),
      deviceSelection_(AcceptAllDevices) {}

void GEVControlBackend::SetInterfaceSelection(InterfaceSelection selection) {
    interfaceSelection_ = std::move(selection);
    interfaces_.clear();
}

void GEVControlBackend::SetDeviceSelection(DeviceSelection selection) { deviceSelection_ = std::move(selection); }

void GEVControlBackend::ResetDeviceSelection() { deviceSelection_ = AcceptAllDevices; }

void GEVControlBackend::ResetDeviceList() { interfaces_.clear(); }

void GEVControlBackend::UpdateInterfaceModules(const InterfaceSelection& selection) {
    interfaces_.clear();
    auto& manager = torv::DeviceManager::Instance();
    manager.Update(torv::DeviceManager::UpdatePolicy::DontScanEnvironment, {});
    for (const auto& itf : manager.Interfaces()) {
        if (itf->TLType() != "GEV") {
            continue;
        }
        if (selection(GEVInterfaceDescriptor::CreateDescriptor(itf))) {
            output_.ExtraInfoOut() << "Interface " << itf->ID() << " got " << itf->Devices().size() << " devices"
                                   << std::endl;
            interfaces_.push_back(itf);
        } else {
            output_.ExtraInfoOut() << "Ignored interface " << itf->ID() << std::endl;
        }
    }
}

void GEVControlBackend::UpdateInterfaceModulesIfEmpty(const InterfaceSelection& selection) {
    if (interfaces_.empty()) {
        UpdateInterfaceModules(selection);
    }
}

GEVControlBackend::InterfaceList GEVControlBackend::GetInterfaces(const InterfaceSelection& selection) {
    UpdateInterfaceModulesIfEmpty(selection);
    return interfaces_;
}

GEVControlBackend::InterfaceList GEVControlBackend::GetSelectedInterfaces() { return GetInterfaces(interfaceSelection_); }

std::vector<GEVInterfaceDescriptor> GEVControlBackend::CollectInterfacesInfos() {
    std::vector<GEVInterfaceDescriptor> infos;
    for (const auto& itf : GetSelectedInterfaces()) {
        infos.push_back(GEVInterfaceDescriptor::CreateDescriptor(itf));
    }
    return infos;
}

GEVControlBackend::DeviceList GEVControlBackend::GetDevices(const InterfaceSelection& interfaceSelection,
                                                            const DeviceSelection& deviceSelection) {
    DeviceList devices;
    for (const auto& itf : GetInterfaces(interfaceSelection)) {
        for (const auto& descriptor : itf->Devices()) {
            if (deviceSelection(GEVDeviceDescriptor::CreateDescriptor(descriptor))) {
                devices.push_back(descriptor);
            }
        }
    }
    return devices;
}

GEVControlBackend::DeviceList GEVControlBackend::GetSelectedDevices() {
    return GetDevices(interfaceSelection_, deviceSelection_);
}

std::shared_ptr<torv::core::DeviceDescriptor> GEVControlBackend::GetSelectedDevice() {
    const DeviceList devices = GetSelectedDevices();
    if (devices.empty()) {
        throw std::runtime_error("No device found.");
    }
    if (devices.size() == 1) {
        return devices.front();
    }
    // One camera seen through two producers counts once.
    if (devices.size() == 2 && systems_.size() == 2 &&
        torv_common::getSerialNumber(devices[0]) == torv_common::getSerialNumber(devices[1]) &&
        devices[0]->VendorName() == devices[1]->VendorName()) {
        return devices.front();
    }
    throw std::runtime_error("Multiple devices selected.");
}

std::vector<GEVDeviceDescriptor> GEVControlBackend::CollectDeviceInfos(
    const std::shared_ptr<const torv::core::Interface>& itf) {
    std::vector<GEVDeviceDescriptor> infos;
    for (const auto& descriptor : itf->Devices()) {
        GEVDeviceDescriptor info = GEVDeviceDescriptor::CreateDescriptor(descriptor);
        if (deviceSelection_(info)) {
            infos.push_back(std::move(info));
        }
    }
    return infos;
}

std::vector<GEVDeviceDescriptor> GEVControlBackend::CollectDeviceInfos() {
    std::vector<GEVDeviceDescriptor> infos;
    for (const auto& itf : GetSelectedInterfaces()) {
        for (auto& info : CollectDeviceInfos(itf)) {
            infos.push_back(std::move(info));
        }
    }
    return infos;
}

std::vector<GEVInterfaceDescriptorTree> GEVControlBackend::CollectDescriptorTree() {
    std::vector<GEVInterfaceDescriptorTree> tree;
    for (const auto& itf : GetSelectedInterfaces()) {
        tree.push_back({GEVInterfaceDescriptor::CreateDescriptor(itf), CollectDeviceInfos(itf)});
    }
    return tree;
}

GEVInterfaceDescriptor GEVControlBackend::GetInterfaceInfos(const std::shared_ptr<const torv::core::Interface>& itf) {
    return GEVInterfaceDescriptor::CreateDescriptor(itf);
}

bool GEVControlBackend::IsDeviceIpInInterfaceNetwork(const GEVInterfaceDescriptor& itf,
                                                     const GEVDeviceDescriptor& device) {
    const uint32_t mask = itf.subnetMask.value;
    return (itf.ip.value & mask) == (device.ip.value & mask);
}

GEVPersistentNetworkSettings GEVControlBackend::ReadNetworkSettings(const std::shared_ptr<torv::core::Device>& device) {
    return GEVNetworkSettingsControl(output_, device).ReadNetworkSettings();
}

void GEVControlBackend::WriteNetworkSettings(const std::shared_ptr<torv::core::Device>& device,
                                             const GEVPersistentNetworkSettings& settings) {
    GEVNetworkSettingsControl(output_, device).WriteNetworkSettings(settings);
}

GEVForceIPs GEVControlBackend::ReadPredefinedForceAddresses(
    const std::shared_ptr<torv::core::DeviceDescriptor>& device) {
    return GEVForceIPControl(output_, device).ReadPredefinedAddresses();
}

void GEVControlBackend::ForceAddresses(const std::shared_ptr<torv::core::DeviceDescriptor>& device,
                                       const GEVForceIPs& addresses) {
    GEVForceIPControl control(output_, device);
    control.ForceAddresses(addresses);
    const bool seen = control.PollForcedAddresses(addresses, kForceTimeoutMs);
    interfaces_.clear();
    if (!seen) {
        throw std::runtime_error("Forcing addresses failed.");
    }
}

void GEVControlBackend::RebootDevice(const std::shared_ptr<torv::core::DeviceDescriptor>& device) {
    const auto opened = device->OpenDevice(torv::core::DeviceAccessType::Control);
    opened->RemoteDevice()->NodeMaps().at(0)->FindNode<torv::core::nodes::CommandNode>("DeviceReset")->Execute();
    interfaces_.clear();
}

}  // namespace libzev::backend
