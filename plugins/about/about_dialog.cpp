#include "about_dialog.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPixmap>

#include "shell/product_texts.h"
#include "ui_about_dialog.h"

AboutDialog::AboutDialog(QWidget* parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowCloseButtonHint), ui_(new Ui_AboutDialog) {
    ui_->setupUi(this);
    fillLabels();
}

AboutDialog::~AboutDialog() { delete ui_; }

void AboutDialog::setLinkLabelText(QString const& text, QLabel* label) {
    label->setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(text, text));
}

void AboutDialog::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        // Retranslating restores the form's own texts, which the filled labels then replace again.
        ui_->retranslateUi(this);
        fillLabels();
    }
}

void AboutDialog::on_labelQt_linkActivated(QString const& link) { QMessageBox::aboutQt(this, link); }

void AboutDialog::fillLabels() {
    ui_->labelLogo->setPixmap(
        QPixmap(QStringLiteral(":img/aboutLogo.png")).scaledToHeight(30, Qt::SmoothTransformation));
    ui_->labelVersion->setText(QStringLiteral("Version ") + QLatin1String(product::kApplicationVersion));
    ui_->labelCopyright->setText(QLatin1String(product::kCopyright));
    ui_->labelApp->setText(QCoreApplication::translate("AboutDialog", product::kApplicationName));
    ui_->labelFirm->setText(QCoreApplication::translate("AboutDialog", product::kOrganisationName));
    // The form holds the plain (translated) text; the link is built around it.
    setLinkLabelText(QCoreApplication::translate("AboutDialog", "About Qt"), ui_->labelQt);
}
