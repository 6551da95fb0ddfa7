#include "module_updater.h"

#include <QFutureInterface>
#include <QJsonValue>
#include <QTimer>
#include <QThreadPool>

#include <libkelvane/concurrent/run_in_pool.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <stdexcept>
#include <utility>

#include <libkelvane/cameras/camera_manager.h>
#include <libkelvane/devices/device.h>
#include <libkelvane/devices/device_manager.h>
#include <libzev/backend/gev_control_backend.h>
#include <libzev/backend/gev_descriptors.h>
#include <libzev/backend/ip_address.h>
#include <torv/core/device.h>
#include <torv/core/device_access.h>
#include <torv/core/device_descriptor.h>
#include <torv/core/interface.h>
#include <torv/core/system.h>
#include <torv_call_wrappers/exceptions.h>
#include <torv_common/device_queries.h>
#include <utilx/log/logging_journal.h>

namespace {

void log(const std::string& message, const std::string& category, utilx::log::Level level) {
    utilx::log::LoggingJournal::Instance().Log(message, category, {}, {}, level, utilx::StatusCode::Success);
}

QString text(const std::string& value) { return QString::fromStdString(value); }

QString ip(const libzev::backend::ip_address& address) { return text(libzev::backend::FormatIp(address)); }

const libkelvane::DeviceManager& deviceManagerOf(const std::shared_ptr<libkelvane::CameraManager>& cameraManager) {
    // A camera manager over another backend has no device manager: nothing to list.
    if (!cameraManager || !cameraManager->deviceManager()) {
        throw std::logic_error("The camera manager has no device manager.");
    }
    return *cameraManager->deviceManager();
}

// A future that has finished with result, for a watcher that is to report finished once the
// event loop runs.
template <typename T>
QFuture<T> finishedFuture(const T& result) {
    QFutureInterface<T> future;
    future.reportStarted();
    future.reportResult(result);
    future.reportFinished();
    return future.future();
}

QFuture<void> finishedFuture() {
    QFutureInterface<void> future;
    future.reportStarted();
    future.reportFinished();
    return future.future();
}

// The connection flags of the device opened under key; both false when it was closed meanwhile.
std::pair<bool, bool> connectionFlags(const libkelvane::DeviceManager& manager, const QString& key, bool opened) {
    if (!opened) {
        return {false, false};
    }
    const auto device = manager.getDevice(key);
    if (!device) {
        return {false, false};
    }
    return {device->isDisconnected(), device->isReconnected()};
}

// How long the updater's end waits for a running task.
constexpr std::chrono::milliseconds kEndWait{100};

}  // namespace

struct ModuleUpdater::TaskState {
    // Held by a task for its whole run; guards paused.
    std::mutex runMutex;
    bool paused = false;
    // Counts the tasks running, for the updater's end.
    std::mutex countMutex;
    std::condition_variable ended;
    int running = 0;
    // Held while a task uses the updater; once the updater has gone, gone is set.
    std::mutex updaterMutex;
    bool gone = false;
    // The discovery's own, so a discovery outliving the updater still has it.
    std::shared_ptr<libkelvane::CameraManager> cameraManager;
};

namespace {

// Counts a task as running for its lifetime.
template <typename State>
class RunningTask {
public:
    explicit RunningTask(State& state) : state_(state) {
        std::lock_guard<std::mutex> lock(state_.countMutex);
        ++state_.running;
    }
    ~RunningTask() {
        std::lock_guard<std::mutex> lock(state_.countMutex);
        --state_.running;
        state_.ended.notify_all();
    }
    RunningTask(const RunningTask&) = delete;
    RunningTask& operator=(const RunningTask&) = delete;

private:
    State& state_;
};

}  // namespace

ModuleUpdater::ModuleUpdater(std::shared_ptr<libkelvane::CameraManager> const& cameraManager, QObject* parent)
    : QObject(parent),
      m_cameraManager(cameraManager),
      m_autoUpdateTimer(new QTimer(this)),
      m_tasks(std::make_shared<TaskState>()) {
    m_tasks->cameraManager = cameraManager;
    m_autoUpdateTimer->setSingleShot(false);
    connect(m_autoUpdateTimer, &QTimer::timeout, this, &ModuleUpdater::onAutoUpdateTimeout);
    connect(&m_deviceUpdateWatcher, &QFutureWatcherBase::finished, this, &ModuleUpdater::onUpdateFinished);
    connect(&m_deviceAccessStatusWatcher, &QFutureWatcherBase::finished, this,
            &ModuleUpdater::onUpdateDeviceAccessStatusFinished);
    // Both watchers report finished only once the event loop runs: the "nothing changed" result
    // then asks for the first access-status document, and the request below becomes the first
    // discovery.
    m_deviceUpdateWatcher.setFuture(finishedFuture(false));
    m_deviceAccessStatusWatcher.setFuture(finishedFuture());
    update(250);
}

ModuleUpdater::~ModuleUpdater() {
    m_autoUpdateTimer->stop();
    // Tasks not started yet are skipped; a running one is waited for only a short while, since
    // a producer that does not answer may hold its discovery for a long time.
    m_deviceUpdateWatcher.future().cancel();
    m_deviceAccessStatusWatcher.future().cancel();
    {
        std::unique_lock<std::mutex> lock(m_tasks->countMutex);
        m_tasks->ended.wait_for(lock, kEndWait, [this] { return m_tasks->running == 0; });
    }
    std::lock_guard<std::mutex> lock(m_tasks->updaterMutex);
    m_tasks->gone = true;
}

void ModuleUpdater::update(unsigned long long timeout) {
    // A discovery that changed nothing is followed by its access-status document before the
    // next discovery starts; a request made meanwhile waits for it.
    if (m_deviceUpdateWatcher.isFinished() && !m_accessStatusOwed) {
        const QFuture<bool> future =
            libkelvane::RunInPool(QThreadPool::globalInstance(),
                                  [this, state = m_tasks, timeout] { return runDeviceUpdate(this, state, timeout); });
        if (future != m_deviceUpdateWatcher.future()) {
            m_deviceUpdateWatcher.setFuture(future);
        }
        m_deviceUpdatePending = false;
    } else {
        m_deviceUpdatePending = true;
    }
}

void ModuleUpdater::updateDeviceAccessStatus() {
    if (m_deviceAccessStatusWatcher.isFinished()) {
        const QFuture<void> future =
            libkelvane::RunInPool(QThreadPool::globalInstance(),
                                  [this, state = m_tasks] { runDeviceAccessStatusUpdate(this, state); });
        if (future != m_deviceAccessStatusWatcher.future()) {
            m_deviceAccessStatusWatcher.setFuture(future);
        }
        m_deviceAccessStatusUpdatePending = false;
    } else {
        m_deviceAccessStatusUpdatePending = true;
    }
}

void ModuleUpdater::startAutoUpdate(bool start) {
    if (start) {
        m_autoUpdateTimer->start(m_autoUpdateInterval);
    } else {
        m_autoUpdateTimer->stop();
    }
}

void ModuleUpdater::pauseAutoUpdate(bool pause) {
    std::lock_guard<std::mutex> lock(m_tasks->runMutex);
    m_tasks->paused = pause;
}

void ModuleUpdater::setAutoUpdateInterval(int milliseconds) {
    m_autoUpdateInterval = milliseconds;
    m_autoUpdateTimer->setInterval(milliseconds);
}

void ModuleUpdater::setAutoUpdateTimeout(unsigned long long milliseconds) { m_updateTimeout = milliseconds; }

void ModuleUpdater::onUpdateFinished() {
    if (!m_deviceUpdateWatcher.result()) {
        // Both kinds of task take the one mutex in no set order: a pending discovery started
        // now could run first, and its document would overtake this one's access status.
        m_accessStatusOwed = true;
        updateDeviceAccessStatus();
    }
    if (m_deviceUpdatePending) {
        update(m_updateTimeout);
    }
}

void ModuleUpdater::onUpdateDeviceAccessStatusFinished() {
    if (m_deviceAccessStatusUpdatePending) {
        updateDeviceAccessStatus();
        return;
    }
    // The last access-status build asked for has run: the owed document is out.
    m_accessStatusOwed = false;
    if (m_deviceUpdatePending) {
        update(m_updateTimeout);
    }
}

void ModuleUpdater::onAutoUpdateTimeout() { update(m_updateTimeout); }

bool ModuleUpdater::runDeviceUpdate(ModuleUpdater* updater, const std::shared_ptr<TaskState>& state,
                                    unsigned long long timeout) {
    const RunningTask<TaskState> running(*state);
    std::lock_guard<std::mutex> lock(state->runMutex);
    if (state->paused) {
        return false;
    }
    try {
        {
            std::lock_guard<std::mutex> updaterLock(state->updaterMutex);
            if (state->gone) {
                return false;
            }
        }
        log("Device update started", {}, utilx::log::Level::Info);
        // The list goes out while the discovery still waits for a producer that is slow or
        // hangs, each time others have answered, and at the end: such a producer holds back only
        // its own cameras. The updater may have gone meanwhile: the list is then dropped.
        const auto sendModules = [updater, &state] {
            std::lock_guard<std::mutex> updaterLock(state->updaterMutex);
            if (state->gone) {
                return false;
            }
            const QJsonObject modules = updater->getModules();
            updater->m_dataGate.send(true, [&] { emit updater->dataChanged(modules); });
            return true;
        };
        const bool changed =
            deviceManagerOf(state->cameraManager).forceUpdate(true, timeout, [&sendModules] { sendModules(); });
        log("Device update finished", {}, utilx::log::Level::Info);
        if (!sendModules()) {
            return false;
        }
        return changed;
    } catch (const std::exception& e) {
        log(std::string("Device update failed: ") + e.what(), {}, utilx::log::Level::Error);
    } catch (...) {
    }
    return false;
}

void ModuleUpdater::runDeviceAccessStatusUpdate(ModuleUpdater* updater, const std::shared_ptr<TaskState>& state) {
    const RunningTask<TaskState> running(*state);
    std::lock_guard<std::mutex> lock(state->runMutex);
    if (state->paused) {
        return;
    }
    std::lock_guard<std::mutex> updaterLock(state->updaterMutex);
    if (state->gone) {
        return;
    }
    try {
        const QJsonObject status = updater->getDeviceAccessStatus();
        updater->m_dataGate.send(true, [&] { emit updater->dataChanged(status); });
    } catch (const std::exception& e) {
        log(std::string("Device update failed: ") + e.what(), {}, utilx::log::Level::Error);
    } catch (...) {
    }
}

QJsonObject ModuleUpdater::getModules() const {
    const libkelvane::DeviceManager& manager = deviceManagerOf(m_cameraManager);
    const libkelvane::ManagedModules modules = manager.getVisibleModules();
    QJsonArray tls;
    for (const auto& system : modules.systems) {
        addTl(tls, system);
    }
    QJsonArray ifcs;
    for (const auto& interface : modules.interfaces) {
        addInterface(ifcs, interface);
    }
    QJsonArray devs;
    for (const auto& descriptor : modules.deviceDescriptors) {
        addDevice(devs, descriptor);
    }
    for (const auto& device : modules.openedDevices) {
        addDevice(devs, device->getModule());
    }
    return QJsonObject{{"modules", QJsonObject{{"tls", tls}, {"ifcs", ifcs}, {"devs", devs}}}};
}

QJsonObject ModuleUpdater::getDeviceAccessStatus() const {
    const libkelvane::DeviceManager& manager = deviceManagerOf(m_cameraManager);
    const libkelvane::ManagedModules modules = manager.getVisibleModules();
    std::set<std::string> failedBefore;
    {
        std::lock_guard<std::mutex> lock(m_failingMutex);
        failedBefore = m_failingAccessStatusKeys;
    }
    std::set<std::string> failing;
    QJsonArray status;
    for (const auto& descriptor : modules.deviceDescriptors) {
        addAccessStatus(status, descriptor, false, failedBefore, failing);
    }
    for (const auto& device : modules.openedDevices) {
        addAccessStatus(status, device->getModule(), true, failedBefore, failing);
    }
    {
        std::lock_guard<std::mutex> lock(m_failingMutex);
        m_failingAccessStatusKeys = std::move(failing);
    }
    return QJsonObject{{"deviceAccessStatus", status}};
}

void ModuleUpdater::addTl(QJsonArray& array, std::shared_ptr<const torv::core::System> const& system) const {
    try {
        QJsonObject object;
        object.insert("key", text(system->Key()));
        object.insert("displayName", text(system->DisplayName()));
        object.insert("id", text(system->ID()));
        object.insert("vendor", text(system->VendorName()));
        object.insert("version", text(system->Version()));
        QString gentlVersion;
        try {
            const unsigned major = system->GenTLVersionMajor();
            const unsigned minor = system->GenTLVersionMinor();
            gentlVersion = QString::number(major) + "." + QString::number(minor);
        } catch (const torv::core::InternalErrorException&) {
        }
        object.insert("gentlVersion", gentlVersion);
        object.insert("pathName", text(system->CTIFullPath()));
        object.insert("tlType", text(system->TLType()));
        object.insert("type", "tl");
        array.append(object);
    } catch (const torv::core::Exception& e) {
        log(std::string("TL update failed: ") + e.what(), {}, utilx::log::Level::Error);
    }
}

void ModuleUpdater::addInterface(QJsonArray& array,
                                 std::shared_ptr<const torv::core::Interface> const& interface) const {
    try {
        QJsonObject object;
        object.insert("key", text(interface->Key()));
        object.insert("displayName", text(interface->DisplayName()));
        object.insert("id", text(interface->ID()));
        object.insert("tlType", text(interface->TLType()));
        object.insert("type", "interface");
        object.insert("isGevInterface", false);
        if (interface->TLType() == "GEV") {
            object.insert("isGevInterface", true);
            // Addresses that cannot be read are left out; the interface is still listed.
            try {
                const auto descriptor = libzev::backend::GEVControlBackend::GetInterfaceInfos(interface);
                const QString address = ip(descriptor.ip);
                const QString subnet = ip(descriptor.subnetMask);
                const QString gateway = ip(descriptor.gateway);
                object.insert("gevInterfaceIp", address);
                object.insert("gevInterfaceSubnet", subnet);
                object.insert("gevInterfaceGateway", gateway);
            } catch (...) {
            }
        }
        array.append(object);
    } catch (const torv::core::Exception& e) {
        log(std::string("Interface update failed: ") + e.what(), {}, utilx::log::Level::Error);
    }
}

template <typename T>
void ModuleUpdater::addDevice(QJsonArray& array, std::shared_ptr<T> const& module) const {
    try {
        const QString key = text(module->Key());
        QJsonObject object;
        object.insert("key", key);
        object.insert("displayName", text(module->DisplayName()));
        object.insert("id", text(module->ID()));
        object.insert("vendor", text(module->VendorName()));
        object.insert("tlType", text(module->TLType()));
        object.insert("model", text(module->ModelName()));
        object.insert("userDefinedName", text(torv_common::getUserDefinedName(module)));
        object.insert("serialnumber", text(torv_common::getSerialNumber(module)));
        object.insert("version", text(torv_common::getVersion(module)));
        object.insert("type", "device");
        object.insert("accessStatus", static_cast<int>(module->AccessStatus()));
        object.insert("accessStatusString", text(torv::core::ToString(module->AccessStatus())));
        object.insert("opened", deviceManagerOf(m_cameraManager).isDeviceOpened(key));
        object.insert("isGevDevice", false);
        object.insert("isGevIpInvalid", false);
        addDeviceGEVPropertiesIfNecessary(object, module);
        array.append(object);
    } catch (const torv::core::Exception& e) {
        log(std::string("Device update failed: ") + e.what(), "[" + torv_common::getSerialNumber(module) + "]",
            utilx::log::Level::Error);
    }
}

template <typename T>
void ModuleUpdater::addDeviceGEVPropertiesIfNecessary(QJsonObject& object, std::shared_ptr<T> const& module) const {
    if (module->TLType() != "GEV") {
        return;
    }
    object.insert("isGevDevice", true);
    object.insert("isGevIpInvalid", false);
    try {
        const auto device = libzev::backend::GEVDeviceDescriptor::CreateDescriptor(module);
        object.insert("gevDeviceIp", ip(device.ip));
        object.insert("gevDeviceSubnet", ip(device.subnetMask));
        object.insert("gevDeviceGateway", ip(device.gateway));
        const std::shared_ptr<const torv::core::Interface> interface = module->ParentInterface();
        const auto network = libzev::backend::GEVControlBackend::GetInterfaceInfos(interface);
        if (!libzev::backend::GEVControlBackend::IsDeviceIpInInterfaceNetwork(network, device)) {
            object.insert("isGevIpInvalid", true);
        }
    } catch (...) {
    }
}

template <typename T>
void ModuleUpdater::addAccessStatus(QJsonArray& array, std::shared_ptr<T> const& module, bool openedHere,
                                    const std::set<std::string>& failedBefore, std::set<std::string>& failing) const {
    const std::string key = module->Key();
    try {
        const libkelvane::DeviceManager& manager = deviceManagerOf(m_cameraManager);
        QJsonObject object;
        object.insert("key", text(key));
        if (openedHere) {
            object.insert("accessStatus", static_cast<int>(torv::core::DeviceAccessStatus::OpenReadWrite));
            object.insert("accessStatusString", "OpenReadWrite");
        } else {
            const auto status = module->AccessStatus();
            object.insert("accessStatus", static_cast<int>(status));
            object.insert("accessStatusString", text(torv::core::ToString(module->AccessStatus())));
        }
        const bool opened = manager.isDeviceOpened(text(key));
        const auto [disconnected, reconnected] = connectionFlags(manager, text(key), opened);
        object.insert("opened", opened);
        object.insert("isDisconnected", disconnected);
        object.insert("isReconnected", reconnected);
        // Only GigE Vision devices get the address members here.
        addDeviceGEVPropertiesIfNecessary(object, module);
        array.append(object);
    } catch (const torv::core::Exception& e) {
        // One device whose queries keep failing must not freeze the state of all the others.
        failing.insert(key);
        if (failedBefore.count(key) == 0) {
            log(std::string("Device update failed: ") + e.what(), "[" + torv_common::getSerialNumber(module) + "]",
                utilx::log::Level::Error);
        }
    }
}

template void ModuleUpdater::addDevice(QJsonArray&, std::shared_ptr<torv::core::DeviceDescriptor> const&) const;
template void ModuleUpdater::addDevice(QJsonArray&, std::shared_ptr<torv::core::Device> const&) const;
