// The logger plugin linked into the real main window, as the executable links it.

#include <gtest/gtest.h>

#include <QAction>
#include <QDockWidget>
#include <QFile>
#include <QMenu>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QToolBar>
#include <QtPlugin>
#include <memory>
#include <thread>

#include "libkelvane/plugin_manager.h"
#include "log_exporter.h"
#include "logger_test_support.h"
#include "shell/main_window.h"
#include "shell/product_texts.h"
#include "torv/core/library.h"
#include "utilx/log/logging_journal.h"

// Registers the logger as a static plugin, through which the window gets its dock. No test code
// creates the dock itself.
Q_IMPORT_PLUGIN(LoggerPlugin)

namespace {

using utilx::log::Level;

class LoggerMainWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        startLoggerTestApplication("logger_main_window_test");
        torv::Library::Initialize();  // the window's camera manager registers with the SDK
    }
    // Runs after the last test, when TearDown has already destroyed each window that used the
    // library.
    static void TearDownTestSuite() { torv::Library::Close(); }

    void SetUp() override {
        clearLoggerSettings();
        // Together with the cleared logger settings this starts the window from its defaults; a
        // stored layout could put the dock in another area than the test expects.
        Settings::instance()->remove("mainwindow");
        manager_ = std::make_shared<libkelvane::PluginManager>();
        window_ = std::make_unique<MainWindow>(manager_, nullptr);
        window_->show();
    }

    void TearDown() override {
        // The reverse of the order in SetUp: the window was built on the plugin manager and goes
        // before it.
        window_.reset();
        manager_.reset();
        LogExporter::resetPrompts();
    }

    QAction* toolAction(QDockWidget* dock, QString const& text) {
        for (QAction* a : dock->findChild<QToolBar*>("toolBarLogger")->actions()) {
            if (a->text() == text) {
                return a;
            }
        }
        ADD_FAILURE() << text.toStdString();
        return nullptr;
    }

    std::shared_ptr<libkelvane::PluginManager> manager_;
    std::unique_ptr<MainWindow> window_;
};

TEST_F(LoggerMainWindowTest, TheLoggerDockShowsTheSystemsEntriesLiveAndExportsThem) {
    auto* dock = window_->findChild<QDockWidget*>("LoggerDockWidget");
    ASSERT_NE(dock, nullptr);
    EXPECT_EQ(dock->parent(), window_.get());
    EXPECT_EQ(window_->dockWidgetArea(dock), Qt::RightDockWidgetArea);
    auto* menu = window_->findChild<QMenu*>("menuDockedWindows");
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(menu->actions().contains(dock->toggleViewAction()));

    // The user opens the dock from the menu and switches on errors and infos.
    if (!dock->isVisible()) {
        // The action toggles, so it is triggered only while the dock is hidden; otherwise it would
        // close the dock, and a hidden dock lets no entries in.
        dock->toggleViewAction()->trigger();
    }
    ASSERT_TRUE(dock->isVisible());
    toolAction(dock, "Log error messages")->trigger();
    toolAction(dock, "Log info messages")->trigger();

    // The entries come from another thread, while the model belongs to the main one. After join()
    // they are logged but need not be rows yet, so the event loop has to run until the last of
    // them arrives.
    std::thread writer([] {
        auto& journal = utilx::log::LoggingJournal::Instance();
        journal.Log("Couldn't open device: busy", "[SN9]", "", "", Level::Error, utilx::StatusCode::Success);
        journal.Log("ignored debug", "", "", "", Level::Debug, utilx::StatusCode::Success);
        journal.Log("Device update finished", "", "", "", Level::Info, utilx::StatusCode::Success);
    });
    writer.join();
    LoggerTreeModel* rows = dock->findChild<LoggerTreeModel*>();
    ASSERT_TRUE(processEventsUntil([&] { return columnTexts(*rows, 2).contains("Device update finished"); }));
    QStringList const messages = columnTexts(*rows, 2);
    // Entries the program logged by itself may stand before ours, so the comparison starts at the
    // first of our own. The source "[SN9]" is put in front of its message, and the debug entry
    // between the two is missing because its switch is off.
    EXPECT_EQ(messages.mid(messages.indexOf("[SN9] Couldn't open device: busy")),
              (QStringList{"[SN9] Couldn't open device: busy", "Device update finished"}));

    // Export as CSV through the dock's toolbar and read the file back.
    QTemporaryDir folder;
    LogExporter::Prompts prompts;
    // The name comes back without a suffix, so the chosen CSV filter must turn "session" into
    // session.csv.
    prompts.saveFileName = [&](QString const&, QString const&, QString const&, QString* selected) {
        *selected = "CSV (Comma delimited) (*.csv)";
        return folder.filePath("session");
    };
    LogExporter::setPrompts(prompts);
    toolAction(dock, "Export to file")->trigger();
    QFile file(folder.filePath("session.csv"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList const lines = QString::fromUtf8(file.readAll()).split('\n');
    // Five header lines, one line for each row, and the empty piece that split() leaves after the
    // final line feed: two rows give 5 + 2 + 1 = 8.
    ASSERT_EQ(lines.size(), 5 + rows->rowCount() + 1);
    EXPECT_EQ(lines.mid(0, 5), (QStringList{"Vyn", "VYN Kelvane", "Version 1.4.4.10", product::kCopyright, ""}));
    EXPECT_EQ(lines.last(), "");
    // The time and type are checked only by their form, the message by its text. The last group
    // takes the rest of the line, so commas within a message do no harm.
    QRegularExpression const row("^\\d\\d:\\d\\d:\\d\\d:\\d\\d\\d,(Error|Info),(.*)$");
    for (int i = 0; i < rows->rowCount(); ++i) {
        QRegularExpressionMatch const match = row.match(lines.at(5 + i));
        ASSERT_TRUE(match.hasMatch()) << lines.at(5 + i).toStdString();
        EXPECT_EQ(match.captured(2), messages.at(i));
    }
}

}  // namespace
