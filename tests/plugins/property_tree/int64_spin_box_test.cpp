// The 64-bit and hexadecimal spin boxes: text, suffix, signals, stepping (saturating at the
// 64-bit limits), validation and fix-up, and the context menu's actions.

#include <limits>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include "int64_spin_box.h"
#include "sim_cameras.h"

namespace property_tree_test {
namespace {

// Drives the two spin boxes as a user and a program would and checks three things together: the
// value, the text in the inner line edit and the signals sent. Values enter by setValue(),
// stepping, typed keys or the context menu, and the rules differ by path: setValue() and steps may
// leave the range, while typing passes through the validator and sends no number signal. Spies are
// attached after the starting value is set, so that their counts cover just the action under test.
// The tests share no box; they share the fixture's helpers and these 64-bit limits.
constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

class SpinBoxTest : public ::testing::Test {
protected:
    // Widgets need a QApplication before the first one is constructed, and the test bodies build
    // theirs right after this.
    void SetUp() override { ensureApplication(); }

    // QAbstractSpinBox keeps lineEdit() protected, so the editor is found as a child object. It
    // belongs to the box and must not be used after the box is gone.
    QLineEdit* edit(Int64SpinBox& box) { return box.findChild<QLineEdit*>(); }
    // Finds an action by its exact text and gives null when there is none, so a changed menu label
    // shows up here as a missing action.
    static QAction* action(QMenu* menu, const QString& text) {
        for (QAction* a : menu->actions()) {
            if (a->text() == text) return a;
        }
        return nullptr;
    }
};

TEST_F(SpinBoxTest, SetValueShowsUpperCaseHexWithTheNumberSelectedAndSignalsOnlyChanges) {
    HexSpinBox box;
    EXPECT_EQ(edit(box)->text(), "0x0");
    // valueChanged is overloaded, and QOverload picks the signature to watch. For 26 the text
    // signal carries "1A" without the prefix, while the editor shows "0x1A".
    QSignalSpy texts(&box, QOverload<QString>::of(&Int64SpinBox::valueChanged));
    QSignalSpy numbers(&box, QOverload<qlonglong>::of(&Int64SpinBox::valueChanged));
    box.setValue(26);
    EXPECT_EQ(edit(box)->text(), "0x1A");
    EXPECT_EQ(edit(box)->selectedText(), "1A");
    ASSERT_EQ(texts.count(), 1);
    EXPECT_EQ(texts.at(0).at(0).toString(), "1A");
    ASSERT_EQ(numbers.count(), 1);
    EXPECT_EQ(numbers.at(0).at(0).toLongLong(), 26);
    // Setting the value the box already has sends neither signal; the counts stay at one.
    box.setValue(26);
    EXPECT_EQ(texts.count(), 1);
    EXPECT_EQ(numbers.count(), 1);
    // No range check: a value above the maximum is kept and shown.
    box.setMaximum(0xFF);
    box.setValue(0x1000);
    EXPECT_EQ(box.value(), 0x1000);
    EXPECT_EQ(edit(box)->text(), "0x1000");
}

TEST_F(SpinBoxTest, SteppingIgnoresTheRangeButSaturatesAtTheLimits) {
    struct Case {
        qint64 value, minimum, maximum, step;
        bool up;
        qint64 expected;
        QAbstractSpinBox::StepEnabled enabledAfter;
    };
    using SB = QAbstractSpinBox;
    // A step may leave the range but not the 64-bit type: 8 + 4 gives 12 with a maximum of 10,
    // while kMax - 1 plus 4 stops at kMax. A negative step turns the direction round, so stepping
    // up by -4 from kMin + 1 ends at kMin. At 12 of 0 to 10 no direction is enabled, and at a
    // limit just the way back is.
    const Case cases[] = {
        {8, 0, 10, 4, true, 12, SB::StepNone},
        {12, 0, 10, 4, false, 8, SB::StepUpEnabled | SB::StepDownEnabled},
        {0, 0, 10, 0, true, 0, SB::StepUpEnabled},
        {10, 0, 10, 1, false, 9, SB::StepUpEnabled | SB::StepDownEnabled},
        {5, 5, 5, 1, true, 6, SB::StepNone},
        {kMax - 1, kMin, kMax, 4, true, kMax, SB::StepDownEnabled},
        {kMax, kMin, kMax, 4, true, kMax, SB::StepDownEnabled},
        {kMin + 1, kMin, kMax, 4, false, kMin, SB::StepUpEnabled},
        {kMin + 1, kMin, kMax, -4, true, kMin, SB::StepUpEnabled},
        {kMax - 1, kMin, kMax, -4, false, kMax, SB::StepDownEnabled},
    };
    for (const Case& c : cases) {
        HexSpinBox box;
        box.setMinimum(c.minimum);
        box.setMaximum(c.maximum);
        box.setSingleStep(c.step);
        box.setValue(c.value);
        // Attached after setValue(), whose own signals would otherwise be counted with those of
        // the step.
        QSignalSpy numbers(&box, QOverload<qlonglong>::of(&Int64SpinBox::valueChanged));
        QSignalSpy texts(&box, QOverload<QString>::of(&Int64SpinBox::valueChanged));
        c.up ? box.stepUp() : box.stepDown();
        EXPECT_EQ(box.value(), c.expected) << c.value << (c.up ? " up " : " down ") << c.step;
        // Every step announces itself, also one that changed nothing.
        EXPECT_EQ(numbers.count(), 1);
        EXPECT_EQ(texts.count(), 1);
        EXPECT_EQ(box.stepEnabled(), c.enabledAfter) << c.value << " " << c.step;
    }
}

TEST_F(SpinBoxTest, APageKeyStepsOnceAndStepByUsesOnlyTheSign) {
    Int64SpinBox box;
    box.setMaximum(100);
    box.setSingleStep(3);
    // A plain QAbstractSpinBox moves ten steps for a page key; here one step of 3 takes the value
    // from 0 to 3.
    QTest::keyClick(&box, Qt::Key_PageUp);
    EXPECT_EQ(box.value(), 3);
    box.stepBy(10);
    EXPECT_EQ(box.value(), 6);
    box.stepBy(-10);
    EXPECT_EQ(box.value(), 3);
    // Zero counts as upward: the value goes from 3 to 6.
    box.stepBy(0);
    EXPECT_EQ(box.value(), 6);
}

TEST_F(SpinBoxTest, ValidationAndFixUp) {
    HexSpinBox hex;
    hex.setMaximum(0xFFFF);
    Int64SpinBox plain;
    plain.setMinimum(-5);
    plain.setMaximum(100);
    struct Case {
        Int64SpinBox* box;
        QString input;
        int pos;
        QValidator::State state;
        QString shown;  // the text as the validator leaves it; null: unchanged
        int shownPos;
        // Without a w the shown text stays a null QString, which isNull() tells apart from an
        // empty one. The loop then expects input and cursor to be unchanged.
        Case(Int64SpinBox* b, const char* i, int p, QValidator::State s, const char* w = nullptr, int wp = 0)
            : box(b), input(i), pos(p), state(s), shown(w != nullptr ? QString(w) : QString()), shownPos(wp) {}
    };
    // Invalid refuses the text, Intermediate lets it stand unfinished. Lower-case digits and
    // values above the maximum, such as 0x10000 over 0xFFFF, are Intermediate. When the validator
    // rewrites the text it moves the cursor too: "1A" at 2 gains the prefix and becomes "0x1A" at
    // 4, and "0x0x1AFF" at 6 loses two characters and ends at 4.
    const Case cases[] = {
        {&hex, "0x1A", 4, QValidator::Acceptable},  {&hex, "0x1a", 4, QValidator::Intermediate},
        {&hex, "1A", 2, QValidator::Acceptable, "0x1A", 4},  {&hex, "0x1G", 4, QValidator::Invalid},
        {&hex, "0x", 2, QValidator::Intermediate},  {&hex, "5", 1, QValidator::Invalid},
        {&hex, "0x5", 3, QValidator::Acceptable},   {&hex, "0x10000", 7, QValidator::Intermediate},
        // A value pasted over the digits with its own prefix, blanks or a sign is read as the
        // box shows it; what the box cannot read is refused, never shown unread.
        {&hex, "0x0x1A", 6, QValidator::Acceptable, "0x1A", 4},
        {&hex, "0x0X1a", 6, QValidator::Intermediate, "0x1a", 4},
        {&hex, "0x 1A ", 6, QValidator::Acceptable, "0x1A", 4},
        {&hex, "0x+1A", 5, QValidator::Acceptable, "0x1A", 4},
        {&hex, "0x0x1AFF", 6, QValidator::Acceptable, "0x1AFF", 4},
        {&hex, "0x0x", 4, QValidator::Invalid},     {&hex, "0x1 A", 5, QValidator::Invalid},
        {&hex, "0xF0x1AF", 7, QValidator::Invalid}, {&hex, "0x+-1", 5, QValidator::Invalid},
        {&hex, "0x0x0x1A", 8, QValidator::Invalid},
        {&plain, "42", 2, QValidator::Acceptable},  {&plain, "-5", 2, QValidator::Acceptable},
        {&plain, "101", 3, QValidator::Intermediate}, {&plain, "4x", 2, QValidator::Invalid},
        {&plain, "", 0, QValidator::Intermediate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        // validate() changes text and cursor through references, so it works on copies and the
        // case keeps the originals to compare with.
        QString input = c.input;
        int pos = c.pos;
        EXPECT_EQ(c.box->validate(input, pos), c.state);
        EXPECT_EQ(input, c.shown.isNull() ? c.input : c.shown);
        EXPECT_EQ(pos, c.shown.isNull() ? c.pos : c.shownPos);
        // One reading: a text the validator lets stand with digits is a number, with the value
        // it shows.
        if (c.state != QValidator::Invalid && input.length() > c.box->prefix().length()) {
            EXPECT_TRUE(c.box->isNumber(input));
        }
    }
    // Reading a value follows the same rules as validating: the doubled prefix and the blank are
    // dropped here as well.
    EXPECT_EQ(hex.valueFromText("0x0x1A"), 0x1A);
    EXPECT_EQ(hex.valueFromText("0x 1A"), 0x1A);
    EXPECT_FALSE(hex.isNumber("0x0x"));
    QString input = "0x1a";
    // With a maximum of 0xFFFF the fix-up turns 0x1a into four upper-case digits. It adds a
    // missing prefix but does not cut a longer number down to the range, as 12345 shows.
    hex.fixup(input);
    EXPECT_EQ(input, "0x001A");
    input = "12345";
    hex.fixup(input);
    EXPECT_EQ(input, "0x12345");
}

TEST_F(SpinBoxTest, TypingFollowsSilentlyAndEditingEndsWithTheFixUp) {
    HexSpinBox box;
    box.setMaximum(0xFFFF);
    QSignalSpy numbers(&box, QOverload<qlonglong>::of(&Int64SpinBox::valueChanged));
    QLineEdit* line = edit(box);
    line->setFocus();
    // Selects the single digit behind "0x", so that the typed keys replace the zero and leave the
    // prefix. The lower-case text is Intermediate, yet the value already follows it to 26.
    line->setSelection(2, 1);
    QTest::keyClicks(line, "1a");
    EXPECT_EQ(line->text(), "0x1a");
    EXPECT_EQ(box.value(), 26);
    EXPECT_EQ(numbers.count(), 0);
    // The whole text selected and a digit typed would leave the cursor inside the prefix.
    line->selectAll();
    QTest::keyClicks(line, "5");
    EXPECT_EQ(line->text(), "0x1a");
}

TEST_F(SpinBoxTest, ASuffixStandsBehindTheNumberAndTypingLeavesItAlone) {
    Int64SpinBox box;
    box.setMaximum(kMax);
    box.setMinimum(kMin);
    box.setSuffix(" us");
    box.setValue(500);
    QLineEdit* line = edit(box);
    EXPECT_EQ(line->text(), "500 us");
    // Just the number is selected, which is why the keys typed next replace 500 and leave " us"
    // standing.
    EXPECT_EQ(line->selectedText(), "500");
    line->setFocus();
    QTest::keyClicks(line, "9223372036854775807");
    EXPECT_EQ(line->text(), "9223372036854775807 us");
    EXPECT_EQ(box.value(), kMax);
    // Digits typed into the unit, or one digit beyond the 64-bit range, are refused.
    QTest::keyClick(line, Qt::Key_End);
    QTest::keyClicks(line, "5");
    EXPECT_EQ(line->text(), "9223372036854775807 us");
    // The number has 19 digits, so position 19 lies between its last digit and the suffix. A
    // further 0 there would exceed the 64-bit range.
    line->setCursorPosition(19);
    QTest::keyClicks(line, "0");
    EXPECT_EQ(box.value(), kMax);
    int pos = 3;
    QString input = "-42 us";
    EXPECT_EQ(box.validate(input, pos), QValidator::Acceptable);
    // The number without its suffix is Intermediate, which lets a user type over the whole text,
    // as the -7 below does; the value follows although " us" is absent.
    input = "-42";
    EXPECT_EQ(box.validate(input, pos), QValidator::Intermediate);
    // A negative number is typed sign first.
    line->selectAll();
    QTest::keyClicks(line, "-7");
    EXPECT_EQ(line->text(), "-7");
    EXPECT_EQ(box.value(), -7);
}

TEST_F(SpinBoxTest, TextThatIsNoNumberLeavesTheValueAndEndingTheEditShowsItAgain) {
    enum class End { Enter, FocusOut };
    for (const char* typed : {"", "-", "+"}) {
        for (const End end : {End::Enter, End::FocusOut}) {
            SCOPED_TRACE(std::string("typed \"") + typed + (end == End::Enter ? "\", Enter" : "\", focus out"));
            // The window owns both widgets and takes them along at the end of the pass. The second
            // one is there to receive the focus when the edit ends by leaving the box.
            QWidget window;
            auto* box = new Int64SpinBox(&window);
            auto* other = new QLineEdit(&window);
            box->setMinimum(kMin);
            box->setMaximum(kMax);
            box->setSuffix(" us");
            box->setValue(-42);
            window.show();
            // Focus events reach a widget in the active window, so without this the focus-out pass
            // would not end the edit.
            QApplication::setActiveWindow(&window);
            QSignalSpy numbers(box, QOverload<qlonglong>::of(&Int64SpinBox::valueChanged));
            QSignalSpy finished(box, &QAbstractSpinBox::editingFinished);
            QLineEdit* line = edit(*box);
            line->setFocus();
            line->selectAll();
            QTest::keyClick(line, Qt::Key_Delete);
            // After the deletion the editor holds nothing or a lone sign. Neither is a number, so
            // the box keeps -42 while the text differs from it.
            QTest::keyClicks(line, typed);
            ASSERT_EQ(line->text(), QString(typed));
            EXPECT_EQ(box->value(), -42);
            if (end == End::Enter) {
                QTest::keyClick(box, Qt::Key_Return);
            } else {
                other->setFocus();
            }
            // Both ways of ending finish the edit once and bring back "-42 us" without a number
            // signal, because the value never changed.
            EXPECT_EQ(finished.count(), 1);
            EXPECT_EQ(box->value(), -42);
            EXPECT_EQ(line->text(), "-42 us");
            EXPECT_EQ(numbers.count(), 0);
        }
    }
    // A hexadecimal box emptied behind its prefix shows its value again, not the fix-up's zeros.
    HexSpinBox hex;
    hex.setMaximum(0xFFFF);
    hex.setValue(0x1A);
    edit(hex)->setFocus();
    // Covers the two digits of "0x1A", so that the deletion leaves the bare prefix.
    edit(hex)->setSelection(2, 2);
    QTest::keyClick(edit(hex), Qt::Key_Delete);
    ASSERT_EQ(edit(hex)->text(), "0x");
    EXPECT_EQ(hex.value(), 0x1A);
    QTest::keyClick(&hex, Qt::Key_Return);
    EXPECT_EQ(hex.value(), 0x1A);
    EXPECT_EQ(edit(hex)->text(), "0x1A");
}

TEST_F(SpinBoxTest, TheContextMenuDisablesWhatCannotMoveAndActsDirectly) {
    struct Case {
        qint64 value, minimum, maximum;
        bool up, down;
    };
    // Up and down depend on the value not standing at that limit: 10 of 0 to 10 can go down, and 3
    // of 3 to 3 can go nowhere. A value of 12 lies beyond the maximum, and both directions stay
    // enabled, unlike in stepEnabled().
    const Case cases[] = {{5, 0, 10, true, true}, {10, 0, 10, false, true}, {0, 0, 10, true, false},
                          {3, 3, 3, false, false}, {12, 0, 10, true, true}};
    for (const Case& c : cases) {
        HexSpinBox box;
        box.setMinimum(c.minimum);
        box.setMaximum(c.maximum);
        box.setSingleStep(4);
        box.setValue(c.value);
        // The test takes ownership of the returned menu and deletes it before the box, which was
        // declared earlier.
        std::unique_ptr<QMenu> menu(box.createContextMenu());
        ASSERT_NE(action(menu.get(), "Step up"), nullptr);
        EXPECT_EQ(action(menu.get(), "Step up")->isEnabled(), c.up) << c.value;
        EXPECT_EQ(action(menu.get(), "Set maximum")->isEnabled(), c.up) << c.value;
        EXPECT_EQ(action(menu.get(), "Step down")->isEnabled(), c.down) << c.value;
        EXPECT_EQ(action(menu.get(), "Set minimum")->isEnabled(), c.down) << c.value;
    }
    // Above the maximum no step is enabled, yet the menu steps back down.
    HexSpinBox box;
    box.setMaximum(10);
    box.setSingleStep(4);
    box.setValue(12);
    EXPECT_EQ(box.stepEnabled(), QAbstractSpinBox::StepNone);
    std::unique_ptr<QMenu> menu(box.createContextMenu());
    // One menu serves all three actions, and they act on the current value: 12 - 4 gives 8, then
    // the maximum 10, then the minimum 0.
    action(menu.get(), "Step down")->trigger();
    EXPECT_EQ(box.value(), 8);
    action(menu.get(), "Set maximum")->trigger();
    EXPECT_EQ(box.value(), 10);
    action(menu.get(), "Set minimum")->trigger();
    EXPECT_EQ(box.value(), 0);
}

}  // namespace
}  // namespace property_tree_test
