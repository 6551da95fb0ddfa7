/*
 * Paints the tree's name and value cells and turns user input into writes to the model. The row's
 * node type decides whether a value is edited in a widget made by createEditor or painted as a
 * button or check box whose clicks editorEvent handles. An editor's change signal reaches
 * onValueChanged, the view answers by calling setModelData, and that writes only real changes.
 * Because a row may show a write only later, pending writes are remembered as properties on the
 * editor and in askedToggles_ for check boxes; setEditorData and onRowsChanged settle them as rows
 * change.
 */
#include "property_item_delegate.h"

#include <algorithm>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QRegExp>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QStyle>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <libkelvane/features/feature_meta_types.h>
#include <libkelvane/widgets/address_line_edit.h>
#include <libzev/backend/ip_address.h>

#include "int64_spin_box.h"
#include "property_tree_item.h"

using torv::core::nodes::NodeRepresentation;
using torv::core::nodes::NodeType;

namespace {

// The value an editor stands for at the camera: what it was filled with, then what it wrote last.
// Only a value other than this one is written.
const char* const kWrittenValue = "kelvaneWrittenValue";
// Set on an editor closed because its row changed elsewhere: it must not write.
const char* const kDiscarded = "kelvaneDiscarded";
// The row's value the editor last agreed with, and the values it wrote that the row has not
// shown yet: a refresh showing either is no change made elsewhere.
const char* const kShownValue = "kelvaneShownValue";
const char* const kUnansweredWrites = "kelvaneUnansweredWrites";

// Pixels. Painting and the click test both take this width from buttonRect, so the clickable area
// matches the drawn button.
constexpr int kButtonWidth = 60;
constexpr int kCheckWidth = 20;

int typeOf(const QModelIndex& index) { return index.data(PropertyTreeItem::TypeRole).toInt(); }

// Anything that cannot be read as an integer, including a missing role, becomes 0.
qint64 int64Of(const QVariant& value) {
    if (value.userType() == QMetaType::LongLong) {
        return value.toLongLong();
    }
    bool ok = false;
    const qint64 number = value.toLongLong(&ok);
    return ok ? number : 0;
}

// The model may hold the representation as the registered enum or as a plain number, and both are
// accepted. Anything else falls back to Linear, which gives an integer row the plain spin box.
NodeRepresentation representationOf(const QModelIndex& index) {
    // A function-local static, so the registration runs once, on the first call, and later calls
    // only compare the id.
    static const int kType = qRegisterMetaType<NodeRepresentation>("torv::core::nodes::NodeRepresentation");
    const QVariant value = index.data(PropertyTreeItem::RepresentationRole);
    if (value.userType() == kType) {
        return value.value<NodeRepresentation>();
    }
    bool ok = false;
    const int number = value.toInt(&ok);
    return ok ? static_cast<NodeRepresentation>(number) : NodeRepresentation::Linear;
}

// The highest byte is the first octet: 3232235777 is 0xC0A80101 and gives 192.168.1.1.
QString ipv4Text(qint64 value) {
    if (value == 0) {
        return QStringLiteral("0.0.0.0");
    }
    // Keeps the low 32 bits, so an address stored as a negative signed number, such as
    // -1062731519, still prints as 192.168.1.1.
    const auto address = static_cast<quint32>(value);
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address >> 24)
        .arg((address >> 16) & 0xFF)
        .arg((address >> 8) & 0xFF)
        .arg(address & 0xFF);
}

// Neither 0 nor loopback nor "this network", and readable at all.
bool validAddress(const QString& text) {
    // Text that does not parse is reported by an exception. It is turned into false here because
    // this also runs from a signal handler on each edit, where an exception must not escape.
    try {
        const auto address = libzev::backend::ip_address_from_string(text.toStdString());
        const quint32 first = address.value >> 24;
        return address.value != 0 && first != 0 && first != 127;
    } catch (const std::exception&) {
        return false;
    }
}

bool isAddressRow(const QModelIndex& index) {
    return typeOf(index) == static_cast<int>(NodeType::Integer) &&
           representationOf(index) == NodeRepresentation::IPV4Address;
}

// Starts at the cell's left edge and takes its full height. In a cell starting at x = 200 the
// button covers x 200 to 259, however wide the column is.
QRect buttonRect(const QRect& cell) { return QRect(cell.left(), cell.top(), kButtonWidth, cell.height()); }

}  // namespace

PropertyItemDelegate::PropertyItemDelegate(QSortFilterProxyModel* model, QObject* parent)
    : QStyledItemDelegate(parent), proxyModel_(model), buttonState_(QStyle::State_Enabled) {
    // Forgets the editor as soon as it is asked to close, so onAcquisitionChanged does not act on
    // a widget that is going away.
    connect(this, &QAbstractItemDelegate::closeEditor, this, [this] { currentEditor_ = nullptr; });
    if (proxyModel_ != nullptr) {
        // Needed to count down askedToggles_. Without a proxy model nothing is counted down, and
        // editorEvent then records no toggles either.
        connect(proxyModel_, &QAbstractItemModel::dataChanged, this, &PropertyItemDelegate::onRowsChanged);
    }
}

void PropertyItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    if (!index.isValid() || index.model() == nullptr) {
        return;
    }
    if (index.column() == 0) {
        paintText(painter, option, index);
    } else if (index.column() == 1) {
        paintWidget(painter, option, index);
    }
}

// Works in two passes: the style draws the item without its text, then a text document draws the
// name on top, because only the document can colour part of a string.
void PropertyItemDelegate::paintText(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
    QStyleOptionViewItem copy = option;
    initStyleOption(&copy, index);
    QTextDocument document;
    // Names come from the camera: shown as text, never as markup.
    document.setHtml(copy.text.toHtmlEscaped());
    // Cleared only after the document has taken the text; otherwise the style would draw the name
    // a second time underneath.
    copy.text.clear();
    QStyle* style = copy.widget != nullptr ? copy.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &copy, painter, copy.widget);

    QAbstractTextDocumentLayout::PaintContext context;
    if (copy.state & QStyle::State_Selected) {
        // A selected row uses the highlight's text colour and skips the search mark, since the two
        // are branches of one condition.
        context.palette.setColor(QPalette::Text, copy.palette.color(QPalette::Active, QPalette::HighlightedText));
    } else if (proxyModel_ != nullptr && !proxyModel_->filterRegExp().isEmpty()) {
        QRegExp pattern = proxyModel_->filterRegExp();
        // Finds the first match only. With the filter Gain and the name AnalogGain the position is
        // 6 and the matched length 4, so the last four letters turn yellow.
        const int position = pattern.indexIn(index.data(Qt::DisplayRole).toString(), 0);
        if (position >= 0) {
            QTextCursor cursor(&document);
            cursor.setPosition(position);
            cursor.setPosition(position + pattern.matchedLength(), QTextCursor::KeepAnchor);
            QTextCharFormat format;
            format.setBackground(QBrush(Qt::yellow));
            cursor.mergeCharFormat(format);
        }
    }
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &copy, copy.widget);
    // The shift and the clip below belong to this cell alone; without the matching restore they
    // would carry over into whatever the painter draws next.
    painter->save();
    painter->translate(textRect.topLeft());
    // The painter has already been moved to the text's corner, so the clip is given in the shifted
    // coordinates: a text area of 100 by 18 at (20, 40) becomes 100 by 18 at (0, 0). Long names
    // are cut there instead of running into the next column.
    painter->setClipRect(textRect.translated(-textRect.topLeft()));
    document.documentLayout()->draw(painter, context);
    painter->restore();
}

// Commands and booleans have no widget of their own, so their controls are only pictures drawn
// here. Other types get the standard cell painting.
void PropertyItemDelegate::paintWidget(QPainter* painter, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) const {
    const int type = typeOf(index);
    if (type == static_cast<int>(NodeType::Command)) {
        QStyleOptionButton button;
        button.text = QStringLiteral("Execute");
        button.rect = buttonRect(option.rect);
        // A command that cannot be written is drawn without the enabled state, matching
        // editorEvent, which ignores clicks on it.
        if (!index.data(PropertyTreeItem::WriteableRole).toBool()) {
            button.state = QStyle::State_None;
        } else if (pressedIndex_.isValid() && index == QModelIndex(pressedIndex_)) {
            // buttonState_ is shared by all rows, so it is applied only to the row remembered in
            // pressedIndex_; other writable buttons are drawn raised.
            button.state = QStyle::State(buttonState_) | QStyle::State_Enabled;
        } else {
            button.state = QStyle::State_Enabled | QStyle::State_Raised;
        }
        QApplication::style()->drawControl(QStyle::CE_PushButton, &button, painter);
        return;
    }
    if (type == static_cast<int>(NodeType::Boolean)) {
        QStyleOptionButton check;
        // Drawn from the row's value, not from askedToggles_, so the tick changes only once the
        // model reports the new value.
        check.state = index.data(PropertyTreeItem::ValueRole).toBool() ? QStyle::State_On : QStyle::State_Off;
        if (option.state & QStyle::State_Enabled) {
            check.state |= QStyle::State_Enabled;
        }
        check.rect = QRect(option.rect.left(), option.rect.top(), kCheckWidth, option.rect.height());
        QApplication::style()->drawControl(QStyle::CE_CheckBox, &check, painter);
        return;
    }
    QStyledItemDelegate::paint(painter, option, index);
}

// Measures the same escaped text that paintText lays out. If one of them changes how it builds the
// document, the other must follow or names will be cut or spaced wrongly.
QSize PropertyItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem copy = option;
    initStyleOption(&copy, index);
    QTextDocument document;
    document.setHtml(copy.text.toHtmlEscaped());
    document.setTextWidth(copy.rect.width());
    return QSize(static_cast<int>(document.idealWidth()), static_cast<int>(document.size().height()));
}

// Each case follows one order: set limits, set the value, read back what the widget really holds
// into filled, then connect the change signal. Connecting last keeps the filling itself from being
// taken for a user's change.
QWidget* PropertyItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                            const QModelIndex& index) const {
    if (!index.isValid() || index.model() == nullptr) {
        return QStyledItemDelegate::createEditor(parent, option, index);
    }
    const int type = typeOf(index);
    // A type outside the known range gets no editor at all, and the cast to NodeType below relies
    // on this check.
    if (type < 0 || type > static_cast<int>(NodeType::EnumerationEntry)) {
        currentEditor_ = nullptr;
        return nullptr;
    }
    // The function is const by its Qt signature, but the connections need a non-const receiver for
    // the slot.
    auto* self = const_cast<PropertyItemDelegate*>(this);
    QWidget* editor = nullptr;
    QVariant filled;
    switch (static_cast<NodeType>(type)) {
        case NodeType::Integer: {
            const NodeRepresentation representation = representationOf(index);
            if (representation == NodeRepresentation::HexNumber) {
                auto* box = new HexSpinBox(parent);
                // The limits go in before the value, so the value is checked against the node's
                // range and not against the box's initial one.
                box->setMinimum(int64Of(index.data(PropertyTreeItem::MinimumRole)));
                box->setMaximum(int64Of(index.data(PropertyTreeItem::MaximumRole)));
                box->setSingleStep(int64Of(index.data(PropertyTreeItem::IncrementRole)));
                box->setValue(int64Of(index.data(PropertyTreeItem::ValueRole)));
                filled = static_cast<qlonglong>(box->value());
                // The hexadecimal box commits on each value change, while the other number boxes
                // wait until editing finishes.
                connect(box, QOverload<qlonglong>::of(&Int64SpinBox::valueChanged), self,
                        &PropertyItemDelegate::onValueChanged);
                editor = box;
            } else if (representation == NodeRepresentation::IPV4Address) {
                // A pasted address is read whole, never re-packed by the mask into another one.
                auto* line = new libkelvane::AddressLineEdit(parent);
                const QString start = ipv4Text(int64Of(index.data(PropertyTreeItem::ValueRole)));
                line->setText(start);
                line->setInputMask(QStringLiteral("000.000.000.000"));
                // Read after the mask is applied, so it has the form editorValue will read later
                // and an untouched address compares equal.
                filled = line->text();
                // Only colours the field while the user types. textEdited is not emitted for
                // setText, so restoring an address from code has to reset the colour itself.
                connect(line, &QLineEdit::textEdited, line, [line](const QString& text) {
                    line->setStyleSheet(validAddress(text) ? QString() : QStringLiteral("background-color: red"));
                });
                // The address is checked where it is written (setModelData), which every way of
                // leaving the editor passes through.
                connect(line, &QLineEdit::editingFinished, self, &PropertyItemDelegate::onValueChanged);
                editor = line;
            } else {
                // Held as a 64-bit integer, not a double: every value of the node's range is
                // shown and written exactly.
                auto* box = new Int64SpinBox(parent);
                box->setSuffix(QLatin1Char(' ') + index.data(PropertyTreeItem::UnitRole).toString());
                box->setMinimum(int64Of(index.data(PropertyTreeItem::MinimumRole)));
                box->setMaximum(int64Of(index.data(PropertyTreeItem::MaximumRole)));
                box->setSingleStep(int64Of(index.data(PropertyTreeItem::IncrementRole)));
                box->setValue(int64Of(index.data(PropertyTreeItem::ValueRole)));
                filled = static_cast<qlonglong>(box->value());
                // Fires on Enter or when focus leaves, so half-typed numbers are not committed.
                connect(box, &Int64SpinBox::editingFinished, self, &PropertyItemDelegate::onValueChanged);
                editor = box;
            }
            break;
        }
        case NodeType::Float: {
            auto* box = new QDoubleSpinBox(parent);
            box->setMinimum(index.data(PropertyTreeItem::MinimumRole).toDouble());
            box->setMaximum(index.data(PropertyTreeItem::MaximumRole).toDouble());
            box->setSuffix(QLatin1Char(' ') + index.data(PropertyTreeItem::UnitRole).toString());
            box->setDecimals(index.data(PropertyTreeItem::DisplayPrecisionRole).value<short>());
            box->setSingleStep(index.data(PropertyTreeItem::IncrementRole).toDouble());
            // A new QDoubleSpinBox ranges from 0 to 99.99, so setting the value before the limits
            // would turn 5000 into 99.99.
            box->setValue(index.data(PropertyTreeItem::ValueRole).toDouble());
            // Holds the rounded number: with a precision of 2, a row value of 1.23456 reads back
            // as 1.23. Leaving the box then compares 1.23 with 1.23 and writes nothing.
            filled = box->value();
            connect(box, &QDoubleSpinBox::editingFinished, self, &PropertyItemDelegate::onValueChanged);
            editor = box;
            break;
        }
        case NodeType::String: {
            auto* line = new QLineEdit(parent);
            // Set before the text, which is cut to fit. With a length of 4, Camera becomes Came,
            // and filled holds Came, so the cut alone is not taken for an edit.
            line->setMaxLength(index.data(PropertyTreeItem::LengthRole).toInt());
            line->setText(index.data(PropertyTreeItem::ValueRole).toString());
            filled = line->text();
            connect(line, &QLineEdit::editingFinished, self, &PropertyItemDelegate::onValueChanged);
            editor = line;
            break;
        }
        case NodeType::Enumeration: {
            auto* combo = new QComboBox(parent);
            // The display names, symbolic names and tooltips are parallel lists matched by
            // position, while unavailable entries are matched by display name. The display list
            // sets the number of rows.
            const QStringList display = index.data(PropertyTreeItem::EntryDisplayNamesRole).toStringList();
            const QStringList unavailable =
                index.data(PropertyTreeItem::UnavailableEntryDisplayNamesRole).toStringList();
            const QStringList toolTips = index.data(PropertyTreeItem::EntryToolTipsRole).toStringList();
            const QStringList symbolic = index.data(PropertyTreeItem::EntrySymbolicNamesRole).toStringList();
            const QVariant value = index.data(PropertyTreeItem::ValueRole);
            auto* entries = new QStandardItemModel(combo);
            combo->setModel(entries);
            entries->setRowCount(display.size());
            for (int i = 0; i < display.size(); ++i) {
                auto* item = new QStandardItem(display.at(i));
                const bool available = !unavailable.contains(display.at(i), Qt::CaseSensitive);
                // Unavailable entries stay visible in the list but cannot be picked.
                item->setSelectable(available);
                item->setEnabled(available);
                // The symbolic name is what gets written, the display name only what is shown. If
                // the symbolic list is shorter, the entry carries no value, and setModelData skips
                // an invalid value.
                if (i < symbolic.size()) {
                    item->setData(symbolic.at(i), PropertyTreeItem::ValueRole);
                }
                if (i < toolTips.size()) {
                    item->setData(toolTips.at(i), Qt::ToolTipRole);
                }
                entries->setItem(i, 0, item);
                if (i < symbolic.size() && QVariant(symbolic.at(i)) == value) {
                    combo->setCurrentIndex(i);
                }
            }
            filled = combo->currentData(PropertyTreeItem::ValueRole);
            // Connected after the loop because setCurrentIndex above emits this very signal and
            // would commit while the box is still being filled.
            connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), self,
                    &PropertyItemDelegate::onValueChanged);
            editor = combo;
            break;
        }
        default:
            editor = QStyledItemDelegate::createEditor(parent, option, index);
            break;
    }
    // Two starting points are kept: what the widget holds, to detect the user's changes, and what
    // the row holds, to detect changes in the model. They can differ when the widget had to adjust
    // the value.
    if (editor != nullptr) {
        editor->setProperty(kWrittenValue, filled);
        editor->setProperty(kShownValue, index.data(PropertyTreeItem::ValueRole));
    }
    currentEditor_ = editor;
    return editor;
}

void PropertyItemDelegate::destroyEditor(QWidget* editor, const QModelIndex& index) const {
    QStyledItemDelegate::destroyEditor(editor, index);
    currentEditor_ = nullptr;
}

// Only enumeration editors follow the row. For the other types a refresh leaves the editor as it
// is, so text or numbers being typed are not overwritten.
void PropertyItemDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    if (!index.isValid() || index.model() == nullptr || typeOf(index) != static_cast<int>(NodeType::Enumeration)) {
        return;
    }
    auto* combo = qobject_cast<QComboBox*>(editor);
    if (combo == nullptr) {
        return;
    }
    const QVariant shown = index.data(PropertyTreeItem::ValueRole);
    // The row refreshes on its own, for any fact of the node and with what a query read before the
    // editor's write reached the camera; then it shows the editor's writes in the order they land.
    if (shown == editor->property(kShownValue)) {
        return;
    }
    QVariantList unanswered = editor->property(kUnansweredWrites).toList();
    // If the user picked B and then C while the row showed A, the list is B, C. A refresh showing
    // B removes B and leaves C waiting; one that shows C straight away removes both, as B has been
    // overtaken.
    const int answered = unanswered.indexOf(shown);
    if (answered >= 0) {
        unanswered.erase(unanswered.begin(), unanswered.begin() + answered + 1);
        editor->setProperty(kUnansweredWrites, unanswered);
    } else if (shown != combo->currentData(PropertyTreeItem::ValueRole)) {
        // The row changed elsewhere: committing the box's older entry would undo that change,
        // so the editor closes without writing.
        editor->setProperty(kDiscarded, true);
        // The mark is set before this signal because its receivers run at once, and a commit made
        // during closing must already find the mark.
        emit const_cast<PropertyItemDelegate*>(this)->closeEditor(editor, QAbstractItemDelegate::NoHint);
        return;
    }
    editor->setProperty(kShownValue, shown);
}

// Integers are returned as qlonglong, the type used for filled, so the two compare directly. A
// widget of an unexpected class gives an invalid value, which leads to no write; an address is
// returned as text.
QVariant PropertyItemDelegate::editorValue(QWidget* editor, const QModelIndex& index) const {
    switch (static_cast<NodeType>(typeOf(index))) {
        case NodeType::Integer: {
            const NodeRepresentation representation = representationOf(index);
            if (representation == NodeRepresentation::HexNumber) {
                auto* box = qobject_cast<HexSpinBox*>(editor);
                return box != nullptr ? QVariant(static_cast<qlonglong>(box->value())) : QVariant();
            }
            if (representation == NodeRepresentation::IPV4Address) {
                auto* line = qobject_cast<QLineEdit*>(editor);
                return line != nullptr ? QVariant(line->text()) : QVariant();
            }
            auto* box = qobject_cast<Int64SpinBox*>(editor);
            return box != nullptr ? QVariant(static_cast<qlonglong>(box->value())) : QVariant();
        }
        case NodeType::Float: {
            auto* box = qobject_cast<QDoubleSpinBox*>(editor);
            return box != nullptr ? QVariant(box->value()) : QVariant();
        }
        case NodeType::String: {
            auto* line = qobject_cast<QLineEdit*>(editor);
            return line != nullptr ? QVariant(line->text()) : QVariant();
        }
        case NodeType::Enumeration: {
            auto* combo = qobject_cast<QComboBox*>(editor);
            return combo != nullptr ? combo->currentData(PropertyTreeItem::ValueRole) : QVariant();
        }
        default:
            return {};
    }
}

// The checks run from cheap to specific: valid row, known type, editor not discarded, usable
// address, changed value. Only a value passing all of them reaches the model.
void PropertyItemDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
    if (!index.isValid() || index.model() == nullptr) {
        return;
    }
    const int type = typeOf(index);
    if (type < 0 || type > static_cast<int>(NodeType::EnumerationEntry)) {
        return;
    }
    switch (static_cast<NodeType>(type)) {
        case NodeType::Integer:
        case NodeType::Float:
        case NodeType::String:
        case NodeType::Enumeration:
            break;
        default:
            // Types without a special editor above were given the standard one, so they are also
            // written back the standard way.
            QStyledItemDelegate::setModelData(editor, model, index);
            return;
    }
    if (editor->property(kDiscarded).toBool()) {
        return;
    }
    const QVariant value = editorValue(editor, index);
    if (isAddressRow(index) && !validAddress(value.toString())) {
        // An unusable address is never written, however the editor is left; the editor shows
        // the address the camera holds again.
        auto* line = qobject_cast<QLineEdit*>(editor);
        if (line != nullptr) {
            line->setText(ipv4Text(int64Of(index.data(PropertyTreeItem::ValueRole))));
            // The setText above does not trigger the check on typed text, so the red background is
            // removed here by hand.
            line->setStyleSheet(QString());
        }
        return;
    }
    // Only what the user changed is written: an editor left as it was filled writes nothing, even
    // where filling it rounded, clamped or cut the row's value. Once it has written, the row shows
    // the camera's answer only later, so a choice back to the row's value is a change all the same.
    if (!value.isValid() || value == editor->property(kWrittenValue)) {
        return;
    }
    model->setData(index, value, Qt::EditRole);
    model->submit();
    // Enter and the later loss of focus can both commit. After 20 has been written once, the
    // second commit finds 20 here and stops.
    editor->setProperty(kWrittenValue, value);
    // Only enumerations need the list, as setEditorData reads it for no other type.
    if (static_cast<NodeType>(type) == NodeType::Enumeration) {
        editor->setProperty(kUnansweredWrites, editor->property(kUnansweredWrites).toList() << value);
    }
}

void PropertyItemDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                const QModelIndex& /*index*/) const {
    // Fills the whole cell, covering the painted value beneath the editor.
    editor->setGeometry(option.rect);
}

// Check boxes act on the press, commands on the release. Returning true tells the view that the
// event is used up.
bool PropertyItemDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) {
    if (!index.isValid() || index.model() == nullptr) {
        return false;
    }
    const int type = typeOf(index);
    const bool boolean = type == static_cast<int>(NodeType::Boolean);
    const bool command = type == static_cast<int>(NodeType::Command);
    if ((!boolean && !command) || index.column() != 1) {
        // An event on any other kind of cell drops a half-finished button press, so a later
        // release cannot execute it.
        pressedIndex_ = QPersistentModelIndex();
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }
    buttonState_ = QStyle::State_Raised;
    const bool writeable = index.data(PropertyTreeItem::WriteableRole).toBool();
    // The second of two quick clicks arrives as a double-click in place of its press: it is a
    // click all the same, so each click executes once or toggles once.
    const bool press = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
    const bool release = event->type() == QEvent::MouseButtonRelease;
    if ((press || release) && writeable) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            // The mouse position and option.rect share the view's coordinates, so they can be
            // compared without conversion.
            const QPoint position(qRound(mouse->localPos().x()), qRound(mouse->localPos().y()));
            const QRect button = buttonRect(option.rect);
            if (press && boolean) {
                // While a toggle is pending, the next click starts from the value last asked for.
                // With a row showing false, the first click writes true and the second, made
                // before the row changes, writes false; reading the row both times would write
                // true twice.
                const auto sameRow = [&index](const AskedToggle& toggle) { return toggle.index == index; };
                const auto asked = std::find_if(askedToggles_.begin(), askedToggles_.end(), sameRow);
                const bool from = asked != askedToggles_.end() ? asked->value
                                                                : index.data(PropertyTreeItem::ValueRole).toBool();
                if (asked != askedToggles_.end()) {
                    asked->value = !from;
                    ++asked->unanswered;
                } else if (model == proxyModel_) {
                    askedToggles_.append({index, !from, 1});
                }
                // Counted before the write: a write made at once shows in the row within setData.
                if (!model->setData(index, QVariant(!from), Qt::EditRole)) {
                    // Searches again instead of using asked: the append, or a row change during
                    // setData, may have altered the list and made that iterator stale. A refused
                    // write drops the row's whole entry, so the next click starts from the row.
                    askedToggles_.erase(std::remove_if(askedToggles_.begin(), askedToggles_.end(), sameRow),
                                        askedToggles_.end());
                }
                model->submit();
                event->accept();
                return true;
            }
            if (press && command) {
                // A press only arms the button. In a cell starting at x = 0, pressing at 30 and
                // releasing at 80 lands outside the 60 pixels and executes nothing.
                if (button.contains(position)) {
                    pressedIndex_ = index;
                    buttonState_ = QStyle::State_Sunken;
                } else {
                    pressedIndex_ = QPersistentModelIndex();
                }
            } else if (release) {
                if (pressedIndex_.isValid() && QModelIndex(pressedIndex_) == index && button.contains(position)) {
                    // A command has no value to set, so an empty one is passed and the write
                    // itself is the request to execute.
                    model->setData(index, QVariant(), Qt::EditRole);
                    model->submit();
                }
                pressedIndex_ = QPersistentModelIndex();
            }
        }
    }
    event->accept();
    // True only while a command button is held down; after the release the view goes on with its
    // own handling.
    return pressedIndex_.isValid();
}

void PropertyItemDelegate::onValueChanged() {
    // Relies on sender(), so it must be reached through a signal of the editor itself. A direct
    // call would commit a null editor.
    emit commitData(qobject_cast<QWidget*>(sender()));
}

void PropertyItemDelegate::onRowsChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                         const QVector<int>& roles) {
    // An empty role list means, by Qt's convention, that anything may have changed, so it counts
    // as a value change.
    if (!roles.isEmpty() && !roles.contains(PropertyTreeItem::ValueRole)) {
        return;
    }
    for (auto it = askedToggles_.begin(); it != askedToggles_.end();) {
        const QModelIndex asked = it->index;
        // Row numbers repeat under different parents, so the parent must match before the range is
        // compared.
        const bool shown = asked.isValid() && asked.parent() == topLeft.parent() && asked.row() >= topLeft.row() &&
                           asked.row() <= bottomRight.row();
        // One value change answers one click: after two quick clicks the count goes from 2 to 1
        // and the entry stays, and the next change removes it. Entries whose row has gone are
        // dropped at once.
        if (!asked.isValid() || (shown && --it->unanswered == 0)) {
            it = askedToggles_.erase(it);
        } else {
            ++it;
        }
    }
}

// Starting acquisition takes the focus from an open editor, which ends the editing and lets a
// typed value be committed.
void PropertyItemDelegate::onAcquisitionChanged(bool started) {
    if (started && currentEditor_ != nullptr && currentEditor_->hasFocus()) {
        QWidget* editor = currentEditor_;
        // Cleared before clearFocus, because losing focus can close the editor and re-enter this
        // object; the local pointer is used for the call.
        currentEditor_ = nullptr;
        editor->clearFocus();
    }
}
