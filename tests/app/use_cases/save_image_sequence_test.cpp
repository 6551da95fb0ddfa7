// Automatic image names: the appendix order, the counter, the dialog's buttons, OK and Cancel,
// and the stored settings group.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <vector>

#include "shell/application.h"
#include "shell/settings.h"
#include "settings_text.h"
#include "use_cases/save_image_sequence_use_case.h"

namespace {

// Drives SaveImageSequenceUseCase through a settings group and checks the names it returns, the
// state of its dialog and the values it writes back. A test usually fills the group first, because
// the use case reads it when it is built; getFileName then joins base name, appendices and type
// and moves the counter on. OK and the destructor write the state back, while Cancel returns to
// the stored one. The settings object is shared by the whole process, so the fixture removes the
// group before each test, and loops that build several use cases must store their values again on
// each pass.
int gArgc = 1;
char gName[] = "app_use_cases_sequence_test";
// QApplication keeps using argc and argv after its constructor returns, so they are globals that
// outlive it. The array ends with a null pointer, which gArgc does not count.
char* gArgv[] = {gName, nullptr};
QString const kGroup = QStringLiteral("SaveImageSequenceUseCase");

class SequenceTest : public ::testing::Test {
protected:
    // The order matters: the configuration folder is redirected before the application information
    // is set and before the first use of Settings, so that the tests do not touch the user's own
    // configuration. The static folder is built before the application and therefore destroyed
    // after it.
    static void SetUpTestSuite() {
        static QTemporaryDir configHome;
        qputenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit());
        setApplicationInformation();
        static QApplication application(gArgc, gArgv);
    }
    // Values left by the previous test, including those its use case stored on destruction, would
    // otherwise be read by the next constructor. Tests that store nothing thus start from the
    // defaults.
    void SetUp() override { Settings::instance()->remove(kGroup); }

    // Stores a base name, type, counter and appendices, as a earlier session would have.
    static void store(QString const& base, QString const& type, int counter, QVariantList const& appendices,
                      bool active = true) {
        QMap<QString, QVariant> values;
        values.insert(QStringLiteral("active"), active);
        // The base is a full path without an ending; the type is kept apart and is appended after
        // the appendices.
        values.insert(QStringLiteral("fileNameShortStr"), base);
        values.insert(QStringLiteral("fileTypeStr"), type);
        values.insert(QStringLiteral("counter"), counter);
        // The list holds numbers in the order they appear in the name: 0 is the time, 1 the date
        // and 2 the counter.
        values.insert(QStringLiteral("appendixSequence"), appendices);
        Settings::instance()->setValues(kGroup, values);
    }

    // Finds a button by the text it shows now, so the lookup is also a check of its state: after a
    // press the counter button is found as "Remove counter" and no longer as "Add counter". The
    // result is null if no button has the text, so callers that use it directly rely on the text
    // being there.
    static QPushButton* button(SaveImageSequenceUseCase& useCase, QString const& text) {
        for (QPushButton* b : useCase.dialog()->findChildren<QPushButton*>()) {
            if (b->text() == text) {
                return b;
            }
        }
        return nullptr;
    }
};

// The patterns check only the shape of time and date, since the clock moves on between building
// the name and checking it.
QString const kTime = QStringLiteral("\\d\\d-\\d\\d-\\d\\d");
QString const kDate = QStringLiteral("\\d{4}-\\d\\d-\\d\\d");

// Takes one name per row. The row {2, 2} with counter 3 gives shot_3_3, so the counter moves only
// after the whole name is built. The row {5} has no known appendix and adds nothing, not even an
// underscore.
TEST_F(SequenceTest, NamesFollowTheAppendixOrderAndCarryTheCounterBeforeItsIncrement) {
    struct Case {
        QVariantList appendices;
        int counter;
        QString pattern;
    };
    std::vector<Case> const cases = {
        {{}, 7, QStringLiteral("/data/shot\\.png")},
        {{2}, 0, QStringLiteral("/data/shot_0\\.png")},
        {{1, 2}, 7, QStringLiteral("/data/shot_") + kDate + QStringLiteral("_7\\.png")},
        {{2, 0}, 7, QStringLiteral("/data/shot_7_") + kTime + QStringLiteral("\\.png")},
        {{0, 2}, 7, QStringLiteral("/data/shot_") + kTime + QStringLiteral("_7\\.png")},
        {{2, 2}, 3, QStringLiteral("/data/shot_3_3\\.png")},
        {{5}, 1, QStringLiteral("/data/shot\\.png")},
    };
    for (Case const& c : cases) {
        // The use case of the previous pass wrote its state back when it was destroyed, so all
        // five values are stored anew before the next one reads them.
        store(QStringLiteral("/data/shot"), QStringLiteral("png"), c.counter, c.appendices);
        SaveImageSequenceUseCase useCase(nullptr);
        EXPECT_TRUE(useCase.isActive());
        QString const name = useCase.getFileName();
        // The anchors make a surplus appendix fail; without them the pattern could match a part of
        // a longer name.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^") + c.pattern + QStringLiteral("$")).match(name).hasMatch())
            << name.toStdString() << " vs " << c.pattern.toStdString();
        // Only the row with counter 0 and a single appendix gets here: its first name was shot_0,
        // so the second must be shot_1.
        if (c.appendices == QVariantList{2}) {
            EXPECT_EQ(useCase.getFileName(), QStringLiteral("/data/shot_1.png"));
        }
    }
}

// Starts without appendices and presses the buttons in turn: counter, then date gives base_4_ and
// the date; pressing time twice changes nothing in the end; pressing counter again leaves the date
// alone. The preview shows counter 4 without using it up.
TEST_F(SequenceTest, ButtonsToggleTheirTextAndAppendixInPressOrder) {
    store(QStringLiteral("/x/base"), QStringLiteral("bmp"), 4, {}, true);
    SaveImageSequenceUseCase useCase(nullptr);
    // The line edits are told apart by their position among the dialog's children: 0 is the short
    // name, 1 the preview of the full name. Adding a line edit before them or changing their order
    // breaks each test that uses these indexes.
    QLineEdit* preview = useCase.dialog()->findChildren<QLineEdit*>().at(1);

    EXPECT_EQ(preview->text(), QStringLiteral("/x/base.bmp"));
    // The counter goes through a real click, which also proves that the button is connected; the
    // other presses call the slots directly.
    button(useCase, QStringLiteral("Add counter"))->click();
    useCase.onAddDateButtonPressed();
    EXPECT_NE(button(useCase, QStringLiteral("Remove counter")), nullptr);
    EXPECT_NE(button(useCase, QStringLiteral("Remove date")), nullptr);
    EXPECT_NE(button(useCase, QStringLiteral("Add time")), nullptr);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^/x/base_4_") + kDate + QStringLiteral("\\.bmp$"))
                    .match(preview->text())
                    .hasMatch());
    // The first press adds the time and the second takes it away, so the button must again read
    // "Add time".
    useCase.onAddTimeButtonPressed();
    useCase.onAddTimeButtonPressed();
    EXPECT_NE(button(useCase, QStringLiteral("Add time")), nullptr);
    // This removes the first of two appendices; the date behind it must stay and move up to the
    // base name.
    useCase.onAddCounterButtonPressed();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^/x/base_") + kDate + QStringLiteral("\\.bmp$"))
                    .match(preview->text())
                    .hasMatch());
    // The short name is the last part of the path, without folder, appendices or type.
    EXPECT_EQ(useCase.dialog()->findChildren<QLineEdit*>().at(0)->text(), QStringLiteral("base"));
}

TEST_F(SequenceTest, EnableCheckBoxSwitchesTheSevenWidgetsAndTheFlagAtOnce) {
    // The stored flag is false, which gives Cancel a known state to return to after the check box
    // was switched on without OK.
    store(QStringLiteral("/x/base"), QStringLiteral("png"), 0, {}, false);
    SaveImageSequenceUseCase useCase(nullptr);
    QPushButton* reset = button(useCase, QStringLiteral("Reset counter"));
    EXPECT_FALSE(reset->isEnabled());
    useCase.onEnableCheckBoxToggled(true);
    EXPECT_TRUE(useCase.isActive());
    EXPECT_TRUE(reset->isEnabled());
    // Cancel drops the change.
    useCase.onRejected();
    EXPECT_FALSE(useCase.isActive());
    EXPECT_FALSE(reset->isEnabled());
}

// Follows the live counter and the stored one separately. The live one goes from 5 to 7 with two
// names, and Cancel leaves it there; after a reset, Cancel takes it back to the stored 5, and OK
// stores the 0.
TEST_F(SequenceTest, OkStoresCancelRestoresButTheCounterNeverGoesBack) {
    store(QStringLiteral("/x/base"), QStringLiteral("png"), 5, {2}, true);
    SaveImageSequenceUseCase useCase(nullptr);
    // The dialog is shown first, so that finding it hidden after onRejected proves that Cancel
    // closed it.
    useCase.openSaveImageSequenceSettings();
    EXPECT_EQ(useCase.getFileName(), QStringLiteral("/x/base_5.png"));
    EXPECT_EQ(useCase.getFileName(), QStringLiteral("/x/base_6.png"));
    useCase.onAddTimeButtonPressed();
    useCase.onRejected();
    EXPECT_FALSE(useCase.dialog()->isVisible());
    // The time appendix is gone again; the counter continues after the names already given.
    EXPECT_EQ(useCase.getFileName(), QStringLiteral("/x/base_7.png"));

    // A reset is a setting like any other: Cancel drops it as far as the stored value.
    useCase.onResetCounterButtonPressed();
    useCase.onRejected();
    // The stored counter is still 5 although the names 5, 6 and 7 have been given: giving a name
    // does not write the group.
    EXPECT_EQ(Settings::instance()->getValue(kGroup, QStringLiteral("counter")).toInt(), 5);
    EXPECT_EQ(useCase.getFileName(), QStringLiteral("/x/base_5.png"));

    useCase.onResetCounterButtonPressed();
    useCase.onAccepted();
    EXPECT_EQ(Settings::instance()->getValue(kGroup, QStringLiteral("counter")).toInt(), 0);
    EXPECT_EQ(useCase.getFileName(), QStringLiteral("/x/base_0.png"));
}

// Builds each sequence by button presses, lets one use case store it and a second one read it. The
// sequence {0, 2, 1} is in neither rising nor falling order, so a list that was sorted on the way
// would be noticed.
TEST_F(SequenceTest, TheGroupRoundTripsWithZeroOneAndThreeAppendices) {
    std::vector<QList<int>> const sequences = {{}, {2}, {0, 2, 1}};
    for (QList<int> const& sequence : sequences) {
        // The buttons toggle, so the stored list must be empty for each press to add its appendix
        // and not remove one left by the previous pass.
        store(QStringLiteral("/x/base"), QStringLiteral("png"), 0, {}, true);
        {
            SaveImageSequenceUseCase useCase(nullptr);
            for (int appendix : sequence) {
                if (appendix == 0) useCase.onAddTimeButtonPressed();
                if (appendix == 1) useCase.onAddDateButtonPressed();
                if (appendix == 2) useCase.onAddCounterButtonPressed();
            }
            // Takes one name only to move the counter from 0 to 1, so that a stored counter can be
            // told from the starting value.
            useCase.getFileName();
        }  // the destructor stores the state
        SaveImageSequenceUseCase reread(nullptr);
        QMap<QString, QVariant> const values = Settings::instance()->getValues(kGroup);
        // This holds for the empty sequence too: the counter moves with each name, even if the
        // name does not show it.
        EXPECT_EQ(values.value(QStringLiteral("counter")).toInt(), 1);
        // This key holds just the last part of the path, unlike fileNameShortStr, which holds the
        // path as well.
        EXPECT_EQ(values.value(QStringLiteral("fileNameShort")).toString(), QStringLiteral("base"));
        QStringList texts;
        for (int appendix : sequence) {
            texts << (appendix == 0 ? QStringLiteral("Remove time")
                                    : appendix == 1 ? QStringLiteral("Remove date") : QStringLiteral("Remove counter"));
        }
        for (QString const& text : texts) {
            // A button that offers removal shows that its appendix was restored in the new dialog.
            EXPECT_NE(button(reread, text), nullptr) << text.toStdString();
        }
        // The round trip keeps the order: the counter's place tells it.
        QString const name = reread.getFileName();
        // The test for "_1" works because the one sequence without the counter is empty. A
        // sequence with the time but no counter could match by chance, as in _12-30-00.
        EXPECT_EQ(name.contains(QStringLiteral("_1")), sequence.contains(2)) << name.toStdString();
        if (sequence.size() == 3) {
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^/x/base_") + kTime + QStringLiteral("_1_") + kDate +
                                           QStringLiteral("\\.png$"))
                            .match(name)
                            .hasMatch())
                << name.toStdString();
        }
    }
}

// The group as a hand-edited or damaged file may give it: each row damages one value of a valid
// group. The damaged value is skipped with one warning and takes its default; the others are
// restored. Base /data/shot, type png, counter 7, active, the counter as the one appendix.
TEST_F(SequenceTest, ADamagedValueTakesItsDefaultWithOneWarningAndTheOthersAreRestored) {
    struct Case {
        char const* line;        // replaces the key's line of the valid group; empty: none
        char const* name;        // the next automatic name, as a regular expression
        bool active;
        char const* skipped;     // the key warned about; empty: none
    };
    // The @Rect, @Size and @Point values are Qt's settings notation for those types, so they are
    // read without trouble but have the wrong type. 4294967296 is 2 to the power of 32 and would
    // be 0 if cut to 32 bits, which is also the default; the expected warning tells the two apart.
    // A skipped type leaves the name ending in a bare dot, and a skipped base leaves only _7.png.
    std::vector<Case> const cases = {
        {"", "/data/shot_7\\.png", true, ""},
        {"counter=-3", "/data/shot_0\\.png", true, "counter"},
        {"counter=seven", "/data/shot_0\\.png", true, "counter"},
        {"counter=4294967296", "/data/shot_0\\.png", true, "counter"},
        {"counter=2.5", "/data/shot_0\\.png", true, "counter"},
        {"active=perhaps", "/data/shot_7\\.png", false, "active"},
        {"fileTypeStr=@Rect(0 0 1 1)", "/data/shot_7\\.", true, "fileTypeStr"},
        // A type no image is saved in, here one that would put the images in another folder.
        {"fileTypeStr=png/../../tmp/x", "/data/shot_7\\.", true, "fileTypeStr"},
        {"fileNameShortStr=@Size(1 2)", "_7\\.png", true, "fileNameShortStr"},
        // An unknown appendix number or one that is no number is dropped; the others keep their order.
        {"appendixSequence=2, 7, 0", "/data/shot_7_\\d\\d-\\d\\d-\\d\\d\\.png", true, "appendixSequence"},
        {"appendixSequence=x, 2", "/data/shot_7\\.png", true, "appendixSequence"},
        {"appendixSequence=-1", "/data/shot\\.png", true, "appendixSequence"},
        {"appendixSequence=@Point(1 2)", "/data/shot\\.png", true, "appendixSequence"},
        // What the file holds for an empty list is no damage.
        {"appendixSequence=@Invalid()", "/data/shot\\.png", true, ""},
    };
    QMap<QString, QString> const valid = {{"active", "true"},
                                          {"fileNameShortStr", "/data/shot"},
                                          {"fileTypeStr", "png"},
                                          {"counter", "7"},
                                          {"appendixSequence", "2"}};
    for (Case const& row : cases) {
        // Each row damages a fresh copy, so the damage does not add up from row to row.
        QMap<QString, QString> lines = valid;
        QString const line = QString::fromLatin1(row.line);
        if (!line.isEmpty()) {
            // Splits at the first equals sign: "counter=-3" gives the key counter and the value
            // -3. Writing through the map replaces the valid line, so the key is not there twice.
            lines[line.section('=', 0, 0)] = line.section('=', 1);
        }
        // The section name must be the same as kGroup, or the use case would find none of these
        // keys.
        QByteArray text = "[SaveImageSequenceUseCase]\n";
        for (auto it = lines.cbegin(); it != lines.cend(); ++it) {
            text += (it.key() + '=' + it.value() + '\n').toUtf8();
        }
        // Clears what the previous pass's use case stored on destruction, so that the group holds
        // just the lines written here.
        Settings::instance()->remove(kGroup);
        kelvane_test::PutSettingsText(text);
        // The result is dropped on purpose: the call takes away earlier warnings, so the next call
        // returns those the constructor caused.
        kelvane_test::SkippedSettings();
        SaveImageSequenceUseCase useCase(nullptr);
        QStringList const skipped = kelvane_test::SkippedSettings();
        // Comparing the whole list checks the number of warnings as well as the key, for example
        // one entry SaveImageSequenceUseCase/counter. The appendix row "2, 7, 0" also gives one
        // warning for the list.
        EXPECT_EQ(skipped, *row.skipped == '\0' ? QStringList() : QStringList{kGroup + '/' + row.skipped})
            << row.line;
        EXPECT_EQ(useCase.isActive(), row.active) << row.line;
        QString const name = useCase.getFileName();
        EXPECT_TRUE(QRegularExpression('^' + QString::fromLatin1(row.name) + '$').match(name).hasMatch())
            << row.line << ": " << name.toStdString();
    }
}

TEST_F(SequenceTest, TheFileNameButtonTakesTheTypeFromTheFilterAndStripsOnlyAMatchingEnding) {
    struct Case {
        QString chosen;
        QString filter;
        QString preview;
    };
    std::vector<Case> const cases = {
        {QStringLiteral("/x/a.png"), QStringLiteral("png-Format (*.png)"), QStringLiteral("/x/a.png")},
        {QStringLiteral("/x/a.jpg"), QStringLiteral("png-Format (*.png)"), QStringLiteral("/x/a.jpg.png")},
    };
    for (Case const& c : cases) {
        SaveImageSequenceUseCase useCase(nullptr);
        // Stands in for the file dialog. It returns the path and reports the chosen filter through
        // the last argument, from which the type is taken.
        useCase.setSaveFileFunction([&](QWidget*, QString const& title, QString const&, QString const& filters,
                                        QString* selected) {
            EXPECT_EQ(title, QStringLiteral("Select filename"));
            EXPECT_TRUE(filters.contains(QStringLiteral("png-Format (*.png)")));
            *selected = c.filter;
            return c.chosen;
        });
        useCase.onFileNameButtonPressed();
        EXPECT_EQ(useCase.dialog()->findChildren<QLineEdit*>().at(1)->text(), c.preview);
    }
}

// A cancelled file dialog gives no name and no filter; the name and type shown and stored stay.
TEST_F(SequenceTest, ACancelledFileNameDialogKeepsTheNameAndType) {
    store(QStringLiteral("/data/shot"), QStringLiteral("png"), 7, {});
    SaveImageSequenceUseCase useCase(nullptr);
    useCase.openSaveImageSequenceSettings();
    // Counts the calls: without it the test would also pass if the click did not reach the file
    // dialog at all, since nothing is meant to change.
    int asked = 0;
    useCase.setSaveFileFunction([&](QWidget*, QString const&, QString const&, QString const&, QString*) {
        ++asked;
        return QString();
    });
    QTest::mouseClick(button(useCase, QStringLiteral("...")), Qt::LeftButton);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(useCase.dialog()->findChildren<QLineEdit*>().at(1)->text(), QStringLiteral("/data/shot.png"));
    // OK writes what the dialog holds, so an empty name or type taken over from the cancelled file
    // dialog would show up in the stored values checked next.
    QTest::mouseClick(useCase.dialog()->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok),
                      Qt::LeftButton);
    EXPECT_EQ(Settings::instance()->getValue(kGroup, QStringLiteral("fileNameShortStr")).toString(),
              QStringLiteral("/data/shot"));
    EXPECT_EQ(Settings::instance()->getValue(kGroup, QStringLiteral("fileTypeStr")).toString(), QStringLiteral("png"));
    EXPECT_EQ(useCase.getFileName(), QStringLiteral("/data/shot.png"));
}

TEST_F(SequenceTest, TheDialogIsNonModalAndTitled) {
    SaveImageSequenceUseCase useCase(nullptr);
    // The call returns while the dialog is open; a modal exec() would block the test here until
    // somebody closed it.
    useCase.openSaveImageSequenceSettings();
    EXPECT_TRUE(useCase.dialog()->isVisible());
    EXPECT_FALSE(useCase.dialog()->isModal());
    EXPECT_EQ(useCase.dialog()->windowTitle(), QStringLiteral("Settings for automatic image names"));
    // Uses the dialog's own reject, the way the Escape key takes, and not the slot of the use
    // case.
    useCase.dialog()->reject();
    EXPECT_FALSE(useCase.dialog()->isVisible());
}

}  // namespace
