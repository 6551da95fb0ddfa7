#pragma once
// Keeps the module tree current without blocking the GUI thread: runs the SDK's device discovery
// and reads the modules' facts on Qt's global thread pool, once per auto-update interval and on
// demand, and hands the results out as JSON documents through dataChanged.
//
// Two documents travel on dataChanged:
//   {"modules": {"tls": [...], "ifcs": [...], "devs": [...]}} after every discovery, and
//   {"deviceAccessStatus": [...]} after every discovery that found or lost nothing and on request;
// every entry is one module's object, identified by its "key".
//
// At most one discovery and one access-status build run at a time, and never both together
// (one mutex). A request made while a task of its kind runs is remembered and served once, when
// the running one has finished; a discovery that found or lost nothing is followed by its
// access-status document before the next discovery starts, however long it ran. Everything
// public is for the GUI thread.

#include <QFutureWatcher>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>

#include <memory>
#include <mutex>
#include <set>
#include <string>

#include <libkelvane/concurrent/run_in_pool.h>
#include <utilx/hand_over.h>

class QTimer;

namespace libkelvane {
class CameraManager;
}  // namespace libkelvane

namespace torv::core {
class Interface;
class System;
}  // namespace torv::core

class ModuleUpdater : public QObject {
    Q_OBJECT
public:
    // The first discovery (and the first access-status build) run once the event loop runs; the
    // auto-update timer stays stopped until startAutoUpdate(true).
    ModuleUpdater(std::shared_ptr<libkelvane::CameraManager> const& cameraManager, QObject* parent = nullptr);
    // Stops the timer and waits a short while for a running task; one still running then (a
    // discovery held by a slow producer) goes on without the updater and its result is dropped.
    // No document is emitted afterwards.
    ~ModuleUpdater() override;

    ModuleUpdater(const ModuleUpdater&) = delete;
    ModuleUpdater& operator=(const ModuleUpdater&) = delete;

    // Requests a discovery that waits at most timeout milliseconds per step. A request made while
    // one runs is served afterwards, with the stored update time-out.
    void update(unsigned long long timeout);
    // Requests an access-status document (no discovery).
    void updateDeviceAccessStatus();
    // Starts (with the stored interval) or stops the periodic discovery.
    void startAutoUpdate(bool start);
    // While paused, tasks return at once: no discovery, no journal entry, no document. Pausing
    // waits for a running task to finish, so nothing works after this returns until resumed.
    void pauseAutoUpdate(bool pause);
    // 1000 ms unless set; a running timer restarts with the new interval.
    void setAutoUpdateInterval(int milliseconds);
    // The time-out of timer-driven and pending discoveries; 500 ms unless set.
    void setAutoUpdateTimeout(unsigned long long milliseconds);

    // The two documents, built from one snapshot of the device manager each. Called by the tasks
    // on a pool thread; they make SDK calls and must not run in the GUI thread of the program.
    QJsonObject getModules() const;
    QJsonObject getDeviceAccessStatus() const;

    // dataChanged is emitted through this gate; a receiver in another thread passes it before it
    // reads the document (see utilx/hand_over.h).
    utilx::HandOverGate& handOverGate() { return m_dataGate; }

signals:
    // Emitted from a pool thread; connect receivers so that the call is queued.
    void dataChanged(QJsonObject json);

private slots:
    void onUpdateFinished();
    void onUpdateDeviceAccessStatusFinished();
    void onAutoUpdateTimeout();

private:
    // What the tasks share with the updater; a task outliving the updater keeps it.
    struct TaskState;

    static bool runDeviceUpdate(ModuleUpdater* updater, const std::shared_ptr<TaskState>& state,
                                unsigned long long timeout);
    static void runDeviceAccessStatusUpdate(ModuleUpdater* updater, const std::shared_ptr<TaskState>& state);

    // Each appends one module's object, or nothing when reading the module failed (logged).
    void addTl(QJsonArray& array, std::shared_ptr<const torv::core::System> const& system) const;
    void addInterface(QJsonArray& array, std::shared_ptr<const torv::core::Interface> const& interface) const;
    // T is torv::core::DeviceDescriptor or torv::core::Device.
    template <typename T>
    void addDevice(QJsonArray& array, std::shared_ptr<T> const& module) const;
    template <typename T>
    void addDeviceGEVPropertiesIfNecessary(QJsonObject& object, std::shared_ptr<T> const& module) const;
    // One access-status object, or nothing when a query about the device failed: such a device
    // is logged when it starts failing, not again while it keeps failing.
    template <typename T>
    void addAccessStatus(QJsonArray& array, std::shared_ptr<T> const& module, bool openedHere,
                         const std::set<std::string>& failedBefore, std::set<std::string>& failing) const;

    std::shared_ptr<libkelvane::CameraManager> m_cameraManager;
    QTimer* m_autoUpdateTimer;
    libkelvane::TaskWatcher<bool> m_deviceUpdateWatcher;
    libkelvane::TaskWatcher<void> m_deviceAccessStatusWatcher;
    bool m_deviceUpdatePending = false;
    bool m_deviceAccessStatusUpdatePending = false;
    // A discovery that changed nothing has asked for an access-status build that has not yet
    // finished; no discovery starts until it has.
    bool m_accessStatusOwed = false;
    int m_autoUpdateInterval = 1000;
    unsigned long long m_updateTimeout = 500;
    std::shared_ptr<TaskState> m_tasks;
    // Keys of the devices whose access-status reading failed in the last build.
    mutable std::mutex m_failingMutex;
    mutable std::set<std::string> m_failingAccessStatusKeys;
    utilx::HandOverGate m_dataGate;
};
