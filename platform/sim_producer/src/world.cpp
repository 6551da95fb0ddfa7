// What is plugged in: devices and interfaces with their network settings and access status.

#include "producer.h"

#include "module_events.h"
#include "remote_registers.h"

namespace ksim {


std::string PluggedDevice::Id() const { return std::string(Prefix()) + "-" + config.serial; }
bool PluggedDevice::Reachable() const { return present && !lost && NowNs() >= bootedAtNs; }

std::string PluggedInterface::Id() const { return std::string(Prefix()) + "-" + config.name; }

// Time a camera takes to boot after DeviceReset, during which it is not listed.
constexpr uint64_t kRestartNs = 300'000'000;

void PowerOn(const std::shared_ptr<PluggedDevice>& device, const World& world) {
    device->camera = std::make_shared<Camera>(device->config, world.config.kind);
    std::weak_ptr<PluggedDevice> weak = device;
    device->camera->SetResetHandler([weak] {
        // Runs inside the port write of DeviceReset, under the state lock: the connection
        // breaks and the camera comes back with its power-on settings and persistent address.
        if (auto self = weak.lock()) {
            ++self->linkGeneration;
            AnnounceLink(State().world, *self, false);
            PowerOn(self, State().world);
            self->bootedAtNs = NowNs() + kRestartNs;
            self->backPending = true;
        }
    });
    device->address = device->config.address;
    device->gateway = 0;
    device->netmask = 0;
    for (const auto& itf : world.interfaces) {
        if (itf->config.name == device->config.interfaceName) {
            device->netmask = itf->config.netmask;
            device->gateway = itf->config.gateway;
        }
    }
    const size_t hash = std::hash<std::string>{}(device->config.serial);
    device->mac = 0x024B53000000ull | (hash & 0xFFFFFF);  // locally administered
    if (world.config.kind != TransportKind::GigE) return;

    using namespace remote::bootstrap;
    const uint32_t capability = (device->config.networkCapability & (kPersistentIPBit | kDhcpBit)) | kLinkLocalBit;
    if (device->networkConfiguration == 0) device->networkConfiguration = (capability & kDhcpBit) | kLinkLocalBit;
    // Settings kept unchecked in flash are used only when a camera could take them.
    const bool usable = device->config.persistentCheckedAtPowerOn
                            ? UsableHostAddress(device->persistentAddress) && UsableNetmask(device->persistentNetmask)
                            : device->persistentAddress != 0;
    if ((device->networkConfiguration & kPersistentIPBit) != 0 && usable) {
        device->address = device->persistentAddress;
        device->netmask = device->persistentNetmask;
        device->gateway = device->persistentGateway;
    }
    Camera::NetworkAccess access;
    access.read = [weak, capability](uint64_t address) -> uint32_t {
        auto self = weak.lock();
        if (!self) return 0;
        switch (address) {
            case kVersion: return (2u << 16) | 0u;
            case kDeviceMode: return 0x80000000u;  // big-endian device, transmitter
            case kMacHigh: return static_cast<uint32_t>(self->mac >> 32) & 0xFFFF;
            case kMacLow: return static_cast<uint32_t>(self->mac);
            case kNetworkCapability: return capability;
            case kNetworkConfiguration: return self->networkConfiguration;
            case kCurrentIP: return self->address;
            case kCurrentSubnetMask: return self->netmask;
            case kCurrentGateway: return self->gateway;
            case kPersistentIP: return self->persistentAddress;
            case kPersistentSubnetMask: return self->persistentNetmask;
            case kPersistentGateway: return self->persistentGateway;
            default: return 0;
        }
    };
    access.write = [weak](uint64_t address, uint32_t value) {
        auto self = weak.lock();
        if (!self) return;
        switch (address) {
            case kNetworkConfiguration: self->networkConfiguration = value; break;
            case kPersistentIP: self->persistentAddress = value; break;
            case kPersistentSubnetMask: self->persistentNetmask = value; break;
            case kPersistentGateway: self->persistentGateway = value; break;
            default: break;
        }
    };
    device->camera->AddBootstrap(std::move(access));
}

void AnnounceLink(World& world, PluggedDevice& device, bool back) {
    if (back) device.backPending = false;  // reported once, whatever brought it back
    std::vector<uint8_t> data(8, 0);
    data[0] = 1;  // non-zero marker
    data[4] = back ? 1 : 0;
    FireReconnectEvent(world, device, std::move(data));
}

void FireReconnectEvent(World& world, PluggedDevice& device, std::vector<uint8_t> data) {
    auto system = State().system;
    if (!system || system->Registers().GetInt(kReconnectEnableAddress) == 0) return;
    auto open = world.openDevices.find(device.Id());
    if (open == world.openDevices.end()) return;
    auto module = open->second.lock();
    if (!module) return;
    FireEvent(module.get(), kReconnectEvent, std::move(data));
}

std::shared_ptr<PluggedInterface> World::FindInterface(const std::string& id) const {
    for (const auto& itf : interfaces) {
        if (itf->Id() == id) return itf;
    }
    return nullptr;
}

std::shared_ptr<PluggedDevice> World::FindDevice(const std::string& id) const {
    for (const auto& device : devices) {
        if (device->Id() == id) return device;
    }
    return nullptr;
}

std::shared_ptr<PluggedDevice> World::FindSerial(const std::string& serial) const {
    for (const auto& device : devices) {
        if (device->config.serial == serial) return device;
    }
    return nullptr;
}

DEVICE_ACCESS_STATUS World::AccessStatus(const PluggedDevice& device) const {
    auto open = openDevices.find(device.Id());
    if (open != openDevices.end()) {
        if (auto module = open->second.lock()) {
            return module->access == DEVICE_ACCESS_READONLY ? DEVICE_ACCESS_STATUS_OPEN_READONLY
                                                            : DEVICE_ACCESS_STATUS_OPEN_READWRITE;
        }
    }
    if (!device.Reachable()) return DEVICE_ACCESS_STATUS_NOACCESS;
    if (device.busy) return device.readOnlyLeft ? DEVICE_ACCESS_STATUS_READONLY : DEVICE_ACCESS_STATUS_BUSY;
    if (config.kind == TransportKind::GigE) {
        for (const auto& itf : interfaces) {
            if (itf->config.name == device.config.interfaceName &&
                (itf->config.address & itf->config.netmask) != (device.address & itf->config.netmask)) {
                return DEVICE_ACCESS_STATUS_NOACCESS;
            }
        }
    }
    return DEVICE_ACCESS_STATUS_READWRITE;
}

}  // namespace ksim
