#include "libkelvane/widgets/address_line_edit.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDragLeaveEvent>
#include <QDropEvent>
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

bool AddressLineEdit::insertAddress(const QString& text) {
    const QString address = wholeAddress(text);
    if (address.isNull() || isReadOnly()) {
        return false;
    }
    // The whole field is replaced, so the mask places each octet before its own dot; as one
    // edit, it can be undone and is announced as the user's.
    selectAll();
    insert(address);
    return true;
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
