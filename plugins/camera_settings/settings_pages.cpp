/*
 * Implements the settings pages on top of a shared template that creates, retranslates and deletes
 * the page's form. A page's constructor only sets up the form; its init then passes the camera
 * proxy to the boxes on it. The page itself does not store the proxy, so its boxes stay unbound
 * until init is called.
 */
#include "settings_pages.h"

#include <QEvent>

#include "ui_color_page.h"
#include "ui_display_page.h"
#include "ui_size_page.h"
#include "ui_speed_brightness_page.h"
#include "ui_trigger_page.h"

// Page and the concrete pages carry Q_OBJECT, while FormPage between them does not, because moc
// cannot process class templates.
Page::Page(QWidget* parent) : QWidget(parent) {}

template <typename Form>
FormPage<Form>::FormPage(QWidget* parent) : Page(parent), ui_(new Form) {
    // Creating the form needs its complete type, which comes from the ui_ headers included above.
    ui_->setupUi(this);
}

template <typename Form>
FormPage<Form>::~FormPage() {
    delete ui_;
}

template <typename Form>
void FormPage<Form>::changeEvent(QEvent* event) {
    Page::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui_->retranslateUi(this);
    }
}

// The template's bodies are visible in this file only, so these instantiations supply them to
// other files at link time. A page with a new form needs its own line here.
template class FormPage<Ui::SpeedBrightnessPage>;
template class FormPage<Ui::SizePage>;
template class FormPage<Ui::ColorPage>;
template class FormPage<Ui::DisplayPage>;
template class FormPage<Ui::TriggerPage>;

// ---------------------------------------------------------------------------------------------

SpeedBrightnessPage::SpeedBrightnessPage(QWidget* parent) : FormPage(parent) {}

void SpeedBrightnessPage::init(libkelvane::CameraProxy* proxy) {
    ui_->groupBoxSpeed->init(proxy);
    ui_->widgetBrightness->init(proxy);
    ui_->groupBoxBrightnessAuto->init(proxy);
}

SizePage::SizePage(QWidget* parent) : FormPage(parent) {}

void SizePage::init(libkelvane::CameraProxy* proxy) {
    ui_->groupBoxSize->init(proxy);
    ui_->groupBoxFormat->init(proxy);
}

ColorPage::ColorPage(QWidget* parent) : FormPage(parent) {}

void ColorPage::init(libkelvane::CameraProxy* proxy) {
    ui_->groupBoxWhiteBalanceAuto->init(proxy);
    ui_->groupBoxBlackLevel->init(proxy);
    ui_->groupBoxPixelFormat->init(proxy);
}

DisplayPage::DisplayPage(QWidget* parent) : FormPage(parent) {}

void DisplayPage::init(libkelvane::CameraProxy* proxy) {
    ui_->groupBoxDisplayPixelFormat->init(proxy);
    ui_->groupBoxDisplayFps->init(proxy);
    ui_->groupBoxDisplayTransformations->init(proxy);
    ui_->groupBoxGammaCorrection->init(proxy);
}

TriggerPage::TriggerPage(QWidget* parent) : FormPage(parent) {}

void TriggerPage::init(libkelvane::CameraProxy* proxy) { ui_->widgetTrigger->init(proxy); }
