#pragma once
// Gives a GigE Vision camera a temporary address through the force-IP features of the
// interface that sees it, without opening the camera, and waits for it to show up with it.

#include <memory>

#include "libzev/backend/base_backend.h"
#include "libzev/backend/gev_descriptors.h"
#include "libzev/backend/ip_address.h"

namespace torv::core {
class DeviceDescriptor;
}

namespace libzev::backend {

struct GEVForceIPs {
    ip_address ip;
    ip_address subnetMask;
    ip_address gateway;
};

class GEVForceIPControl : public BaseBackend {
public:
    // Describes the camera now; its MAC identifies it after forcing. Throws "Device not found
    // in parent interface." when the interface does not list it.
    GEVForceIPControl(const io::IOutput& output, const std::shared_ptr<torv::core::DeviceDescriptor>& device);

    // What the interface's force features hold for this camera now.
    GEVForceIPs ReadPredefinedAddresses();
    // Writes the force features and sends the command; does not wait for the camera. Addresses
    // CheckAddressing refuses are not written (module exception InvalidParameter with its text).
    void ForceAddresses(const GEVForceIPs& addresses);
    // Looks for the camera with the forced addresses every poll interval until the sleeps add
    // up to more than timeoutMs; blocks the calling thread meanwhile.
    bool PollForcedAddresses(const GEVForceIPs& addresses, unsigned int timeoutMs);
    // One device discovery, then one look among the GigE Vision devices.
    bool CheckAddressesAreSet(const GEVForceIPs& addresses);

private:
    std::shared_ptr<torv::core::DeviceDescriptor> device_;
    GEVDeviceDescriptor description_;
    unsigned int pollIntervalMs_ = 50;
};

}  // namespace libzev::backend
