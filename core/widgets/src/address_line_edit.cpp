#include "libkelvane/widgets/address_line_edit.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDragLeaveEvent>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QStringList>

namespace libkelvane {

AddressLineEdit::AddressLineEdit(QWidget* parent) : QLineEdit(parent) {}

QString AddressLineEdit::wholeAddress(const QString& text) {
    static const QRegularExpression kAddress(
        QStringLiteral("^([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})$"));
    const QRegularExpressionMatch match = kAddress.match(text.trimmed());
    if (!match.hasMatch()) {
        return {};
    }
    QStringList octets;
    for (int i = 1; i <= 4; ++i) {
        const int octet = match.captured(i).toInt();
        if (octet > 255) {
            return {};
        }
        octets.append(QString::number(octet));
    }
    return octets.join(QLatin1Char('.'));
}

QString AddressLineEdit::withOctet(const QString& shown, int start, int end, const QString& text, int* octetEnd) {
    static const QRegularExpression kDigits(QStringLiteral("^[0-9]{1,3}$"));
    const QString digits = text.trimmed();
    // The mask's layout: four places of three characters, each followed by a dot.
    if (!kDigits.match(digits).hasMatch() || shown.length() != 15 || start < 0 || end < start) {
        return {};
    }
    const int octet = std::min(start / 4, 3);
    const int first = octet * 4;
    if (end > first + 3) {
        return {};  // over several octets: only a whole address will do
    }
    const QChar blank = QLatin1Char(' ');
    const QString before = shown.mid(first, start - first).remove(blank);
    const QString after = shown.mid(end, first + 3 - end).remove(blank);
    const QString filled = before + digits + after;
    if (filled.length() > 3 || filled.toInt() > 255) {
        return {};
    }
    QStringList octets = shown.split(QLatin1Char('.'));
    for (QString& each : octets) {
        each.remove(blank);
    }
    octets[octet] = QString::number(filled.toInt());
    if (octetEnd != nullptr) {
        *octetEnd = first + octets[octet].length();
    }
    return octets.join(QLatin1Char('.'));
}

bool AddressLineEdit::insertAddress(const QString& text) {
    if (isReadOnly()) {
        return false;
    }
    QString address = wholeAddress(text);
    int cursor = -1;
    if (address.isNull()) {
        // Digits lying inside one octet fill that octet, as typing them would.
        const int start = hasSelectedText() ? selectionStart() : cursorPosition();
        const int end = hasSelectedText() ? selectionEnd() : start;
        address = withOctet(displayText(), start, end, text, &cursor);
        if (address.isNull()) {
            return false;
        }
    }
    // The whole field is replaced, so the mask places each octet before its own dot; as one
    // edit, it can be undone and is announced as the user's.
    selectAll();
    insert(address);
    if (cursor >= 0) {
        setCursorPosition(cursor);
    }
    return true;
}

void AddressLineEdit::inputMethodEvent(QInputMethodEvent* event) {
    // A commit of more than one character (an input method's word or pasted text) is read as a
    // paste; the mask alone would pack it into another address.
    if (event->commitString().length() > 1 && event->preeditString().isEmpty()) {
        insertAddress(event->commitString());
        event->accept();
        return;
    }
    QLineEdit::inputMethodEvent(event);
}

void AddressLineEdit::pasteAddress() { insertAddress(QApplication::clipboard()->text(QClipboard::Clipboard)); }

void AddressLineEdit::keyPressEvent(QKeyEvent* event) {
    if (event == QKeySequence::Paste) {
        pasteAddress();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void AddressLineEdit::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createStandardContextMenu();
    // The standard paste entry is the one bound to QLineEdit::paste; it pastes through this
    // field's reading instead.
    for (QAction* action : menu->actions()) {
        if (disconnect(action, SIGNAL(triggered()), this, SLOT(paste()))) {
            connect(action, &QAction::triggered, this, &AddressLineEdit::pasteAddress);
        }
    }
    // Shown without a nested event loop, as the line edit's own menu is; it goes with the field.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

void AddressLineEdit::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::MiddleButton && QApplication::clipboard()->supportsSelection()) {
        insertAddress(QApplication::clipboard()->text(QClipboard::Selection));
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void AddressLineEdit::dropEvent(QDropEvent* event) {
    // The drag's own cursor goes as it does when the drag leaves.
    QDragLeaveEvent leave;
    QLineEdit::dragLeaveEvent(&leave);
    if (event->mimeData() != nullptr && insertAddress(event->mimeData()->text())) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

}  // namespace libkelvane
