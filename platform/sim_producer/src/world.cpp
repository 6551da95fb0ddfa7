// What is plugged in: devices and interfaces with their network settings and access status.

#include "producer.h"

namespace ksim {


std::string PluggedDevice::Id() const { return std::string(Prefix()) + "-" + config.serial; }
std::string PluggedInterface::Id() const { return std::string(Prefix()) + "-" + config.name; }

void PowerOn(const std::shared_ptr<PluggedDevice>& device, const World& world) {
    device->camera = std::make_shared<Camera>(device->config, world.config.kind);
    std::weak_ptr<PluggedDevice> weak = device;
    device->camera->SetResetHandler([weak] {
        // Runs inside the port write of DeviceReset, under the state lock: the connection
        // breaks and the camera comes back with its power-on settings and persistent address.
        if (auto self = weak.lock()) {
            ++self->linkGeneration;
            PowerOn(self, State().world);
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
    if (!device.present || device.lost) return DEVICE_ACCESS_STATUS_NOACCESS;
    if (device.busy) return DEVICE_ACCESS_STATUS_BUSY;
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
