/*
 * Ties a row of widgets to the exposure features of the selected camera. The constructor only
 * builds and captions them; init then gives the widgets use cases that name a feature and reach
 * the camera through the proxy. The slider, the spin box and the two limit labels all work on
 * ExposureTime and have no direct link to each other here, so the feature is what they share.
 * Nothing in this class keeps or deletes the use cases.
 */
#include "exposure_auto_group_box.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>

#include <libkelvane/widgets/feature_use_cases.h>
#include <libkelvane/widgets/node_check_box.h>
#include <libkelvane/widgets/node_combo_box.h>
#include <libkelvane/widgets/node_label.h>
#include <libkelvane/widgets/node_slider.h>
#include <libkelvane/widgets/node_spin_box.h>

#include "host_auto_availability.h"

using libkelvane::Feature;

// The widgets are children of the box and go with it; this object merely remembers where they are.
class Ui_ExposureAutoGroupBox {
public:
    QGridLayout* gridLayout;
    libkelvane::NodeLabel* labelExposureAuto;
    libkelvane::NodeComboBox* comboBoxExposureAuto;
    libkelvane::NodeCheckBox* checkBoxHost;
    libkelvane::NodeLabel* labelExposure;
    libkelvane::NodeSlider* sliderExposure;
    libkelvane::NodeSpinBox* spinBoxExposure;
    libkelvane::NodeLabel* labelExposureMin;
    libkelvane::NodeLabel* labelExposureMax;

    void setupUi(QGroupBox* box) {
        if (box->objectName().isEmpty()) {
            box->setObjectName(QStringLiteral("ExposureAutoGroupBox"));
        }
        box->setFlat(false);
        box->setCheckable(false);
        gridLayout = new QGridLayout(box);
        gridLayout->setObjectName(QStringLiteral("gridLayout"));
        labelExposureAuto = new libkelvane::NodeLabel(box);
        labelExposureAuto->setObjectName(QStringLiteral("labelExposureAuto"));
        // Both captions in the first column ask for the same minimum, which keeps that column from
        // shrinking below 72 when a translation is short.
        labelExposureAuto->setMinimumWidth(72);
        gridLayout->addWidget(labelExposureAuto, 0, 0);
        comboBoxExposureAuto = new libkelvane::NodeComboBox(box);
        comboBoxExposureAuto->setObjectName(QStringLiteral("comboBoxExposureAuto"));
        gridLayout->addWidget(comboBoxExposureAuto, 0, 1, 1, 2);
        checkBoxHost = new libkelvane::NodeCheckBox(box);
        checkBoxHost->setObjectName(QStringLiteral("checkBoxHost"));
        checkBoxHost->setLayoutDirection(Qt::LeftToRight);
        gridLayout->addWidget(checkBoxHost, 0, 3);
        labelExposure = new libkelvane::NodeLabel(box);
        labelExposure->setObjectName(QStringLiteral("labelExposure"));
        labelExposure->setMinimumWidth(72);
        gridLayout->addWidget(labelExposure, 1, 0);
        sliderExposure = new libkelvane::NodeSlider(box);
        sliderExposure->setObjectName(QStringLiteral("sliderExposure"));
        sliderExposure->setOrientation(Qt::Horizontal);
        // Spans two columns so that the limit labels fit beneath it: the minimum under its left
        // end and the maximum, right-aligned, under its right end.
        gridLayout->addWidget(sliderExposure, 1, 1, 1, 2);
        spinBoxExposure = new libkelvane::NodeSpinBox(box);
        spinBoxExposure->setObjectName(QStringLiteral("spinBoxExposure"));
        spinBoxExposure->setGroupSeparatorShown(true);
        spinBoxExposure->setMinimumWidth(53);
        gridLayout->addWidget(spinBoxExposure, 1, 3);
        labelExposureMin = new libkelvane::NodeLabel(box);
        labelExposureMin->setObjectName(QStringLiteral("labelExposureMin"));
        gridLayout->addWidget(labelExposureMin, 2, 1);
        labelExposureMax = new libkelvane::NodeLabel(box);
        labelExposureMax->setObjectName(QStringLiteral("labelExposureMax"));
        labelExposureMax->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        gridLayout->addWidget(labelExposureMax, 2, 2);
        retranslateUi(box);
        QMetaObject::connectSlotsByName(box);
    }

    void retranslateUi(QGroupBox* box) {
        // The context has to match the one in the translation files. If no translation is found,
        // the text passed in is returned unchanged.
        auto tr = [](const char* text) { return QCoreApplication::translate("ExposureAutoGroupBox", text); };
        // Leaves the frame without a title. As setupUi runs this too, the title passed to the base
        // class in the constructor is replaced during construction.
        box->setTitle(QString());
        labelExposureAuto->setText(tr("Exposure Auto"));
        checkBoxHost->setToolTip(tr("<html><head/><body><p>Enables Auto Feature control via the host side</p></body></html>"));
        checkBoxHost->setText(tr("Host"));
        labelExposure->setText(tr("Exposure:"));
        // The suffix begins with a space so that the unit stands apart from the number.
        spinBoxExposure->setSuffix(tr(" \302\265s"));
        labelExposureMin->setText(tr("0"));
        labelExposureMax->setText(tr("0"));
    }
};

ExposureAutoGroupBox::ExposureAutoGroupBox(QWidget* parent)
    : QGroupBox(QStringLiteral("Exposure auto settings"), parent), ui_(new Ui_ExposureAutoGroupBox) {
    ui_->setupUi(this);
    // The casts are needed because a braced list in a range-based for must have a single element
    // type, while these are pointers to five different widget classes. The box is not on screen
    // yet, so the calls open nothing; the widgets appear together with the box.
    for (QWidget* w : {static_cast<QWidget*>(ui_->checkBoxHost), static_cast<QWidget*>(ui_->labelExposure),
                       static_cast<QWidget*>(ui_->labelExposureAuto), static_cast<QWidget*>(ui_->labelExposureMax),
                       static_cast<QWidget*>(ui_->labelExposureMin), static_cast<QWidget*>(ui_->comboBoxExposureAuto),
                       static_cast<QWidget*>(ui_->sliderExposure), static_cast<QWidget*>(ui_->spinBoxExposure)}) {
        w->setVisible(true);
    }
}

ExposureAutoGroupBox::~ExposureAutoGroupBox() { delete ui_; }

void ExposureAutoGroupBox::init(libkelvane::CameraProxy* proxy) { initExposureAuto(proxy); }

void ExposureAutoGroupBox::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Translated captions are plain string copies, so they must be fetched again once the language
    // changes.
    if (event->type() == QEvent::LanguageChange) {
        ui_->retranslateUi(this);
    }
}

void ExposureAutoGroupBox::initExposureAuto(libkelvane::CameraProxy* proxy) {
    // The same list goes to the condition given to the check box and to the availability helper
    // below. Keeping it in one variable prevents the two from working with different formats.
    const QStringList prefixes = {QStringLiteral("Bayer"), QStringLiteral("Mono")};
    const QString hostFeature = QStringLiteral("ExposureAutoHostEnable");
    ui_->checkBoxHost->init(new libkelvane::BooleanFeatureUseCase(proxy, hostFeature, this),
                            hostAutoCondition(proxy, prefixes));
    installHostAutoAvailability(ui_->checkBoxHost, proxy, prefixes, hostFeature);
    ui_->comboBoxExposureAuto->init(new libkelvane::EnumerationFeatureUseCase(proxy, QStringLiteral("ExposureAuto"), this));
    const QString name = QStringLiteral("ExposureTime");
    // One use case serves both labels; the role passed to init decides which end of the exposure
    // range a label shows.
    auto* text = new libkelvane::StringFeatureUseCase(proxy, name, this);
    ui_->labelExposureMin->init(text, Feature::MinimumRole);
    ui_->labelExposureMax->init(text, Feature::MaximumRole);
    auto* logarithmic = new libkelvane::LogarithmicFeatureUseCase(proxy, name, this);
    // Sets how finely the slider divides the range, before the slider is bound. On an even
    // logarithmic division, a range from 10 to 100000 covers four factors of ten, so 1000 steps
    // would give each of them 250.
    logarithmic->setSteps(1000);
    ui_->sliderExposure->init(logarithmic);
    // Uses a use case of its own, not the logarithmic one, so an exact exposure time can be typed
    // without being tied to the slider's steps.
    ui_->spinBoxExposure->init(new libkelvane::RangeFeatureUseCase(proxy, name, this));
}
