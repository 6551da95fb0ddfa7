// Invalidation, change notification, polling, the node-map lock and concurrent use.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <limits>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "genicam/error.h"
#include "test_support.h"

namespace genicam {
namespace {

using test::Load;
using namespace std::chrono_literals;

// Records which nodes were notified, by name.
class Recorder {
public:
    // The callback keeps a bare pointer to this recorder and is never unregistered, so pending
    // notifications must be flushed before the recorder goes out of scope. Names go into a set: a
    // node notified twice shows up once, so the recorder tells who was notified, not how often.
    void Watch(Node& node) {
        node.RegisterChangedCallback([this](Node& changed) {
            std::lock_guard<std::mutex> lock(mutex_);
            names_.insert(changed.Name());
            threads_.insert(std::this_thread::get_id());
        });
    }
    // Flushes before taking the mutex, because the callbacks need that mutex and waiting for them
    // while holding it would deadlock. The exchange empties the set, so each call reports what
    // came in since the previous one.
    std::set<std::string> Take(NodeMap& map) {
        map.FlushCallbacks();
        std::lock_guard<std::mutex> lock(mutex_);
        return std::exchange(names_, {});
    }
    // Take does not clear the threads, so this covers the recorder's whole lifetime.
    std::set<std::thread::id> Threads() {
        std::lock_guard<std::mutex> lock(mutex_);
        return threads_;
    }

private:
    // Guards both sets, which the delivery thread fills while the test thread reads them.
    std::mutex mutex_;
    std::set<std::string> names_;
    std::set<std::thread::id> threads_;
};

// Raw feeds Scaled (half of it), which feeds Plus (one more): Raw 8 gives Scaled 4 and Plus 5, and
// writing 3 to Scaled stores 6 in Raw. Status has no value link to Raw, just the invalidator. Sel
// picks the entry of Indexed and decides whether Gated is available. Unrelated is the control that
// must stay quiet.
const char* kChain = R"(
  <IntReg Name="Raw"><Address>0x0</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
  <IntConverter Name="Scaled"><FormulaTo>FROM*2</FormulaTo><FormulaFrom>TO/2</FormulaFrom><pValue>Raw</pValue></IntConverter>
  <IntSwissKnife Name="Plus"><pVariable Name="S">Scaled</pVariable><Formula>S+1</Formula></IntSwissKnife>
  <Integer Name="Sel"><Value>0</Value><Min>0</Min><Max>1</Max><pSelected>Indexed</pSelected></Integer>
  <Integer Name="Indexed"><pIndex>Sel</pIndex><ValueIndexed Index="0">10</ValueIndexed><ValueIndexed Index="1">20</ValueIndexed></Integer>
  <IntReg Name="Status"><Address>0x8</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort><pInvalidator>Raw</pInvalidator></IntReg>
  <IntReg Name="Unrelated"><Address>0x10</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
  <Integer Name="Gated"><pIsAvailable>Sel</pIsAvailable><Value>5</Value></Integer>
)";

TEST(Changes, WritesNotifyExactlyTheNodesThatFollowThem) {
    auto m = Load(kChain);
    Recorder recorder;
    for (const char* name : {"Raw", "Scaled", "Plus", "Sel", "Indexed", "Status", "Unrelated", "Gated"}) recorder.Watch(m[name]);
    struct Case { const char* write; std::int64_t value; std::set<std::string> notified; };
    // The rows run in order on one map. A write to Scaled goes down to Raw and from there reaches
    // the followers of Raw again, hence the same set for both. Sel must already be 1 when Indexed
    // is written, so that 21 replaces the second entry, and that write does not travel back to
    // Sel.
    const std::vector<Case> cases = {
        {"Raw", 8, {"Raw", "Scaled", "Plus", "Status"}},
        {"Scaled", 3, {"Raw", "Scaled", "Plus", "Status"}},
        {"Sel", 1, {"Sel", "Indexed", "Gated"}},
        {"Indexed", 21, {"Indexed"}},
        {"Unrelated", 1, {"Unrelated"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.write);
        m[c.write].SetIntValue(c.value);
        EXPECT_EQ(recorder.Take(*m.map), c.notified);
    }
    // Reads and refused writes notify nobody.
    m["Plus"].GetIntValue();
    // 5 lies above the Max of 1, so the write throws and neither Sel nor its followers may be
    // announced.
    EXPECT_THROW(m["Sel"].SetIntValue(5), Error);
    EXPECT_TRUE(recorder.Take(*m.map).empty());
    EXPECT_EQ(recorder.Threads().count(std::this_thread::get_id()), 0u) << "delivered on the engine's own thread";
}

// Selectors of both shapes (index and computed address), an enumeration selector stored in
// a register, and bit fields sharing one register.
const char* kSelected = R"(
  <Enumeration Name="GainSelector"><pSelected>Gain</pSelected><pSelected>BlackLevel</pSelected><pSelected>Label</pSelected>
    <EnumEntry Name="Red"><Value>0</Value></EnumEntry><EnumEntry Name="Blue"><Value>1</Value></EnumEntry>
    <pValue>SelectorReg</pValue></Enumeration>
  <IntReg Name="SelectorReg"><Address>0x0</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
  <Integer Name="Gain"><pIndex>GainSelector</pIndex><pValueIndexed Index="0">GainRed</pValueIndexed><pValueIndexed Index="1">GainBlue</pValueIndexed></Integer>
  <IntReg Name="GainRed"><Address>0x10</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
  <IntReg Name="GainBlue"><Address>0x14</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
  <IntConverter Name="GainPercent"><FormulaTo>FROM/10</FormulaTo><FormulaFrom>TO*10</FormulaFrom><pValue>Gain</pValue></IntConverter>
  <IntSwissKnife Name="BlackLevelAddress"><pVariable Name="S">GainSelector</pVariable><Formula>0x40 + S*4</Formula></IntSwissKnife>
  <IntReg Name="BlackLevel"><pAddress>BlackLevelAddress</pAddress><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
  <String Name="Label"><Value>gain</Value></String>
  <MaskedIntReg Name="Low"><Address>0x20</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><LSB>0</LSB><MSB>7</MSB></MaskedIntReg>
  <MaskedIntReg Name="High"><Address>0x20</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><LSB>8</LSB><MSB>15</MSB></MaskedIntReg>
  <IntReg Name="Word"><Address>0x20</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
  <IntSwissKnife Name="HighTwice"><pVariable Name="H">High</pVariable><Formula>H*2</Formula></IntSwissKnife>
)";

TEST(Changes, ChainsThroughSelectorsConvertersAndSharedRegistersNotifyWhatChanged) {
    auto m = Load(kSelected);
    const std::vector<const char*> all = {"GainSelector", "SelectorReg", "Gain", "GainRed", "GainBlue", "GainPercent",
                                          "BlackLevelAddress", "BlackLevel", "Label", "Low", "High", "Word", "HighTwice"};
    Recorder recorder;
    for (const char* name : all) recorder.Watch(m[name]);
    // Everything read once, so the shared register's neighbours have values to compare with.
    for (const char* name : all)
        if (m[name].Type() == InterfaceType::Integer) m[name].GetIntValue();
    // The change is a callable because the rows use different setters, by entry name or by
    // integer.
    struct Case { const char* what; std::function<void()> change; std::set<std::string> notified; };
    // The rows build on each other. Choosing Blue moves Gain to GainBlue and the address from 0x40
    // to 0x44, but the gain registers keep their values, and Label is merely listed as selected,
    // so those three stay quiet. A percent of 30 stores 3 in GainBlue. The shared register goes
    // from 0x0012 to 0x3412, then 0x3456, where the high byte is still 0x34, then 0x0001, where
    // both bytes change.
    const std::vector<Case> cases = {
        {"selector entry", [&] { m["GainSelector"].SetCurrentEntryBySymbolic("Blue"); },
         {"GainSelector", "SelectorReg", "Gain", "GainPercent", "BlackLevelAddress", "BlackLevel"}},
        {"selected value through its converter", [&] { m["GainPercent"].SetIntValue(30); },
         {"GainBlue", "Gain", "GainPercent"}},
        {"register behind the selected value", [&] { m["GainBlue"].SetIntValue(4); },
         {"GainBlue", "Gain", "GainPercent"}},
        {"register behind the other entry", [&] { m["GainRed"].SetIntValue(4); }, {"GainRed"}},
        {"low field: the high one keeps its value", [&] { m["Low"].SetIntValue(0x12); }, {"Low", "Word"}},
        {"high field", [&] { m["High"].SetIntValue(0x34); }, {"High", "Word", "HighTwice"}},
        {"whole register, high bits unchanged", [&] { m["Word"].SetIntValue(0x3456); }, {"Word", "Low"}},
        {"whole register, both fields", [&] { m["Word"].SetIntValue(0x0001); }, {"Word", "Low", "High", "HighTwice"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        // The sets are compared for equality, so one notification too many fails the row just as a
        // missing one does.
        EXPECT_EQ(recorder.Take(*m.map), c.notified);
    }
    // GainBlue ended at 4 with Blue still selected, and the converter multiplies by 10. The 4
    // written to GainRed must not show here.
    EXPECT_EQ(m["GainPercent"].GetIntValue(), 40);
    // The last write left 0x0001 in the shared register: high byte 0, low byte 1.
    EXPECT_EQ(m["HighTwice"].GetIntValue(), 0);
    EXPECT_EQ(m["Low"].GetIntValue(), 1);
}

// The sweep of a host automatic feature: with the map locked, its observer steps out, every
// selector entry is set and its value read, the selector is restored and the observer comes
// back. The sweep's own changes must not reach the returning observer, even when the delivery
// thread is busy with something else until after it is back.
TEST(Changes, SelectorSweepLeavesNoStrayNotificationForTheReturningObserver) {
    auto m = Load(kSelected);
    Node& selector = m["GainSelector"];
    Node& gain = m["Gain"];
    // Different values, so the sweep shows which register each read came from. Both writes happen
    // before any callback is registered and are counted by nobody.
    m["GainRed"].SetIntValue(3);
    m["GainBlue"].SetIntValue(5);
    // The first promise reports that the blocker has taken the delivery thread, the second lets it
    // go again.
    std::promise<void> started, release;
    auto release_future = release.get_future().share();
    std::atomic<int> blocker_calls{0};
    // Blocks on its first call alone; a second set_value on the same promise would throw.
    m["Label"].RegisterChangedCallback([&](Node&) {
        if (blocker_calls++ == 0) {
            started.set_value();
            release_future.wait();
        }
    });
    Recorder bystander;  // stays registered: the sweep's changes are still announced
    bystander.Watch(gain);
    std::atomic<int> observer_calls{0};
    CallbackId observer = gain.RegisterChangedCallback([&](Node&) { ++observer_calls; });
    m["Label"].SetStringValue("busy");
    // From here until the release, the delivery thread is stuck in the blocker and whatever the
    // sweep announces can do no more than queue up.
    started.get_future().wait();

    std::vector<std::int64_t> swept;
    // Held from the unregistering to the new registration, so that no other thread can change the
    // selector or gain while the observer is away.
    m.map->Lock();
    // Must return although the delivery thread is busy: the blocker belongs to another
    // registration, and waiting for it would hang, since it is released further down.
    gain.UnregisterChangedCallback(observer);
    // Entries are nodes themselves, so the name is enough to find this one again after the sweep.
    const std::string restore = selector.CurrentEntry()->Name();
    for (Node* entry : selector.Entries()) {
        selector.SetCurrentEntry(entry);
        swept.push_back(gain.GetIntValue());
    }
    // Going back from Blue to Red changes Gain once more, so it has to happen before the observer
    // is registered again.
    selector.SetCurrentEntry(m.map->FindNode(restore));
    observer = gain.RegisterChangedCallback([&](Node&) { ++observer_calls; });
    m.map->Unlock();
    // The queued changes are delivered after this, with the observer already back. Whether it is
    // called must therefore depend on when a change was made, not on when it is delivered.
    release.set_value();

    EXPECT_EQ(swept, (std::vector<std::int64_t>{3, 5}));
    // Take also flushes the queue, which makes the zero checked next meaningful: the sweep's
    // notifications have been delivered by then.
    EXPECT_EQ(bystander.Take(*m.map), (std::set<std::string>{"Gain"}));
    EXPECT_EQ(observer_calls.load(), 0) << "notified of changes made while it was away";
    // Red is selected again, so this write changes Gain and must reach the new registration
    // exactly once.
    m["GainRed"].SetIntValue(7);
    m.map->FlushCallbacks();
    EXPECT_EQ(observer_calls.load(), 1) << "later changes reach it";
}

// Unregistering while the registration's callback runs on the delivery thread: once the
// unregister returns, the callback is over and whatever it used may go.
TEST(Changes, UnregisterRacingARunningCallbackIsSafe) {
    auto m = Load(kChain);
    std::atomic<bool> stop{false};
    // Keeps changing Raw, and through it Plus, so that deliveries are under way while the rounds
    // below register and unregister.
    std::thread writer([&] {
        for (std::int64_t i = 0; !stop; ++i) m["Raw"].SetIntValue(i & 0xFFFF);
    });
    std::atomic<bool> inside{false};
    for (int round = 0; round < 200; ++round) {
        // A fresh allocation for each round. The callback holds a bare pointer and does not keep
        // it alive, so a call that outlasts the unregister would touch freed memory.
        auto state = std::make_unique<std::atomic<int>>(0);
        std::atomic<int>* used = state.get();
        const CallbackId id = m["Plus"].RegisterChangedCallback([&inside, used](Node&) {
            inside = true;
            // Widens the window in which the unregister can meet a callback that has started but
            // not finished.
            std::this_thread::yield();
            ++*used;
            inside = false;
        });
        while (round % 2 == 0 && state->load() == 0) std::this_thread::yield();  // half the rounds mid-delivery
        m["Plus"].UnregisterChangedCallback(id);
        // The flag is set for the length of the callback, so seeing it here would mean that the
        // unregister returned too early.
        EXPECT_FALSE(inside.load()) << "round " << round;
        state.reset();
    }
    // The writer has to stop and be joined before the flush, otherwise it would keep adding
    // notifications.
    stop = true;
    writer.join();
    m.map->FlushCallbacks();
}

TEST(Changes, InvalidatorDropsTheCacheOfTheNodeItGuards) {
    auto m = Load(kChain);
    // This read fills the cache; without it the stale value expected below would not exist.
    EXPECT_EQ(m["Status"].GetIntValue(), 0);
    // Changes the device memory behind the map's back, so nothing tells Status that its cached 0
    // is out of date.
    m.port->PokeValue<std::uint32_t>(0x8, 7);
    EXPECT_EQ(m["Status"].GetIntValue(), 0) << "served from the cache";
    // The value written does not matter to Status. Raw is its invalidator, and the write alone
    // drops the cache.
    m["Raw"].SetIntValue(1);
    EXPECT_EQ(m["Status"].GetIntValue(), 7) << "the write to its invalidator forced a fresh read";
    m.port->PokeValue<std::uint32_t>(0x8, 9);
    m.map->InvalidateAll();
    EXPECT_EQ(m["Status"].GetIntValue(), 9);
}

TEST(Changes, PollingNotifiesAChangingNodeButNotAConstantOne) {
    auto m = Load(R"(
      <IntReg Name="Temperature"><Address>0x0</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort><PollingTime>100</PollingTime></IntReg>
      <Integer Name="Celsius"><pValue>Temperature</pValue></Integer>
      <IntReg Name="Serial"><Address>0x4</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort><PollingTime>100</PollingTime></IntReg>
      <IntReg Name="Never"><Address>0x8</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort></IntReg>
      <Integer Name="Busy"><Value>0</Value></Integer>
      <IntReg Name="Blocked"><Address>0xC</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort>
        <PollingTime>100</PollingTime><pBlockPolling>Busy</pBlockPolling></IntReg>
    )");
    Recorder recorder;
    for (const char* name : {"Temperature", "Celsius", "Serial", "Never"}) recorder.Watch(m[name]);
    // Fills the caches, so the polls have a value to compare the device with.
    for (const char* name : {"Temperature", "Serial", "Never"}) m[name].GetIntValue();
    m.port->PokeValue<std::uint32_t>(0x0, 41);
    m.port->PokeValue<std::uint32_t>(0x8, 3);
    // Elapsed time is passed in, not taken from a clock: 60 is short of the 100 the nodes ask for,
    // and the second call brings the sum to 120.
    m.map->PollNodes(60);
    EXPECT_TRUE(recorder.Take(*m.map).empty()) << "polling time not yet run out";
    EXPECT_EQ(m["Temperature"].GetIntValue(), 0);
    m.map->PollNodes(60);
    // Celsius has no polling time of its own and is announced because its value comes from
    // Temperature. Serial was due as well, but its value is the same.
    EXPECT_EQ(recorder.Take(*m.map), (std::set<std::string>{"Temperature", "Celsius"}));
    EXPECT_EQ(m["Temperature"].GetIntValue(), 41);
    EXPECT_EQ(m["Never"].GetIntValue(), 0) << "a node without polling time keeps its cache";
    // Another 100 makes the polled nodes due once more, now with nothing changed on the device.
    m.map->PollNodes(100);
    EXPECT_TRUE(recorder.Take(*m.map).empty()) << "unchanged values are not announced";
    // Polling a node is suspended while its blocking condition holds.
    recorder.Watch(m["Blocked"]);
    EXPECT_EQ(m["Blocked"].GetIntValue(), 0);
    // Busy becomes 1 before the device value changes, so the due poll has to pass over Blocked,
    // and the read below still gets the cached 0.
    m["Busy"].SetIntValue(1);
    m.port->PokeValue<std::uint32_t>(0xC, 6);
    m.map->PollNodes(100);
    EXPECT_TRUE(recorder.Take(*m.map).empty());
    EXPECT_EQ(m["Blocked"].GetIntValue(), 0);
    // With the condition gone, the next poll picks up the 6 that was written while polling was
    // suspended.
    m["Busy"].SetIntValue(0);
    m.map->PollNodes(100);
    EXPECT_EQ(recorder.Take(*m.map), (std::set<std::string>{"Blocked"}));
    EXPECT_EQ(m["Blocked"].GetIntValue(), 6);
    // Zero and negative elapsed times must be accepted without throwing.
    m.map->PollNodes(0);
    m.map->PollNodes(-5);
}

// The time a node waits for its poll adds up over calls; near the end of the range it stops
// there instead of overflowing, so the longest polling time still runs out.
TEST(Changes, TheLongestPollingTimeRunsOut) {
    auto m = Load(R"(
      <IntReg Name="Slow"><Address>0x0</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort>
        <PollingTime>9223372036854775807</PollingTime></IntReg>
    )");
    Recorder recorder;
    recorder.Watch(m["Slow"]);
    EXPECT_EQ(m["Slow"].GetIntValue(), 0);
    m.port->PokeValue<std::uint32_t>(0x0, 5);
    // Leaves 1000 on the node's waiting time, so that adding the maximum in the next call exceeds
    // the 64-bit range. A sum that wrapped round would be negative and the node would not come
    // due.
    m.map->PollNodes(1000);
    EXPECT_TRUE(recorder.Take(*m.map).empty());
    m.map->PollNodes(std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(recorder.Take(*m.map), (std::set<std::string>{"Slow"}));
    EXPECT_EQ(m["Slow"].GetIntValue(), 5);
}

// A value no cache holds is read afresh for the comparison, so the poll must compare with what
// it found the last time, not with a read an instant earlier; a small float step still counts.
TEST(Changes, PollingNotifiesAChangeBetweenPollsOfAnUncachedOrFloatValue) {
    // Volatile is an uncached register, Drift a cached float, and VolatileDrift a float whose own
    // polling time sits on top of an uncached register. Each needs the comparison with the last
    // poll in a different way.
    auto m = Load(R"(
      <IntReg Name="Volatile"><Address>0x0</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort>
        <Cachable>NoCache</Cachable><PollingTime>100</PollingTime></IntReg>
      <FloatReg Name="Drift"><Address>0x8</Address><Length>8</Length><AccessMode>RO</AccessMode><pPort>Device</pPort>
        <Endianess>LittleEndian</Endianess><PollingTime>100</PollingTime></FloatReg>
      <Float Name="VolatileDrift"><pValue>DriftReg</pValue><PollingTime>100</PollingTime></Float>
      <FloatReg Name="DriftReg"><Address>0x10</Address><Length>8</Length><AccessMode>RO</AccessMode><pPort>Device</pPort>
        <Endianess>LittleEndian</Endianess><Cachable>NoCache</Cachable></FloatReg>
    )");
    Recorder recorder;
    for (const char* name : {"Volatile", "Drift", "VolatileDrift"}) recorder.Watch(m[name]);
    m.port->PokeValue<std::uint32_t>(0x0, 1);
    // The later value differs by one millionth, so a comparison with a coarse tolerance or a
    // shortened text form would miss it.
    m.port->PokeValue<double>(0x8, 42.000001);
    m.port->PokeValue<double>(0x10, 42.000001);
    // Drift has a cache, which this read fills. The other two get their first value to compare
    // with from the poll that follows, which therefore must not announce them.
    m["Drift"].GetFloatValue();
    m.map->PollNodes(100);
    EXPECT_TRUE(recorder.Take(*m.map).empty()) << "nothing changed yet";
    m.port->PokeValue<std::uint32_t>(0x0, 2);
    m.port->PokeValue<double>(0x8, 42.000002);
    m.port->PokeValue<double>(0x10, 42.000002);
    // Volatile went from 1 to 2 between the polls. Reading it twice within this poll would give 2
    // both times and hide the change.
    m.map->PollNodes(100);
    EXPECT_EQ(recorder.Take(*m.map), (std::set<std::string>{"Volatile", "Drift", "VolatileDrift"}));
    m.map->PollNodes(100);
    EXPECT_TRUE(recorder.Take(*m.map).empty()) << "unchanged since the last poll";
}

TEST(Changes, ChunkUpdatesNotifyTheChunkFeatures) {
    auto m = Load(R"(
      <Port Name="ChunkPort"><ChunkID>1</ChunkID></Port>
      <IntReg Name="ChunkWidth"><Address>0</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>ChunkPort</pPort></IntReg>
      <IntReg Name="Width"><Address>0</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
    )");
    Recorder recorder;
    recorder.Watch(m["ChunkWidth"]);
    recorder.Watch(m["Width"]);
    const std::uint32_t width = 640;
    m.map->UpdateChunks({{1, reinterpret_cast<const std::uint8_t*>(&width), 4}});
    // Width has the same address 0 but sits on the Device port, so the chunk data must not count
    // as a change to it.
    EXPECT_EQ(recorder.Take(*m.map), (std::set<std::string>{"ChunkWidth"}));
}

TEST(Changes, OnlyRegistrationsLiveAtTheChangeAreCalled) {
    auto m = Load(kChain);
    std::promise<void> started, release;
    auto release_future = release.get_future().share();
    std::atomic<int> blocker_calls{0};
    // Holds the delivery thread in its first call, so that the order of registering, writing and
    // unregistering below is settled before anything is delivered.
    m["Unrelated"].RegisterChangedCallback([&](Node&) {
        if (blocker_calls++ == 0) {
            started.set_value();
            release_future.wait();
        }
    });
    m["Unrelated"].SetIntValue(1);
    started.get_future().wait();  // the dispatcher is now busy
    std::atomic<int> early{0}, late{0};
    const CallbackId early_id = m["Raw"].RegisterChangedCallback([&](Node&) { ++early; });
    m["Raw"].SetIntValue(2);  // queued behind the blocker
    m["Raw"].RegisterChangedCallback([&](Node&) { ++late; });
    // Registered before the second write and removed before the release, so anything queued for it
    // in between has to be dropped, not delivered late.
    const CallbackId gone = m["Plus"].RegisterChangedCallback([&](Node&) { ADD_FAILURE() << "called after unregistering"; });
    m["Raw"].SetIntValue(3);
    m["Plus"].UnregisterChangedCallback(gone);
    release.set_value();
    m.map->FlushCallbacks();
    // The early callback was there for the writes of 2 and 3, the late one for the 3 alone.
    EXPECT_EQ(early.load(), 2);
    EXPECT_EQ(late.load(), 1) << "the change before its registration is not delivered";
    m["Raw"].UnregisterChangedCallback(early_id);
    // An id is spent once it has been unregistered; using it again is an error, not a silent
    // no-op.
    EXPECT_THROW(m["Raw"].UnregisterChangedCallback(early_id), Error);
}

TEST(Changes, UnregisterWaitsForARunningCallback) {
    auto m = Load(kChain);
    std::promise<void> started;
    std::atomic<bool> finished{false};
    const CallbackId id = m["Raw"].RegisterChangedCallback([&](Node&) {
        started.set_value();
        std::this_thread::sleep_for(50ms);
        finished = true;
    });
    m["Raw"].SetIntValue(1);
    // Makes sure that the callback is already inside its sleep, so the unregister meets it running
    // and not merely queued.
    started.get_future().wait();
    m["Raw"].UnregisterChangedCallback(id);
    EXPECT_TRUE(finished.load()) << "unregister returned while the callback still ran";
}

TEST(Changes, UnregisterUnderTheMapLockDoesNotDeadlockWithACallbackThatNeedsIt) {
    auto m = Load(kChain);
    std::promise<void> started;
    std::atomic<std::int64_t> seen{-1};
    const CallbackId id = m["Raw"].RegisterChangedCallback([&](Node& node) {
        started.set_value();
        seen = node.GetIntValue();  // needs the map lock
    });
    m["Raw"].SetIntValue(4);
    // Taken before waiting for the callback, so that its read normally finds the lock held by this
    // thread.
    m.map->Lock();
    started.get_future().wait();
    std::this_thread::sleep_for(10ms);  // let the callback block on the lock
    // The unregister waits for the callback, and the callback waits for the map lock this thread
    // holds. It can finish only if the callback gets the lock in the meantime.
    m["Raw"].UnregisterChangedCallback(id);
    m.map->Unlock();
    EXPECT_EQ(seen.load(), 4);
}

TEST(Changes, CallbacksMayUnregisterThemselvesAndThrowingOnesAreContained) {
    auto m = Load(kChain);
    std::atomic<int> self_calls{0}, after_throw{0};
    // The id is known only once the registration has returned, so the callback reads it through
    // this shared holder. The first write comes later, when the holder is filled.
    std::shared_ptr<CallbackId> self = std::make_shared<CallbackId>();
    Node& raw = m["Raw"];
    *self = raw.RegisterChangedCallback([&, self](Node& node) {
        ++self_calls;
        // Called from within the very callback it removes, so waiting for that callback to end, as
        // an unregister from another thread does, would hang forever.
        node.UnregisterChangedCallback(*self);
    });
    // Registered between the other two, so that an exception escaping from it would keep the last
    // one from being called.
    raw.RegisterChangedCallback([](Node&) { throw std::runtime_error("callback failure"); });
    raw.RegisterChangedCallback([&](Node&) { ++after_throw; });
    raw.SetIntValue(1);
    raw.SetIntValue(2);
    m.map->FlushCallbacks();
    // The first call removed the registration, so the second write finds it gone, while the last
    // callback hears of both writes.
    EXPECT_EQ(self_calls.load(), 1);
    EXPECT_EQ(after_throw.load(), 2);
}

TEST(Changes, MapLockIsReentrantAndExclusive) {
    auto m = Load(kChain);
    m.map->Lock();
    // The same thread may lock again, and each Lock needs its own Unlock.
    m.map->Lock();
    m["Raw"].SetIntValue(5);  // operations inside the held lock work
    std::atomic<bool> other_done{false};
    std::thread other([&] {
        EXPECT_FALSE(m.map->TryLock());
        // Another thread cannot release a lock it does not own; it gets an error and the lock
        // stays held.
        EXPECT_THROW(m.map->Unlock(), Error);
        m["Unrelated"].SetIntValue(1);  // waits for the lock
        other_done = true;
    });
    // Gives the other thread time to get past the lock if it wrongly could.
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(other_done.load());
    m.map->Unlock();
    std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(other_done.load()) << "still held once";
    m.map->Unlock();
    other.join();
    EXPECT_TRUE(other_done.load());
    // The count is back at zero, so one more Unlock is an error even on the thread that held the
    // lock.
    EXPECT_THROW(m.map->Unlock(), Error);
}

TEST(Changes, ConcurrentWritesReadsPollingAndChunksStayConsistent) {
    auto m = Load(std::string(kChain) + R"(
      <IntReg Name="Polled"><Address>0x20</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort><PollingTime>1</PollingTime></IntReg>
      <Port Name="ChunkPort"><ChunkID>1</ChunkID></Port>
      <IntReg Name="ChunkValue"><Address>0</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>ChunkPort</pPort></IntReg>
    )");
    std::atomic<int> notifications{0};
    for (const char* name : {"Raw", "Plus", "Polled", "ChunkValue", "Indexed"})
        m[name].RegisterChangedCallback([&](Node& node) {
            // Reads the node from the delivery thread, so that the callbacks compete with the five
            // threads below for the map.
            ++notifications;
            try {
                node.GetIntValue();
            } catch (const Error&) {
                // a chunk may be detached by the time the callback reads it
            }
        });
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        for (int i = 0; i < 300; ++i) m["Raw"].SetIntValue(i * 2);
    });
    threads.emplace_back([&] {
        for (int i = 0; i < 300; ++i) {
            // Indexed refers to whichever entry Sel picks, so selecting, writing and reading back
            // must happen under one lock to concern the same entry.
            m.map->Lock();
            m["Sel"].SetIntValue(i % 2);
            m["Indexed"].SetIntValue(i);
            EXPECT_EQ(m["Indexed"].GetIntValue(), i) << "undisturbed while the lock is held";
            m.map->Unlock();
        }
    });
    threads.emplace_back([&] {
        for (std::uint32_t tick = 0; !stop; ++tick) {
            m.port->PokeValue<std::uint32_t>(0x20, tick);
            m.map->PollNodes(1);
        }
    });
    threads.emplace_back([&] {
        for (std::uint32_t i = 0; i < 300; ++i)
            m.map->UpdateChunks({{1, reinterpret_cast<const std::uint8_t*>(&i), 4}});
    });
    threads.emplace_back([&] {
        while (!stop) {
            // One lock around both reads. Without it a write to Raw could fall between them, and
            // Plus would belong to another value than Scaled.
            m.map->Lock();
            const std::int64_t plus = m["Plus"].GetIntValue();
            const std::int64_t scaled = m["Scaled"].GetIntValue();
            m.map->Unlock();
            EXPECT_EQ(plus, scaled + 1);
        }
    });
    // Threads 0, 1 and 3 end by themselves, while 2 and 4 run until stop is set. Joining those two
    // first would hang, and setting stop earlier would end the polling and the checks while the
    // writers still run.
    for (std::size_t finite : {0, 1, 3}) threads[finite].join();
    stop = true;
    threads[2].join();
    threads[4].join();
    m.map->FlushCallbacks();
    // The last write put 299 * 2 = 598 into Raw, so Scaled is 299 and Plus 300.
    EXPECT_EQ(m["Plus"].GetIntValue(), 299 + 1);
    EXPECT_EQ(m["ChunkValue"].GetIntValue(), 299);
    EXPECT_GT(notifications.load(), 0);
}

TEST(Changes, MapMayBeReleasedInsideItsOwnCallback) {
    auto m = Load(kChain);
    // A second owner beside m.map, so that the map survives until both have let go.
    std::shared_ptr<NodeMap> holder = m.map;
    std::promise<void> done;
    m["Raw"].RegisterChangedCallback([&](Node&) {
        holder.reset();  // the last owner lets go on the dispatcher thread
        // The callback goes on using its captures after the reset, so its closure has to outlive
        // the map that called it.
        done.set_value();
    });
    m["Raw"].SetIntValue(1);
    // Whether this line or the callback drops the later of the two references depends on timing.
    // In the latter case the map is torn down on its own delivery thread, which then cannot wait
    // for itself to end.
    m.map.reset();
    // Keeps holder and done, which live on this stack, in place until the callback has reported.
    done.get_future().wait();
}

}  // namespace
}  // namespace genicam
