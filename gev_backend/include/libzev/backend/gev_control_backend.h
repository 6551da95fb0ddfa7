#pragma once
// The entry point of the GigE Vision network configuration: finds the GigE Vision interfaces
// and the cameras behind them, describes them, reads and writes a camera's persistent network
// settings, forces a temporary address and reboots a camera.
//
// No threads and no locks of its own: one object per operation, used on one thread. Nothing
// is caught on the caller's behalf.

#include <functional>
#include <memory>
#include <vector>

#include "libzev/backend/base_backend.h"
#include "libzev/backend/gev_descriptors.h"
#include "libzev/backend/gev_force_ip_control.h"
#include "libzev/backend/gev_network_settings_control.h"

namespace torv::core {
class Device;
class DeviceDescriptor;
class Interface;
class System;
}  // namespace torv::core

namespace libzev::backend {

class GEVControlBackend : public BaseBackend {
public:
    using InterfaceSelection = std::function<bool(const GEVInterfaceDescriptor&)>;
    using DeviceSelection = std::function<bool(const GEVDeviceDescriptor&)>;
    using InterfaceList = std::vector<std::shared_ptr<const torv::core::Interface>>;
    using DeviceList = std::vector<std::shared_ptr<torv::core::DeviceDescriptor>>;

    // Only the number of systems matters (see GetSelectedDevice); both selections accept all.
    GEVControlBackend(const io::IOutput& output, const std::vector<std::shared_ptr<const torv::core::System>>& systems);

    // Replacing the interface selection drops the collected interfaces; the device selection
    // does not.
    void SetInterfaceSelection(InterfaceSelection selection);
    void SetDeviceSelection(DeviceSelection selection);
    void ResetDeviceSelection();
    void ResetDeviceList();

    // Runs a device discovery (without a new search for producer libraries) and keeps the
    // GigE Vision interfaces that selection accepts.
    void UpdateInterfaceModules(const InterfaceSelection& selection);
    void UpdateInterfaceModulesIfEmpty(const InterfaceSelection& selection);
    InterfaceList GetInterfaces(const InterfaceSelection& selection);
    InterfaceList GetSelectedInterfaces();
    std::vector<GEVInterfaceDescriptor> CollectInterfacesInfos();
    DeviceList GetDevices(const InterfaceSelection& interfaceSelection, const DeviceSelection& deviceSelection);
    DeviceList GetSelectedDevices();
    // The one selected camera: "No device found." for none, "Multiple devices selected." for
    // more, unless the same camera is seen through exactly the two systems given.
    std::shared_ptr<torv::core::DeviceDescriptor> GetSelectedDevice();
    std::vector<GEVDeviceDescriptor> CollectDeviceInfos(const std::shared_ptr<const torv::core::Interface>& itf);
    std::vector<GEVDeviceDescriptor> CollectDeviceInfos();
    std::vector<GEVInterfaceDescriptorTree> CollectDescriptorTree();

    static GEVInterfaceDescriptor GetInterfaceInfos(const std::shared_ptr<const torv::core::Interface>& itf);
    // Whether the camera's address lies in the interface's network (by the interface's mask).
    static bool IsDeviceIpInInterfaceNetwork(const GEVInterfaceDescriptor& itf, const GEVDeviceDescriptor& device);

    GEVPersistentNetworkSettings ReadNetworkSettings(const std::shared_ptr<torv::core::Device>& device);
    void WriteNetworkSettings(const std::shared_ptr<torv::core::Device>& device,
                              const GEVPersistentNetworkSettings& settings);
    GEVForceIPs ReadPredefinedForceAddresses(const std::shared_ptr<torv::core::DeviceDescriptor>& device);
    // Forces and waits up to 1000 ms of polling; "Forcing addresses failed." when the camera
    // does not show up with the addresses.
    void ForceAddresses(const std::shared_ptr<torv::core::DeviceDescriptor>& device, const GEVForceIPs& addresses);
    // Opens the camera with control access and executes its "DeviceReset".
    void RebootDevice(const std::shared_ptr<torv::core::DeviceDescriptor>& device);

private:
    std::vector<std::shared_ptr<const torv::core::System>> systems_;
    InterfaceList interfaces_;
    InterfaceSelection interfaceSelection_;
    DeviceSelection deviceSelection_;
};

}  // namespace libzev::backend
