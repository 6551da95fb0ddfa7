#pragma once
// The product's about box: logo, name, version, copyright, maker and a link to Qt's about box.

#include <QDialog>

class QLabel;
class Ui_AboutDialog;

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);
    ~AboutDialog() override;

    // Shows text as a link whose target is the text itself.
    static void setLinkLabelText(QString const& text, QLabel* label);

protected:
    void changeEvent(QEvent* event) override;

private slots:
    void on_labelQt_linkActivated(QString const& link);

private:
    void fillLabels();

    Ui_AboutDialog* ui_;
};
