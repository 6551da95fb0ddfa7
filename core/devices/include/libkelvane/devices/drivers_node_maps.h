#pragma once
// The node maps of systems and interfaces, which every device opened on the same system or
// interface shares, so that each of them is wrapped and polled once.

#include <map>
#include <memory>
#include <string>

namespace torv::core {
class Interface;
class System;
}  // namespace torv::core

namespace libkelvane {

class DriverNodemapFactory;
class NodeMap;

class DriversNodeMaps {
public:
    using NodeMapsByKey = std::map<std::string, std::weak_ptr<NodeMap>>;

    // The system's shared node map: the live one when another device still holds it, else a
    // new one from factory that polls every 200 ms.
    std::shared_ptr<NodeMap> registerSystemNodeMap(const std::shared_ptr<torv::core::System>& system,
                                                   const DriverNodemapFactory& factory);
    // The same for an interface.
    std::shared_ptr<NodeMap> registerInterfaceNodeMap(const std::shared_ptr<torv::core::Interface>& interface,
                                                      const DriverNodemapFactory& factory);

    static std::shared_ptr<NodeMap> registerNodeMap(const std::shared_ptr<torv::core::System>& system,
                                                    const DriverNodemapFactory& factory, NodeMapsByKey& map);
    static std::shared_ptr<NodeMap> registerNodeMap(const std::shared_ptr<torv::core::Interface>& interface,
                                                    const DriverNodemapFactory& factory, NodeMapsByKey& map);

    // The live node map stored under key, else an empty pointer.
    static std::shared_ptr<NodeMap> getNodemap(const std::string& key, const NodeMapsByKey& map);
    // Stores a weak pointer to nodeMap under key, replacing what was there.
    static void insertNodemap(const std::string& key, const std::shared_ptr<NodeMap>& nodeMap, NodeMapsByKey& map);

    static std::string getUniqueKey(const std::shared_ptr<torv::core::System>& system);
    static std::string getUniqueKey(const std::shared_ptr<torv::core::Interface>& interface);

private:
    // Entries of node maps that died stay until their key is registered again.
    NodeMapsByKey systemNodeMaps;
    NodeMapsByKey interfaceNodeMaps;
};

}  // namespace libkelvane
