#include "libkelvane/devices/drivers_node_maps.h"

#include "libkelvane/devices/driver_nodemap_factory.h"
#include "libkelvane/devices/node_map.h"
#include "torv/core/interface.h"
#include "torv/core/system.h"

namespace libkelvane {
namespace {

// Shared node maps poll like every other node map of a device, once per module.
constexpr std::uint32_t kPollingPeriodMs = 200;

template <typename Module>
std::shared_ptr<NodeMap> RegisterShared(const std::shared_ptr<Module>& module, const DriverNodemapFactory& factory,
                                        DriversNodeMaps::NodeMapsByKey& map) {
    const std::string key = DriversNodeMaps::getUniqueKey(module);
    if (std::shared_ptr<NodeMap> existing = DriversNodeMaps::getNodemap(key, map)) {
        return existing;
    }
    std::shared_ptr<NodeMap> created = factory.createNodemapUseCustomXmlIfAvailable(module, std::string());
    created->registerNodemapPoller(kPollingPeriodMs);
    DriversNodeMaps::insertNodemap(key, created, map);
    return created;
}

}  // namespace

std::shared_ptr<NodeMap> DriversNodeMaps::registerSystemNodeMap(const std::shared_ptr<torv::core::System>& system,
                                                                const DriverNodemapFactory& factory) {
    return registerNodeMap(system, factory, systemNodeMaps);
}

std::shared_ptr<NodeMap> DriversNodeMaps::registerInterfaceNodeMap(
    const std::shared_ptr<torv::core::Interface>& interface, const DriverNodemapFactory& factory) {
    return registerNodeMap(interface, factory, interfaceNodeMaps);
}

std::shared_ptr<NodeMap> DriversNodeMaps::registerNodeMap(const std::shared_ptr<torv::core::System>& system,
                                                          const DriverNodemapFactory& factory, NodeMapsByKey& map) {
    return RegisterShared(system, factory, map);
}

std::shared_ptr<NodeMap> DriversNodeMaps::registerNodeMap(const std::shared_ptr<torv::core::Interface>& interface,
                                                          const DriverNodemapFactory& factory, NodeMapsByKey& map) {
    return RegisterShared(interface, factory, map);
}

std::shared_ptr<NodeMap> DriversNodeMaps::getNodemap(const std::string& key, const NodeMapsByKey& map) {
    const auto entry = map.find(key);
    return entry == map.end() ? nullptr : entry->second.lock();
}

void DriversNodeMaps::insertNodemap(const std::string& key, const std::shared_ptr<NodeMap>& nodeMap,
                                    NodeMapsByKey& map) {
    map[key] = nodeMap;
}

std::string DriversNodeMaps::getUniqueKey(const std::shared_ptr<torv::core::System>& system) { return system->Key(); }

std::string DriversNodeMaps::getUniqueKey(const std::shared_ptr<torv::core::Interface>& interface) {
    return interface->Key();
}

}  // namespace libkelvane
