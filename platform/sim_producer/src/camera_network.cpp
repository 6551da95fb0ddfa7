// The GigE Vision bootstrap registers of GigE-like cameras.

#include "camera_support.h"

namespace ksim {

// Maps each bootstrap register as its own big-endian region of 4 bytes. The values live behind
// access, and reads and accepted writes go through it. The hooks capture access and address by
// value because they outlive this call.
void Camera::AddBootstrap(NetworkAccess access) {
    using namespace remote::bootstrap;
    const bool checkedAtPowerOn = config_.persistentCheckedAtPowerOn;
    auto region = [this, access, checkedAtPowerOn](uint64_t address, bool writable) {
        RegisterSpace::RegionSpec layout;
        layout.address = address;
        layout.length = 4;
        layout.writable = writable;
        layout.endian = Endian::Big;
        layout.onRead = [access, address](std::vector<uint8_t>& bytes) {
            bytes = RegisterSpace::EncodeInt(access.read(address), 4, Endian::Big);
        };
        if (writable) {
            layout.onWrite = [access, address, checkedAtPowerOn](std::vector<uint8_t>& bytes) -> GC_ERROR {
                uint32_t value = static_cast<uint32_t>(RegisterSpace::DecodeInt(bytes, Endian::Big));
                switch (address) {
                    case kNetworkConfiguration:
                        // Bits other than these three refuse the whole write.
                        if ((value & ~(kPersistentIPBit | kDhcpBit | kLinkLocalBit)) != 0) return GC_ERR_INVALID_VALUE;
                        value |= kLinkLocalBit;  // always on
                        break;
                    case kPersistentIP:
                        // With checkedAtPowerOn set, an unusable address or mask is stored as
                        // written instead of being refused here.
                        if (!checkedAtPowerOn && !UsableHostAddress(value)) return GC_ERR_INVALID_VALUE;
                        break;
                    case kPersistentSubnetMask:
                        if (!checkedAtPowerOn && !UsableNetmask(value)) return GC_ERR_INVALID_VALUE;
                        break;
                    default: break;  // the gateway may be 0: none
                }
                access.write(address, value);
                // The value may differ from what was written: writing 0 to the network
                // configuration stores the link-local bit. The bytes are encoded again so that
                // they agree with it.
                bytes = RegisterSpace::EncodeInt(value, 4, Endian::Big);
                return GC_ERR_SUCCESS;
            };
        }
        registers_.AddRegion(std::move(layout));
    };
    // These describe the device and its current state, so they get no write hook.
    for (uint64_t address : {kVersion, kDeviceMode, kMacHigh, kMacLow, kNetworkCapability, kCurrentIP,
                             kCurrentSubnetMask, kCurrentGateway}) {
        region(address, false);
    }
    for (uint64_t address : {kNetworkConfiguration, kPersistentIP, kPersistentSubnetMask, kPersistentGateway}) {
        region(address, true);
    }
}


}  // namespace ksim
