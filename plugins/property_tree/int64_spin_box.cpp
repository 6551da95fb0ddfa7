#include "int64_spin_box.h"

#include <algorithm>
#include <limits>

#include <QAction>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QRegularExpression>

namespace {

const QString kHexPrefix = QStringLiteral("0x");

// Stepping stops at the 64-bit limits instead of wrapping.
qint64 saturatedAdd(qint64 value, qint64 step) {
    qint64 result = 0;
    if (__builtin_add_overflow(value, step, &result)) {
        return step > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    }
    return result;
}

qint64 saturatedSubtract(qint64 value, qint64 step) {
    qint64 result = 0;
    if (__builtin_sub_overflow(value, step, &result)) {
        return step > 0 ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
    }
    return result;
}

QValidator::State validateNumber(const QString& input, int pos, const QString& prefix, const QString& number,
                                 int base, qint64 minimum, qint64 maximum) {
    if (pos < prefix.length()) {
        return QValidator::Invalid;
    }
    if (number.isEmpty()) {
        return QValidator::Intermediate;
    }
    bool ok = false;
    const qint64 value = number.toLongLong(&ok, base);
    if (!ok) {
        return QValidator::Invalid;
    }
    if (value < minimum || value > maximum) {
        return QValidator::Intermediate;
    }
    return input == prefix + number.toUpper() ? QValidator::Acceptable : QValidator::Intermediate;
}

// A hexadecimal editor's text as the box reads it, for both the validator and the value: the
// box's "0x", then blanks, a sign and a second "0x" or "0X" (a value pasted with its own prefix
// over the digits), the digits, blanks. The text is given back in the form the box shows
// ("0x", a minus sign if any, the digits), with the cursor moved along; a null text when it
// cannot be read, an empty number (only "0x" or a sign) when it has no digits yet.
struct HexReading {
    QString text;
    int pos = 0;
    QString number;  // sign and digits
};

HexReading readHex(const QString& input, int pos) {
    static const QRegularExpression kRest(
        QStringLiteral("^(\\s*)([+-]?)(\\s*)((?:0[xX](?=[0-9A-Fa-f]))?)([0-9A-Fa-f]*)(\\s*)$"));
    const int own = input.startsWith(kHexPrefix) ? kHexPrefix.length() : 0;
    const QRegularExpressionMatch match = kRest.match(input.mid(own));
    if (!match.hasMatch()) {
        return {};
    }
    HexReading reading;
    const QString sign = match.captured(2) == QLatin1String("-") ? match.captured(2) : QString();
    reading.number = sign + match.captured(5);
    reading.text = kHexPrefix + reading.number;
    // The cursor keeps its place among the characters kept.
    reading.pos = own == 0 ? std::min(pos, 0) + kHexPrefix.length() : std::min(pos, own);
    const auto keep = [&](int group, bool kept) {
        const int start = own + match.capturedStart(group);
        const int end = own + match.capturedEnd(group);
        if (kept && pos > start) {
            reading.pos += std::min(pos, end) - start;
        }
    };
    keep(1, false);
    keep(2, !sign.isEmpty());
    keep(3, false);
    keep(4, false);
    keep(5, true);
    keep(6, false);
    return reading;
}

}  // namespace

Int64SpinBox::Int64SpinBox(QWidget* parent) : QAbstractSpinBox(parent) {
    updateEdit();
    connect(lineEdit(), &QLineEdit::textEdited, this, &Int64SpinBox::onLineTextChange);
    // Connected before any user of the box, so they see the shown text and the value agree.
    connect(this, &QAbstractSpinBox::editingFinished, this, &Int64SpinBox::showValueUnlessTyped);
}

void Int64SpinBox::setPrefix(const QString& prefix) {
    prefix_ = prefix;
    updateEdit();
    updateGeometry();
}

void Int64SpinBox::setSuffix(const QString& suffix) {
    suffix_ = suffix;
    updateEdit();
    updateGeometry();
}

QString Int64SpinBox::withoutSuffix(const QString& text) const {
    return !suffix_.isEmpty() && text.endsWith(suffix_) ? text.left(text.length() - suffix_.length()) : text;
}

void Int64SpinBox::setValue(qlonglong value) {
    if (value == value_) {
        return;
    }
    value_ = value;
    updateEdit();
    emit valueChanged(textFromValue(value_));
    emit valueChanged(static_cast<qlonglong>(value_));
}

void Int64SpinBox::step(bool up) {
    value_ = up ? saturatedAdd(value_, singleStep_) : saturatedSubtract(value_, singleStep_);
    updateEdit();
    selectAll();
    emit valueChanged(textFromValue(value_));
    emit valueChanged(static_cast<qlonglong>(value_));
}

void Int64SpinBox::stepUp() { step(true); }

void Int64SpinBox::stepDown() { step(false); }

void Int64SpinBox::stepBy(int steps) {
    // A page step moves by one single step, as an arrow key does.
    if (steps < 0) {
        stepDown();
    } else {
        stepUp();
    }
}

QAbstractSpinBox::StepEnabled Int64SpinBox::stepEnabled() const {
    StepEnabled enabled = StepNone;
    if (minimum_ <= value_ && value_ < maximum_) {
        enabled |= StepUpEnabled;
    }
    if (minimum_ < value_ && value_ <= maximum_) {
        enabled |= StepDownEnabled;
    }
    return enabled;
}

qint64 Int64SpinBox::valueFromText(const QString& text) const { return text.toLongLong(nullptr, 10); }

bool Int64SpinBox::isNumber(const QString& text) const {
    bool ok = false;
    text.toLongLong(&ok, 10);
    return ok;
}

QString Int64SpinBox::textFromValue(qint64 value) const { return QString::number(value, 10); }

QValidator::State Int64SpinBox::validate(QString& input, int& pos) const {
    // The suffix is not part of the number: typing into it leaves no number, which is refused.
    const QString number = withoutSuffix(input);
    // A sign alone is where every negative number starts.
    const QString digits = number.mid(prefix_.length());
    if (pos >= prefix_.length() && (digits == QLatin1String("-") || digits == QLatin1String("+"))) {
        return QValidator::Intermediate;
    }
    const QValidator::State state =
        validateNumber(number, pos, prefix_, digits, 10, minimum_, maximum_);
    return state == QValidator::Acceptable && number.length() == input.length() && !suffix_.isEmpty()
               ? QValidator::Intermediate
               : state;
}

void Int64SpinBox::onLineTextChange(QString line) {
    // Text that is no number yet (empty, a sign alone) is no value: the value stays as it was.
    const QString number = withoutSuffix(line);
    if (isNumber(number)) {
        value_ = valueFromText(number);
    }
}

void Int64SpinBox::showValueUnlessTyped() {
    // An edit that ends on text that is no number, or that the fix-up changed, shows the value
    // again rather than a number nobody will write.
    const QString number = withoutSuffix(lineEdit()->text());
    if (!isNumber(number) || valueFromText(number) != value_) {
        updateEdit();
    }
}

void Int64SpinBox::updateEdit() {
    lineEdit()->setText(prefix_ + textFromValue(value_) + suffix_);
    selectAll();
}

void Int64SpinBox::selectAll() {
    const int length = lineEdit()->text().length();
    lineEdit()->setSelection(prefix_.length(), length - prefix_.length() - suffix_.length());
}

void Int64SpinBox::toMaximum() { setValue(maximum_); }

void Int64SpinBox::toMinimum() { setValue(minimum_); }

QMenu* Int64SpinBox::createContextMenu() {
    QMenu* menu = lineEdit()->createStandardContextMenu();
    menu->addSeparator();
    QAction* up = menu->addAction(QStringLiteral("Step up"), this, &Int64SpinBox::stepUp);
    QAction* down = menu->addAction(QStringLiteral("Step down"), this, &Int64SpinBox::stepDown);
    menu->addSeparator();
    QAction* toMax = menu->addAction(QStringLiteral("Set maximum"), this, &Int64SpinBox::toMaximum);
    QAction* toMin = menu->addAction(QStringLiteral("Set minimum"), this, &Int64SpinBox::toMinimum);
    if (value_ == maximum_) {
        up->setEnabled(false);
        toMax->setEnabled(false);
    }
    if (value_ == minimum_) {
        down->setEnabled(false);
        toMin->setEnabled(false);
    }
    return menu;
}

void Int64SpinBox::contextMenuEvent(QContextMenuEvent* event) {
    // The menu is a child of the box, which may be deleted while the menu runs (the camera's rows
    // removed): only a menu that still exists is deleted afterwards.
    const QPointer<QMenu> menu = createContextMenu();
    menu->exec(event->globalPos());
    if (menu) {
        menu->deleteLater();
    }
}

HexSpinBox::HexSpinBox(QWidget* parent) : Int64SpinBox(parent) { setPrefix(kHexPrefix); }

QString HexSpinBox::textFromValue(qint64 value) const { return QString::number(value, 16).toUpper(); }

qint64 HexSpinBox::valueFromText(const QString& text) const {
    return readHex(text, 0).number.toLongLong(nullptr, 16);
}

bool HexSpinBox::isNumber(const QString& text) const {
    bool ok = false;
    readHex(text, 0).number.toLongLong(&ok, 16);
    return ok;
}

QValidator::State HexSpinBox::validate(QString& input, int& pos) const {
    if (pos < prefix().length()) {
        return QValidator::Invalid;
    }
    const HexReading reading = readHex(input, pos);
    if (reading.text.isNull()) {
        return QValidator::Invalid;
    }
    // Shown as read, so that what the box shows is what it writes.
    input = reading.text;
    pos = reading.pos;
    if (reading.number.isEmpty() || reading.number == QLatin1String("-")) {
        return QValidator::Intermediate;
    }
    return validateNumber(input, pos, prefix(), reading.number, 16, minimum(), maximum());
}

void HexSpinBox::fixup(QString& input) const {
    QString digits = input.startsWith(kHexPrefix) ? input.mid(kHexPrefix.length()) : input;
    const int width = QString::number(maximum(), 16).length();
    digits = digits.rightJustified(width, QLatin1Char('0')).toUpper();
    input = prefix() + digits;
    lineEdit()->cursorBackward(true, 3);
}
