/*
 * Follows log entries from the process-wide journal through the watcher's signal into the rows of
 * the dock's tree model. The fixture resets the settings and empties the journal before a test,
 * while the tests open the plugin themselves, since some need entries or running threads
 * beforehand. Delivery is asynchronous, so tests log a marker and run the event loop until its row
 * appears before they compare rows. The last two tests leave the plugin out and connect to the
 * watcher directly.
 */
#include "logger_plugin.h"

#include <gtest/gtest.h>

#include <QMetaType>
#include <QThread>
#include <QTreeView>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "journal_watcher.h"
#include "logger_dock_widget.h"
#include "logger_test_support.h"
#include "logger_tree_model.h"
#include "utilx/log/logging_journal.h"

namespace {

using utilx::log::Level;
using utilx::log::LoggingJournal;

// Touches nothing but the journal singleton, because worker threads call it as well as the GUI
// thread.
void journalLog(std::string const& message, std::string const& tag, Level level) {
    LoggingJournal::Instance().Log(message, tag, "", "", level, utilx::StatusCode::Success);
}

class LoggerPluginTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { startLoggerTestApplication("logger_plugin_test"); }

    void SetUp() override {
        clearLoggerSettings();
        // Every kind on before the dock is built, so nothing delivered early is dropped.
        Settings::instance()->setValues("Logger", {{"logDebug", true},
                                                   {"logInfo", true},
                                                   {"logWarning", true},
                                                   {"logError", true},
                                                   {"logRemoteDeviceEvents", true}});
        // Leftovers of an earlier test in this process belong to no one here.
        LoggingJournal::Instance().FetchEntries();
    }

    // Takes the plugin's watcher down with it; one left running could fetch the entries of the
    // next test.
    void TearDown() override { plugin_.reset(); }

    void openPlugin() {
        plugin_ = std::make_unique<LoggerPlugin>();
        QMap<QDockWidget*, Qt::DockWidgetArea> const docks = plugin_->getDockWidgets();
        ASSERT_EQ(docks.size(), 1);
        EXPECT_EQ(docks.first(), Qt::RightDockWidgetArea);
        // The map is keyed by the dock with its area as the value, hence firstKey() for the widget
        // and first() for the area.
        dock_ = qobject_cast<LoggerDockWidget*>(docks.firstKey());
        ASSERT_NE(dock_, nullptr);
        EXPECT_FALSE(dock_->isVisible());
        // Entries delivered while the dock is hidden are dropped, so it has to be shown before
        // events are processed.
        dock_->show();
    }

    LoggerTreeModel& model() { return *dock_->findChild<LoggerTreeModel*>(); }
    QStringList messages() { return columnTexts(model(), 2); }

    // Logs a last entry and waits for it, so everything logged before has been delivered.
    bool drain(std::string const& last = "end of test entries") {
        // The empty tag makes the row text equal the marker exactly. The marker row stays in the
        // model, so a second drain() in one test needs another text; with the same one, contains()
        // would hold at once.
        journalLog(last, "", Level::Debug);
        QString const text = QString::fromStdString(last);
        return processEventsUntil([this, text] { return messages().contains(text); });
    }

    std::unique_ptr<LoggerPlugin> plugin_;
    // Null until openPlugin() has run, so model(), messages() and drain() must not be used before
    // it.
    LoggerDockWidget* dock_ = nullptr;
};

TEST_F(LoggerPluginTest, TheRowTextIsTheTagAndTheMessageOrTheMessageAlone) {
    openPlugin();
    journalLog("Device update failed: timeout", "[SN0042]", Level::Error);
    journalLog("Device update started", "", Level::Info);
    // The lengths 10 and 5 keep the NUL and the characters behind it in the strings. Both parts
    // are expected to end at their NUL, which gives "[A] cut".
    journalLog(std::string("cut\0hidden", 10), std::string("[A]\0B", 5), Level::Warning);
    journalLog("Belichtung \xc3\xbc", "[\xc3\xa4]", Level::RemoteDeviceEvent);
    // Tags are serial numbers read from devices; place markers in them or in the text stay text.
    journalLog("exposure set", "[SN%1X]", Level::Info);
    // A row text built with chained QString::arg() calls would substitute into these markers.
    journalLog("gain %1 of %2", "[SN%2]", Level::Info);
    ASSERT_TRUE(drain());
    EXPECT_EQ(messages(), (QStringList{"[SN0042] Device update failed: timeout", "Device update started", "[A] cut",
                                       QString::fromUtf8("[\xc3\xa4] Belichtung \xc3\xbc"), "[SN%1X] exposure set",
                                       "[SN%2] gain %1 of %2", "end of test entries"}));
    EXPECT_EQ(columnTexts(model(), 1),
              (QStringList{"Error", "Info", "Warning", "RemoteDeviceEvent", "Info", "Info", "Debug"}));
    // The signal crosses threads, and a queued connection can carry a Level only if the type is
    // registered under this name.
    EXPECT_NE(QMetaType::type("utilx::log::Level"), int(QMetaType::UnknownType));
}

TEST_F(LoggerPluginTest, CaughtExceptionsAndTheUnusedLevelNeverAppear) {
    openPlugin();
    // Goes by raw number to reach the levels that must be held back: 4 and 5 give no row although
    // the settings switch on everything they offer.
    for (int level = 0; level <= 6; ++level) {
        journalLog("level " + std::to_string(level), "", static_cast<Level>(level));
    }
    ASSERT_TRUE(drain());
    EXPECT_EQ(messages(), (QStringList{"level 0", "level 1", "level 2", "level 3", "level 6", "end of test entries"}));
}

TEST_F(LoggerPluginTest, EntriesOfEachThreadKeepTheirOrder) {
    openPlugin();
    constexpr int kThreads = 4;
    constexpr int kEach = 100;  // together below the journal's capacity, so none is dropped
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kEach; ++i) {
                journalLog(std::to_string(i), "[t" + std::to_string(t) + "]", Level::Info);
            }
        });
    }
    // Joining first guarantees that the marker of drain() is logged after the last thread's entry.
    for (std::thread& thread : threads) {
        thread.join();
    }
    ASSERT_TRUE(drain());
    std::vector<std::vector<int>> seen(kThreads);
    for (QString const& text : messages()) {
        if (text.startsWith("[t")) {
            QStringList const parts = text.split(' ');
            // For "[t2] 57" parts[0] is "[t2]"; mid(2, 4 - 3) cuts out "2", and 57 is appended to
            // seen[2].
            seen[parts[0].mid(2, parts[0].size() - 3).toInt()].push_back(parts[1].toInt());
        }
    }
    // Entries of different threads may interleave, so the order is compared per thread and not
    // over the whole list.
    std::vector<int> expected(kEach);
    for (int i = 0; i < kEach; ++i) {
        expected[i] = i;
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(seen[t], expected) << "thread " << t;
    }
}

TEST_F(LoggerPluginTest, MoreThanTheJournalHoldsBetweenDeliveriesGivesTheNewest) {
    // No reader yet: the journal keeps only its newest entries.
    for (int i = 0; i < 1500; ++i) {
        journalLog("e" + std::to_string(i), "", Level::Debug);
    }
    openPlugin();
    // The first delivery holds them all; only then can a further entry not push one out.
    ASSERT_TRUE(processEventsUntil([this] { return model().rowCount() >= 1000; }));
    ASSERT_TRUE(drain());
    QStringList const rows = messages();
    // Of e0 to e1499 the oldest 500 were pushed out; the 1000 left and the marker of drain() make
    // 1001 rows.
    ASSERT_EQ(rows.size(), 1001);
    EXPECT_EQ(rows.front(), "e500");
    EXPECT_EQ(rows.at(999), "e1499");
}

TEST_F(LoggerPluginTest, EntriesWhileTheDockIsHiddenAreGone) {
    openPlugin();
    journalLog("seen", "", Level::Info);
    ASSERT_TRUE(drain());
    dock_->hide();
    // A receiver queued behind the plugin's own: once it sees the marker, the plugin has
    // handled everything before it.
    bool markerSeen = false;
    // With the plugin as context object the lambda runs on the GUI thread, so markerSeen needs no
    // lock.
    QObject::connect(plugin_->findChild<JournalWatcher*>(), &JournalWatcher::logJournalMessage, plugin_.get(),
                     [&](QString const&, QString const& message, Level) {
                         markerSeen = markerSeen || message == "marker";
                     });
    journalLog("while hidden", "", Level::Info);
    journalLog("marker", "", Level::Info);
    ASSERT_TRUE(processEventsUntil([&] { return markerSeen; }));
    dock_->show();
    ASSERT_TRUE(drain("shown again"));
    // Rows from before the hiding stay, while "while hidden" and "marker" do not turn up later.
    EXPECT_EQ(messages(), (QStringList{"seen", "end of test entries", "shown again"}));
}

TEST_F(LoggerPluginTest, DestroyingThePluginWhileThreadsLogIsClean) {
    std::atomic<bool> running{true};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&running, t] {
            int i = 0;
            while (running) {
                journalLog(std::to_string(i++), "[w" + std::to_string(t) + "]", Level::Info);
                // Paced, so the GUI thread is not buried under more entries than it can show.
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    }
    // The threads are already logging, so construction as well as destruction happens under load.
    openPlugin();
    ASSERT_TRUE(processEventsUntil([this] { return model().rowCount() >= 10; }));
    plugin_.reset();
    // Lets deliveries still queued at the destruction come up, so that one aimed at a destroyed
    // object would show here.
    QCoreApplication::processEvents();
    // The threads go on logging with no reader; the journal keeps their entries.
    journalLog("after the plugin", "", Level::Info);
    running = false;
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::list<utilx::log::JournalEntry> const left = LoggingJournal::Instance().FetchEntries();
    ASSERT_FALSE(left.empty());
    bool found = false;
    for (auto const& entry : left) {
        found = found || entry.message == "after the plugin";
    }
    EXPECT_TRUE(found);
}

// Entries written before the bridge has a receiver wait in the journal for it, however long the
// receiver takes to connect.
TEST_F(LoggerPluginTest, TheBridgeReadsTheJournalOnlyOnceItsSignalHasAReceiver) {
    journalLog("before the bridge", "", Level::Info);
    auto bridge = std::make_unique<JournalWatcher>();
    journalLog("before the receiver", "", Level::Info);
    // Several passes of the delivery thread, which wakes at least every 100 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    QStringList received;
    std::mutex receivedMutex;
    // The direct connection runs the lambda on the emitting thread, which is why the list is
    // guarded by a mutex.
    QObject::connect(bridge.get(), &JournalWatcher::logJournalMessage, bridge.get(),
                     [&](QString const&, QString const& message, Level) {
                         std::lock_guard<std::mutex> lock(receivedMutex);
                         received << message;
                     },
                     Qt::DirectConnection);
    ASSERT_TRUE(processEventsUntil([&] {
        std::lock_guard<std::mutex> lock(receivedMutex);
        return received.size() >= 2;
    }));
    std::lock_guard<std::mutex> lock(receivedMutex);
    EXPECT_EQ(received, (QStringList{"before the bridge", "before the receiver"}));
}

TEST_F(LoggerPluginTest, TheBridgeEmitsOnTheDeliveryThreadAndStopsWhenDestroyed) {
    auto bridge = std::make_unique<JournalWatcher>();
    std::atomic<int> received{0};
    // Latches to false at the first emission on the GUI thread; a later correct one cannot hide
    // it.
    std::atomic<bool> offGuiThread{true};
    QObject::connect(bridge.get(), &JournalWatcher::logJournalMessage, bridge.get(),
                     [&](QString const&, QString const&, Level) {
                         offGuiThread = offGuiThread && QThread::currentThread() != qApp->thread();
                         ++received;
                     },
                     Qt::DirectConnection);
    journalLog("one", "", Level::Info);
    ASSERT_TRUE(processEventsUntil([&] { return received == 1; }));
    EXPECT_TRUE(offGuiThread);
    bridge.reset();
    journalLog("two", "", Level::Info);
    // The watcher had already taken "one" out of the journal, so the single entry left is "two",
    // which nobody fetched.
    EXPECT_EQ(LoggingJournal::Instance().FetchEntries().size(), 1u);
    EXPECT_EQ(received, 1);
}

}  // namespace
