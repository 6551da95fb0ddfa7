#pragma once
// The process-wide in-memory log journal: every part of the system writes entries to it from
// any thread; the journal watcher takes them out and hands them to its callbacks.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>

#include "utilx/log/level.h"
#include "utilx/status_code.h"

namespace utilx {
namespace log {

// One log record; a value, copied whole (a copy keeps the time stamp of its source).
struct JournalEntry {
    // Stamps the entry with the steady clock's current time.
    JournalEntry(const std::string& message, const std::string& category, const std::string& module,
                 const std::string& location, Level level, StatusCode status);

    std::chrono::steady_clock::time_point timestamp;
    std::string message;
    std::string category;  // the source tag, shown as the message's title
    std::string module;    // empty for the application's own entries
    std::string location;  // empty for the application's own entries
    Level level;
    StatusCode status;
};

class LoggingJournal {
public:
    // The most entries held at once; the oldest is dropped to make room.
    static constexpr std::uint32_t kCapacity = 1000;

    // The process-wide journal, created on the first call. It is never destroyed, so threads
    // that still log while the process exits find it intact.
    static LoggingJournal& Instance();

    LoggingJournal();
    LoggingJournal(const LoggingJournal&) = delete;
    LoggingJournal& operator=(const LoggingJournal&) = delete;

    // Appends an entry, dropping the oldest first when the journal is full, and wakes every
    // waiter. Never throws: an entry that cannot be stored is dropped.
    void Log(const std::string& message, const std::string& category, const std::string& module,
             const std::string& location, Level level, StatusCode status) noexcept;

    // Takes every held entry out, oldest first; the journal is empty afterwards.
    std::list<JournalEntry> FetchEntries();

    // Returns true at once when entries are held; otherwise waits once, at most timeoutMs
    // (clamped to one day), until a Log, a CancelWaiting or a spurious wake-up, and returns
    // whether entries are held now. Fetches nothing.
    bool WaitForEntries(std::uint64_t timeoutMs);

    // Wakes the threads waiting in WaitForEntries at this moment; leaves no mark for later waits.
    void CancelWaiting() noexcept;

private:
    const std::uint32_t capacity_;
    std::mutex mutex_;
    std::condition_variable entriesLogged_;
    std::list<JournalEntry> entries_;
};

}  // namespace log
}  // namespace utilx
