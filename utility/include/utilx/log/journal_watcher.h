#pragma once
// The reader side of the log journal: a delivery thread that drains the journal at every Log,
// or at the latest every 100 ms, and hands each drained list to the registered callbacks.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "utilx/callback_manager.h"
#include "utilx/log/logging_journal.h"

namespace utilx {
namespace log {

class JournalWatcher {
public:
    using EntryList = std::list<JournalEntry>;
    using NewEntriesCallback = std::function<void(const EntryList&)>;
    using NewEntriesHandle = TCallbackHandle<const EntryList&>;

    // How long one pass waits for entries when the journal is idle.
    static constexpr std::uint64_t kWaitMs = 100;

    // Starts the delivery thread over journal, which must outlive the watcher. The thread
    // drains nothing until the first callback is registered, so entries logged before
    // then reach that callback.
    explicit JournalWatcher(LoggingJournal& journal);
    JournalWatcher(const JournalWatcher&) = delete;
    JournalWatcher& operator=(const JournalWatcher&) = delete;

    // Stops and joins the delivery thread; it may still end the pass it is in. Handles that
    // outlive the watcher stay safe to destroy.
    ~JournalWatcher();

    // Registers callback, called on the delivery thread once per pass (also with an empty
    // list) for as long as the returned handle lives. A registration made during a pass is
    // first called in the next one. Never call it from inside a callback of this watcher.
    std::unique_ptr<NewEntriesHandle> RegisterNewEntriesCallback(NewEntriesCallback callback);

    // Returns after the delivery thread has ended a call pass (or a spurious wake-up); at once
    // when delivery has not started yet. Never call it from inside a callback of this watcher.
    void Sync();

private:
    void ThreadFunc();

    LoggingJournal& journal_;
    std::atomic<bool> running_{true};
    std::mutex mutex_;
    std::condition_variable passEnded_;
    std::condition_variable deliveryRequested_;
    bool delivering_ = false;  // set by the first registration; guarded by mutex_
    CallbackManager<const EntryList&> callbacks_;
    std::thread thread_;  // last, so everything it uses exists before it starts
};

}  // namespace log
}  // namespace utilx
