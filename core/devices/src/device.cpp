#include "libkelvane/devices/device.h"

#include <stdexcept>

#include "libkelvane/devices/device_node_maps.h"
#include "torv/core/data_stream.h"
#include "torv/core/data_stream_descriptor.h"
#include "torv/core/device.h"
#include "torv/core/device_descriptor.h"

namespace libkelvane {

// Members are released in reverse order when a step throws, so a half-opened device closes
// its data streams before the SDK device, as a fully opened one does.
Device::Device(const std::shared_ptr<torv::core::DeviceDescriptor>& descriptor, torv::core::DeviceAccessType access,
               const std::string& customXml, DriversNodeMaps& registry, QObject* parent)
    : QObject(parent) {
    if (!descriptor) {
        throw std::invalid_argument("Device not found or not accessible.");
    }
    key = descriptor->Key();
    module = descriptor->OpenDevice(access);
    for (const auto& streamDescriptor : module->DataStreams()) {
        dataStreams.push_back(streamDescriptor->OpenDataStream());
    }
    nodeMaps = std::make_shared<DeviceNodeMaps>(module, dataStreams, customXml, registry);
}

Device::~Device() {
    // The node maps' pollers and event listener stop before their data streams and device close.
    nodeMaps.reset();
    dataStreams.clear();
    module.reset();
}

std::string Device::getKey() const { return key; }
std::shared_ptr<torv::core::Device> Device::getModule() const { return module; }
std::vector<std::shared_ptr<torv::core::DataStream>> Device::getDataStreamModules() const { return dataStreams; }
std::shared_ptr<DeviceNodeMaps> Device::getNodeMaps() const { return nodeMaps; }

bool Device::isDisconnected() const { return disconnected.load(); }
bool Device::isReconnected() const { return reconnected.load(); }

void Device::onConnectionStatusChanged(bool connected) {
    if (disconnected.load() && connected) {
        reconnected.store(true);
    }
    disconnected.store(!connected);
}

}  // namespace libkelvane
