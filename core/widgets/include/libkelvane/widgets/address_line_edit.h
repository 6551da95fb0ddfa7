#pragma once
// A line edit for an IPv4 address under an input mask such as "000.000.000.000". What is pasted
// or dropped into it is read as one whole address, surrounding blanks dropped, and then shown in
// the mask; text that is not one whole address (a suffix such as "/24", a fifth octet, letters)
// is refused and leaves the field as it was. The mask alone would take such text character by
// character and make another address of it.

#include <QLineEdit>
#include <QString>

class QContextMenuEvent;
class QDropEvent;
class QKeyEvent;
class QMouseEvent;

namespace libkelvane {

class AddressLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit AddressLineEdit(QWidget* parent = nullptr);

    // The text as a dotted address of four decimal octets of 0 to 255, or a null string when it
    // is not one.
    static QString wholeAddress(const QString& text);

public slots:
    // Replaces the field's text by the clipboard's address, as the user's edit; a clipboard
    // without a whole address changes nothing.
    void pasteAddress();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // True when the text was a whole address and now stands in the field.
    bool insertAddress(const QString& text);
};

}  // namespace libkelvane
