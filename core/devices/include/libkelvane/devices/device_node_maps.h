#pragma once
// Every node map of one opened device: system, interface, local device, remote device and one
// per data stream, each polled every 200 ms; the remote device's also listens for events.

#include <QObject>

#include <memory>
#include <string>
#include <vector>

namespace torv::core {
class DataStream;
class Device;
}  // namespace torv::core

namespace libkelvane {

class DriverNodemapFactory;
class DriversNodeMaps;
class NodeMap;

class DeviceNodeMaps : public QObject {
    Q_OBJECT

public:
    // Builds every node map in the order system, interface, local device, remote device, data
    // streams; system and interface node maps come from registry, shared with other devices.
    // Any failure but that of the event registration throws.
    DeviceNodeMaps(const std::shared_ptr<torv::core::Device>& device,
                   const std::vector<std::shared_ptr<torv::core::DataStream>>& dataStreams,
                   const std::string& customXml, DriversNodeMaps& registry, QObject* parent = nullptr);
    // Releases the data streams' node maps, then remote device, local device, interface and
    // system; the last two close only when no other device shares them.
    ~DeviceNodeMaps() override;

    std::shared_ptr<NodeMap> getSystemNodeMap() const;
    std::shared_ptr<NodeMap> getInterfaceNodeMap() const;
    std::shared_ptr<NodeMap> getLocalDeviceNodeMap() const;
    std::shared_ptr<NodeMap> getRemoteDeviceNodeMap() const;
    // One per data stream of the device, in the device's order.
    const std::vector<std::shared_ptr<NodeMap>>& getDataStreamNodeMaps() const;

private:
    void populateSystemNodeMap(const std::shared_ptr<torv::core::Device>& device,
                               const DriverNodemapFactory& factory, DriversNodeMaps& registry);
    void populateInterfaceNodeMap(const std::shared_ptr<torv::core::Device>& device,
                                  const DriverNodemapFactory& factory, DriversNodeMaps& registry);
    void populateLocalDeviceNodeMap(const std::shared_ptr<torv::core::Device>& device,
                                    const DriverNodemapFactory& factory);
    void populateRemoteDeviceNodemap(const std::shared_ptr<torv::core::Device>& device,
                                     const DriverNodemapFactory& factory, const std::string& customXml);
    void populateDataStreamNodeMaps(const std::vector<std::shared_ptr<torv::core::DataStream>>& dataStreams,
                                    const DriverNodemapFactory& factory);

    std::shared_ptr<NodeMap> systemNodeMap;
    std::shared_ptr<NodeMap> interfaceNodeMap;
    std::shared_ptr<NodeMap> localDeviceNodeMap;
    std::shared_ptr<NodeMap> remoteDeviceNodeMap;
    std::vector<std::shared_ptr<NodeMap>> dataStreamNodeMaps;
};

}  // namespace libkelvane
