#include "libkelvane/devices/device_node_maps.h"

#include <exception>

#include "torv_common/device_queries.h"
#include "libkelvane/devices/driver_nodemap_factory.h"
#include "libkelvane/devices/drivers_node_maps.h"
#include "libkelvane/devices/node_map.h"
#include "torv/core/data_stream.h"
#include "torv/core/device.h"
#include "torv/core/interface.h"
#include "torv/core/remote_device.h"
#include "torv/core/system.h"
#include "utilx/log/logging_journal.h"

namespace libkelvane {
namespace {

constexpr std::uint32_t kPollingPeriodMs = 200;

}  // namespace

DeviceNodeMaps::DeviceNodeMaps(const std::shared_ptr<torv::core::Device>& device,
                               const std::vector<std::shared_ptr<torv::core::DataStream>>& dataStreams,
                               const std::string& customXml, DriversNodeMaps& registry, QObject* parent)
    : QObject(parent) {
    const DriverNodemapFactory factory(device);
    populateSystemNodeMap(device, factory, registry);
    populateInterfaceNodeMap(device, factory, registry);
    populateLocalDeviceNodeMap(device, factory);
    populateRemoteDeviceNodemap(device, factory, customXml);
    populateDataStreamNodeMaps(dataStreams, factory);
}

DeviceNodeMaps::~DeviceNodeMaps() = default;

void DeviceNodeMaps::populateSystemNodeMap(const std::shared_ptr<torv::core::Device>& device,
                                           const DriverNodemapFactory& factory, DriversNodeMaps& registry) {
    systemNodeMap = registry.registerSystemNodeMap(device->ParentInterface()->ParentSystem(), factory);
}

void DeviceNodeMaps::populateInterfaceNodeMap(const std::shared_ptr<torv::core::Device>& device,
                                              const DriverNodemapFactory& factory, DriversNodeMaps& registry) {
    interfaceNodeMap = registry.registerInterfaceNodeMap(device->ParentInterface(), factory);
}

void DeviceNodeMaps::populateLocalDeviceNodeMap(const std::shared_ptr<torv::core::Device>& device,
                                                const DriverNodemapFactory& factory) {
    localDeviceNodeMap = factory.createNodemapUseCustomXmlIfAvailable(device, std::string());
    localDeviceNodeMap->registerNodemapPoller(kPollingPeriodMs);
}

void DeviceNodeMaps::populateRemoteDeviceNodemap(const std::shared_ptr<torv::core::Device>& device,
                                                 const DriverNodemapFactory& factory, const std::string& customXml) {
    remoteDeviceNodeMap = factory.createNodemapUseCustomXmlIfAvailable(device->RemoteDevice(), customXml);
    remoteDeviceNodeMap->registerNodemapPoller(kPollingPeriodMs);
    try {
        // Events are a bonus: a device without them is still opened.
        remoteDeviceNodeMap->registerRemoteEventListener(device);
    } catch (const std::exception& error) {
        utilx::log::LoggingJournal::Instance().Log(error.what(), "[" + torv_common::getSerialNumber(device) + "] ",
                                                   {}, {}, utilx::log::Level::Error, utilx::StatusCode::Success);
    }
}

void DeviceNodeMaps::populateDataStreamNodeMaps(const std::vector<std::shared_ptr<torv::core::DataStream>>& dataStreams,
                                                const DriverNodemapFactory& factory) {
    for (const auto& dataStream : dataStreams) {
        std::shared_ptr<NodeMap> nodeMap = factory.createNodemapUseCustomXmlIfAvailable(dataStream, std::string());
        nodeMap->registerNodemapPoller(kPollingPeriodMs);
        dataStreamNodeMaps.push_back(std::move(nodeMap));
    }
}

std::shared_ptr<NodeMap> DeviceNodeMaps::getSystemNodeMap() const { return systemNodeMap; }
std::shared_ptr<NodeMap> DeviceNodeMaps::getInterfaceNodeMap() const { return interfaceNodeMap; }
std::shared_ptr<NodeMap> DeviceNodeMaps::getLocalDeviceNodeMap() const { return localDeviceNodeMap; }
std::shared_ptr<NodeMap> DeviceNodeMaps::getRemoteDeviceNodeMap() const { return remoteDeviceNodeMap; }
const std::vector<std::shared_ptr<NodeMap>>& DeviceNodeMaps::getDataStreamNodeMaps() const {
    return dataStreamNodeMaps;
}

}  // namespace libkelvane
