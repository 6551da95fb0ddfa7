#include "utilx/log/logging_journal.h"

#include <algorithm>

namespace utilx {
namespace log {

JournalEntry::JournalEntry(const std::string& message_, const std::string& category_,
                           const std::string& module_, const std::string& location_, Level level_,
                           StatusCode status_)
    : timestamp(std::chrono::steady_clock::now()),
      message(message_),
      category(category_),
      module(module_),
      location(location_),
      level(level_),
      status(status_) {}

LoggingJournal& LoggingJournal::Instance() {
    // Deliberately never destroyed: pool tasks and SDK threads may still log while the
    // process exits, after function-local statics would already be gone.
    static LoggingJournal* const journal = new LoggingJournal();
    return *journal;
}

LoggingJournal::LoggingJournal() : capacity_(kCapacity) {}

void LoggingJournal::Log(const std::string& message, const std::string& category,
                         const std::string& module, const std::string& location, Level level,
                         StatusCode status) noexcept {
    try {
        std::lock_guard<std::mutex> lock(mutex_);
        if (entries_.size() >= capacity_) {
            entries_.pop_front();
        }
        // Stamped inside the lock, so time stamps never decrease in list order.
        entries_.emplace_back(message, category, module, location, level, status);
        entriesLogged_.notify_all();
    } catch (...) {
        // Logging must never fail its caller (destructors, stop paths, event handlers):
        // an entry that cannot be stored is dropped.
    }
}

std::list<JournalEntry> LoggingJournal::FetchEntries() {
    std::list<JournalEntry> fetched;
    std::lock_guard<std::mutex> lock(mutex_);
    fetched.splice(fetched.end(), entries_);
    return fetched;
}

bool LoggingJournal::WaitForEntries(std::uint64_t timeoutMs) {
    // Larger waits would overflow the clock arithmetic of the wait.
    constexpr std::uint64_t kMaxWaitMs = 24ull * 60 * 60 * 1000;
    std::unique_lock<std::mutex> lock(mutex_);
    if (!entries_.empty()) {
        return true;
    }
    entriesLogged_.wait_for(lock, std::chrono::milliseconds(std::min(timeoutMs, kMaxWaitMs)));
    return !entries_.empty();
}

void LoggingJournal::CancelWaiting() noexcept { entriesLogged_.notify_all(); }

}  // namespace log
}  // namespace utilx
