#pragma once
// An opened camera in the camera core: the SDK device, every data stream of it, the node maps
// through which its features are reached, and whether its connection was lost or came back.

#include <QObject>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "torv/core/device_access.h"

namespace torv::core {
class DataStream;
class Device;
class DeviceDescriptor;
}  // namespace torv::core

namespace libkelvane {

class DeviceNodeMaps;
class DriversNodeMaps;

class Device : public QObject {
    Q_OBJECT

public:
    // Opens the device from descriptor with access, opens every data stream in the device's
    // order and builds the node maps (system and interface ones shared through registry).
    // Opened completely or not at all: on a failure everything opened is released and the
    // exception leaves here; an empty descriptor throws std::invalid_argument
    // "Device not found or not accessible." before anything is opened.
    Device(const std::shared_ptr<torv::core::DeviceDescriptor>& descriptor, torv::core::DeviceAccessType access,
           const std::string& customXml, DriversNodeMaps& registry, QObject* parent = nullptr);
    // Releases the node maps first (stopping their pollers and event listener), then the data
    // streams, then the SDK device.
    ~Device() override;

    // The SDK key of the descriptor the device was opened from.
    std::string getKey() const;
    std::shared_ptr<torv::core::Device> getModule() const;
    // The opened data streams; empty for a device without one.
    std::vector<std::shared_ptr<torv::core::DataStream>> getDataStreamModules() const;
    std::shared_ptr<DeviceNodeMaps> getNodeMaps() const;

    // The connection to the device is lost now. Safe to read from any thread.
    bool isDisconnected() const;
    // The device has come back after a loss at least once. Safe to read from any thread.
    bool isReconnected() const;

public slots:
    // Follows the reports of the reconnect handling: a loss sets disconnected, a return after a
    // loss clears it and sets reconnected for good; "connected" without a loss changes nothing.
    void onConnectionStatusChanged(bool connected);

private:
    std::string key;
    std::shared_ptr<torv::core::Device> module;
    std::vector<std::shared_ptr<torv::core::DataStream>> dataStreams;
    std::shared_ptr<DeviceNodeMaps> nodeMaps;
    std::atomic<bool> disconnected{false};
    std::atomic<bool> reconnected{false};
};

}  // namespace libkelvane
