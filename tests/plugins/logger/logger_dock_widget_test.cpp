/*
 * Drives the logger dock inside a shown main window: entries go in through log(), and the tests
 * read them back from the source model and from the filtered model behind the view. The level
 * switches decide on arrival whether an entry becomes a row; the text filter only hides rows
 * already kept. Switch states live in the shared settings, which are cleared before each dock test
 * so that every one starts from the defaults. The last test exercises the tree model alone,
 * without a dock.
 */
#include "logger_dock_widget.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QMainWindow>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QToolBar>
#include <QTreeView>
#include <memory>
#include <vector>

#include "logger_test_support.h"
#include "logger_tree_model.h"
#include "settings_text.h"

namespace {

using utilx::log::Level;

// The order counts: Kind::switchIndex and the expected[] arrays below use positions in this list,
// with debug at 0 and remote device events at 4.
QString const kSwitchTexts[] = {"Log debug messages", "Log info messages", "Log warning messages",
                                "Log error messages", "Log RemoteDeviceEvents messages"};

class LoggerDockWidgetTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { startLoggerTestApplication("logger_dock_widget_test"); }

    // The settings are cleared before the dock is built, because a new dock takes its switch
    // states from them.
    void SetUp() override {
        clearLoggerSettings();
        // Stands in for the message box: it records "title|text" and gives the answer the test has
        // set. dock_ is read when the question comes, so the callback also fits a dock opened
        // later.
        LoggerDockWidget::setQuestion([this](QWidget* parent, QString const& title, QString const& text) {
            questions_ << title + "|" + text;
            EXPECT_EQ(parent, dock_);
            return answer_;
        });
        openDock();
    }

    void TearDown() override {
        closeDock();
        // An empty function takes the place of the callback, which captures this fixture and must
        // not outlive it.
        LoggerDockWidget::setQuestion({});
    }

    // The dock in a shown main window, as the application holds it.
    void openDock() {
        window_ = std::make_unique<QMainWindow>();
        // Created without a parent; addDockWidget() makes it a child of the window, which then
        // owns it.
        dock_ = new LoggerDockWidget(nullptr);
        window_->addDockWidget(Qt::RightDockWidgetArea, dock_);
        window_->show();
        dock_->show();
    }
    // Destroying the window deletes the dock with it, so dock_ is only set to null and must not be
    // deleted here.
    void closeDock() {
        window_.reset();
        dock_ = nullptr;
    }

    // Finds a tool bar action by its visible text. A miss is recorded as a test failure and yields
    // null.
    QAction* action(QString const& text) {
        for (QAction* a : dock_->findChild<QToolBar*>("toolBarLogger")->actions()) {
            if (a->text() == text) {
                return a;
            }
        }
        ADD_FAILURE() << "no action " << text.toStdString();
        return nullptr;
    }
    void setAllSwitches(bool on) {
        for (QString const& text : kSwitchTexts) {
            action(text)->setChecked(on);
        }
    }

    // model() holds each row that was let in, shown() only those that pass the text filter. Row
    // numbers of one need not fit the other.
    LoggerTreeModel& model() { return *dock_->findChild<LoggerTreeModel*>(); }
    QAbstractItemModel& shown() { return *dock_->findChild<QTreeView*>("treeView")->model(); }

    std::unique_ptr<QMainWindow> window_;
    LoggerDockWidget* dock_ = nullptr;
    QMessageBox::StandardButton answer_ = QMessageBox::No;
    QStringList questions_;
};

TEST_F(LoggerDockWidgetTest, AnEntryIsLetInOnlyWhileVisibleAndItsKindIsSwitchedOn) {
    // The switch of each level; levels 4 and 5 have none and are never shown.
    struct Kind {
        int level;
        int switchIndex;
        char const* type;
    };
    // switchIndex is -1 for the levels without a switch, and their null type makes the expected
    // result "not shown" in all combinations.
    Kind const kinds[] = {{0, 0, "Debug"}, {1, 1, "Info"},        {2, 2, "Warning"}, {3, 3, "Error"},
                          {4, -1, nullptr}, {5, -1, nullptr}, {6, 4, "RemoteDeviceEvent"}};
    for (bool visible : {true, false}) {
        dock_->setVisible(visible);
        for (Kind const& kind : kinds) {
            for (bool on : {true, false}) {
                SCOPED_TRACE(testing::Message() << "visible " << visible << " level " << kind.level << " on " << on);
                // Every other switch takes the opposite state, so only this one can let the entry in.
                setAllSwitches(!on);
                if (kind.switchIndex >= 0) {
                    action(kSwitchTexts[kind.switchIndex])->setChecked(on);
                } else {
                    // No switch belongs to this level, so all are set alike; even with all of them
                    // on, no row may appear.
                    setAllSwitches(on);
                }
                int const before = model().rowCount();
                dock_->log("entry", static_cast<Level>(kind.level));
                bool const shownNow = visible && on && kind.type != nullptr;
                ASSERT_EQ(model().rowCount(), before + (shownNow ? 1 : 0));
                if (shownNow) {
                    // Rows are appended, so the count taken before the call is also the index of
                    // the new row.
                    EXPECT_EQ(model().index(before, 1).data().toString(), kind.type);
                    EXPECT_EQ(model().index(before, 2).data().toString(), "entry");
                }
            }
        }
    }
}

TEST_F(LoggerDockWidgetTest, OnAFreshProfileNothingIsShownUntilErrorsAreSwitchedOn) {
    for (QString const& text : kSwitchTexts) {
        EXPECT_FALSE(action(text)->isChecked()) << text.toStdString();
    }
    EXPECT_TRUE(action("Autoscroll")->isChecked());
    dock_->log("first", Level::Error);
    EXPECT_EQ(model().rowCount(), 0);

    // trigger() flips the switch as a click would, here from off to on. The first entry was
    // dropped and not held back, so the count afterwards is 1 and not 2.
    action("Log error messages")->trigger();
    dock_->log("second", Level::Error);
    ASSERT_EQ(model().rowCount(), 1);
    EXPECT_EQ(model().index(0, 1).data().toString(), "Error");
    EXPECT_EQ(model().index(0, 2).data().toString(), "second");
    QIcon const icon = model().index(0, 1).data(Qt::DecorationRole).value<QIcon>();
    // QIcon has no comparison operator, so both icons are drawn at 16 pixels and the images
    // compared. Only the type column carries an icon.
    EXPECT_EQ(icon.pixmap(16).toImage(), QIcon(":img/error.png").pixmap(16).toImage());
    EXPECT_FALSE(icon.isNull());
    EXPECT_FALSE(model().index(0, 0).data(Qt::DecorationRole).isValid());
    EXPECT_FALSE(model().index(0, 2).data(Qt::DecorationRole).isValid());
}

TEST_F(LoggerDockWidgetTest, CellsShowTheTimeOfInsertionAndTheMessageAsToolTip) {
    setAllSwitches(true);
    dock_->log("[SN7] exposure changed", Level::RemoteDeviceEvent);
    ASSERT_EQ(model().rowCount(), 1);
    // Hours run from 00 to 23, minutes and seconds from 00 to 59, and the milliseconds always have
    // three digits, as in 09:05:03:007.
    QRegularExpression const time("^([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]:[0-9]{3}$");
    EXPECT_TRUE(time.match(model().index(0, 0).data().toString()).hasMatch())
        << model().index(0, 0).data().toString().toStdString();
    for (int column = 0; column < 3; ++column) {
        EXPECT_EQ(model().index(0, column).data(Qt::ToolTipRole).toString(), "[SN7] exposure changed");
    }
    EXPECT_EQ(model().headerData(0, Qt::Horizontal).toString(), "Time");
    EXPECT_EQ(model().headerData(2, Qt::Horizontal).toString(), "Message");
    EXPECT_FALSE(model().headerData(0, Qt::Vertical).isValid());
}

TEST_F(LoggerDockWidgetTest, TheFilterIsAnUnanchoredCaseSensitiveWildcard) {
    setAllSwitches(true);
    dock_->log("plain", Level::Error);
    dock_->log("Errand run", Level::Info);
    dock_->log("error in lower case", Level::Warning);
    dock_->log("other", Level::Debug);
    auto* filter = dock_->findChild<QLineEdit*>("lineEdit");

    struct Case {
        char const* pattern;
        QStringList messages;
    };
    // The type column is searched as well as the message: "plain" was logged as an error, so
    // "Err*" and "rro" find it through "Error". "ERR" finds nothing because case counts. "[dn]"
    // leaves out only "other", whose type "Debug" has a capital D and no n.
    Case const cases[] = {
        {"Err*", {"plain", "Errand run"}},
        {"rro", {"plain", "error in lower case"}},
        {"ERR", {}},
        {"l?wer", {"error in lower case"}},
        {"[dn]", {"plain", "Errand run", "error in lower case"}},
        {"", {"plain", "Errand run", "error in lower case", "other"}},
    };
    for (Case const& c : cases) {
        filter->setText(c.pattern);
        EXPECT_EQ(columnTexts(shown(), 2), c.messages) << c.pattern;
    }

    // A new row is filtered at once; the model keeps it either way.
    filter->setText("Err*");
    dock_->log("Errors ahead", Level::Info);
    dock_->log("nothing", Level::Info);
    EXPECT_EQ(columnTexts(shown(), 2), (QStringList{"plain", "Errand run", "Errors ahead"}));
    // Four rows from the start and two new ones: "nothing" is hidden by the filter but still kept.
    EXPECT_EQ(model().rowCount(), 6);
}

TEST_F(LoggerDockWidgetTest, ClearRemovesEveryRowOnlyWhenTheUserSaysYes) {
    setAllSwitches(true);
    dock_->log("kept", Level::Info);
    dock_->log("hidden by the filter", Level::Debug);
    // One of the two rows is now hidden, so the counts below show that clearing works on the whole
    // log and not just on the visible rows.
    dock_->findChild<QLineEdit*>("lineEdit")->setText("kept");

    answer_ = QMessageBox::No;
    action("Clear")->trigger();
    EXPECT_EQ(questions_, QStringList{"Question|Do you really want to clear the log?"});
    EXPECT_EQ(model().rowCount(), 2);

    answer_ = QMessageBox::Yes;
    action("Clear")->trigger();
    EXPECT_EQ(model().rowCount(), 0);
    EXPECT_EQ(shown().rowCount(), 0);

    // Clearing an empty log does nothing.
    action("Clear")->trigger();
    EXPECT_EQ(model().rowCount(), 0);
}

TEST_F(LoggerDockWidgetTest, SwitchingAKindOffKeepsItsRows) {
    setAllSwitches(true);
    dock_->log("warned", Level::Warning);
    // The switch is asked only when an entry arrives: the row already there stays, the next
    // warning is dropped.
    action("Log warning messages")->trigger();
    dock_->log("dropped", Level::Warning);
    EXPECT_EQ(columnTexts(model(), 2), QStringList{"warned"});
}

TEST_F(LoggerDockWidgetTest, SwitchesAndAutoscrollSurviveANewDock) {
    action("Log info messages")->trigger();
    action("Log RemoteDeviceEvents messages")->trigger();
    action("Autoscroll")->trigger();
    // The dock is closed before the settings are read, so the values checked are those that
    // outlive it.
    closeDock();

    QMap<QString, QVariant> const stored = Settings::instance()->getValues("Logger");
    EXPECT_TRUE(stored.value("logInfo").toBool());
    EXPECT_TRUE(stored.value("logRemoteDeviceEvents").toBool());
    EXPECT_FALSE(stored.value("logError").toBool());
    EXPECT_FALSE(Settings::instance()->getValue("AutoScrollLogUseCase", "autoscroll").toBool());

    openDock();
    // In the order of kSwitchTexts: only info and remote device events were switched on.
    bool const expected[] = {false, true, false, false, true};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(action(kSwitchTexts[i])->isChecked(), expected[i]) << kSwitchTexts[i].toStdString();
    }
    // Autoscroll is on by default, so finding it off proves that the stored value was read. The
    // entry logged next shows that a restored switch really lets entries in and is not merely
    // drawn as checked.
    EXPECT_FALSE(action("Autoscroll")->isChecked());
    dock_->log("info comes back", Level::Info);
    EXPECT_EQ(model().rowCount(), 1);
}

// Each row damages one stored switch beside a valid one (errors shown, or info for the errors'
// own row): the damaged switch is skipped with one warning and keeps its default (a kind off,
// automatic scrolling on); the valid one is restored.
TEST_F(LoggerDockWidgetTest, ADamagedSwitchKeepsItsDefaultWithOneWarningAndItsNeighbourIsRestored) {
    struct Case {
        char const* text;
        char const* skipped;
    };
    // Neither 2, yes, on, an empty value nor a size counts as a boolean here; the valid neighbours
    // are all written as true.
    std::vector<Case> const cases = {
        {"[Logger]\nlogDebug=2\nlogError=true\n", "Logger/logDebug"},
        {"[Logger]\nlogInfo=yes\nlogError=true\n", "Logger/logInfo"},
        {"[Logger]\nlogWarning=@Size(1 2)\nlogError=true\n", "Logger/logWarning"},
        {"[Logger]\nlogRemoteDeviceEvents=\nlogError=true\n", "Logger/logRemoteDeviceEvents"},
        {"[Logger]\nlogError=on\nlogInfo=true\n", "Logger/logError"},
        {"[Logger]\nlogError=true\n[AutoScrollLogUseCase]\nautoscroll=sometimes\n", "AutoScrollLogUseCase/autoscroll"},
    };
    for (Case const& row : cases) {
        // SetUp has already opened a dock on clean settings. It has to go first, since the damaged
        // text is read only when a new dock is built.
        closeDock();
        clearLoggerSettings();
        kelvane_test::PutSettingsText(row.text);
        // The result is dropped on purpose: the call clears out earlier warnings, so the check
        // after openDock() sees just those of the new dock.
        kelvane_test::SkippedSettings();
        openDock();
        EXPECT_EQ(kelvane_test::SkippedSettings(), QStringList{row.skipped}) << row.text;
        bool const errorsRow = QString(row.skipped) == "Logger/logError";
        // When logError is the damaged one, info at index 1 is the restored neighbour; in the
        // other rows it is error at index 3.
        bool const expected[] = {false, errorsRow, false, !errorsRow, false};
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(action(kSwitchTexts[i])->isChecked(), expected[i]) << row.text << kSwitchTexts[i].toStdString();
        }
        EXPECT_TRUE(action("Autoscroll")->isChecked()) << row.text;
    }
}

TEST_F(LoggerDockWidgetTest, AutoscrollFollowsTheNewestRow) {
    // A small window makes sure that 200 rows don't fit and the view has something to scroll.
    window_->resize(400, 300);
    setAllSwitches(true);
    auto* view = dock_->findChild<QTreeView*>("treeView");
    for (int i = 0; i < 200; ++i) {
        dock_->log(QString("row %1").arg(i), Level::Info);
    }
    // Layout and scroll bar range are updated through the event loop, so the positions are only
    // valid after it has run.
    QCoreApplication::processEvents();
    // Without this check the next one would pass for nothing: with no overflow, value and maximum
    // are both 0.
    ASSERT_GT(view->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());

    action("Autoscroll")->trigger();
    view->scrollToTop();
    for (int i = 0; i < 50; ++i) {
        dock_->log(QString("more %1").arg(i), Level::Info);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(view->verticalScrollBar()->value(), 0);
}

TEST_F(LoggerDockWidgetTest, TheFormAndToolBarCarryTheirNames) {
    EXPECT_EQ(dock_->objectName(), "LoggerDockWidget");
    EXPECT_EQ(dock_->windowTitle(), "Logger");
    auto* toolBar = dock_->findChild<QToolBar*>("toolBarLogger");
    ASSERT_NE(toolBar, nullptr);
    EXPECT_FALSE(toolBar->isMovable());
    QStringList texts;
    // A separator would also be listed here, with an empty text and no icon, so the tool bar must
    // hold just these actions in this order.
    for (QAction* a : toolBar->actions()) {
        texts << a->text();
        EXPECT_EQ(a->toolTip(), a->text());
        EXPECT_FALSE(a->icon().isNull()) << a->text().toStdString();
    }
    EXPECT_EQ(texts, (QStringList{"Export to file", "Clear", "Autoscroll", "Log debug messages", "Log info messages",
                                  "Log warning messages", "Log error messages", "Log RemoteDeviceEvents messages"}));
    EXPECT_EQ(dock_->findChild<QLineEdit*>("lineEdit")->placeholderText(), "Filter");
}

TEST(LoggerTreeModelTest, RowsAreInsertedAndRemovedOnlyWithinRange) {
    // A plain TEST gets no suite set-up from the fixture above, so it starts the application
    // itself.
    startLoggerTestApplication("logger_tree_model_test");
    LoggerTreeModel model;
    // Rows may be inserted from position 0 up to the row count, and at least one at a time. In the
    // empty model position 1 is already too far.
    EXPECT_FALSE(model.insertRows(-1, 1));
    EXPECT_FALSE(model.insertRows(1, 1));
    EXPECT_FALSE(model.insertRows(0, 0));
    ASSERT_TRUE(model.insertRows(0, 3));
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.columnCount(), 3);
    EXPECT_FALSE(model.parent(model.index(1, 2)).isValid());
    EXPECT_EQ(model.rowCount(model.index(0, 0)), 0);
    EXPECT_FALSE(model.index(3, 0).isValid());
    // Cells are written through the default edit role; writing under the display role is refused.
    EXPECT_FALSE(model.setData(model.index(0, 2), "x", Qt::DisplayRole));
    EXPECT_TRUE(model.setData(model.index(2, 2), "last"));

    // Only rows 0 to 2 exist, so removing two from row 2 on is refused whole instead of being cut
    // down to one.
    EXPECT_FALSE(model.removeRows(2, 2));
    EXPECT_FALSE(model.removeRows(3, 1));
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_TRUE(model.removeRows(0, 2));
    // Rows 0 and 1 are gone, and "last" has moved up from row 2 to row 0.
    EXPECT_EQ(columnTexts(model, 2), QStringList{"last"});
}

}  // namespace
