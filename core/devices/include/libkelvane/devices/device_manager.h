#pragma once
// The camera core's window onto the SDK's process-wide device manager: runs module discovery
// on demand and announces found and lost devices, lists every known module, and opens and
// closes devices by their SDK key, keeping each opened libkelvane::Device.

#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QSet>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "torv/core/device_access.h"
#include "torv/core/device_manager.h"
#include "utilx/hand_over.h"

namespace torv::core {
class DeviceDescriptor;
class Interface;
class System;
}  // namespace torv::core

Q_DECLARE_METATYPE(std::shared_ptr<torv::core::DeviceDescriptor>)

namespace libkelvane {

class Device;
class DriversNodeMaps;

// Every module the SDK knows at one moment, plus the devices opened through the device manager.
struct ManagedModules {
    ManagedModules() = default;
    ManagedModules(const ManagedModules&) = default;
    ManagedModules(ManagedModules&&) = default;
    ManagedModules& operator=(const ManagedModules&) = default;
    ManagedModules& operator=(ManagedModules&&) = default;
    // Lets go of the opened devices first and of the systems last.
    ~ManagedModules();

    std::vector<std::shared_ptr<const torv::core::System>> systems;
    std::vector<std::shared_ptr<const torv::core::Interface>> interfaces;
    std::vector<std::shared_ptr<torv::core::DeviceDescriptor>> deviceDescriptors;
    // In ascending key order.
    std::vector<std::shared_ptr<Device>> openedDevices;
};

class DeviceManager : public QObject {
    Q_OBJECT

public:
    // Registers for the SDK's system, interface and device discovery reports. Throws the
    // binding's NotInitializedException while the SDK library is not initialised.
    DeviceManager();
    // Unregisters from discovery, then lets go of the opened devices (which close once nobody
    // else holds them).
    ~DeviceManager() override;

    DeviceManager(const DeviceManager&) = delete;
    DeviceManager& operator=(const DeviceManager&) = delete;

    // Runs one discovery with timeoutMs for both the interface and the device updates, which
    // also stays the SDK's time-out for later updates. Each error the SDK reports becomes one
    // Error entry "Module update error:<text>". Returns whether anything was found or lost
    // during this call; deviceFound and deviceLost are emitted on the calling thread. The flag
    // is not read. onListed (may be empty) is called on the calling thread while the discovery
    // still waits for a producer that is slow, each time others' findings have been taken into
    // the lists (see torv::DeviceManager::Update). The first update that finds no producer at all
    // says so in a Warning that names GENICAM_GENTL64_PATH. Call it from one thread at a time.
    bool forceUpdate(bool flag, std::uint64_t timeoutMs, const std::function<void()>& onListed = {}) const;

    // Snapshot of every system, interface and device descriptor the SDK knows and every device
    // opened here. Any thread.
    ManagedModules getVisibleModules() const;

    // The SDK's descriptor whose key equals key byte for byte, else an empty pointer. Any thread.
    std::shared_ptr<torv::core::DeviceDescriptor> getDeviceDescriptor(const QString& key) const;

    // Opens the device of key with its data streams and node maps and keeps it under key,
    // replacing an entry stored before. Does not refuse a key that is open already. A failure
    // is logged ("Couldn't open device: %1") and gives false.
    bool openDevice(const QString& key, torv::core::DeviceAccessType access, const std::string& customXml);

    // Lets go of the device of key (it closes when its last holder lets go) and emits
    // deviceClosed(key), also when the key was not open. Any thread.
    void closeDevice(const QString& key);

    // The device opened under key, else an empty pointer. Any thread.
    std::shared_ptr<Device> getDevice(const QString& key) const;
    // Whether a device is open under key. Any thread.
    bool isDeviceOpened(const QString& key) const;

    // An open camera found its own device lost (its port fails as a lost device's does):
    // deviceLost(key) is emitted as for a loss a discovery finds, on the calling thread. Each
    // loss is announced once, whichever of the two tells first; the device found, opened or
    // reported back again may be lost anew. Any thread.
    void reportDeviceLost(const QString& key);
    // The device of key answers again (its link came back with its handles): a later loss is
    // announced anew. Emits nothing; a discovery still reports it found. Any thread.
    void reportDeviceBack(const QString& key);

    // deviceFound and deviceLost are emitted through this gate; a slot in another thread passes
    // it before it reads what it was given by reference (see utilx/hand_over.h).
    utilx::HandOverGate& deviceFoundGate() { return deviceFoundGate_; }

signals:
    // A device descriptor the SDK reported as found during forceUpdate, on that call's thread.
    void deviceFound(std::shared_ptr<torv::core::DeviceDescriptor> foundDevice);
    // The key of a device the SDK reported as lost during forceUpdate, on that call's thread,
    // or one an open camera reported lost (reportDeviceLost), on that report's thread.
    void deviceLost(QString lostDeviceKey);
    // Emitted by every closeDevice.
    void deviceClosed(QString key);

private:
    void onModuleListChanged();
    void onDeviceFound(const std::shared_ptr<torv::core::DeviceDescriptor>& descriptor);
    void onDeviceLost(const std::string& key);
    // Announces the loss of key unless it is announced already.
    void announceLoss(const QString& key);
    static void onUpdateError(const std::string& error);
    static bool matchesDeviceKey(const std::shared_ptr<torv::core::DeviceDescriptor>& descriptor,
                                 const std::string& key);

    torv::DeviceManager& sdkDeviceManager;
    std::shared_ptr<DriversNodeMaps> driversNodeMaps;
    // Guards devices: the GUI thread opens and reads, pool tasks read and close.
    mutable std::mutex devicesMutex;
    QMap<QString, std::shared_ptr<Device>> devices;
    // Serialises openings, which share driversNodeMaps.
    std::mutex openMutex;
    mutable std::atomic<bool> changed{false};
    // The keys whose loss is announced and who have not been found or opened since.
    std::mutex lostMutex;
    QSet<QString> lostKeys;
    // Set once an update found no producer at all and said so.
    mutable std::atomic<bool> noProducerReported{false};
    torv::DeviceManager::SystemFoundCallbackHandle systemFoundHandle = nullptr;
    torv::DeviceManager::InterfaceFoundCallbackHandle interfaceFoundHandle = nullptr;
    torv::DeviceManager::InterfaceLostCallbackHandle interfaceLostHandle = nullptr;
    torv::DeviceManager::DeviceFoundCallbackHandle deviceFoundHandle = nullptr;
    torv::DeviceManager::DeviceLostCallbackHandle deviceLostHandle = nullptr;
    utilx::HandOverGate deviceFoundGate_;
};

}  // namespace libkelvane
