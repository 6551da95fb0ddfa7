#include "torv/core/device_manager.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <future>
#include <optional>
#include <system_error>
#include <thread>

#include "torv/core/device.h"
#include "torv/core/device_descriptor.h"
#include "torv/core/environment_inspector.h"
#include "torv/core/interface.h"
#include "torv/core/interface_descriptor.h"
#include "torv/core/producer_library.h"
#include "torv/core/system.h"
#include "torv/core/system_descriptor.h"
#include "torv/torv_library.h"
#include "torv_call_wrappers/call_wrappers.h"

namespace torv {

using core::Device;
using core::DeviceDescriptor;
using core::Interface;
using core::InterfaceDescriptor;
using core::ProducerLibrary;
using core::System;

namespace {

using Clock = std::chrono::steady_clock;

// How long past its two timeouts an update waits for a producer's work, and how much longer
// when the work opens the file first (its trial in a helper process included).
constexpr std::chrono::seconds kWorkGrace{1};
constexpr std::chrono::seconds kOpenGrace{4};

// Hands one failure text to the error callback; nothing it raises gets further.
template <typename MakeText>
void ReportError(const DeviceManager::ErrorCallback& onError, const MakeText& makeText) {
    if (!onError) {
        return;
    }
    try {
        onError(makeText());
    } catch (...) {
    }
}

// Removes the first element whose key equals each lost key, then appends the found ones.
template <typename Element, typename Found>
void MergeList(std::vector<Element>& list, const std::vector<std::string>& lostKeys, const std::vector<Found>& found) {
    for (const std::string& key : lostKeys) {
        const auto match =
            std::find_if(list.begin(), list.end(), [&key](const Element& element) { return element->Key() == key; });
        if (match != list.end()) {
            list.erase(match);
        }
    }
    list.insert(list.end(), found.begin(), found.end());
}

// What an SDK callback reports during one update. The callback owns it, so a callback the SDK
// keeps after a refused unregistration finds it closed and does nothing.
template <typename T>
class Collector {
public:
    void Add(T item) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (open_) {
            items_.push_back(std::move(item));
        }
    }
    std::vector<T> Close() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = false;
        return std::move(items_);
    }

private:
    std::mutex mutex_;
    bool open_ = true;
    std::vector<T> items_;
};

// What one producer's work is given: everything it touches is its own.
struct ProducerJob {
    std::string path;
    std::shared_ptr<System> system;          // empty: the file is tried and opened first
    std::vector<std::shared_ptr<Interface>> interfaces;  // the producer's listed interfaces
    core::Timeout interfaceTimeout = 0;
    core::Timeout deviceTimeout = 0;
    std::function<void(const std::shared_ptr<Device>&)> recordOpenedDevice;
    std::function<void()> tried;   // called once the file's trial has passed, before it is opened
    std::function<void()> opened;  // called once the file is open, before the updates
};

// What it came to.
struct ProducerOutcome {
    std::string path;
    std::shared_ptr<ProducerLibrary> library;  // when the work opened the file
    std::shared_ptr<System> system;            // empty when it could not be opened
    std::vector<std::shared_ptr<Interface>> foundInterfaces;
    std::vector<std::string> lostInterfaceKeys;
    std::vector<std::shared_ptr<DeviceDescriptor>> foundDevices;
    std::vector<std::string> lostDeviceKeys;
    std::vector<std::string> errors;
    std::exception_ptr notInitialized;
};

using DeviceReports = std::pair<std::vector<std::shared_ptr<DeviceDescriptor>>, std::vector<std::string>>;

DeviceReports UpdateDevices(const std::shared_ptr<Interface>& interface, core::Timeout timeout,
                            const std::function<void(const std::shared_ptr<Device>&)>& recordOpenedDevice,
                            std::vector<std::string>& errors) {
    const auto found = std::make_shared<Collector<std::shared_ptr<DeviceDescriptor>>>();
    const auto lost = std::make_shared<Collector<std::string>>();
    try {
        const auto foundHandle =
            interface->RegisterDeviceFoundCallback([found, recordOpenedDevice](const std::shared_ptr<DeviceDescriptor>& descriptor) {
                descriptor->RegisterDeviceOpenedCallback(recordOpenedDevice);
                found->Add(descriptor);
            });
        DeviceManager::RAIIGuard foundGuard([interface, foundHandle] { interface->UnregisterDeviceFoundCallback(foundHandle); });

        // Lost reports name IDs; the lists know keys. Only what was known before the update can be lost.
        auto keysById = std::make_shared<std::unordered_map<std::string, std::string>>();
        for (const std::shared_ptr<DeviceDescriptor>& known : interface->Devices()) {
            keysById->emplace(known->ID(), known->Key());
        }
        const auto lostHandle = interface->RegisterDeviceLostCallback([keysById, lost](const std::string& id) {
            const auto entry = keysById->find(id);
            if (entry != keysById->end()) {
                lost->Add(entry->second);
            }
        });
        DeviceManager::RAIIGuard lostGuard([interface, lostHandle] { interface->UnregisterDeviceLostCallback(lostHandle); });

        interface->UpdateDevices(timeout);
    } catch (const core::Exception& failure) {
        errors.push_back("[Interface - " + interface->Key() + "]: " + failure.what());
    }
    return {found->Close(), lost->Close()};
}

// Opens the file unless its system is given, then updates the system's interface list and the
// device lists of its interfaces, each interface on a thread of its own.
void RunProducerJob(ProducerJob job, ProducerOutcome& outcome) {
    outcome.path = job.path;
    std::shared_ptr<System> system = job.system;
    if (!system) {
        try {
            // The trial first, within its own limit; the calls into the producer that follow
            // are waited for from its end.
            ProducerLibrary::Try(job.path);
            if (job.tried) {
                job.tried();
            }
            std::shared_ptr<ProducerLibrary> library = ProducerLibrary::Open(job.path);
            system = library->SystemDescriptor()->OpenSystem();
            outcome.library = std::move(library);
            outcome.system = system;
        } catch (const core::NotAvailableException&) {
            // Not a producer this process can use (one loaded already, or refused and reported
            // before): no report.
        } catch (const core::NotInitializedException&) {
            outcome.notInitialized = std::current_exception();
            return;
        } catch (const core::Exception& failure) {
            outcome.errors.push_back("[CTI - " + job.path + "]: " + failure.what());
        }
        if (!system) {
            return;
        }
        if (job.opened) {
            job.opened();
        }
    }
    outcome.system = system;

    const auto found = std::make_shared<Collector<std::shared_ptr<Interface>>>();
    const auto lost = std::make_shared<Collector<std::string>>();
    try {
        const auto foundHandle = system->RegisterInterfaceFoundCallback(
            [found](const std::shared_ptr<InterfaceDescriptor>& descriptor) { found->Add(descriptor->OpenInterface()); });
        DeviceManager::RAIIGuard foundGuard([system, foundHandle] { system->UnregisterInterfaceFoundCallback(foundHandle); });

        auto keysById = std::make_shared<std::unordered_map<std::string, std::string>>();
        for (const std::shared_ptr<InterfaceDescriptor>& known : system->Interfaces()) {
            keysById->emplace(known->ID(), known->Key());
        }
        const auto lostHandle = system->RegisterInterfaceLostCallback([keysById, lost](const std::string& id) {
            const auto entry = keysById->find(id);
            if (entry != keysById->end()) {
                lost->Add(entry->second);
            }
        });
        DeviceManager::RAIIGuard lostGuard([system, lostHandle] { system->UnregisterInterfaceLostCallback(lostHandle); });

        system->UpdateInterfaces(job.interfaceTimeout);
    } catch (const core::Exception& failure) {
        outcome.errors.push_back("[System - " + system->Key() + "]: " + failure.what());
    }
    outcome.foundInterfaces = found->Close();
    outcome.lostInterfaceKeys = lost->Close();

    std::vector<std::shared_ptr<Interface>> interfaces = std::move(job.interfaces);
    interfaces.insert(interfaces.end(), outcome.foundInterfaces.begin(), outcome.foundInterfaces.end());
    std::vector<std::future<DeviceReports>> updates;
    std::vector<std::vector<std::string>> errors(interfaces.size());
    for (size_t index = 0; index < interfaces.size(); ++index) {
        try {
            updates.push_back(std::async(std::launch::async, UpdateDevices, interfaces[index], job.deviceTimeout,
                                         std::cref(job.recordOpenedDevice), std::ref(errors[index])));
        } catch (const std::system_error&) {
            updates.push_back(std::async(std::launch::deferred, UpdateDevices, interfaces[index], job.deviceTimeout,
                                         std::cref(job.recordOpenedDevice), std::ref(errors[index])));
        }
    }
    for (size_t index = 0; index < updates.size(); ++index) {
        auto [foundDevices, lostDevices] = updates[index].get();
        outcome.foundDevices.insert(outcome.foundDevices.end(), foundDevices.begin(), foundDevices.end());
        outcome.lostDeviceKeys.insert(outcome.lostDeviceKeys.end(), lostDevices.begin(), lostDevices.end());
        outcome.errors.insert(outcome.errors.end(), errors[index].begin(), errors[index].end());
    }
}

// Counts the producer work running, for waits with a bound; outlives the manager.
struct WorkCounter {
    mutable std::mutex mutex;
    mutable std::condition_variable ended;
    size_t running = 0;
};

// Wakes an update that waits for several producers' work when any of it ends or its deadline
// changes.
struct UpdateSignal {
    std::mutex mutex;
    std::condition_variable changed;
    unsigned long long events = 0;
    void Notify() {
        std::lock_guard<std::mutex> lock(mutex);
        ++events;
        changed.notify_all();
    }
};

// One producer's work of one update, shared by the thread doing it and the manager. Whoever
// lets go of the outcome last destroys it: the manager, or the thread itself when the manager
// has abandoned the work, before the thread counts itself as ended.
struct ProducerTask {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    bool abandoned = false;
    std::unique_ptr<ProducerOutcome> outcome;
    // The update waits until deadline; a new file's work gets the trial's limit, then from the
    // trial's end the updates' wait.
    Clock::time_point since;  // what deadline is counted from
    Clock::time_point deadline;
    bool hasDeadline = false;
    Clock::duration updateWait{};
    std::shared_ptr<UpdateSignal> signal;
};

// Starts job on a thread of its own; the thread touches only what it is given and task.
void StartProducerTask(const std::shared_ptr<ProducerTask>& task, const std::shared_ptr<WorkCounter>& counter,
                       ProducerJob job) {
    {
        std::lock_guard<std::mutex> lock(counter->mutex);
        ++counter->running;
    }
    const auto body = [task, counter](ProducerJob& ownJob) {
        auto outcome = std::make_unique<ProducerOutcome>();
        try {
            RunProducerJob(std::move(ownJob), *outcome);
        } catch (...) {
            // Out of memory or threads: the work ends with what it had.
        }
        {
            std::lock_guard<std::mutex> lock(task->mutex);
            if (!task->abandoned) {
                task->outcome = std::move(outcome);
            }
            task->done = true;
            task->ended.notify_all();
        }
        if (task->signal) {
            task->signal->Notify();
        }
        outcome.reset();
        std::lock_guard<std::mutex> lock(counter->mutex);
        --counter->running;
        counter->ended.notify_all();
    };
    const auto shared = std::make_shared<ProducerJob>(std::move(job));
    try {
        std::thread([body, shared] { body(*shared); }).detach();
    } catch (const std::system_error&) {
        body(*shared);
    }
}

// Takes a finished task's outcome.
std::unique_ptr<ProducerOutcome> TakeOutcome(ProducerTask& task) {
    std::lock_guard<std::mutex> lock(task.mutex);
    return std::move(task.outcome);
}

// Abandons a task: its outcome, when it has one, is destroyed here; later the thread's.
void Abandon(ProducerTask& task) {
    std::unique_ptr<ProducerOutcome> outcome;
    {
        std::lock_guard<std::mutex> lock(task.mutex);
        task.abandoned = true;
        outcome = std::move(task.outcome);
    }
}

}  // namespace

struct DeviceManager::Work {
    std::shared_ptr<WorkCounter> counter = std::make_shared<WorkCounter>();
    // Producer work of earlier updates still running, by producer path, in start order.
    std::vector<std::pair<std::string, std::shared_ptr<ProducerTask>>> late;

    ~Work() { AbandonAll(); }
    void AbandonAll() {
        for (auto& entry : late) {
            Abandon(*entry.second);
        }
        late.clear();
    }
};

DeviceManager& DeviceManager::Instance() {
    // Never destroyed: at exit its lists would give their producers back, calling into
    // producers whose own static objects may be gone by then (GenTL leaves GCCloseLib at the
    // process's end to the consumer), and work it left running may still return then.
    static DeviceManager* const deviceManager = new DeviceManager();
    return *deviceManager;
}

DeviceManager::DeviceManager() : work_(std::make_unique<Work>()), openedDevices_(std::make_shared<OpenedDevices>()) {
    if (core::QueryNumericFromCInterfaceFunction<TORV_BOOL8>(TORV_Library_IsInitialized) == 0) {
        throw core::NotInitializedException(
            "VYN torv API library not initialized. Call torv::Library::Initialize() / TORV_C_ABI_PREFIX "
            "TORV_InitializeLibrary() before anything else.");
    }
}

DeviceManager::~DeviceManager() = default;

void DeviceManager::Update(UpdatePolicy policy, const ErrorCallback& onError, const ListedCallback& onListed) {
    std::lock_guard<std::mutex> updateLock(updateMutex_);
    const core::Timeout interfaceTimeout = interfaceUpdateTimeout_.load();
    const core::Timeout deviceTimeout = deviceUpdateTimeout_.load();

    std::vector<std::string> paths;
    if (policy == UpdatePolicy::ScanEnvironment) {
        paths = core::EnvironmentInspector::CollectCTIPaths();
    }
    {
        std::lock_guard<std::mutex> lock(pendingPathsMutex_);
        std::move(pendingPaths_.begin(), pendingPaths_.end(), std::back_inserter(paths));
        pendingPaths_.clear();
    }

    for (const std::string& path : paths) {
        pathRank_.emplace(path, pathRank_.size());
    }

    const auto stillRunning = [this](const std::string& path) {
        return std::any_of(work_->late.begin(), work_->late.end(), [&path](const auto& entry) { return entry.first == path; });
    };
    const std::weak_ptr<OpenedDevices> openedDevices = openedDevices_;
    const auto recordOpenedDevice = [openedDevices](const std::shared_ptr<Device>& device) {
        if (const std::shared_ptr<OpenedDevices> records = openedDevices.lock()) {
            std::lock_guard<std::mutex> lock(records->mutex);
            records->records.erase(std::remove_if(records->records.begin(), records->records.end(),
                                                  [](const OpenedDevice& record) { return record.device.expired(); }),
                                   records->records.end());
            records->records.push_back(OpenedDevice{device, device->DisplayName()});
        }
    };

    // The jobs: every listed producer not still busy, then every new file once.
    std::vector<ProducerJob> jobs;
    for (const std::string& path : producerOrder_) {
        if (stillRunning(path)) {
            continue;
        }
        ProducerJob job;
        job.path = path;
        job.system = systemsByPath_.at(path);
        for (const std::shared_ptr<const Interface>& interface : interfaces_) {
            const auto producer = producerOfInterface_.find(interface->Key());
            if (producer != producerOfInterface_.end() && producer->second == path) {
                job.interfaces.push_back(std::const_pointer_cast<Interface>(interface));
            }
        }
        jobs.push_back(std::move(job));
    }
    for (const std::string& path : paths) {
        if (producerLibraries_.count(path) != 0 || stillRunning(path) ||
            std::any_of(jobs.begin(), jobs.end(), [&path](const ProducerJob& job) { return job.path == path; })) {
            continue;
        }
        ProducerJob job;
        job.path = path;
        jobs.push_back(std::move(job));
    }

    const auto longest = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::hours(24 * 365));
    const bool bounded = interfaceTimeout < static_cast<core::Timeout>(longest.count()) &&
                         deviceTimeout < static_cast<core::Timeout>(longest.count());
    const auto signal = std::make_shared<UpdateSignal>();
    const bool anyNew = std::any_of(jobs.begin(), jobs.end(), [](const ProducerJob& job) { return !job.system; });
    const Clock::duration trialLimit = bounded && anyNew ? ProducerLibrary::TrialLimit() : Clock::duration{};
    std::vector<std::pair<std::string, std::shared_ptr<ProducerTask>>> pending;
    for (ProducerJob& job : jobs) {
        job.interfaceTimeout = interfaceTimeout;
        job.deviceTimeout = deviceTimeout;
        job.recordOpenedDevice = recordOpenedDevice;
        auto task = std::make_shared<ProducerTask>();
        task->signal = signal;
        if (bounded) {
            task->hasDeadline = true;
            task->updateWait = std::chrono::milliseconds(interfaceTimeout + deviceTimeout) + kWorkGrace;
            task->since = Clock::now();
            task->deadline = task->since + task->updateWait;
            if (!job.system) {
                // The trial's helper has its own limit, but reaching the file before it starts
                // (a hung mount) has none: the trial's limit counts from here too.
                task->deadline = task->since + trialLimit + task->updateWait;
                job.tried = [task] {
                    {
                        std::lock_guard<std::mutex> lock(task->mutex);
                        task->since = Clock::now();
                        task->deadline = task->since + task->updateWait + kOpenGrace;
                    }
                    task->signal->Notify();
                };
                job.opened = [task] {
                    {
                        std::lock_guard<std::mutex> lock(task->mutex);
                        task->deadline = std::min(task->deadline, Clock::now() + task->updateWait);
                    }
                    task->signal->Notify();
                };
            }
        }
        const std::string path = job.path;
        StartProducerTask(task, work_->counter, std::move(job));
        pending.emplace_back(path, std::move(task));
    }
    // Work this update gives up on (it ended early) is abandoned: the next update starts anew.
    RAIIGuard abandonPending([&pending] {
        for (auto& entry : pending) {
            Abandon(*entry.second);
        }
    });

    // Takes what returned work found and lost into the lists and announces it.
    const auto takeOutcomes = [this, &onError](std::vector<std::unique_ptr<ProducerOutcome>> outcomes) {
        std::exception_ptr notInitialized;
        for (const std::unique_ptr<ProducerOutcome>& outcome : outcomes) {
            if (!outcome) {
                continue;
            }
            for (const std::string& error : outcome->errors) {
                ReportError(onError, [&error] { return error; });
            }
            if (outcome->notInitialized && !notInitialized) {
                notInitialized = outcome->notInitialized;
            }
        }
        if (notInitialized) {
            // What this update opened goes with it: the next update opens it again.
            std::rethrow_exception(notInitialized);
        }

        std::vector<std::pair<std::string, std::shared_ptr<ProducerLibrary>>> openedLibraries;
        std::vector<std::shared_ptr<System>> openedSystems;
        std::vector<std::shared_ptr<Interface>> foundInterfaces;
        std::vector<std::string> foundInterfaceProducers;
        std::vector<std::string> lostInterfaceKeys;
        std::vector<std::shared_ptr<DeviceDescriptor>> foundDevices;
        std::vector<std::string> foundDeviceProducers;
        std::vector<std::string> lostDeviceKeys;
        for (const std::unique_ptr<ProducerOutcome>& outcome : outcomes) {
            if (!outcome || !outcome->system) {
                continue;
            }
            if (outcome->library) {
                openedLibraries.emplace_back(outcome->path, outcome->library);
                openedSystems.push_back(outcome->system);
            }
            for (const std::shared_ptr<Interface>& interface : outcome->foundInterfaces) {
                foundInterfaces.push_back(interface);
                foundInterfaceProducers.push_back(outcome->path);
            }
            lostInterfaceKeys.insert(lostInterfaceKeys.end(), outcome->lostInterfaceKeys.begin(), outcome->lostInterfaceKeys.end());
            foundDevices.insert(foundDevices.end(), outcome->foundDevices.begin(), outcome->foundDevices.end());
            foundDeviceProducers.insert(foundDeviceProducers.end(), outcome->foundDevices.size(), outcome->path);
            lostDeviceKeys.insert(lostDeviceKeys.end(), outcome->lostDeviceKeys.begin(), outcome->lostDeviceKeys.end());
        }
        outcomes.clear();

        // Once a system has been announced its holder may use it: should anything below end the
        // update early, the system and its producer library stay in the lists rather than being
        // destroyed under it.
        const auto listProducers = [this, &openedLibraries, &openedSystems] {
            for (size_t index = 0; index < openedLibraries.size(); ++index) {
                const std::string& path = openedLibraries[index].first;
                producerLibraries_.emplace(path, std::move(openedLibraries[index].second));
                systemsByPath_.emplace(path, openedSystems[index]);
                producerOrder_.push_back(path);
            }
            systems_.insert(systems_.end(), openedSystems.begin(), openedSystems.end());
        };
        bool merged = false;
        RAIIGuard keepAnnounced([this, &merged, &listProducers] {
            if (merged) {
                return;
            }
            std::lock_guard<std::mutex> systemLock(systemListMutex_);
            listProducers();
        });
        for (const std::shared_ptr<System>& system : openedSystems) {
            systemFound_.TriggerCallbacks(std::shared_ptr<const System>(system));
        }
        for (const std::shared_ptr<Interface>& interface : foundInterfaces) {
            interfaceFound_.TriggerCallbacks(std::shared_ptr<const Interface>(interface));
        }
        std::unordered_set<std::string> lostInterfaces;
        for (const std::string& key : lostInterfaceKeys) {
            interfaceLost_.TriggerCallbacks(key);
            lostInterfaces.insert(key);
        }
        for (const std::shared_ptr<DeviceDescriptor>& descriptor : foundDevices) {
            deviceFound_.TriggerCallbacks(descriptor);
        }
        GetLostDevicesFromLostInterfaces(lostInterfaces, lostDeviceKeys);
        for (const std::string& key : lostDeviceKeys) {
            deviceLost_.TriggerCallbacks(key);
        }

        std::lock_guard<std::mutex> systemLock(systemListMutex_);
        std::lock_guard<std::mutex> interfaceLock(interfaceListMutex_);
        std::lock_guard<std::mutex> deviceLock(deviceListMutex_);
        listProducers();
        for (const std::string& key : lostInterfaceKeys) {
            producerOfInterface_.erase(key);
        }
        for (size_t index = 0; index < foundInterfaces.size(); ++index) {
            producerOfInterface_[foundInterfaces[index]->Key()] = foundInterfaceProducers[index];
        }
        for (const std::string& key : lostDeviceKeys) {
            producerOfDevice_.erase(key);
        }
        for (size_t index = 0; index < foundDevices.size(); ++index) {
            producerOfDevice_[foundDevices[index]->Key()] = foundDeviceProducers[index];
        }
        MergeList(interfaces_, lostInterfaceKeys, foundInterfaces);
        MergeList(devices_, lostDeviceKeys, foundDevices);
        // Producers answer in any order; the lists stay in the paths' order from run to run.
        const auto rankOf = [this](const std::unordered_map<std::string, std::string>& producers, const std::string& key) {
            const auto producer = producers.find(key);
            const auto rank = producer == producers.end() ? pathRank_.end() : pathRank_.find(producer->second);
            return rank == pathRank_.end() ? pathRank_.size() : rank->second;
        };
        std::stable_sort(producerOrder_.begin(), producerOrder_.end(), [this](const std::string& a, const std::string& b) {
            return pathRank_[a] < pathRank_[b];
        });
        std::unordered_map<const System*, size_t> systemRank;
        for (const auto& [path, system] : systemsByPath_) {
            systemRank[system.get()] = pathRank_[path];
        }
        std::stable_sort(systems_.begin(), systems_.end(), [&systemRank](const auto& a, const auto& b) {
            return systemRank[a.get()] < systemRank[b.get()];
        });
        std::stable_sort(interfaces_.begin(), interfaces_.end(), [&](const auto& a, const auto& b) {
            return rankOf(producerOfInterface_, a->Key()) < rankOf(producerOfInterface_, b->Key());
        });
        std::stable_sort(devices_.begin(), devices_.end(), [&](const auto& a, const auto& b) {
            return rankOf(producerOfDevice_, a->Key()) < rankOf(producerOfDevice_, b->Key());
        });
        merged = true;
    };

    // Work of earlier updates that has returned meanwhile comes first; then this update's, each
    // producer's as soon as it returns, so that one that is slow holds back only its own
    // modules. Work past its deadline is reported once and left running.
    std::vector<std::unique_ptr<ProducerOutcome>> returned;
    for (auto entry = work_->late.begin(); entry != work_->late.end();) {
        bool done = false;
        {
            std::lock_guard<std::mutex> lock(entry->second->mutex);
            done = entry->second->done;
        }
        if (done) {
            returned.push_back(TakeOutcome(*entry->second));
            entry = work_->late.erase(entry);
        } else {
            ++entry;
        }
    }
    const auto listedTogether = Clock::now() + std::chrono::milliseconds(interfaceTimeout + deviceTimeout) + kWorkGrace;
    bool unannounced = false;
    for (;;) {
        unsigned long long seen = 0;
        {
            std::lock_guard<std::mutex> lock(signal->mutex);
            seen = signal->events;
        }
        std::optional<Clock::time_point> wakeAt;
        for (auto entry = pending.begin(); entry != pending.end();) {
            auto& [path, task] = *entry;
            bool done = false;
            bool overdue = false;
            Clock::time_point since;
            {
                std::lock_guard<std::mutex> lock(task->mutex);
                done = task->done;
                since = task->since;
                if (!done && task->hasDeadline) {
                    overdue = Clock::now() >= task->deadline;
                    if (!overdue && (!wakeAt || task->deadline < *wakeAt)) {
                        wakeAt = task->deadline;
                    }
                }
            }
            if (done) {
                returned.push_back(TakeOutcome(*task));
                entry = pending.erase(entry);
            } else if (overdue) {
                const std::string waited =
                    std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
                ReportError(onError, [&, &path = path] {
                    return "[CTI - " + path + "]: the producer has not returned within " + waited +
                           " ms; its cameras are left out until it does, and it is not called again meanwhile";
                });
                work_->late.emplace_back(path, std::move(task));
                entry = pending.erase(entry);
            } else {
                ++entry;
            }
        }
        if (!returned.empty()) {
            takeOutcomes(std::move(returned));
            returned.clear();
            unannounced = true;
        }
        if (pending.empty()) {
            break;
        }
        // Producers that answer within the update's own wait for a producer are announced
        // together with the update's end; past it (a new file's trial or load still runs), each
        // as soon as it answers.
        if (unannounced && onListed) {
            if (Clock::now() >= listedTogether) {
                unannounced = false;
                try {
                    onListed();
                } catch (...) {
                }
            } else if (!wakeAt || listedTogether < *wakeAt) {
                wakeAt = listedTogether;
            }
        }
        std::unique_lock<std::mutex> lock(signal->mutex);
        const auto changed = [&signal, seen] { return signal->events != seen; };
        if (wakeAt) {
            signal->changed.wait_until(lock, *wakeAt, changed);
        } else {
            signal->changed.wait(lock, changed);
        }
    }
}

bool DeviceManager::WaitForProducerWork(std::chrono::milliseconds bound) const {
    const std::shared_ptr<WorkCounter> counter = work_->counter;
    std::unique_lock<std::mutex> lock(counter->mutex);
    return counter->ended.wait_for(lock, bound, [&counter] { return counter->running == 0; });
}

void DeviceManager::Reset(ResetPolicy policy) {
    std::lock_guard<std::mutex> updateLock(updateMutex_);
    if (policy == ResetPolicy::ErrorIfDevicesOpen) {
        CheckDevicesOpened();
    }

    // The lost callbacks may read the lists, so they run from copies with no list mutex held;
    // they see the lists as they were before the reset. A throwing callback neither stops the
    // other announcements nor keeps the lists: each module is announced lost once, and the
    // first failure is passed on once the reset is complete.
    std::exception_ptr failure;
    auto announce = [&failure](auto& registry, const std::string& key) {
        try {
            registry.TriggerCallbacks(key);
        } catch (...) {
            if (!failure) {
                failure = std::current_exception();
            }
        }
    };
    std::vector<std::shared_ptr<DeviceDescriptor>> devices = Devices();
    std::vector<std::shared_ptr<const Interface>> interfaces = Interfaces();
    for (const std::shared_ptr<DeviceDescriptor>& descriptor : devices) {
        announce(deviceLost_, descriptor->Key());
    }
    for (const std::shared_ptr<const Interface>& interface : interfaces) {
        announce(interfaceLost_, interface->Key());
    }
    devices.clear();
    interfaces.clear();

    // Taken out under the mutexes and released after them, devices first and libraries last.
    std::unordered_map<std::string, std::shared_ptr<ProducerLibrary>> droppedLibraries;
    std::vector<std::shared_ptr<const System>> droppedSystems;
    std::vector<std::shared_ptr<const Interface>> droppedInterfaces;
    std::vector<std::shared_ptr<DeviceDescriptor>> droppedDevices;
    {
        std::lock_guard<std::mutex> systemLock(systemListMutex_);
        std::lock_guard<std::mutex> interfaceLock(interfaceListMutex_);
        std::lock_guard<std::mutex> deviceLock(deviceListMutex_);
        droppedDevices.swap(devices_);
        droppedInterfaces.swap(interfaces_);
        droppedSystems.swap(systems_);
        droppedLibraries.swap(producerLibraries_);
        systemsByPath_.clear();
        producerOrder_.clear();
        producerOfInterface_.clear();
        producerOfDevice_.clear();
        pathRank_.clear();
    }
    // Work still running keeps what it uses until it returns; its result is dropped.
    work_->AbandonAll();
    {
        std::lock_guard<std::mutex> pendingLock(pendingPathsMutex_);
        pendingPaths_.clear();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void DeviceManager::CheckDevicesOpened() const {
    std::lock_guard<std::mutex> lock(openedDevices_->mutex);
    std::string names;
    size_t count = 0;
    for (const OpenedDevice& record : openedDevices_->records) {
        if (!record.device.expired()) {
            names += record.displayName + " ";
            ++count;
        }
    }
    if (count != 0) {
        throw core::InternalErrorException(
            "Can't reset the device manager while there are devices open. The following devices (" + std::to_string(count) +
            ") are open: " + names);
    }
}

std::vector<std::shared_ptr<const System>> DeviceManager::Systems() const {
    std::lock_guard<std::mutex> lock(systemListMutex_);
    return systems_;
}

std::vector<std::shared_ptr<const Interface>> DeviceManager::Interfaces() const {
    std::lock_guard<std::mutex> lock(interfaceListMutex_);
    return interfaces_;
}

std::vector<std::shared_ptr<DeviceDescriptor>> DeviceManager::Devices() const {
    std::lock_guard<std::mutex> lock(deviceListMutex_);
    return devices_;
}

void DeviceManager::GetLostDevicesFromLostInterfaces(const std::unordered_set<std::string>& lostInterfaces,
                                                     std::vector<std::string>& lostDevices) {
    std::lock_guard<std::mutex> lock(deviceListMutex_);
    for (const std::shared_ptr<DeviceDescriptor>& descriptor : devices_) {
        if (lostInterfaces.count(descriptor->ParentInterface()->Key()) != 0) {
            lostDevices.push_back(descriptor->Key());
        }
    }
}

void DeviceManager::SetInterfaceUpdateTimeout(core::Timeout timeout) {
    interfaceUpdateTimeout_.store(timeout);
}

void DeviceManager::SetDeviceUpdateTimeout(core::Timeout timeout) {
    deviceUpdateTimeout_.store(timeout);
}

void DeviceManager::AddProducerLibraryPath(const std::string& path) {
    std::lock_guard<std::mutex> lock(pendingPathsMutex_);
    pendingPaths_.push_back(path);
}

DeviceManager::SystemFoundCallbackHandle DeviceManager::RegisterSystemFoundCallback(const SystemFoundCallback& callback) {
    return systemFound_.RegisterCallback(callback);
}

void DeviceManager::UnregisterSystemFoundCallback(SystemFoundCallbackHandle handle) {
    systemFound_.UnregisterCallback(handle);
}

DeviceManager::InterfaceFoundCallbackHandle DeviceManager::RegisterInterfaceFoundCallback(
    const InterfaceFoundCallback& callback) {
    return interfaceFound_.RegisterCallback(callback);
}

void DeviceManager::UnregisterInterfaceFoundCallback(InterfaceFoundCallbackHandle handle) {
    interfaceFound_.UnregisterCallback(handle);
}

DeviceManager::InterfaceLostCallbackHandle DeviceManager::RegisterInterfaceLostCallback(const ModuleLostCallback& callback) {
    return interfaceLost_.RegisterCallback(callback);
}

void DeviceManager::UnregisterInterfaceLostCallback(InterfaceLostCallbackHandle handle) {
    interfaceLost_.UnregisterCallback(handle);
}

DeviceManager::DeviceFoundCallbackHandle DeviceManager::RegisterDeviceFoundCallback(const DeviceFoundCallback& callback) {
    return deviceFound_.RegisterCallback(callback);
}

void DeviceManager::UnregisterDeviceFoundCallback(DeviceFoundCallbackHandle handle) {
    deviceFound_.UnregisterCallback(handle);
}

DeviceManager::DeviceLostCallbackHandle DeviceManager::RegisterDeviceLostCallback(const ModuleLostCallback& callback) {
    return deviceLost_.RegisterCallback(callback);
}

void DeviceManager::UnregisterDeviceLostCallback(DeviceLostCallbackHandle handle) {
    deviceLost_.UnregisterCallback(handle);
}

}  // namespace torv
