/*
 * Runs journal watchers on journals local to each test and checks when, how often and in what
 * order entries reach the callbacks. An entry goes from Log into the journal, is drained by the
 * watcher's thread and arrives in a list at the callbacks, where a Collector stores it under a
 * mutex and wakes the waiting test. Idle passes call back with an empty list, so counting calls
 * shows that passes have gone by. Journals and collectors are declared before the watcher, because
 * callbacks may run until its destructor has joined the thread. The last test uses the callback
 * manager alone, without a thread.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "utilx/callback_manager.h"
#include "utilx/log/journal_watcher.h"
#include "utilx/log/logging_journal.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using utilx::StatusCode;
using utilx::log::JournalWatcher;
using utilx::log::Level;
using utilx::log::LoggingJournal;

// Bound for conditions that normally hold within a pass or two; generous for sanitizer runs.
constexpr auto kPatience = 10s;

// The number is the message, so a test can tell lost, repeated and reordered entries apart by
// comparing texts.
void LogNumbered(LoggingJournal& journal, int n) {
    journal.Log(std::to_string(n), "", "", "", Level::Info, StatusCode::Success);
}

// The range excludes its end: Numbers(0, 5) gives "0" to "4".
std::vector<std::string> Numbers(int from, int to) {
    std::vector<std::string> numbers;
    for (int i = from; i < to; ++i) {
        numbers.push_back(std::to_string(i));
    }
    return numbers;
}

// Records what a callback receives, for the test thread to wait on.
class Collector {
public:
    // The callable holds just a pointer to the collector, so the collector must outlive every
    // call. Copies of it, or several registrations, all feed the same lists and the same count.
    JournalWatcher::NewEntriesCallback Callback() {
        return [this](const JournalWatcher::EntryList& entries) {
            std::lock_guard<std::mutex> lock(mutex_);
            // Empty lists count as well; WaitForPasses depends on that.
            ++calls_;
            // Taken once per call, so all entries of one list share the same arrival time.
            lastCall_ = Clock::now();
            for (const auto& entry : entries) {
                messages_.push_back(entry.message);
                arrivals_.push_back(lastCall_);
            }
            changed_.notify_all();
        };
    }

    // Waits until predicate(messages, calls) holds; false after kPatience.
    bool WaitUntil(const std::function<bool(const std::vector<std::string>&, int)>& predicate) {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate runs with mutex_ held. It gets the messages and the count as arguments
        // because calling Calls() or Messages() from inside would lock the same mutex again.
        return changed_.wait_for(lock, kPatience, [&] { return predicate(messages_, calls_); });
    }
    bool WaitForMessages(std::size_t count) {
        return WaitUntil([count](const auto& messages, int) { return messages.size() >= count; });
    }
    // Waits for `passes` further calls.
    bool WaitForPasses(int passes) {
        // With 7 calls so far and 2 passes asked for, this waits for call 9. The first of them may
        // belong to a pass that was already under way, so tests that need a pass begun after some
        // event ask for two.
        const int target = Calls() + passes;
        return WaitUntil([target](const auto&, int calls) { return calls >= target; });
    }

    int Calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    std::vector<std::string> Messages() {
        std::lock_guard<std::mutex> lock(mutex_);
        // Returns a copy, so the test can compare it while the watcher's thread goes on adding.
        return messages_;
    }
    Clock::time_point ArrivalOf(std::size_t index) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Throws std::out_of_range for an entry that has not arrived, so wait for the message
        // first.
        return arrivals_.at(index);
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int calls_ = 0;
    Clock::time_point lastCall_;
    std::vector<std::string> messages_;
    // Runs parallel to messages_: the same index means the same entry.
    std::vector<Clock::time_point> arrivals_;
};

TEST(JournalWatcher, EntriesLoggedBeforeTheFirstRegistrationReachIt) {
    LoggingJournal journal;
    for (int i = 0; i < 5; ++i) {
        LogNumbered(journal, i);
    }
    Collector collector;  // listener state outlives the watcher: a call may run until the join
    JournalWatcher watcher(journal);
    std::this_thread::sleep_for(300ms);  // several passes' worth, had delivery started
    // With a zero wait this just asks whether entries are there. They must still be, since a drain
    // with no callback registered would lose them.
    EXPECT_TRUE(journal.WaitForEntries(0)) << "drained before anyone listened";

    auto handle = watcher.RegisterNewEntriesCallback(collector.Callback());
    ASSERT_TRUE(collector.WaitForMessages(5));
    EXPECT_EQ(collector.Messages(), Numbers(0, 5));
}

TEST(JournalWatcher, DeliversEachLaterEntryOnceInOrder) {
    LoggingJournal journal;
    Collector collector;
    JournalWatcher watcher(journal);
    auto handle = watcher.RegisterNewEntriesCallback(collector.Callback());
    constexpr int kCount = 2000;
    std::thread writer([&journal] {
        for (int i = 0; i < kCount; ++i) {
            LogNumbered(journal, i);
            // True for i = 99, 199 and so on, which makes 20 pauses over the 2000 entries.
            if (i % 100 == 99) {
                std::this_thread::sleep_for(2ms);  // stay far below the journal's capacity
            }
        }
    });
    writer.join();
    ASSERT_TRUE(collector.WaitForMessages(kCount));
    // Comparing the whole list checks for loss, repetition and order at once.
    EXPECT_EQ(collector.Messages(), Numbers(0, kCount));
}

TEST(JournalWatcher, IdleCallbacksGetEmptyListsAboutEvery100ms) {
    LoggingJournal journal;
    Collector collector;
    JournalWatcher watcher(journal);
    auto handle = watcher.RegisterNewEntriesCallback(collector.Callback());
    ASSERT_TRUE(collector.WaitForPasses(1));
    // Counting starts after the first pass, so the time the thread needs to get going is not part
    // of the measured second.
    const int before = collector.Calls();
    std::this_thread::sleep_for(1s);
    const int calls = collector.Calls() - before;
    // A 100 ms period gives about 10 calls in the second; the bounds of 3 and 20 leave room for a
    // loaded machine.
    EXPECT_GE(calls, 3) << "delivery stalls while the journal is idle";
    EXPECT_LE(calls, 20) << "delivery spins while the journal is idle";
    EXPECT_TRUE(collector.Messages().empty());
}

TEST(JournalWatcher, LogWakesDeliveryWithoutWaitingOutThePeriod) {
    LoggingJournal journal;
    Collector collector;
    JournalWatcher watcher(journal);
    auto handle = watcher.RegisterNewEntriesCallback(collector.Callback());
    // Log right after a pass ended, when the thread starts a full 100 ms wait; a Log that did
    // not wake it would arrive ~100 ms late every time. The best of several trials is robust
    // against a loaded machine.
    auto best = Clock::duration::max();
    for (int trial = 0; trial < 8; ++trial) {
        // Returns as soon as a callback has run, which puts the Log below close to the start of
        // the next wait.
        ASSERT_TRUE(collector.WaitForPasses(1));
        const auto logged = Clock::now();
        LogNumbered(journal, trial);
        ASSERT_TRUE(collector.WaitForMessages(static_cast<std::size_t>(trial) + 1));
        best = std::min(best, collector.ArrivalOf(static_cast<std::size_t>(trial)) - logged);
    }
    // Half the period separates the two cases: without the wake-up even the best trial would take
    // around 100 ms.
    EXPECT_LT(best, 50ms);
}

TEST(JournalWatcher, EndingTheHandleStopsCallsAndReleasesTheCallable) {
    for (const bool viaUnregister : {false, true}) {
        SCOPED_TRACE(viaUnregister ? "Unregister" : "destructor");
        LoggingJournal journal;
        // The probe stays registered throughout and shows that passes go on while the watched
        // callback has to stay silent.
        Collector probe;
        Collector watched;
        JournalWatcher watcher(journal);
        // Once the test resets its own token below, the registered callable holds the last
        // reference. The weak pointer then expires exactly when that callable is destroyed.
        auto token = std::make_shared<int>(0);
        std::weak_ptr<int> tokenAlive = token;
        auto watchedCallback = watched.Callback();
        auto handle = watcher.RegisterNewEntriesCallback(
            [watchedCallback, token](const JournalWatcher::EntryList& entries) {
                watchedCallback(entries);
            });
        token.reset();
        auto probeHandle = watcher.RegisterNewEntriesCallback(probe.Callback());
        ASSERT_TRUE(watched.WaitForPasses(2));

        if (viaUnregister) {
            handle->Unregister();
            // Ending a registration a second time must have no effect.
            handle->Unregister();
        } else {
            handle.reset();
        }
        const int callsAtEnd = watched.Calls();
        // The first of these passes may have begun before the registration ended; the second began
        // after it, so from here on the count must not move.
        ASSERT_TRUE(probe.WaitForPasses(2));
        const int callsAfter = watched.Calls();
        EXPECT_LE(callsAfter, callsAtEnd + 1) << "only a call already under way may finish";
        // An entry that reaches the probe but not the watched collector shows that real deliveries
        // are cut off too, not just idle calls.
        LogNumbered(journal, 1);
        ASSERT_TRUE(probe.WaitForMessages(1));
        ASSERT_TRUE(probe.WaitForPasses(2));
        EXPECT_EQ(watched.Calls(), callsAfter);
        EXPECT_TRUE(watched.Messages().empty());
        EXPECT_TRUE(tokenAlive.expired()) << "the registration kept its captures alive";
        handle.reset();
    }
}

TEST(JournalWatcher, ThrowingAndEmptyCallbacksDoNotStopOthers) {
    LoggingJournal journal;
    std::atomic<int> throwingCalls{0};
    Collector collector;
    JournalWatcher watcher(journal);
    auto throwing = watcher.RegisterNewEntriesCallback([&](const JournalWatcher::EntryList&) {
        ++throwingCalls;
        // The count is raised first, so call 1 throws the runtime_error and call 2 the integer;
        // the two calls required at the end cover both kinds.
        if (throwingCalls % 2 == 0) {
            throw 7;  // not even a std::exception
        }
        throw std::runtime_error("listener failed");
    });
    // Invoking an empty std::function throws std::bad_function_call, so this is one more
    // registration that must not end the pass.
    auto empty = watcher.RegisterNewEntriesCallback(JournalWatcher::NewEntriesCallback());
    auto handle = watcher.RegisterNewEntriesCallback(collector.Callback());
    LogNumbered(journal, 0);
    LogNumbered(journal, 1);
    ASSERT_TRUE(collector.WaitForMessages(2));
    ASSERT_TRUE(collector.WaitForPasses(2));
    EXPECT_EQ(collector.Messages(), Numbers(0, 2));
    EXPECT_GE(throwingCalls.load(), 2);
}

TEST(JournalWatcher, CallbackMayEndItsOwnRegistrationAndLog) {
    LoggingJournal journal;
    // The handle is stored by the test thread and destroyed by the watcher's thread, so both take
    // this mutex.
    std::mutex handleMutex;
    std::unique_ptr<JournalWatcher::NewEntriesHandle> self;
    std::atomic<int> selfCalls{0};
    std::atomic<bool> armed{false};  // set once the handle is where the callback finds it
    Collector collector;
    JournalWatcher watcher(journal);
    auto registered = watcher.RegisterNewEntriesCallback([&](const JournalWatcher::EntryList&) {
        // Passes may run before the test has moved the handle into self. Acting then would reset
        // an empty pointer and leave the registration alive.
        if (!armed) {
            return;
        }
        ++selfCalls;
        // Logs on the watcher's own thread in the middle of a delivery, which would deadlock if
        // the journal stayed locked while callbacks run.
        journal.Log("from a callback", "", "", "", Level::Info, StatusCode::Success);
        std::lock_guard<std::mutex> lock(handleMutex);
        // Ends the registration whose callable is executing right now, so ending it must not wait
        // for the running call to finish.
        self.reset();
    });
    {
        std::lock_guard<std::mutex> lock(handleMutex);
        self = std::move(registered);
    }
    armed = true;
    auto handle = watcher.RegisterNewEntriesCallback(collector.Callback());
    ASSERT_TRUE(collector.WaitForMessages(1));
    ASSERT_TRUE(collector.WaitForPasses(3));
    EXPECT_EQ(selfCalls.load(), 1);
    EXPECT_EQ(collector.Messages(), std::vector<std::string>{"from a callback"});
}

TEST(JournalWatcher, KeepsDrainingOnceNobodyListensAnyMore) {
    LoggingJournal journal;
    Collector collector;
    JournalWatcher watcher(journal);
    auto handle = watcher.RegisterNewEntriesCallback(collector.Callback());
    // Delivery starts with the first registration, so one pass is awaited to be sure the thread is
    // draining before the handle goes.
    ASSERT_TRUE(collector.WaitForPasses(1));
    handle.reset();
    LogNumbered(journal, 1);
    const auto deadline = Clock::now() + kPatience;
    // No callback is left to report progress, so the journal itself is polled until it is empty or
    // the deadline has passed.
    while (journal.WaitForEntries(0) && Clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_FALSE(journal.WaitForEntries(0));
}

TEST(JournalWatcher, TwoWatchersShareTheEntriesWithoutDuplicates) {
    LoggingJournal journal;
    Collector a;
    Collector b;
    JournalWatcher first(journal);
    JournalWatcher second(journal);
    auto handleA = first.RegisterNewEntriesCallback(a.Callback());
    auto handleB = second.RegisterNewEntriesCallback(b.Callback());
    constexpr int kCount = 300;
    for (int i = 0; i < kCount; ++i) {
        LogNumbered(journal, i);
        if (i % 50 == 49) {
            std::this_thread::sleep_for(5ms);
        }
    }
    const auto deadline = Clock::now() + kPatience;
    while (a.Messages().size() + b.Messages().size() < kCount && Clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    // Which watcher gets an entry is left open, so both shares are merged and order is ignored. A
    // multiset keeps repeats: an entry delivered to both would appear twice and break the
    // equality.
    std::multiset<std::string> all;
    for (const auto& m : a.Messages()) all.insert(m);
    for (const auto& m : b.Messages()) all.insert(m);
    const auto expected = Numbers(0, kCount);
    EXPECT_EQ(all, std::multiset<std::string>(expected.begin(), expected.end()));
}

TEST(JournalWatcher, SyncReturnsAfterAPassAndAtOnceBeforeDelivery) {
    LoggingJournal journal;
    Collector collector;
    JournalWatcher watcher(journal);
    watcher.Sync();  // no delivery yet: nothing to wait for
    auto handle = watcher.RegisterNewEntriesCallback(collector.Callback());
    // A pass under way may already have made its call by now, and its end can release the first
    // Sync with no new call; the second Sync then covers a pass of its own.
    const int before = collector.Calls();
    watcher.Sync();
    watcher.Sync();
    // Two Syncs span at least one whole pass, barring spurious wake-ups.
    EXPECT_GE(collector.Calls(), before + 1);
}

TEST(JournalWatcher, StopsPromptlyWhateverItIsDoing) {
    LoggingJournal journal;
    {
        JournalWatcher neverUsed(journal);  // stops while waiting for its first registration
    }
    // Declared outside the inner scope so that it outlives the watcher it was registered with.
    std::unique_ptr<JournalWatcher::NewEntriesHandle> survivor;
    std::atomic<bool> writing{true};
    // Writes without pausing, so the watcher is destroyed while it has entries to deliver and not
    // just during an idle wait.
    std::thread writer([&] {
        for (int i = 0; writing; ++i) {
            LogNumbered(journal, i);
        }
    });
    {
        Collector collector;
        JournalWatcher watcher(journal);
        survivor = watcher.RegisterNewEntriesCallback(collector.Callback());
        // Both registrations feed one collector, so an entry can be stored twice and the 10
        // messages awaited may be as few as 5 entries.
        auto other = watcher.RegisterNewEntriesCallback(collector.Callback());
        ASSERT_TRUE(collector.WaitForMessages(10));
        other.reset();
        survivor->Unregister();
        // Leaving the scope destroys the watcher while entries keep arriving.
    }
    writing = false;
    // The writer uses the journal and the flag by reference, so it has to be joined before either
    // goes out of scope.
    writer.join();
    survivor->Unregister();
    survivor.reset();  // handles outliving the watcher end without effect
}

TEST(CallbackManager, CallsLiveRegistrationsInOrderAndDropsExpiredOnes) {
    // The vector is passed by reference through CallAll, which lets the callbacks write down the
    // order in which they ran.
    utilx::CallbackManager<int, std::vector<int>&> manager;
    auto record = [](int tag) { return [tag](int value, std::vector<int>& out) { out.push_back(tag * value); }; };
    auto first = manager.RegisterCallback(record(1));
    auto second = manager.RegisterCallback(record(10));
    auto third = manager.RegisterCallback(record(100));
    std::vector<int> calls;
    manager.CallAll(2, calls);
    // Each callback adds its tag times 2, so the values show which one ran and their sequence
    // shows the order of registration.
    EXPECT_EQ(calls, (std::vector<int>{2, 20, 200}));

    second.reset();
    third->Unregister();
    // A destroyed handle and an unregistered one both leave their slot behind until CallAll runs,
    // so Size() may count more than the live registrations.
    EXPECT_EQ(manager.Size(), 3u);  // expired ones are dropped by the next pass
    calls.clear();
    manager.CallAll(3, calls);
    EXPECT_EQ(calls, (std::vector<int>{3}));
    EXPECT_EQ(manager.Size(), 1u);

    // Handles may outlive their manager.
    auto survivor = std::make_unique<utilx::CallbackManager<>>()->RegisterCallback([] {});
    // The temporary manager was destroyed at the end of the statement above, so the handle is
    // already on its own. It is then destroyed through its base type, which must work without the
    // manager too.
    std::unique_ptr<utilx::CallbackHandle> asBase = std::move(survivor);
    asBase.reset();
}

}  // namespace
