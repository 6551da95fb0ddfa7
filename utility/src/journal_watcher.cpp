#include "utilx/log/journal_watcher.h"

#include <utility>

namespace utilx {
namespace log {

JournalWatcher::JournalWatcher(LoggingJournal& journal) : journal_(journal) {
    thread_ = std::thread(&JournalWatcher::ThreadFunc, this);
}

JournalWatcher::~JournalWatcher() {
    if (running_.exchange(false)) {
        {
            // Pairs with the start-up wait so the stop request cannot slip in before it.
            std::lock_guard<std::mutex> lock(mutex_);
        }
        deliveryRequested_.notify_all();
        journal_.CancelWaiting();
        thread_.join();
    }
}

std::unique_ptr<JournalWatcher::NewEntriesHandle> JournalWatcher::RegisterNewEntriesCallback(
    NewEntriesCallback callback) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto handle = callbacks_.RegisterCallback(callback);
    if (!delivering_) {
        delivering_ = true;
        deliveryRequested_.notify_all();
    }
    return handle;
}

void JournalWatcher::Sync() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!delivering_) {
        return;  // no pass runs before the first registration, so there is none to wait for
    }
    journal_.CancelWaiting();
    passEnded_.wait(lock);
}

void JournalWatcher::ThreadFunc() {
    {
        // Draining before anyone listens would discard the entries logged at start-up.
        std::unique_lock<std::mutex> lock(mutex_);
        deliveryRequested_.wait(lock, [this] { return delivering_ || !running_; });
    }
    while (running_) {
        journal_.WaitForEntries(kWaitMs);
        const EntryList entries = journal_.FetchEntries();
        std::lock_guard<std::mutex> lock(mutex_);
        callbacks_.CallAll(entries);
        passEnded_.notify_all();
    }
}

}  // namespace log
}  // namespace utilx
