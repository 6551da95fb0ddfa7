// Answers to the system, interface and device information commands.

#include "gentl_call.h"

#include "remote_registers.h"

namespace ksim::exports {
namespace {


// State() throws before the start, so the path is then worked out afresh; this lets the system
// information be asked for without an initialised library.
std::string LibraryPath() { return Initialised() ? State().path : OwnPath(); }

}  // namespace

InfoValue TransportInfo(TL_INFO_CMD command) {
    const bool gige = ThisTransport() == TransportKind::GigE;
    const std::string path = LibraryPath();
    switch (command) {
        case TL_INFO_ID: return InfoValue::String(gige ? "KelvaneSimGEV" : "KelvaneSimU3V");
        case TL_INFO_VENDOR: return InfoValue::String("Vyn");
        case TL_INFO_MODEL: return InfoValue::String(gige ? "KelvaneSimGEV" : "KelvaneSimU3V");
        case TL_INFO_VERSION: return InfoValue::String("1.0");
        case TL_INFO_TLTYPE: return InfoValue::String(TlTypeName());
        // Without a slash rfind returns npos, and npos + 1 wraps to 0, so the whole path is the
        // name. "/a/b.so" gives "b.so".
        case TL_INFO_NAME: return InfoValue::String(path.substr(path.rfind('/') + 1));
        case TL_INFO_PATHNAME: return InfoValue::String(path);
        case TL_INFO_DISPLAYNAME:
            return InfoValue::String(gige ? "Kelvane simulated GigE Vision producer"
                                          : "Kelvane simulated USB3 Vision producer");
        case TL_INFO_CHAR_ENCODING: return InfoValue::Int32(TL_CHAR_ENCODING_ASCII);
        case TL_INFO_GENTL_VER_MAJOR: return InfoValue::UInt32(GENTL_VERSION_MAJOR);
        case TL_INFO_GENTL_VER_MINOR: return InfoValue::UInt32(GENTL_VERSION_MINOR);
        default: throw Error(GC_ERR_NOT_IMPLEMENTED, "unknown system info command " + std::to_string(command));
    }
}

InfoValue InterfaceInfo(const PluggedInterface& itf, INTERFACE_INFO_CMD command) {
    switch (command) {
        case INTERFACE_INFO_ID: return InfoValue::String(itf.Id());
        case INTERFACE_INFO_DISPLAYNAME: {
            std::string name = itf.config.name;
            // Only the GigE transport adds the address to the configured name; on USB3 the display
            // name is the plain name.
            if (ThisTransport() == TransportKind::GigE) name += " (" + FormatIpv4(itf.config.address) + ")";
            return InfoValue::String(name);
        }
        case INTERFACE_INFO_TLTYPE: return InfoValue::String(TlTypeName());
        default: throw Error(GC_ERR_NOT_IMPLEMENTED, "unknown interface info command " + std::to_string(command));
    }
}

InfoValue DeviceInfo(const PluggedDevice& device, const Camera& camera, DEVICE_INFO_CMD command) {
    const CameraConfig& c = device.config;
    // Looked up before the switch, so a set failure wins over the real answer of whichever command
    // it names. The entry is not removed here: it fails each query until it is taken out of
    // failingInfo, unlike the faults of TakeInfoFault, which strike once.
    if (const auto failing = device.failingInfo.find(command); failing != device.failingInfo.end()) {
        throw Error(failing->second, "failure set by the test control");
    }
    switch (command) {
        case DEVICE_INFO_ID: return InfoValue::String(device.Id());
        case DEVICE_INFO_VENDOR: return InfoValue::String(c.vendor);
        case DEVICE_INFO_MODEL: return InfoValue::String(c.model);
        case DEVICE_INFO_TLTYPE: return InfoValue::String(TlTypeName());
        // Vendor "A", model "B" and serial "7" give "A B (7)".
        case DEVICE_INFO_DISPLAYNAME: return InfoValue::String(c.vendor + " " + c.model + " (" + c.serial + ")");
        // Worked out from the world at each query, so it needs an initialised library; State()
        // throws otherwise.
        case DEVICE_INFO_ACCESS_STATUS: return InfoValue::Int32(State().world.AccessStatus(device));
        case DEVICE_INFO_USER_DEFINED_NAME:
            // Comes from the camera's registers and not from its configuration, so the answer
            // follows the register's present content. The cast only gives access to Registers()
            // through a const reference; nothing is written.
            return InfoValue::String(const_cast<Camera&>(camera).Registers().GetString(remote::kDeviceUserID));
        case DEVICE_INFO_SERIAL_NUMBER: return InfoValue::String(c.serial);
        case DEVICE_INFO_VERSION: return InfoValue::String(c.version);
        // Ticks per second: one tick is a nanosecond, the unit NowNs also returns.
        case DEVICE_INFO_TIMESTAMP_FREQUENCY: return InfoValue::UInt64(1000000000ull);
        default: throw Error(GC_ERR_NOT_IMPLEMENTED, "unknown device info command " + std::to_string(command));
    }
}

}  // namespace ksim::exports
