#pragma once
// A line edit for an IPv4 address under the input mask "000.000.000.000". What is pasted, dropped
// or committed by an input method is read as one whole address, surrounding blanks dropped, and
// then shown in the mask; digits put over a selection or at the cursor inside one octet fill
// that octet (0 to 255). Anything else (a suffix such as "/24", a fifth octet, letters, digits
// over several octets) is refused and leaves the field as it was. The mask alone would take such
// text character by character and make another address of it.

#include <QLineEdit>
#include <QString>

class QContextMenuEvent;
class QDropEvent;
class QInputMethodEvent;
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
    // The address shown in the mask (shown: the display text, blanks as spaces) with the
    // characters from start to end replaced by the digits of text, when they all lie in one
    // octet and leave it at most 255; octetEnd gets the position behind that octet. A null
    // string otherwise.
    static QString withOctet(const QString& shown, int start, int end, const QString& text, int* octetEnd);

public slots:
    // Replaces the field's text by the clipboard's address, as the user's edit; a clipboard
    // without a whole address changes nothing.
    void pasteAddress();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    // True when the text was a whole address, or digits for one octet, and now stands in the field.
    bool insertAddress(const QString& text);
};

}  // namespace libkelvane
