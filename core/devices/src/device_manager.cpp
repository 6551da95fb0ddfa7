#include "libkelvane/devices/device_manager.h"

#include <QThread>

#include <cstdlib>
#include <exception>
#include <utility>

#include "torv_common/device_queries.h"
#include "libkelvane/devices/device.h"
#include "libkelvane/devices/drivers_node_maps.h"
#include "torv/core/close_failures.h"
#include "torv/core/device_descriptor.h"
#include "utilx/log/logging_journal.h"

namespace libkelvane {
namespace {

void LogError(const std::string& message, const std::string& category) {
    utilx::log::LoggingJournal::Instance().Log(message, category, {}, {}, utilx::log::Level::Error,
                                               utilx::StatusCode::Success);
}

}  // namespace

ManagedModules::~ManagedModules() {
    openedDevices.clear();
    deviceDescriptors.clear();
    interfaces.clear();
    systems.clear();
}

DeviceManager::DeviceManager()
    : QObject(nullptr), sdkDeviceManager(torv::DeviceManager::Instance()),
      driversNodeMaps(std::make_shared<DriversNodeMaps>()) {
    // Found devices travel to receivers in the GUI thread through queued connections.
    static const int descriptorType =
        qRegisterMetaType<std::shared_ptr<torv::core::DeviceDescriptor>>("std::shared_ptr<torv::core::DeviceDescriptor>");
    Q_UNUSED(descriptorType);
    // A camera whose close the producer refused is named in the journal with the reason; the
    // SDK closes it again before it is next opened.
    torv::core::SetDeviceCloseFailureHandler([](const std::string& serialNumber, const std::string& reason) {
        LogError("Closing the camera failed: " + reason + " (it is closed again before it is next opened)",
                 "[" + serialNumber + "]");
    });
    systemFoundHandle = sdkDeviceManager.RegisterSystemFoundCallback(
        [this](const std::shared_ptr<const torv::core::System>&) { onModuleListChanged(); });
    interfaceFoundHandle = sdkDeviceManager.RegisterInterfaceFoundCallback(
        [this](const std::shared_ptr<const torv::core::Interface>&) { onModuleListChanged(); });
    interfaceLostHandle = sdkDeviceManager.RegisterInterfaceLostCallback([this](const std::string&) {
        onModuleListChanged();
    });
    deviceFoundHandle = sdkDeviceManager.RegisterDeviceFoundCallback(
        [this](const std::shared_ptr<torv::core::DeviceDescriptor>& descriptor) { onDeviceFound(descriptor); });
    deviceLostHandle =
        sdkDeviceManager.RegisterDeviceLostCallback([this](const std::string& key) { onDeviceLost(key); });
}

DeviceManager::~DeviceManager() {
    // Once unregistered, no discovery callback runs or will run into this object.
    sdkDeviceManager.UnregisterDeviceLostCallback(deviceLostHandle);
    sdkDeviceManager.UnregisterDeviceFoundCallback(deviceFoundHandle);
    sdkDeviceManager.UnregisterInterfaceLostCallback(interfaceLostHandle);
    sdkDeviceManager.UnregisterInterfaceFoundCallback(interfaceFoundHandle);
    sdkDeviceManager.UnregisterSystemFoundCallback(systemFoundHandle);
    QMap<QString, std::shared_ptr<Device>> released;
    {
        std::lock_guard<std::mutex> lock(devicesMutex);
        released.swap(devices);
    }
    released.clear();
    driversNodeMaps.reset();
}

bool DeviceManager::forceUpdate(bool /*flag*/, std::uint64_t timeoutMs, const std::function<void()>& onListed) const {
    changed.store(false);
    sdkDeviceManager.SetInterfaceUpdateTimeout(timeoutMs);
    sdkDeviceManager.SetDeviceUpdateTimeout(timeoutMs);
    sdkDeviceManager.Update(torv::DeviceManager::UpdatePolicy::ScanEnvironment, &DeviceManager::onUpdateError, onListed);
    // An empty camera list says nothing about why: without a producer the user needs to know
    // where producers are looked for. Said once, not at every update.
    if (sdkDeviceManager.Systems().empty() && !noProducerReported.exchange(true)) {
        const char* variable = std::getenv("GENICAM_GENTL64_PATH");
        const std::string what =
            "GENICAM_GENTL64_PATH, the folders and .cti files (separated by ':') where producers are looked for";
        utilx::log::LoggingJournal::Instance().Log(
            variable == nullptr || *variable == '\0'
                ? "No GenTL producer found: " + what + ", is not set."
                : "No GenTL producer found in " + what + ": " + std::string(variable),
            {}, {}, {}, utilx::log::Level::Warning, utilx::StatusCode::Success);
    }
    return changed.load();
}

ManagedModules DeviceManager::getVisibleModules() const {
    ManagedModules modules;
    modules.systems = sdkDeviceManager.Systems();
    modules.interfaces = sdkDeviceManager.Interfaces();
    modules.deviceDescriptors = sdkDeviceManager.Devices();
    std::lock_guard<std::mutex> lock(devicesMutex);
    for (const auto& device : devices) {
        modules.openedDevices.push_back(device);
    }
    return modules;
}

std::shared_ptr<torv::core::DeviceDescriptor> DeviceManager::getDeviceDescriptor(const QString& key) const {
    const std::string wanted = key.toStdString();
    for (const auto& descriptor : sdkDeviceManager.Devices()) {
        if (matchesDeviceKey(descriptor, wanted)) {
            return descriptor;
        }
    }
    return nullptr;
}

bool DeviceManager::openDevice(const QString& key, torv::core::DeviceAccessType access,
                               const std::string& customXml) {
    const std::shared_ptr<torv::core::DeviceDescriptor> descriptor = getDeviceDescriptor(key);
    std::shared_ptr<Device> device;
    try {
        std::lock_guard<std::mutex> lock(openMutex);
        device = std::make_shared<Device>(descriptor, access, customXml, *driversNodeMaps);
    } catch (const std::exception& error) {
        LogError("Couldn't open device: " + std::string(error.what()),
                 "[" + torv_common::getSerialNumber(descriptor) + "]");
        return false;
    }
    std::shared_ptr<Device> replaced;
    {
        std::lock_guard<std::mutex> lock(devicesMutex);
        replaced = std::exchange(devices[key], std::move(device));
    }
    {
        std::lock_guard<std::mutex> lock(lostMutex);
        lostKeys.remove(key);
    }
    // A replaced device closes here, outside the lock, unless someone else still holds it.
    return true;
}

void DeviceManager::closeDevice(const QString& key) {
    std::shared_ptr<Device> removed;
    {
        std::lock_guard<std::mutex> lock(devicesMutex);
        removed = devices.take(key);
    }
    {
        // A loss its camera reported is forgotten with the camera: a discovery that later finds
        // the device gone says so anew.
        std::lock_guard<std::mutex> lock(lostMutex);
        lostKeys.remove(key);
    }
    removed.reset();
    emit deviceClosed(key);
}

std::shared_ptr<Device> DeviceManager::getDevice(const QString& key) const {
    std::lock_guard<std::mutex> lock(devicesMutex);
    return devices.value(key);
}

bool DeviceManager::isDeviceOpened(const QString& key) const {
    std::lock_guard<std::mutex> lock(devicesMutex);
    return devices.contains(key);
}

void DeviceManager::onModuleListChanged() { changed.store(true); }

void DeviceManager::onDeviceFound(const std::shared_ptr<torv::core::DeviceDescriptor>& descriptor) {
    changed.store(true);
    if (descriptor) {
        std::lock_guard<std::mutex> lock(lostMutex);
        lostKeys.remove(QString::fromStdString(descriptor->Key()));
    }
    deviceFoundGate_.send(QThread::currentThread() != thread(), [&] { emit deviceFound(descriptor); });
}

void DeviceManager::onDeviceLost(const std::string& key) {
    changed.store(true);
    announceLoss(QString::fromStdString(key));
}

void DeviceManager::reportDeviceLost(const QString& key) { announceLoss(key); }

void DeviceManager::reportDeviceBack(const QString& key) {
    std::lock_guard<std::mutex> lock(lostMutex);
    lostKeys.remove(key);
}

void DeviceManager::announceLoss(const QString& key) {
    {
        std::lock_guard<std::mutex> lock(lostMutex);
        if (lostKeys.contains(key)) {
            return;
        }
        lostKeys.insert(key);
    }
    deviceFoundGate_.send(QThread::currentThread() != thread(), [&] { emit deviceLost(key); });
}

void DeviceManager::onUpdateError(const std::string& error) { LogError("Module update error:" + error, {}); }

bool DeviceManager::matchesDeviceKey(const std::shared_ptr<torv::core::DeviceDescriptor>& descriptor,
                                     const std::string& key) {
    return descriptor && descriptor->Key() == key;
}

}  // namespace libkelvane
