// The property item delegate in an offscreen tree over a small model that records writes: the
// check box and the "Execute" button in place, the editor per type, the address check, the
// search mark, and that nothing is written the user did not change.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>
#include <QVBoxLayout>

#include <limits>

#include <libkelvane/devices/device.h>
#include <libkelvane/devices/device_node_maps.h>
#include <libkelvane/devices/node_map.h>
#include <torv/core/node_map.h>
#include <torv/core/nodes/enumeration_entry_node.h>
#include <torv/core/nodes/enumeration_node.h>
#include <torv/core/nodes/float_node.h>
#include <torv/core/nodes/integer_node.h>

#include "int64_spin_box.h"
#include "property_item_delegate.h"
#include "property_tree_item.h"
#include "property_tree_model.h"
#include "search_filter_proxy_model.h"
#include "sim_cameras.h"

namespace property_tree_test {
namespace {

using torv::core::nodes::NodeRepresentation;
using torv::core::nodes::NodeType;

// Edits are recorded, not applied: the real model shows a value only when the camera reports it.
class RecordingModel : public QStandardItemModel {
public:
    // Writes under Qt::EditRole are caught here and reported as successful while the item keeps
    // its old value, so a test sees the delegate facing a row that has not caught up. Other roles
    // go through to the base class, which lets a test change ValueRole as a camera report would.
    // The row is named by its column 0 text.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        if (role == Qt::EditRole) {
            writes.append({index.sibling(index.row(), 0).data().toString(), value});
            return true;
        }
        return QStandardItemModel::setData(index, value, role);
    }
    // Counts the submits that follow a write; the view also submits on its own.
    bool submit() override {
        // Compares the number of writes with the number seen at the previous submit. One write
        // followed by two submits counts 1, and two writes followed by one submit also count 1.
        submits += writes.size() > submitted ? 1 : 0;
        submitted = writes.size();
        return true;
    }
    // Pairs of row name and written value, in the order they arrived.
    QList<QPair<QString, QVariant>> writes;
    int submits = 0;
    // Size of the write list at the last submit, whether that submit was counted or not.
    int submitted = 0;
};

// The enumerators are row numbers, so their order must match the order of the add() calls in
// SetUp(). They hold for the proxy too as long as it neither filters nor sorts.
enum Row { kFlag, kReadOnlyFlag, kRun, kReadOnlyRun, kHex, kAddress, kCount, kExposure, kNote, kChoice, kBig };

// Fixture for the tests on the recording model. WithApplication is a base and not a member because
// bases are constructed first, and the QTreeView member is a widget, which Qt allows only once an
// application object exists.
class DelegateTest : public ::testing::Test, private WithApplication {
protected:
    void SetUp() override {
        // Add a new row at the end, or insert it at the same place in Row; otherwise the tests
        // address the wrong cells.
        add("Flag", NodeType::Boolean, false);
        add("ReadOnlyFlag", NodeType::Boolean, true, false);
        add("Run", NodeType::Command, QVariant());
        add("ReadOnlyRun", NodeType::Command, QVariant(), false);
        QStandardItem* hex = add("Hex", NodeType::Integer, qlonglong(255));
        hex->setData(QVariant::fromValue(NodeRepresentation::HexNumber), PropertyTreeItem::RepresentationRole);
        limits(hex, qlonglong(0), qlonglong(0xFFFF), qlonglong(1));
        QStandardItem* address = add("Address", NodeType::Integer, qlonglong(0x0A000001));
        address->setData(QVariant::fromValue(NodeRepresentation::IPV4Address), PropertyTreeItem::RepresentationRole);
        // Larger than 4294967295, so a 32-bit editor or conversion on the way would change it.
        QStandardItem* count = add("Count", NodeType::Integer, qlonglong(5000000000LL));
        limits(count, qlonglong(0), qlonglong(10000000000LL), qlonglong(1));
        count->setData(QString("us"), PropertyTreeItem::UnitRole);
        // With a display precision of 1 the editor can show 12.3 but not 12.345, so what it holds
        // on closing differs from the row although nobody edited it.
        QStandardItem* exposure = add("Exposure", NodeType::Float, 12.345);
        limits(exposure, 0.0, 100.0, 0.5);
        exposure->setData(QVariant::fromValue(qlonglong(1)), PropertyTreeItem::DisplayPrecisionRole);
        // The text has 11 characters and the length is 4, so the editor can hold no more than
        // "Hell". Closing it must not write that back.
        QStandardItem* note = add("Note", NodeType::String, QString("Hello world"));
        note->setData(4, PropertyTreeItem::LengthRole);
        // The row's value is a symbolic name. Names, display names and tool tips are parallel
        // lists matched by position: "B" is at position 1, hence "Beta" and "second". The
        // unavailable entries are listed by display name instead.
        QStandardItem* choice = add("Choice", NodeType::Enumeration, QString("B"));
        choice->setData(QStringList({"A", "B", "C"}), PropertyTreeItem::EntrySymbolicNamesRole);
        choice->setData(QStringList({"Alpha", "Beta", "Gamma"}), PropertyTreeItem::EntryDisplayNamesRole);
        choice->setData(QStringList({"Gamma"}), PropertyTreeItem::UnavailableEntryDisplayNamesRole);
        choice->setData(QStringList({"first", "second", "third"}), PropertyTreeItem::EntryToolTipsRole);
        // This is 2^53 + 1, the first positive integer a double cannot hold; a detour through
        // double would give 9007199254740992.
        QStandardItem* big = add("Big", NodeType::Integer, qlonglong(9007199254740993LL));
        limits(big, qlonglong(0), std::numeric_limits<qlonglong>::max(), qlonglong(1));

        proxy.setSourceModel(&model);
        delegate = new PropertyItemDelegate(&proxy, &view);
        view.setModel(&proxy);
        view.setItemDelegate(delegate);
        // Includes the trigger on a change of the current cell, which
        // MovingAcrossValueCellsWritesNothing relies on to open editors without calling edit().
        view.setEditTriggers(QAbstractItemView::AllEditTriggers);
        view.resize(500, 400);
        view.setColumnWidth(0, 150);
        view.show();
        // Keyboard focus exists only in the active window, and the focus test checks hasFocus().
        // Processing the events lets the window be shown and laid out before a test asks for cell
        // positions.
        QApplication::setActiveWindow(&view);
        QApplication::processEvents();
    }

    // Appends a row of a name cell and a value cell, and returns the value cell so that the caller
    // can add roles that only some types have. The model owns both items once appended.
    QStandardItem* add(const QString& name, NodeType type, const QVariant& value, bool writeable = true) {
        auto* nameItem = new QStandardItem(name);
        auto* valueItem = new QStandardItem(value.toString());
        // Both cells carry type, value and writeability, so these can be read from either column.
        for (QStandardItem* item : {nameItem, valueItem}) {
            item->setData(static_cast<int>(type), PropertyTreeItem::TypeRole);
            item->setData(value, PropertyTreeItem::ValueRole);
            item->setData(writeable, PropertyTreeItem::WriteableRole);
        }
        nameItem->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        // Leaves out Qt::ItemIsEditable, which a QStandardItem has by default. The view therefore
        // opens no editor on booleans, commands and read-only rows; presses on them are left to
        // the delegate.
        if (type == NodeType::Boolean || type == NodeType::Command || !writeable) {
            valueItem->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        }
        model.appendRow({nameItem, valueItem});
        return valueItem;
    }
    static void limits(QStandardItem* item, const QVariant& min, const QVariant& max, const QVariant& inc) {
        item->setData(min, PropertyTreeItem::MinimumRole);
        item->setData(max, PropertyTreeItem::MaximumRole);
        item->setData(inc, PropertyTreeItem::IncrementRole);
    }
    QModelIndex value(int row) const { return proxy.index(row, 1); }
    // A point dx pixels from the left edge of the value cell and 3 pixels below its top, in
    // viewport coordinates. The button tests depend on dx counting from the cell's edge.
    QPoint at(int row, int dx) const { return view.visualRect(value(row)).topLeft() + QPoint(dx, 3); }
    // Press and release are separate helpers so that a test can release at another place, or over
    // another row, than it pressed.
    void press(int row, int dx, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mousePress(view.viewport(), button, {}, at(row, dx));
    }
    void release(int row, int dx, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseRelease(view.viewport(), button, {}, at(row, dx));
    }
    // Makes the cell current and then asks for the editor explicitly, because a cell that is
    // already current gives no change that would open one. Returns what the delegate holds as its
    // current editor, or null if there is none.
    QWidget* openEditor(int row) {
        view.setCurrentIndex(value(row));
        view.edit(value(row));
        QApplication::processEvents();
        return delegate->currentEditor();
    }

    // Members are destroyed in reverse order: the view goes first, then the proxy, then the model,
    // so neither the view nor the proxy outlives the model it reads from.
    RecordingModel model;
    QSortFilterProxyModel proxy;
    QTreeView view;
    PropertyItemDelegate* delegate = nullptr;
};

// The row holds false, so the value written is true. The recorder does not apply it, which is why
// the test checks the number of writes afterwards and not the state of the box.
TEST_F(DelegateTest, ALeftPressTogglesAWriteableBooleanOnce) {
    press(kFlag, 5);
    ASSERT_EQ(model.writes.size(), 1);
    EXPECT_EQ(model.writes.at(0).first, "Flag");
    EXPECT_EQ(model.writes.at(0).second, QVariant(true));
    EXPECT_EQ(model.submits, 1);
    // None of these three may add a write: the release that completes the first press, a press
    // with the right button, and a left press on a row that is not writeable.
    release(kFlag, 5);
    press(kFlag, 200, Qt::RightButton);
    press(kReadOnlyFlag, 5);
    EXPECT_EQ(model.writes.size(), 1);
    // Anywhere in the cell, not only on the box.
    press(kFlag, 200);
    EXPECT_EQ(model.writes.size(), 2);
}

// A command has no value, so running it shows up as a write of an invalid QVariant. It must come
// with the release, not the press.
TEST_F(DelegateTest, ExecuteRunsOnPressAndReleaseOnTheButtonOnly) {
    press(kRun, 10);
    EXPECT_TRUE(model.writes.isEmpty());
    // The button covers offsets 0 to 59 of the cell, so this is its last pixel, while the press
    // was at 10: the two need not hit the same point.
    release(kRun, 59);
    ASSERT_EQ(model.writes.size(), 1);
    EXPECT_EQ(model.writes.at(0).first, "Run");
    EXPECT_FALSE(model.writes.at(0).second.isValid());
    EXPECT_EQ(model.submits, 1);

    press(kRun, 10);
    release(kRun, 80);  // beside the 60-pixel button
    press(kRun, 10);
    release(kFlag, 5);  // over another row
    // The press before this one was released over another row. If the delegate still remembered
    // it, the release at 10 below would run the command although this press missed the button.
    press(kRun, 100);   // to the right of the button
    release(kRun, 10);
    press(kReadOnlyRun, 10);
    release(kReadOnlyRun, 10);
    EXPECT_EQ(model.writes.size(), 1);
}

// Walks through the editors one after another. Opening the next one closes the one before, which
// commits it, so the final check for no writes also covers the closing of untouched editors.
TEST_F(DelegateTest, EachTypeGetsItsEditorFilledFromTheRow) {
    auto* hex = qobject_cast<HexSpinBox*>(openEditor(kHex));
    ASSERT_NE(hex, nullptr);
    EXPECT_EQ(hex->value(), 255);
    EXPECT_EQ(hex->maximum(), 0xFFFF);
    view.closePersistentEditor(value(kHex));

    auto* address = qobject_cast<QLineEdit*>(openEditor(kAddress));
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(address->text(), "10.0.0.1");
    EXPECT_EQ(address->inputMask(), "000.000.000.000");

    auto* count = qobject_cast<Int64SpinBox*>(openEditor(kCount));
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->value(), 5000000000LL);  // beyond 32 bits, unchanged
    EXPECT_EQ(count->maximum(), 10000000000LL);
    EXPECT_EQ(count->suffix(), " us");

    // Held as an integer: above 2^53 too, the value is shown exactly.
    auto* big = qobject_cast<Int64SpinBox*>(openEditor(kBig));
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->value(), 9007199254740993LL);
    // The suffix is a space followed by the unit. This row has no unit, so the bare space stays at
    // the end of the text, just as the exposure's suffix below is " " and the count's above is "
    // us".
    EXPECT_EQ(big->findChild<QLineEdit*>()->text(), "9007199254740993 ");

    auto* exposure = qobject_cast<QDoubleSpinBox*>(openEditor(kExposure));
    ASSERT_NE(exposure, nullptr);
    // Comes from DisplayPrecisionRole, not from the digits of the value 12.345; the single step
    // comes from IncrementRole.
    EXPECT_EQ(exposure->decimals(), 1);
    EXPECT_EQ(exposure->suffix(), " ");
    EXPECT_DOUBLE_EQ(exposure->singleStep(), 0.5);

    auto* note = qobject_cast<QLineEdit*>(openEditor(kNote));
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->maxLength(), 4);

    auto* choice = qobject_cast<QComboBox*>(openEditor(kChoice));
    ASSERT_NE(choice, nullptr);
    ASSERT_EQ(choice->count(), 3);
    EXPECT_EQ(choice->currentText(), "Beta");
    auto* entries = qobject_cast<QStandardItemModel*>(choice->model());
    ASSERT_NE(entries, nullptr);
    EXPECT_TRUE(entries->item(0)->isEnabled());
    EXPECT_FALSE(entries->item(2)->isEnabled());  // unavailable: greyed
    EXPECT_FALSE(entries->item(2)->isSelectable());
    EXPECT_EQ(entries->item(2)->toolTip(), "third");
    // The box shows display names but keeps the symbolic name of each entry under ValueRole. The
    // symbolic name is what a choice writes.
    EXPECT_EQ(entries->item(2)->data(PropertyTreeItem::ValueRole).toString(), "C");
    EXPECT_TRUE(model.writes.isEmpty());
}

// The address is checked at two points: on textEdited, which sets the colour, and on
// editingFinished, which decides between writing and restoring. The test emits both signals itself
// to reach each check separately.
TEST_F(DelegateTest, TheAddressEditorTurnsRedForUnusableAddressesAndRestoresItsText) {
    auto* line = qobject_cast<QLineEdit*>(openEditor(kAddress));
    ASSERT_NE(line, nullptr);
    for (const char* bad : {"127.0.0.1", "0.1.2.3", "300.1.1.1"}) {
        // The three addresses fail for different reasons: 127 is loopback, a first octet of 0 is
        // no host address, and 300 does not fit an octet.
        emit line->textEdited(bad);
        EXPECT_EQ(line->styleSheet(), "background-color: red") << bad;
    }
    // setText() emits textChanged but not textEdited, so the colour check does not run here. The
    // refusal has to come from editingFinished alone, which puts back the row's address.
    line->setText("127.0.0.1");
    emit line->editingFinished();
    EXPECT_EQ(line->text(), "10.0.0.1");
    EXPECT_TRUE(model.writes.isEmpty());

    emit line->textEdited("192.168.0.10");
    EXPECT_TRUE(line->styleSheet().isEmpty());
    line->setText("192.168.0.10");
    emit line->editingFinished();
    ASSERT_EQ(model.writes.size(), 1);
    // The address is written as text, although the row holds it as an integer.
    EXPECT_EQ(model.writes.at(0).second, QVariant(QString("192.168.0.10")));
}

// Comparing the editor's content with the row's value is not enough here: 12.3 differs from
// 12.345, "Hell" from "Hello world", and the address text from its integer. The delegate has to
// tell an edit from a mere difference in display.
TEST_F(DelegateTest, MovingAcrossValueCellsWritesNothing) {
    // Each move opens the cell's editor and closes the previous one, which commits it: the
    // float is shown rounded, the string cut.
    for (const int row : {kHex, kAddress, kCount, kExposure, kNote, kChoice, kBig, kCount}) {
        view.setCurrentIndex(value(row));
        QApplication::processEvents();
        // Without this the test could pass with no editor opened at all. The count comes twice in
        // the list, so reopening a visited cell is covered as well.
        ASSERT_NE(delegate->currentEditor(), nullptr) << row;
    }
    // Moves to a name cell so that the last editor closes and commits too.
    view.setCurrentIndex(proxy.index(0, 0));
    QApplication::processEvents();
    // The view itself submits when the current row changes; nothing is queued then.
    EXPECT_TRUE(model.writes.isEmpty());
}

// The recorder leaves the row at 5000000000 after 7 was written, so the second commit still finds
// a difference between editor and row. The delegate has to remember what it wrote to keep the
// count at 1.
TEST_F(DelegateTest, AChangedValueIsWrittenOnceThoughCommittedTwice) {
    auto* count = qobject_cast<Int64SpinBox*>(openEditor(kCount));
    ASSERT_NE(count, nullptr);
    count->setValue(7);
    emit count->editingFinished();
    emit count->editingFinished();
    ASSERT_EQ(model.writes.size(), 1);
    EXPECT_EQ(model.writes.at(0).second, QVariant(qlonglong(7)));
    EXPECT_EQ(model.submits, 1);

    auto* hex = qobject_cast<HexSpinBox*>(openEditor(kHex));
    ASSERT_NE(hex, nullptr);
    // Goes from 255 to 256 with no editingFinished. Opening this editor also closed the count's,
    // which still held 7; the size of 2 below shows that this closing did not write 7 again.
    hex->stepUp();  // each step writes
    ASSERT_EQ(model.writes.size(), 2);
    EXPECT_EQ(model.writes.at(1).second, QVariant(qlonglong(256)));

    auto* choice = qobject_cast<QComboBox*>(openEditor(kChoice));
    ASSERT_NE(choice, nullptr);
    // Position 0 shows "Alpha" and writes "A". The third write is this one, so closing the hex
    // editor did not repeat 256.
    choice->setCurrentIndex(0);  // each choice writes its symbolic name
    ASSERT_EQ(model.writes.size(), 3);
    EXPECT_EQ(model.writes.at(2).second, QVariant(QString("A")));
}

TEST_F(DelegateTest, AnOutsideChangeUnderAnOpenComboBoxSurvives) {
    auto* choice = qobject_cast<QComboBox*>(openEditor(kChoice));
    ASSERT_NE(choice, nullptr);
    // The camera reports another entry while the box still shows Beta.
    model.setData(model.index(kChoice, 1), QString("A"), PropertyTreeItem::ValueRole);
    QApplication::processEvents();
    // An object given to deleteLater() is not removed by a plain processEvents() called from the
    // test body, so the deferred deletions are delivered explicitly before the view is asked about
    // the editor.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Closing must not commit: the box still showed Beta, and writing "B" would undo the change
    // that came from outside.
    EXPECT_TRUE(model.writes.isEmpty());
    EXPECT_EQ(value(kChoice).data(PropertyTreeItem::ValueRole).toString(), "A");
    EXPECT_EQ(view.indexWidget(value(kChoice)), nullptr);
}

// The row shows the box's writes only as the camera answers them, after refreshes that still show
// the value from before: none of that closes the box, a change to an entry it did not write does.
TEST_F(DelegateTest, AComboBoxStaysOpenWhileTheRowCatchesUpWithItsWrites) {
    auto* choice = qobject_cast<QComboBox*>(openEditor(kChoice));
    ASSERT_NE(choice, nullptr);
    const QModelIndex row = model.index(kChoice, 1);
    // Plays the camera's part. The value is set under ValueRole, which the recorder passes on to
    // the item, so the row changes and no write is recorded.
    auto report = [&](const QString& value) {
        model.setData(row, value, PropertyTreeItem::ValueRole);
        QApplication::processEvents();
    };
    // Both choices are recorded while the row still holds "B", so two answers are outstanding, "A"
    // and then "B".
    choice->setCurrentIndex(0);  // A
    choice->setCurrentIndex(1);  // B again
    ASSERT_EQ(model.writes.size(), 2);
    // A refresh of another fact while both writes are on their way, then their answers.
    model.setData(row, QString("refreshed"), Qt::ToolTipRole);
    QApplication::processEvents();
    EXPECT_EQ(delegate->currentEditor(), choice);
    // The row now reads "A" while the box shows Beta. Closing on every difference between the two
    // would fail here; the box stays because "A" answers its first write.
    report("A");
    EXPECT_EQ(delegate->currentEditor(), choice) << "the answer to the first write closed the box";
    report("B");
    EXPECT_EQ(delegate->currentEditor(), choice);

    // Both answered: A now comes from elsewhere.
    report("A");
    // The same report of "A" left the box open earlier. With no write left to answer, it now
    // counts as a change from outside and closes the box.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(delegate->currentEditor(), nullptr);
    EXPECT_EQ(view.indexWidget(value(kChoice)), nullptr);
    // Still the two choices made above, so closing the box did not write "B" over the new value.
    EXPECT_EQ(model.writes.size(), 2);
}

// A signal that acquisition is off leaves the editor alone; a signal that it is on closes it even
// though it has the focus, and closing writes nothing.
TEST_F(DelegateTest, AFocusedEditorClosesWhenAcquisitionStarts) {
    QWidget* editor = openEditor(kCount);
    ASSERT_NE(editor, nullptr);
    editor->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(editor->hasFocus());
    delegate->onAcquisitionChanged(false);
    EXPECT_EQ(delegate->currentEditor(), editor);
    delegate->onAcquisitionChanged(true);
    QApplication::processEvents();
    EXPECT_EQ(delegate->currentEditor(), nullptr);
    EXPECT_EQ(view.indexWidget(value(kCount)), nullptr);
    EXPECT_TRUE(model.writes.isEmpty());
}

// Counts the pixels that are exactly Qt::yellow, so blended edges of letters drawn over the mark
// do not count. QRect's bottom() and right() are the last row and column inside the rectangle,
// hence the <= in both loops.
int yellowPixels(const QImage& image, const QRect& rect) {
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            count += image.pixelColor(x, y) == QColor(Qt::yellow) ? 1 : 0;
        }
    }
    return count;
}

TEST_F(DelegateTest, TheFirstSearchMatchIsMarkedYellowUnlessTheRowIsSelected) {
    const QRect cell = view.visualRect(proxy.index(kExposure, 0));
    proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
    proxy.setFilterFixedString("");
    EXPECT_EQ(yellowPixels(view.viewport()->grab().toImage(), cell), 0);
    proxy.setFilterFixedString("expo");
    // Clears the selection and the current cell, since a selected row is drawn without the mark.
    view.selectionModel()->clear();
    // "expo" matches Exposure alone, so it is now row 0 of the proxy. Its rectangle has to be
    // fetched again, as the one taken before filtering belongs to the old position.
    const QRect matched = view.visualRect(proxy.index(0, 0));
    // A lower bound and not an exact count, because the size of the mark depends on the font.
    EXPECT_GT(yellowPixels(view.viewport()->grab().toImage(), matched), 20);
    view.selectionModel()->select(proxy.index(0, 0), QItemSelectionModel::Select);
    EXPECT_EQ(yellowPixels(view.viewport()->grab().toImage(), view.visualRect(proxy.index(0, 0))), 0);
}

// Drawn as markup, "A<b>B</b>" would show just "AB" and be about as wide as the second name. Drawn
// as text it has 9 characters against 2, so more than three times the width tells the two apart.
TEST_F(DelegateTest, NamesAreDrawnAsTextNotAsMarkup) {
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 400, 20);
    add("A<b>B</b>", NodeType::Integer, qlonglong(1));
    add("AB", NodeType::Integer, qlonglong(1));
    // The two rows added here are not in Row, so they are addressed from the end of the model.
    const int rows = model.rowCount();
    const QSize markup = delegate->sizeHint(option, proxy.index(rows - 2, 0));
    const QSize plain = delegate->sizeHint(option, proxy.index(rows - 1, 0));
    EXPECT_GT(markup.width(), plain.width() * 3);
}

// ---------------------------------------------------------------------------------------------
// The delegate over the real model of the simulated camera 40001001, in a window with one more
// input to move the focus to: what the camera holds after the user types into an editor and
// leaves it by each way a view offers.

enum class Leave { Tab, Enter, ClickOnAnotherRow, FocusElsewhere };

// Gives the trace messages readable text, so a failure inside the nested loops names the way the
// editor was left.
const char* nameOf(Leave leave) {
    switch (leave) {
        case Leave::Tab: return "Tab";
        case Leave::Enter: return "Enter";
        case Leave::ClickOnAnotherRow: return "a click on another row";
        case Leave::FocusElsewhere: return "the focus moving elsewhere";
    }
    return "";
}

// Fixture for the tests that go all the way to a simulated camera. Edits pass from the editor
// through delegate, proxy and model to a feature and then to the camera's node, and the tests read
// that node directly.
class DelegateOnCamera : public SimCameraTest {
protected:
    void SetUp() override {
        SimCameraTest::SetUp();
        camera = open("40001001");
        // A fatal failure here makes gtest skip the test body, but TearDown() still runs.
        ASSERT_NE(camera, nullptr);
        QList<libkelvane::Features*> trees;
        for (auto* tree : camera->getFeatures()) {
            trees.append(tree);
        }
        model.populateFeatures(trees);
        proxy.setSourceModel(&model);
        proxy.setVisibility(torv::core::nodes::NodeVisibility::Guru);
        // The layout, the view and the line edit become children of the window, which deletes
        // them, so the raw pointers kept in the fixture own nothing.
        auto* layout = new QVBoxLayout(&window);
        view = new QTreeView(&window);
        elsewhere = new QLineEdit(&window);
        layout->addWidget(view);
        layout->addWidget(elsewhere);
        delegate = new PropertyItemDelegate(&proxy, view);
        view->setModel(&proxy);
        view->setItemDelegate(delegate);
        view->setEditTriggers(QAbstractItemView::AllEditTriggers);
        // The features sit below parent rows, and a row under a collapsed parent has no visible
        // rectangle to click on. This has to follow setModel(), since it acts on the rows present
        // at that time.
        view->expandAll();
        window.resize(600, 800);
        view->setColumnWidth(0, 250);
        window.show();
        QApplication::setActiveWindow(&window);
        QApplication::processEvents();
    }
    void TearDown() override {
        // The model was filled from the camera's feature trees, so it is emptied, and the view is
        // given a chance to react, before the base class tears down its part.
        model.clearModel();
        QApplication::processEvents();
        SimCameraTest::TearDown();
    }

    // Finds the row through the proxy, so the index can be handed to the view directly. An unknown
    // name is reported as a failure and gives an invalid index.
    QModelIndex valueOf(const QString& name) const {
        const QModelIndex index = PropertyTreeModel::getNodeIndex(name, &proxy);
        EXPECT_TRUE(index.isValid()) << name.toStdString();
        return index.sibling(index.row(), 1);
    }
    // Reads the node from the camera's own map, past the feature and the model, so a test sees
    // what arrived there and not what the row claims. "Interface" selects the interface map; any
    // other tree name selects the remote device's. Callers dereference the result at once, so the
    // node must exist with the given type.
    template <typename Node>
    std::shared_ptr<Node> sdkNode(const QString& tree, const QString& name) const {
        const auto maps = camera->getDevice()->getNodeMaps();
        const auto map = tree == "Interface" ? maps->getInterfaceNodeMap() : maps->getRemoteDeviceNodeMap();
        return map->getSource()->FindNode<Node>(name.toStdString());
    }
    // Opens the row's editor as moving onto its value cell does; the editor has the focus.
    template <typename Editor>
    Editor* openEditor(const QString& name) {
        const QModelIndex value = valueOf(name);
        view->scrollTo(value);
        // Steps onto the name cell first. After a previous round the value cell may still be
        // current, and setting it again would be no change and open no editor.
        view->setCurrentIndex(value.sibling(value.row(), 0));
        view->setCurrentIndex(value);
        QApplication::processEvents();
        // The cast gives null both when no editor is open and when it is of another kind. The
        // failure is recorded here, but the caller still has to stop on null.
        auto* editor = qobject_cast<Editor*>(delegate->currentEditor());
        EXPECT_NE(editor, nullptr) << name.toStdString();
        if (editor != nullptr) {
            EXPECT_TRUE(editor->hasFocus()) << name.toStdString();
        }
        return editor;
    }
    // Replaces the editor's whole text by typing.
    static void typeOver(QWidget* editor, const QString& keys) {
        // Works through key events, so the editor's checks on typed text run as they do for a
        // user. With empty keys the field is just cleared.
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(editor, Qt::Key_Delete);
        QTest::keyClicks(editor, keys);
    }
    // Leaves the editor in one of the four ways. otherRow matters only for the click. Whether the
    // editor is still open afterwards depends on the way, so callers must not assume either.
    void leave(QWidget* editor, Leave how, const QString& otherRow) {
        switch (how) {
            case Leave::Tab:
                QTest::keyClick(editor, Qt::Key_Tab);
                break;
            case Leave::Enter:
                QTest::keyClick(editor, Qt::Key_Return);
                break;
            case Leave::ClickOnAnotherRow: {
                const QModelIndex other = PropertyTreeModel::getNodeIndex(otherRow, &proxy);
                // The row has to be scrolled into view first; otherwise its rectangle can lie
                // outside the viewport and the click would miss it.
                view->scrollTo(other);
                QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(other).center());
                break;
            }
            case Leave::FocusElsewhere:
                elsewhere->setFocus();
                break;
        }
        // Lets the focus change, the commit and the closing of the editor run before the caller
        // looks at the result.
        QApplication::processEvents();
    }

    libkelvane::Camera* camera = nullptr;
    // Model and proxy are declared before the window, so they are destroyed after it and the view
    // inside it never refers to a dead model.
    PropertyTreeModel model;
    SearchFilterProxyModel proxy;
    QWidget window;
    QTreeView* view = nullptr;
    QLineEdit* elsewhere = nullptr;
    PropertyItemDelegate* delegate = nullptr;
};

qint64 addressOf(int a, int b, int c, int d) { return (qint64(a) << 24) | (b << 16) | (c << 8) | d; }

// Each text is tried with each way of leaving. Usable addresses must arrive; for the others the
// test has to prove that nothing was written, which needs a marker write to wait for and not a
// mere pause.
TEST_F(DelegateOnCamera, AnAddressReachesTheCameraOnlyWhenItIsUsableHoweverTheEditorIsLeft) {
    libkelvane::Feature* forced = feature(camera, "Interface", "GevDeviceForceIPAddress");
    libkelvane::Feature* mask = feature(camera, "Interface", "GevDeviceForceSubnetMask");
    ASSERT_TRUE(forced != nullptr && mask != nullptr);
    auto forcedOnCamera = [&] {
        return sdkNode<torv::core::nodes::IntegerNode>("Interface", "GevDeviceForceIPAddress")->Value();
    };
    const struct {
        const char* typed;
        qint64 written;  // 0: nothing may be written
    } cases[] = {
        {"192.168.10.60", addressOf(192, 168, 10, 60)},
        {"10.0.0.1", addressOf(10, 0, 0, 1)},
        {"127.0.0.1", 0},  // loopback
        {"0.1.2.3", 0},    // "this network"
        {"1", 0},          // "1...": empty octets
        {"10.1", 0},       // "10.1..": too few octets
        {"256.1.1.1", 0},  // an octet over 255
        {"", 0},           // nothing at all
    };
    // Makes the marker of each round different, so that waiting for it cannot be satisfied by the
    // value left from an earlier round. With 8 texts and 4 ways it reaches 32 and stays within one
    // octet.
    int round = 0;
    for (const auto& c : cases) {
        for (const Leave how : {Leave::Tab, Leave::Enter, Leave::ClickOnAnotherRow, Leave::FocusElsewhere}) {
            SCOPED_TRACE(std::string("typed \"") + c.typed + "\", left by " + nameOf(how));
            ++round;
            // Puts the camera back to a known address. The check on the next line reads it at once
            // without waiting, unlike the writes made with addData() below.
            ASSERT_TRUE(forced->setData(QString("192.168.10.50")));
            ASSERT_EQ(forcedOnCamera(), addressOf(192, 168, 10, 50));
            auto* line = openEditor<QLineEdit>("GevDeviceForceIPAddress");
            ASSERT_NE(line, nullptr);
            ASSERT_EQ(line->text(), "192.168.10.50");
            typeOver(line, c.typed);
            // Checked while the typed text is still in the field: the background is plain exactly
            // for those texts that may be written.
            EXPECT_EQ(line->styleSheet().isEmpty(), c.written != 0) << line->text().toStdString();
            leave(line, how, "GevDeviceForceGateway");
            if (c.written != 0) {
                EXPECT_TRUE(waitFor([&] { return forcedOnCamera() == c.written; }));
                continue;
            }
            // A later write of the same queue has landed, so an earlier one would have too.
            const QString sentinel = QString("255.255.%1.0").arg(round);
            mask->addData(sentinel);
            ASSERT_TRUE(waitFor([&] {
                return sdkNode<torv::core::nodes::IntegerNode>("Interface", "GevDeviceForceSubnetMask")->Value() ==
                       addressOf(255, 255, round, 0);
            }));
            EXPECT_EQ(forcedOnCamera(), addressOf(192, 168, 10, 50));
            // The row, and an editor that stays open, show what the camera holds.
            EXPECT_EQ(valueOf("GevDeviceForceIPAddress").data().toString(), "192.168.10.50");
            // Some ways of leaving close the editor and may delete it. Comparing the pointer does
            // not touch the object, and the text is read only if this editor is still the
            // delegate's current one.
            if (delegate->currentEditor() == line) {
                EXPECT_EQ(line->text(), "192.168.10.50");
            }
        }
    }
}

// The values sit at both ends of the 64-bit range and just past 2^53, where a conversion to double
// or a range computed in a narrower type would change them. The ways of leaving are spread over
// the values.
TEST_F(DelegateOnCamera, SixtyFourBitIntegersReachTheCameraExactly) {
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    libkelvane::Feature* offset = feature(camera, "Remote Device", "TestOffset");
    ASSERT_NE(offset, nullptr);
    auto onCamera = [&] { return sdkNode<torv::core::nodes::IntegerNode>("Remote Device", "TestOffset")->Value(); };
    const struct {
        const char* typed;
        Leave how;
        qint64 written;
    } cases[] = {
        {"9223372036854775807", Leave::Tab, kMax},
        {"-9223372036854775808", Leave::Enter, kMin},
        {"9007199254740993", Leave::ClickOnAnotherRow, 9007199254740993LL},  // 2^53 + 1
        {"-9007199254740993", Leave::FocusElsewhere, -9007199254740993LL},
        {"9223372036854775806", Leave::Tab, kMax - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + ", left by " + nameOf(c.how));
        // Starts from a value that is none of the targets, so each round needs a real write to
        // succeed.
        ASSERT_TRUE(offset->setData(qlonglong(-42)));
        // Asks just for the common spin box base, as typing and leaving need nothing more
        // specific.
        auto* box = openEditor<QAbstractSpinBox>("TestOffset");
        ASSERT_NE(box, nullptr);
        typeOver(box, c.typed);
        leave(box, c.how, "TestCount");
        EXPECT_TRUE(waitFor([&] { return onCamera() == c.written; })) << onCamera();
        // The queue's thread stores the written value right after the camera has it.
        EXPECT_TRUE(waitFor([&] {
            return offset->data(libkelvane::Feature::ValueRole) == QVariant(qlonglong(c.written));
        })) << offset->data(libkelvane::Feature::ValueRole).toLongLong();
    }

    // Holding the up arrow near the maximum stops there.
    ASSERT_TRUE(offset->setData(qlonglong(kMax - 2)));
    auto* box = openEditor<QAbstractSpinBox>("TestOffset");
    ASSERT_NE(box, nullptr);
    // From the maximum minus 2, two presses reach the maximum and the other three must do nothing.
    // A step that simply added 1 would overflow there.
    for (int press = 0; press < 5; ++press) {
        QTest::keyClick(box, Qt::Key_Up);
    }
    leave(box, Leave::Tab, "TestCount");
    EXPECT_TRUE(waitFor([&] { return onCamera() == kMax; })) << onCamera();
    // Reads again after the wait, so a value that reached the maximum and then moved on would be
    // noticed.
    EXPECT_EQ(onCamera(), kMax);
}

// A lone sign is accepted while typing because digits may follow, but it is no number when the
// editor is left. The camera must keep -42 and the row must show it.
TEST_F(DelegateOnCamera, AnIntegerEditorLeftWithoutANumberWritesNothingAndShowsTheCameraValue) {
    libkelvane::Feature* offset = feature(camera, "Remote Device", "TestOffset");
    libkelvane::Feature* scientific = feature(camera, "Remote Device", "TestScientific");
    ASSERT_TRUE(offset != nullptr && scientific != nullptr);
    auto onCamera = [&] { return sdkNode<torv::core::nodes::IntegerNode>("Remote Device", "TestOffset")->Value(); };
    int round = 0;
    for (const char* typed : {"", "-", "+"}) {
        for (const Leave how : {Leave::Enter, Leave::Tab}) {
            SCOPED_TRACE(std::string("typed \"") + typed + "\", left by " + nameOf(how));
            ++round;
            ASSERT_TRUE(offset->setData(qlonglong(-42)));
            auto* box = openEditor<QAbstractSpinBox>("TestOffset");
            ASSERT_NE(box, nullptr);
            typeOver(box, typed);
            // Confirms that the editor took the text as typed and did not correct it early.
            // Trimming removes the space that the suffix adds when there is no unit.
            ASSERT_EQ(box->text().trimmed(), QString(typed));
            leave(box, how, "TestCount");
            // A later write of the same queue (a node name after this one) has landed, so an
            // earlier write would have too.
            const double sentinel = round / 100.0;
            // Rounds 1 to 6 give 0.01 to 0.06, each different from the last, so the wait cannot
            // end on an old marker. The exact comparison of doubles expects the number back
            // unchanged.
            scientific->addData(sentinel);
            ASSERT_TRUE(waitFor([&] {
                return sdkNode<torv::core::nodes::FloatNode>("Remote Device", "TestScientific")->Value() == sentinel;
            }));
            EXPECT_EQ(onCamera(), -42);
            EXPECT_EQ(valueOf("TestOffset").data().toString(), "-42");
        }
    }
}

// An enumeration's editor writes the entry it shows whenever it commits, and stays open while the
// row catches up with its writes. Here its popup, opened again after a first choice was written,
// takes its first entry with Home and Return: once with the camera's answer to the first choice
// shown in the row, once while that answer is on its way. Holding the node map keeps the first
// write on its way; meanwhile the row refreshes with the value it held before.
TEST_F(DelegateOnCamera, AnEnumerationWritesTheEntryItShowsWhenItsPopupIsUsedAgain) {
    libkelvane::Feature* selector = feature(camera, "Remote Device", "GainSelector");
    ASSERT_NE(selector, nullptr);
    const auto nodeMap = camera->getDevice()->getNodeMaps()->getRemoteDeviceNodeMap()->getSource();
    auto onCamera = [&] {
        // Bypasses the node cache so that the entry is read from the device and not from a value
        // remembered by the node map.
        return sdkNode<torv::core::nodes::EnumerationNode>("Remote Device", "GainSelector")
            ->CurrentEntry(torv::core::nodes::NodeCacheUsePolicy::BypassCache)
            ->SymbolicValue();
    };
    auto shown = [&] { return valueOf("GainSelector").data(PropertyTreeItem::ValueRole).toString(); };
    for (const bool answerShown : {true, false}) {
        SCOPED_TRACE(answerShown ? "the first choice shown in the row" : "the first choice on its way");
        ASSERT_TRUE(selector->setData(QString("All")));
        ASSERT_TRUE(waitFor([&] { return onCamera() == "All" && shown() == "All"; }));
        auto* combo = openEditor<QComboBox>("GainSelector");
        ASSERT_NE(combo, nullptr);
        // Fixes the order the key presses depend on: from "All", one press of Down lands on "Red",
        // and Home goes back to "All".
        ASSERT_EQ(combo->itemData(1, PropertyTreeItem::ValueRole).toString(), "Red");

        // Red, picked in the popup; its write waits for the node map.
        auto held = nodeMap->Lock();
        QTest::mouseClick(combo, Qt::LeftButton);
        ASSERT_TRUE(combo->view()->isVisible());
        // The window system activates the popup while it is open. The offscreen one does so only
        // when events are next processed: after the popup closed, that made the hidden popup the
        // active window and took the focus from the editor.
        QApplication::processEvents();
        QTest::keyClick(combo->view(), Qt::Key_Down);
        QTest::keyClick(combo->view(), Qt::Key_Return);
        ASSERT_FALSE(combo->view()->isVisible());
        ASSERT_EQ(combo->currentData(PropertyTreeItem::ValueRole).toString(), "Red");
        // Makes the row refresh while the write of Red is still blocked. The row shows "All" again
        // although the box shows Red, and the delegate must not take this for a change from
        // outside.
        selector->invalidate(false);
        QApplication::processEvents();
        ASSERT_EQ(shown(), "All");
        ASSERT_EQ(delegate->currentEditor(), combo) << "a refresh from before the write closed the editor";
        if (answerShown) {
            // Gives the node map back so the write of Red can reach the camera. In the other round
            // the lock is kept until the second choice has been made.
            held.reset();
            ASSERT_TRUE(waitFor([&] { return onCamera() == "Red" && shown() == "Red"; }));
            ASSERT_EQ(delegate->currentEditor(), combo);
        }

        // The popup again, its first entry with Home and Return. On its way, the row shows Red in
        // between.
        QTest::mouseClick(combo, Qt::LeftButton);
        ASSERT_TRUE(combo->view()->isVisible());
        QApplication::processEvents();
        QTest::keyClick(combo->view(), Qt::Key_Home);
        // In the round with the answer still on its way, the row reads "All" at this point, the
        // same as the entry being chosen. A delegate that skipped choices equal to the row would
        // drop this write, and the camera would end on Red.
        QTest::keyClick(combo->view(), Qt::Key_Return);
        EXPECT_EQ(combo->currentData(PropertyTreeItem::ValueRole).toString(), "All");
        held.reset();
        EXPECT_TRUE(waitFor([&] { return onCamera() == "All" && shown() == "All"; }))
            << "the camera holds " << onCamera() << ", the row shows " << shown().toStdString();
        EXPECT_EQ(delegate->currentEditor(), combo);
        // Moves to the row's name cell so that the editor closes before the next round resets the
        // selector and opens a new one.
        view->setCurrentIndex(valueOf("GainSelector").sibling(valueOf("GainSelector").row(), 0));
        QApplication::processEvents();
    }
}

TEST_F(DelegateOnCamera, APastedAddressIsReadWholeOrRefused) {
    libkelvane::Feature* forced = feature(camera, "Interface", "GevDeviceForceIPAddress");
    libkelvane::Feature* mask = feature(camera, "Interface", "GevDeviceForceSubnetMask");
    ASSERT_TRUE(forced != nullptr && mask != nullptr);
    auto forcedOnCamera = [&] {
        return sdkNode<torv::core::nodes::IntegerNode>("Interface", "GevDeviceForceIPAddress")->Value();
    };
    // Ctrl+V and the context menu's Paste entry are different ways into the line edit, so both are
    // tried with an address to accept and one to refuse.
    enum class Paste { Keys, Menu };
    const struct {
        const char* pasted;
        qint64 written;  // 0: refused, nothing may be written
        Paste how;
    } cases[] = {
        {" 192.168.10.60", addressOf(192, 168, 10, 60), Paste::Keys},
        {"192.168.10.61 ", addressOf(192, 168, 10, 61), Paste::Keys},
        {"\t10.0.0.1\n", addressOf(10, 0, 0, 1), Paste::Keys},
        {"172.16.0.1", addressOf(172, 16, 0, 1), Paste::Keys},
        {"10.1.2.3", addressOf(10, 1, 2, 3), Paste::Menu},
        {"192.168.1.10/24", 0, Paste::Keys},
        {"1.2.3.4.5", 0, Paste::Keys},
        {"1.2.3.4.5", 0, Paste::Menu},
        {"192.168.1.1:80", 0, Paste::Keys},
        {"192.168.1", 0, Paste::Keys},
        {"192.168.1.256", 0, Paste::Keys},
        {"1 92.168.1.1", 0, Paste::Keys},
        {"camera", 0, Paste::Keys},
        {"", 0, Paste::Keys},
    };
    int round = 0;
    for (const auto& c : cases) {
        for (const Leave how : {Leave::Enter, Leave::Tab}) {
            SCOPED_TRACE(std::string("pasted \"") + c.pasted + (c.how == Paste::Menu ? "\" by the menu" : "\"") +
                         ", left by " + nameOf(how));
            ++round;
            ASSERT_TRUE(forced->setData(QString("192.168.10.50")));
            auto* line = openEditor<QLineEdit>("GevDeviceForceIPAddress");
            ASSERT_NE(line, nullptr);
            ASSERT_EQ(line->text(), "192.168.10.50");
            QApplication::clipboard()->setText(QString::fromLatin1(c.pasted));
            if (c.how == Paste::Keys) {
                QTest::keyClick(line, Qt::Key_V, Qt::ControlModifier);
            } else {
                QContextMenuEvent rightClick(QContextMenuEvent::Mouse, QPoint(5, 5), line->mapToGlobal(QPoint(5, 5)));
                // The line edit shows its menu without waiting for it to close, so this call
                // returns with the menu open and it can be fetched as the active popup.
                QApplication::sendEvent(line, &rightClick);
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                ASSERT_NE(menu, nullptr);
                QAction* paste = nullptr;
                for (QAction* action : menu->actions()) {
                    // Qt adds the shortcut to the action's text after a tab, so only the beginning
                    // is compared; the & marks the mnemonic. The entry is found by its English
                    // text.
                    if (action->text().startsWith("&Paste")) {
                        paste = action;
                    }
                }
                ASSERT_NE(paste, nullptr);
                paste->trigger();
                menu->close();
                // The offscreen platform hands the activation to a popup and never back.
                QApplication::processEvents();
                // The editor needs the active window to get key presses and focus changes
                // properly, which the steps in leave() are about to use.
                QApplication::setActiveWindow(&window);
            }
            // The address stands in the mask as pasted, or the field keeps what it had.
            const QString shown = c.written != 0 ? QString::fromLatin1(c.pasted).trimmed() : "192.168.10.50";
            EXPECT_EQ(line->text(), shown);
            leave(line, how, "GevDeviceForceGateway");
            if (c.written != 0) {
                EXPECT_TRUE(waitFor([&] { return forcedOnCamera() == c.written; })) << forcedOnCamera();
                continue;
            }
            const QString sentinel = QString("255.255.%1.0").arg(round);
            // The marker goes to the subnet mask, which this test does not otherwise use, so it
            // cannot disturb the address being checked.
            mask->addData(sentinel);
            ASSERT_TRUE(waitFor([&] {
                return sdkNode<torv::core::nodes::IntegerNode>("Interface", "GevDeviceForceSubnetMask")->Value() ==
                       addressOf(255, 255, round, 0);
            }));
            EXPECT_EQ(forcedOnCamera(), addressOf(192, 168, 10, 50));
            EXPECT_EQ(valueOf("GevDeviceForceIPAddress").data().toString(), "192.168.10.50");
        }
    }
}

}  // namespace
}  // namespace property_tree_test
