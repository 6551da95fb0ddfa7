/*
 * Pins down LoggingJournal through its public calls: Log appends entries, FetchEntries hands them
 * over in order and empties the journal, and WaitForEntries blocks until an entry, CancelWaiting
 * or the timeout ends the wait. Most tests build a local journal, so nothing carries over between
 * them; only the last two use the process-wide Instance. The wake-up tests go through
 * WaitWhilePoking, which repeats the waking call because a single one could come before the wait
 * has begun.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "utilx/log/logging_journal.h"
#include "utilx/status_code.h"

namespace {

using namespace std::chrono_literals;
using utilx::StatusCode;
using utilx::log::JournalEntry;
using utilx::log::Level;
using utilx::log::LoggingJournal;

void LogNumbered(LoggingJournal& journal, int n) {
    journal.Log(std::to_string(n), "", "", "", Level::Info, StatusCode::Success);
}

// The noexcept operator judges the whole expression, so with literals any conversion to
// std::string would count too and could make it false. Ready-made strings leave only the call
// itself to be judged.
const std::string kText;
static_assert(noexcept(std::declval<LoggingJournal&>().Log(kText, kText, kText, kText, Level::Info,
                                                           StatusCode::Success)),
              "callers on paths that must not fail rely on Log never throwing");

TEST(LoggingJournal, KeepsEntriesExactlyAsLogged) {
    LoggingJournal journal;
    journal.Log("message", "[1234] Connection", "module", "void f(int)", Level::RemoteDeviceEvent,
                StatusCode::Timeout);
    // A status of 42 has no named code and the texts are empty; both must come back unchanged
    // rather than be replaced or rejected.
    journal.Log("", "", "", "", Level::Debug, static_cast<StatusCode>(42));
    const auto entries = journal.FetchEntries();
    ASSERT_EQ(entries.size(), 2u);
    const JournalEntry& first = entries.front();
    EXPECT_EQ(first.message, "message");
    EXPECT_EQ(first.category, "[1234] Connection");
    EXPECT_EQ(first.module, "module");
    EXPECT_EQ(first.location, "void f(int)");
    EXPECT_EQ(first.level, Level::RemoteDeviceEvent);
    EXPECT_EQ(first.status, StatusCode::Timeout);
    const JournalEntry& second = entries.back();
    EXPECT_TRUE(second.message.empty() && second.category.empty() && second.module.empty() &&
                second.location.empty());
    EXPECT_EQ(second.level, Level::Debug);
    EXPECT_EQ(static_cast<int>(second.status), 42);
    // Equality is allowed because two quick calls can fall within one clock tick.
    EXPECT_LE(first.timestamp, second.timestamp);
}

TEST(LoggingJournal, FetchTakesEverythingOnce) {
    LoggingJournal journal;
    EXPECT_TRUE(journal.FetchEntries().empty());
    for (int i = 0; i < 3; ++i) {
        LogNumbered(journal, i);
    }
    const auto entries = journal.FetchEntries();
    ASSERT_EQ(entries.size(), 3u);
    int expected = 0;
    for (const auto& entry : entries) {
        EXPECT_EQ(entry.message, std::to_string(expected++));
    }
    EXPECT_TRUE(journal.FetchEntries().empty());
}

TEST(LoggingJournal, DropsOldestBeyondCapacity) {
    LoggingJournal journal;
    for (int i = 0; i < 1000; ++i) {
        LogNumbered(journal, i);
    }
    // Exactly 1000 entries still fit, so 0 is kept. This fetch also empties the journal, so the
    // second round starts its count from nothing.
    auto full = journal.FetchEntries();
    ASSERT_EQ(full.size(), 1000u);
    EXPECT_EQ(full.front().message, "0");
    EXPECT_EQ(full.back().message, "999");

    for (int i = 0; i < 1002; ++i) {
        LogNumbered(journal, i);
    }
    const auto entries = journal.FetchEntries();
    ASSERT_EQ(entries.size(), 1000u);
    // Of the 1002 entries 0 to 1001, the two oldest have gone, which leaves 2 to 1001 in order.
    int expected = 2;
    for (const auto& entry : entries) {
        ASSERT_EQ(entry.message, std::to_string(expected++));
    }
}

// Taking the timestamp and appending the entry must act as one step: if a thread could be
// overtaken between them, its older stamp would land behind a newer one. Four writers with 200
// entries each make 800, below the capacity of 1000, so the exact count also shows that no entry
// is lost.
TEST(LoggingJournal, TimestampsNeverDecreaseAcrossThreads) {
    LoggingJournal journal;
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&journal] {
            for (int i = 0; i < 200; ++i) {
                LogNumbered(journal, i);
            }
        });
    }
    for (auto& writer : writers) {
        writer.join();
    }
    const auto entries = journal.FetchEntries();
    ASSERT_EQ(entries.size(), 800u);
    auto previous = entries.front().timestamp;
    for (const auto& entry : entries) {
        EXPECT_LE(previous, entry.timestamp);
        previous = entry.timestamp;
    }
}

TEST(LoggingJournal, WaitReturnsAtOnceWhenEntriesAreHeldAndKeepsThem) {
    LoggingJournal journal;
    LogNumbered(journal, 1);
    // With an entry already held the timeout must not matter; a journal that waited here would
    // hang the test.
    EXPECT_TRUE(journal.WaitForEntries(std::numeric_limits<std::uint64_t>::max()));
    // Waiting only reports that entries are there; taking them is left to FetchEntries.
    EXPECT_EQ(journal.FetchEntries().size(), 1u);
}

TEST(LoggingJournal, WaitOnEmptyJournalTimesOutFalse) {
    LoggingJournal journal;
    EXPECT_FALSE(journal.WaitForEntries(0));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(journal.WaitForEntries(100));
    // Only a lower bound: the wait is once and may end early only through a wake-up.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
}

// Keeps poking the journal from another thread until the waiter has returned, since a poke
// that comes before the wait begins is lost by design.
template <typename Poke>
bool WaitWhilePoking(LoggingJournal& journal, std::uint64_t timeoutMs, Poke poke) {
    // The async policy is required: a deferred task would never report ready and the loop below
    // would not end. Capturing by reference is fine because get() returns only after the task has
    // finished.
    auto waiter = std::async(std::launch::async, [&] { return journal.WaitForEntries(timeoutMs); });
    while (waiter.wait_for(5ms) != std::future_status::ready) {
        poke();
    }
    return waiter.get();
}

TEST(LoggingJournal, LogWakesWaiterWithTrue) {
    LoggingJournal journal;
    // The minute is only an upper limit. If the wake-up failed, the wait would end with false and
    // fail the test instead of hanging it.
    EXPECT_TRUE(WaitWhilePoking(journal, 60'000, [&] { LogNumbered(journal, 1); }));
}

TEST(LoggingJournal, HugeTimeoutStillWaitsAndWakes) {
    LoggingJournal journal;
    // The largest value does not fit a signed 64-bit count of milliseconds, where it would turn
    // into -1 and put the deadline in the past. Such a wait would return false before the first
    // poke.
    EXPECT_TRUE(WaitWhilePoking(journal, std::numeric_limits<std::uint64_t>::max(),
                                [&] { LogNumbered(journal, 1); }));
}

TEST(LoggingJournal, CancelWakesWaiterWithFalse) {
    LoggingJournal journal;
    // Nothing is logged, so the result is false, the same as for a timeout; a caller cannot tell
    // the two apart by the result alone.
    EXPECT_FALSE(WaitWhilePoking(journal, 60'000, [&] { journal.CancelWaiting(); }));
}

TEST(LoggingJournal, CancelWithoutWaiterLeavesNoMark) {
    LoggingJournal journal;
    // A cancel that finds no waiter must not be remembered, or the next wait would end at once,
    // well short of the 50 ms checked below.
    journal.CancelWaiting();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(journal.WaitForEntries(100));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
}

TEST(LoggingJournal, InstanceIsOneJournalForAllThreads) {
    std::vector<std::future<LoggingJournal*>> callers;
    for (int i = 0; i < 8; ++i) {
        callers.push_back(std::async(std::launch::async, [] { return &LoggingJournal::Instance(); }));
    }
    std::set<LoggingJournal*> seen;
    for (auto& caller : callers) {
        seen.insert(caller.get());
    }
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(*seen.begin(), &LoggingJournal::Instance());
}

// A never-joined thread keeps logging (and naming statuses) while the process exits; the
// journal and the status table must stay usable until the very end.
TEST(LoggingJournalDeathTest, ThreadsMayLogWhileTheProcessExits) {
    // This style runs the test binary afresh for the child instead of continuing from a bare fork,
    // which suits a statement that starts threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atomic<bool> started{false};
            std::thread([&started] {
                for (;;) {
                    LoggingJournal::Instance().Log(
                        utilx::conversion::StatusToText(StatusCode::Timeout), "", "", "",
                        Level::Error, StatusCode::Timeout);
                    // Set only after a complete Log call, so the exit begins once the journal and
                    // the status text have been used. std::exit does not unwind this stack, so the
                    // thread's reference to the flag stays valid.
                    started = true;
                }
            }).detach();
            while (!started) {
                std::this_thread::yield();
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
