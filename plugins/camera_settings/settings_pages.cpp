#include "settings_pages.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSpacerItem>
#include <QVBoxLayout>

#include "black_level_group_box.h"
#include "brightness_widget.h"
#include "display_framerate_group_box.h"
#include "display_gamma_group_box.h"
#include "display_pixel_format_group_box.h"
#include "display_transformations_group_box.h"
#include "format_group_box.h"
#include "pixel_format_group_box.h"
#include "size_group_box.h"
#include "speed_group_box.h"
#include "trigger_widget.h"
#include "white_balance_auto_group_box.h"

Page::Page(QWidget* parent, const char* name) : QWidget(parent), name_(name) {
    setObjectName(QString::fromLatin1(name));
    resize(400, 300);
    layout_ = new QVBoxLayout(this);
    layout_->setObjectName(QStringLiteral("verticalLayout"));
}

template <typename Box>
void Page::addBox(const char* objectName) {
    auto* box = new Box(this);
    box->setObjectName(QString::fromLatin1(objectName));
    layout_->addWidget(box);
    inits_.emplace_back([box](libkelvane::CameraProxy* proxy) { box->init(proxy); });
}

void Page::finishForm() {
    layout_->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    retranslate();
}

void Page::init(libkelvane::CameraProxy* proxy) {
    for (auto const& init : inits_) {
        init(proxy);
    }
}

void Page::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
    }
}

void Page::retranslate() { setWindowTitle(QCoreApplication::translate(name_, "Form")); }

// ---------------------------------------------------------------------------------------------

SpeedBrightnessPage::SpeedBrightnessPage(QWidget* parent) : Page(parent, "SpeedBrightnessPage") {
    addBox<SpeedGroupBox>("groupBoxSpeed");
    addBox<BrightnessWidget>("widgetBrightness");
    addBox<BrightnessAutoGroupBox>("groupBoxBrightnessAuto");
    finishForm();
}

SizePage::SizePage(QWidget* parent) : Page(parent, "SizePage") {
    addBox<SizeGroupBox>("groupBoxSize");
    addBox<FormatGroupBox>("groupBoxFormat");
    finishForm();
}

ColorPage::ColorPage(QWidget* parent) : Page(parent, "ColorPage") {
    addBox<WhiteBalanceAutoGroupBox>("groupBoxWhiteBalanceAuto");
    addBox<BlackLevelGroupBox>("groupBoxBlackLevel");
    addBox<PixelFormatGroupBox>("groupBoxPixelFormat");
    finishForm();
}

DisplayPage::DisplayPage(QWidget* parent) : Page(parent, "DisplayPage") {
    addBox<DisplayPixelFormatGroupBox>("groupBoxDisplayPixelFormat");
    addBox<DisplayFramerateGroupBox>("groupBoxDisplayFps");
    addBox<DisplayTransformationsGroupBox>("groupBoxDisplayTransformations");
    addBox<DisplayGammaGroupBox>("groupBoxGammaCorrection");
    finishForm();
}

TriggerPage::TriggerPage(QWidget* parent) : Page(parent, "TriggerPage") {
    addBox<TriggerWidget>("widgetTrigger");
    finishForm();
}
