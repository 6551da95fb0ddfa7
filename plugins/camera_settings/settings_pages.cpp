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

namespace {

// What every page form shares: the vertical layout, and the spacer below the group boxes that
// keeps them at the top.
QVBoxLayout* setupPage(QWidget* page, const char* objectName) {
    if (page->objectName().isEmpty()) {
        page->setObjectName(QString::fromLatin1(objectName));
    }
    page->resize(400, 300);
    auto* layout = new QVBoxLayout(page);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    return layout;
}

template <typename Box>
Box* addBox(QVBoxLayout* layout, QWidget* page, const char* objectName) {
    auto* box = new Box(page);
    box->setObjectName(QString::fromLatin1(objectName));
    layout->addWidget(box);
    return box;
}

void finishPage(QVBoxLayout* layout) {
    layout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
}

void retranslatePage(QWidget* page, const char* context) {
    page->setWindowTitle(QCoreApplication::translate(context, "Form"));
}

}  // namespace

class Ui_SpeedBrightnessPage {
public:
    QVBoxLayout* verticalLayout;
    SpeedGroupBox* groupBoxSpeed;
    BrightnessWidget* widgetBrightness;
    BrightnessAutoGroupBox* groupBoxBrightnessAuto;

    void setupUi(QWidget* page) {
        verticalLayout = setupPage(page, "SpeedBrightnessPage");
        groupBoxSpeed = addBox<SpeedGroupBox>(verticalLayout, page, "groupBoxSpeed");
        widgetBrightness = addBox<BrightnessWidget>(verticalLayout, page, "widgetBrightness");
        groupBoxBrightnessAuto = addBox<BrightnessAutoGroupBox>(verticalLayout, page, "groupBoxBrightnessAuto");
        finishPage(verticalLayout);
        retranslateUi(page);
    }
    void retranslateUi(QWidget* page) { retranslatePage(page, "SpeedBrightnessPage"); }
};

class Ui_SizePage {
public:
    QVBoxLayout* verticalLayout;
    SizeGroupBox* groupBoxSize;
    FormatGroupBox* groupBoxFormat;

    void setupUi(QWidget* page) {
        verticalLayout = setupPage(page, "SizePage");
        groupBoxSize = addBox<SizeGroupBox>(verticalLayout, page, "groupBoxSize");
        groupBoxFormat = addBox<FormatGroupBox>(verticalLayout, page, "groupBoxFormat");
        finishPage(verticalLayout);
        retranslateUi(page);
    }
    void retranslateUi(QWidget* page) { retranslatePage(page, "SizePage"); }
};

class Ui_ColorPage {
public:
    QVBoxLayout* verticalLayout;
    WhiteBalanceAutoGroupBox* groupBoxWhiteBalanceAuto;
    BlackLevelGroupBox* groupBoxBlackLevel;
    PixelFormatGroupBox* groupBoxPixelFormat;

    void setupUi(QWidget* page) {
        verticalLayout = setupPage(page, "ColorPage");
        groupBoxWhiteBalanceAuto =
            addBox<WhiteBalanceAutoGroupBox>(verticalLayout, page, "groupBoxWhiteBalanceAuto");
        groupBoxBlackLevel = addBox<BlackLevelGroupBox>(verticalLayout, page, "groupBoxBlackLevel");
        groupBoxPixelFormat = addBox<PixelFormatGroupBox>(verticalLayout, page, "groupBoxPixelFormat");
        finishPage(verticalLayout);
        retranslateUi(page);
    }
    void retranslateUi(QWidget* page) { retranslatePage(page, "ColorPage"); }
};

class Ui_DisplayPage {
public:
    QVBoxLayout* verticalLayout;
    DisplayPixelFormatGroupBox* groupBoxDisplayPixelFormat;
    DisplayFramerateGroupBox* groupBoxDisplayFps;
    DisplayTransformationsGroupBox* groupBoxDisplayTransformations;
    DisplayGammaGroupBox* groupBoxGammaCorrection;

    void setupUi(QWidget* page) {
        verticalLayout = setupPage(page, "DisplayPage");
        groupBoxDisplayPixelFormat =
            addBox<DisplayPixelFormatGroupBox>(verticalLayout, page, "groupBoxDisplayPixelFormat");
        groupBoxDisplayFps = addBox<DisplayFramerateGroupBox>(verticalLayout, page, "groupBoxDisplayFps");
        groupBoxDisplayTransformations =
            addBox<DisplayTransformationsGroupBox>(verticalLayout, page, "groupBoxDisplayTransformations");
        groupBoxGammaCorrection = addBox<DisplayGammaGroupBox>(verticalLayout, page, "groupBoxGammaCorrection");
        finishPage(verticalLayout);
        retranslateUi(page);
    }
    void retranslateUi(QWidget* page) { retranslatePage(page, "DisplayPage"); }
};

class Ui_TriggerPage {
public:
    QVBoxLayout* verticalLayout;
    TriggerWidget* widgetTrigger;

    void setupUi(QWidget* page) {
        verticalLayout = setupPage(page, "TriggerPage");
        widgetTrigger = addBox<TriggerWidget>(verticalLayout, page, "widgetTrigger");
        finishPage(verticalLayout);
        retranslateUi(page);
    }
    void retranslateUi(QWidget* page) { retranslatePage(page, "TriggerPage"); }
};

// ---------------------------------------------------------------------------------------------

SpeedBrightnessPage::SpeedBrightnessPage(QWidget* parent) : Page(parent), ui_(new Ui_SpeedBrightnessPage) {
    ui_->setupUi(this);
}

SpeedBrightnessPage::~SpeedBrightnessPage() { delete ui_; }

void SpeedBrightnessPage::init(libkelvane::CameraProxy* proxy) {
    ui_->groupBoxSpeed->init(proxy);
    ui_->widgetBrightness->init(proxy);
    ui_->groupBoxBrightnessAuto->init(proxy);
}

void SpeedBrightnessPage::changeEvent(QEvent* event) {
    Page::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui_->retranslateUi(this);
    }
}

SizePage::SizePage(QWidget* parent) : Page(parent), ui_(new Ui_SizePage) { ui_->setupUi(this); }

SizePage::~SizePage() { delete ui_; }

void SizePage::init(libkelvane::CameraProxy* proxy) {
    ui_->groupBoxSize->init(proxy);
    ui_->groupBoxFormat->init(proxy);
}

void SizePage::changeEvent(QEvent* event) {
    Page::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui_->retranslateUi(this);
    }
}

ColorPage::ColorPage(QWidget* parent) : Page(parent), ui_(new Ui_ColorPage) { ui_->setupUi(this); }

ColorPage::~ColorPage() { delete ui_; }

void ColorPage::init(libkelvane::CameraProxy* proxy) {
    ui_->groupBoxWhiteBalanceAuto->init(proxy);
    ui_->groupBoxBlackLevel->init(proxy);
    ui_->groupBoxPixelFormat->init(proxy);
}

void ColorPage::changeEvent(QEvent* event) {
    Page::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui_->retranslateUi(this);
    }
}

DisplayPage::DisplayPage(QWidget* parent) : Page(parent), ui_(new Ui_DisplayPage) { ui_->setupUi(this); }

DisplayPage::~DisplayPage() { delete ui_; }

void DisplayPage::init(libkelvane::CameraProxy* proxy) {
    ui_->groupBoxDisplayPixelFormat->init(proxy);
    ui_->groupBoxDisplayFps->init(proxy);
    ui_->groupBoxDisplayTransformations->init(proxy);
    ui_->groupBoxGammaCorrection->init(proxy);
}

void DisplayPage::changeEvent(QEvent* event) {
    Page::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui_->retranslateUi(this);
    }
}

TriggerPage::TriggerPage(QWidget* parent) : Page(parent), ui_(new Ui_TriggerPage) { ui_->setupUi(this); }

TriggerPage::~TriggerPage() { delete ui_; }

void TriggerPage::init(libkelvane::CameraProxy* proxy) { ui_->widgetTrigger->init(proxy); }

void TriggerPage::changeEvent(QEvent* event) {
    Page::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui_->retranslateUi(this);
    }
}
