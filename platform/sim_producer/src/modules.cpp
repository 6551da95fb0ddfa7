// The producer's own modules (system, interface, local device, remote port) and their
// descriptions.

#include "producer.h"

#include "module_events.h"

#include "interface_registers.h"
#include "remote_registers.h"
#include "zip_writer.h"

#include <cstdio>

namespace ksim {


// Turns the features into an XML description, stores it in the port's own register space and sets
// the URL under which a consumer finds it. BuildModule is handed the registers together with the
// features, so the constructors call this first and set register values afterwards.
void ModulePortData::Build(const std::string& modelName, const std::string& fileStem, bool zipped,
                           const std::vector<FeatureSpec>& features) {
    DescriptionInfo info;
    info.vendorName = "Vyn";
    info.modelName = modelName;
    info.toolTip = "Simulated GenTL producer: " + modelName;
    info.portName = "TLPort";
    const std::string xml = BuildModule(info, features, registers);
    std::vector<uint8_t> blob;
    std::string fileName = fileStem;
    if (zipped) {
        blob = ZipSingleFile(fileStem + ".xml", xml);
        fileName += ".zip";
    } else {
        blob.assign(xml.begin(), xml.end());
        fileName += ".xml";
    }
    char location[64];
    // The URL ends in the address and length in hexadecimal without a prefix, as GenTL's local
    // URLs require: a blob of 4096 bytes ends in ";1000". With zipping the length is that of the
    // archive, not of the XML. It has to be read before the blob is moved away below.
    std::snprintf(location, sizeof location, ";%llx;%zx", static_cast<unsigned long long>(remote::kDescription),
                  blob.size());
    url = "Local:" + fileName + location;
    registers.AddBlob(remote::kDescription, std::move(blob));
}

FeatureSpec RoText(const char* name, uint64_t address, size_t length) {
    return StringFeature(name, address, length, Access::RO);
}

// The numbers must agree with TransportValue, whose result is written to the registers that these
// entries describe.
std::vector<EnumEntrySpec> TransportEntries() { return {{"GigEVision", 1}, {"USB3Vision", 2}}; }
int64_t TransportValue() { return ThisTransport() == TransportKind::GigE ? 1 : 2; }

const char* TlTypeName() { return ThisTransport() == TransportKind::GigE ? TLTypeGEVName : TLTypeU3VName; }
const char* Prefix() { return ThisTransport() == TransportKind::GigE ? "GEV" : "U3V"; }
// "System" on the GigE transport gives "KelvaneSimGEV_System"; Build adds the file extension.
std::string DescriptionStem(const char* module) { return std::string("KelvaneSim") + Prefix() + "_" + module; }

// Reads the configuration and path through State(), so a system module can be made only while the
// library is initialised.
SystemModule::SystemModule() : PortModule(Kind::System) {
    std::vector<FeatureSpec> f;
    // A transport layer may leave its type out of the description.
    const bool tlType = State().world.config.tlTypeFeature;
    std::vector<std::string> information = {"TLVendorName", "TLModelName", "TLID", "TLVersion", "TLPath",
                                            "GenTLVersionMajor", "GenTLVersionMinor", "customReconnectEnable"};
    // Index 5 puts TLType right after TLPath. The name, the feature and the register value all
    // depend on the same flag, so the category never lists a feature that is not described.
    if (tlType) information.insert(information.begin() + 5, "TLType");
    f.push_back(Category("Root", {"SystemInformation"}));
    f.push_back(Category("SystemInformation", information));
    f.push_back(RoText("TLVendorName", 0x0000));
    f.push_back(RoText("TLModelName", 0x0040));
    f.push_back(RoText("TLID", 0x0080));
    f.push_back(RoText("TLVersion", 0x00C0));
    // Takes 1024 bytes from 0x0100 and so ends at 0x0500, below the integers that start at 0x0600.
    // A longer path field would have to keep clear of them.
    f.push_back(RoText("TLPath", 0x0100, 1024));
    if (tlType) f.push_back(EnumerationFeature("TLType", 0x0600, Access::RO, TransportEntries()));
    f.push_back(IntegerFeature("GenTLVersionMajor", 0x0604, Access::RO, 0, 0xffff));
    f.push_back(IntegerFeature("GenTLVersionMinor", 0x0608, Access::RO, 0, 0xffff));
    // On: devices report losing and regaining their link by the device module's event 1000.
    FeatureSpec reconnect = BooleanFeature("customReconnectEnable", kReconnectEnableAddress, Access::RW);
    // Only checks the value: 0 and 1 are accepted, and anything else is refused with
    // GC_ERR_INVALID_VALUE.
    reconnect.onWrite = [](std::vector<uint8_t>& bytes) -> GC_ERROR {
        const int64_t v = RegisterSpace::DecodeInt(bytes, Endian::Little);
        return v == 0 || v == 1 ? GC_ERR_SUCCESS : GC_ERR_INVALID_VALUE;
    };
    f.push_back(reconnect);
    port_.Build(std::string("Kelvane simulated ") + Prefix() + " system", DescriptionStem("System"), false, f);
    // The addresses repeat those given to the features above; the two lists must change together
    // or a feature shows another one's value.
    port_.registers.SetString(0x0000, "Vyn");
    port_.registers.SetString(0x0040, std::string("KelvaneSim") + Prefix());
    port_.registers.SetString(0x0080, PortId());
    port_.registers.SetString(0x00C0, "1.0");
    port_.registers.SetString(0x0100, State().path);
    if (tlType) port_.registers.SetInt(0x0600, TransportValue());
    port_.registers.SetInt(0x0604, GENTL_VERSION_MAJOR);
    port_.registers.SetInt(0x0608, GENTL_VERSION_MINOR);
}

std::string SystemModule::PortId() const { return std::string("KelvaneSim") + Prefix(); }

InterfaceModule::InterfaceModule(std::shared_ptr<PluggedInterface> p, std::weak_ptr<SystemModule> parentSystem)
    : PortModule(Kind::Interface), plugged(std::move(p)), parent(std::move(parentSystem)) {
    using namespace interface_regs;
    const bool gige = ThisTransport() == TransportKind::GigE;
    std::vector<FeatureSpec> f;
    std::vector<std::string> information = {"InterfaceID", "InterfaceType"};
    // These names need matching features, which GigEFeatures adds under the same condition below.
    if (gige) {
        information.insert(information.end(), {"GevInterfaceSubnetIPAddress", "GevInterfaceSubnetMask",
                                               "GevInterfaceGateway", "GevInterfaceMACAddress"});
    }
    f.push_back(Category("Root", gige ? std::vector<std::string>{"InterfaceInformation", "DeviceEnumeration"}
                                      : std::vector<std::string>{"InterfaceInformation"}));
    f.push_back(Category("InterfaceInformation", information));
    f.push_back(RoText("InterfaceID", kInterfaceID));
    f.push_back(EnumerationFeature("InterfaceType", kInterfaceType, Access::RO, TransportEntries()));
    if (gige) {
        for (FeatureSpec& feature : GigEFeatures()) f.push_back(std::move(feature));
    }
    // The only one of the three module descriptions that is delivered as a zip archive.
    port_.Build(std::string("Kelvane simulated ") + Prefix() + " interface", DescriptionStem("Interface"), true, f);
    port_.registers.SetString(kInterfaceID, plugged->Id());
    port_.registers.SetInt(kInterfaceType, TransportValue());
    if (gige) {
        port_.registers.SetInt(kSubnetIPAddress, plugged->config.address);
        port_.registers.SetInt(kSubnetMask, plugged->config.netmask);
        port_.registers.SetInt(kGateway, plugged->config.gateway);
        // The upper three bytes are fixed and the lower three come from the interface's address:
        // low bits 0x000102 give 0x024B49000102. Interfaces whose addresses agree in the lower
        // three bytes would share a MAC.
        port_.registers.SetInt(kMACAddress, static_cast<int64_t>(0x024B49000000ull | (plugged->config.address & 0xFFFFFF)));
    }
}

// Goes from the selector's index to an ID in visibleDevices and from there to the device in the
// world. The result is null when the list is empty or has shrunk below a selection made earlier,
// so callers must test it.
std::shared_ptr<PluggedDevice> InterfaceModule::Selected() {
    const int64_t index = port_.registers.GetInt(interface_regs::kDeviceSelector);
    if (index < 0 || static_cast<size_t>(index) >= visibleDevices.size()) return nullptr;
    return State().world.FindDevice(visibleDevices[static_cast<size_t>(index)]);
}

// The device enumeration of a GigE Vision interface: every value behind DeviceSelector belongs
// to the device at that index of the list as of the last update. Port calls run under the
// state lock, so the hooks may read the world.
std::vector<FeatureSpec> InterfaceModule::GigEFeatures() {
    using namespace interface_regs;
    auto ipv4 = [](const char* name, uint64_t address, Access access) {
        FeatureSpec f = IntegerFeature(name, address, access, 0, 0xFFFFFFFF);
        f.representation = "IPV4Address";
        return f;
    };
    auto mac = [](const char* name, uint64_t address) {
        FeatureSpec f = IntegerFeature(name, address, Access::RO, 0, 0xFFFFFFFFFFFF);
        // A MAC has 48 bits and does not fit in four bytes. The length must be set before the
        // feature goes through selected, which copies it for its read hook.
        f.length = 8;
        f.representation = "MACAddress";
        return f;
    };
    // A read-only value of the selected device (zero when nothing is selected).
    auto selected = [this](FeatureSpec f, std::function<int64_t(const PluggedDevice&)> value) {
        // Tells the consumer's node map to drop its cached value when the selector changes;
        // otherwise it would go on showing the previous device.
        f.invalidators = {"DeviceSelector"};
        const size_t length = f.length;
        // The hook captures this and is kept in the module's own port, so the module must stay at
        // its address as long as the port is in use.
        f.onRead = [this, value, length](std::vector<uint8_t>& bytes) {
            auto device = Selected();
            bytes = RegisterSpace::EncodeInt(device ? value(*device) : 0, length, Endian::Little);
        };
        return f;
    };
    // A force value kept per device: reads and writes go to the selected device's entry.
    auto force = [this](const char* name, uint64_t address, uint32_t PluggedDevice::*member) {
        FeatureSpec f = IntegerFeature(name, address, Access::RW, 0, 0xFFFFFFFF);
        f.representation = "IPV4Address";
        f.invalidators = {"DeviceSelector"};
        f.onRead = [this, member](std::vector<uint8_t>& bytes) {
            auto device = Selected();
            bytes = RegisterSpace::EncodeInt(device ? (*device).*member : 0, 4, Endian::Little);
        };
        f.onWrite = [this, member](std::vector<uint8_t>& bytes) -> GC_ERROR {
            auto device = Selected();
            // With nothing selected a write is refused, whereas a read gives zero.
            if (!device) return GC_ERR_INVALID_INDEX;
            (*device).*member = static_cast<uint32_t>(RegisterSpace::DecodeInt(bytes, Endian::Little));
            return GC_ERR_SUCCESS;
        };
        return f;
    };

    std::vector<FeatureSpec> f;
    f.push_back(ipv4("GevInterfaceSubnetIPAddress", kSubnetIPAddress, Access::RO));
    f.push_back(ipv4("GevInterfaceSubnetMask", kSubnetMask, Access::RO));
    f.push_back(ipv4("GevInterfaceGateway", kGateway, Access::RO));
    f.push_back(mac("GevInterfaceMACAddress", kMACAddress));
    f.push_back(Category("DeviceEnumeration",
                         {"DeviceSelector", "DeviceID", "GevDeviceIPAddress", "GevDeviceSubnetMask", "GevDeviceGateway",
                          "GevDeviceMACAddress", "GevDeviceForceIPAddress", "GevDeviceForceSubnetMask",
                          "GevDeviceForceGateway", "GevDeviceForceIP"}));

    FeatureSpec selector = IntegerFeature("DeviceSelector", kDeviceSelector, Access::RW, 0, 0);
    // The maximum follows this second feature, so the fixed limits of 0 given above do not
    // restrict the selection.
    selector.pMax = "DeviceSelectorMaxValue";
    selector.onWrite = [this](std::vector<uint8_t>& bytes) -> GC_ERROR {
        const int64_t index = RegisterSpace::DecodeInt(bytes, Endian::Little);
        // Three devices allow 0 to 2. With none, 0 is still accepted, so that the selector's
        // resting value can be written back.
        return index >= 0 && static_cast<size_t>(index) < std::max<size_t>(visibleDevices.size(), 1)
                   ? GC_ERR_SUCCESS
                   : GC_ERR_INVALID_VALUE;
    };
    f.push_back(selector);
    FeatureSpec selectorMax = IntegerFeature("DeviceSelectorMaxValue", kDeviceSelectorMax, Access::RO, 0, 0xFFFF);
    selectorMax.onRead = [this](std::vector<uint8_t>& bytes) {
        // The test for an empty list is needed because size() is unsigned: 0 - 1 would wrap to a
        // huge maximum.
        bytes = RegisterSpace::EncodeInt(visibleDevices.empty() ? 0 : visibleDevices.size() - 1, 4, Endian::Little);
    };
    f.push_back(selectorMax);

    FeatureSpec deviceId = RoText("DeviceID", kDeviceID);
    deviceId.invalidators = {"DeviceSelector"};
    deviceId.onRead = [this](std::vector<uint8_t>& bytes) {
        auto device = Selected();
        const std::string id = device ? device->Id() : std::string();
        // Cleared first so that a short ID leaves no tail of a longer one. The copy stops one byte
        // early to keep the terminating zero: a 64-byte field takes at most 63 characters. The
        // field must not be empty, or the subtraction would wrap.
        std::fill(bytes.begin(), bytes.end(), uint8_t{0});
        std::copy(id.begin(), id.begin() + static_cast<std::ptrdiff_t>(std::min(id.size(), bytes.size() - 1)),
                  bytes.begin());
    };
    f.push_back(deviceId);
    // These four read the device's present settings rather than its configuration, so a successful
    // GevDeviceForceIP shows in the address, mask and gateway at once.
    f.push_back(selected(ipv4("GevDeviceIPAddress", kDeviceIPAddress, Access::RO),
                         [](const PluggedDevice& d) { return d.address; }));
    f.push_back(selected(ipv4("GevDeviceSubnetMask", kDeviceSubnetMask, Access::RO),
                         [](const PluggedDevice& d) { return d.netmask; }));
    f.push_back(selected(ipv4("GevDeviceGateway", kDeviceGateway, Access::RO),
                         [](const PluggedDevice& d) { return d.gateway; }));
    f.push_back(selected(mac("GevDeviceMACAddress", kDeviceMACAddress),
                         [](const PluggedDevice& d) { return static_cast<int64_t>(d.mac); }));
    // Writing these three only stores values on the device; they take effect when GevDeviceForceIP
    // is executed, so they have to be set first.
    f.push_back(force("GevDeviceForceIPAddress", kDeviceForceIPAddress, &PluggedDevice::forceAddress));
    f.push_back(force("GevDeviceForceSubnetMask", kDeviceForceSubnetMask, &PluggedDevice::forceNetmask));
    f.push_back(force("GevDeviceForceGateway", kDeviceForceGateway, &PluggedDevice::forceGateway));

    FeatureSpec forceIp = CommandFeature("GevDeviceForceIP", kDeviceForceIP);
    forceIp.onWrite = [this](std::vector<uint8_t>& bytes) -> GC_ERROR {
        // Writing zero executes nothing and just leaves the register cleared.
        if (RegisterSpace::DecodeInt(bytes, Endian::Little) != 0) {
            auto device = Selected();
            // A device can still be in the list of the last update after it was unplugged or lost
            // its link, so its present state is checked here as well.
            if (!device || !device->present || device->lost) return GC_ERR_INVALID_INDEX;
            // Such a device reports success yet keeps its address, so a caller learns the outcome
            // only by reading the address back.
            if (device->ignoresForceIp) {
                bytes.assign(bytes.size(), 0);
                return GC_ERR_SUCCESS;
            }
            // A camera refuses an address it cannot take, and keeps its own.
            if (!UsableHostAddress(device->forceAddress) || !UsableNetmask(device->forceNetmask)) {
                return GC_ERR_INVALID_VALUE;
            }
            // The camera keeps its ID and MAC and takes the temporary settings.
            device->address = device->forceAddress;
            device->netmask = device->forceNetmask;
            device->gateway = device->forceGateway;
        }
        // The command register returns to zero, which is how a consumer polling it sees that the
        // command is done.
        bytes.assign(bytes.size(), 0);
        return GC_ERR_SUCCESS;
    };
    f.push_back(forceIp);
    return f;
}

// The parameter p is moved into plugged, so camera and generation_ are taken from the member. This
// works only while plugged is declared before both of them, because members are initialised in the
// order of their declaration.
DeviceModule::DeviceModule(std::shared_ptr<PluggedDevice> p, std::weak_ptr<InterfaceModule> parentInterface,
                           DEVICE_ACCESS_FLAGS accessFlags)
    : PortModule(Kind::Device),
      plugged(std::move(p)),
      parent(std::move(parentInterface)),
      access(accessFlags),
      camera(plugged->camera),
      generation_(plugged->linkGeneration.load()) {
    std::vector<FeatureSpec> f;
    f.push_back(Category("Root", {"DeviceInformation"}));
    f.push_back(Category("DeviceInformation", {"DeviceID", "DeviceVendorName", "DeviceModelName", "DeviceSerialNumber",
                                               "TLVendorName", "TLDisplayName", "TLVersion"}));
    f.push_back(RoText("DeviceID", 0x0000));
    f.push_back(RoText("DeviceVendorName", 0x0040));
    f.push_back(RoText("DeviceModelName", 0x0080));
    f.push_back(RoText("DeviceSerialNumber", 0x00C0));
    // The producer that reaches the device, as consumers show it beside the device.
    f.push_back(RoText("TLVendorName", 0x0100));
    f.push_back(RoText("TLDisplayName", 0x0140));
    f.push_back(RoText("TLVersion", 0x0180));
    port_.Build(std::string("Kelvane simulated ") + Prefix() + " device", DescriptionStem("Device"), false, f);
    port_.registers.SetString(0x0000, plugged->Id());
    // The description prefers the configured vendorName and falls back to vendor when that is
    // empty; DeviceInfo answers with vendor in either case.
    port_.registers.SetString(0x0040, plugged->config.vendorName.empty() ? plugged->config.vendor
                                                                       : plugged->config.vendorName);
    port_.registers.SetString(0x0080, plugged->config.model);
    port_.registers.SetString(0x00C0, plugged->config.serial);
    port_.registers.SetString(0x0100, "Vyn");
    port_.registers.SetString(0x0140, ThisTransport() == TransportKind::GigE ? "Kelvane simulated GigE Vision producer"
                                                                             : "Kelvane simulated USB3 Vision producer");
    port_.registers.SetString(0x0180, "1.0");
    // Events of the camera go to this module's queues while it is open.
    camera->SetEventSink([source = static_cast<const void*>(this)](int32_t type, std::vector<uint8_t> data) {
        FireEvent(source, static_cast<EVENT_TYPE>(type), std::move(data));
    });
}

// Throws when the link this module was opened on is no longer up. The way back is a new
// DeviceModule, which takes over the link generation current at that time.
void DeviceModule::CheckLink() const {
    if (!LinkUp()) {
        throw Error(GC_ERR_IO, "the device " + plugged->Id() + " is lost; close and open it again");
    }
}

void RemotePortModule::CheckAccess(bool write) const {
    // The link comes first, so a lost device reports GC_ERR_IO even for a write that read-only
    // access would refuse.
    device_.CheckLink();
    // Reads need no more than the link, and writes are refused only for DEVICE_ACCESS_READONLY.
    if (write && device_.access == DEVICE_ACCESS_READONLY) {
        throw Error(GC_ERR_ACCESS_DENIED, "the device is open read-only");
    }
}

}  // namespace ksim
