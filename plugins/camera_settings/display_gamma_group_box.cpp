/*
 * Shows one gamma value in several ways: a slider, a spin box and labels for name, minimum and
 * maximum. The constructor builds the form unbound; init() then creates a single range use case on
 * the proxy and connects the five widgets to it, so the group box itself handles no values. Apart
 * from that it just renews its texts when the language changes.
 */
#include "display_gamma_group_box.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>

#include <libkelvane/widgets/feature_use_cases.h>
#include <libkelvane/widgets/node_double_spin_box.h>
#include <libkelvane/widgets/node_label.h>
#include <libkelvane/widgets/node_slider.h>

using libkelvane::Feature;

class Ui_DisplayGammaGroupBox {
public:
    QGridLayout* gridLayout;
    libkelvane::NodeLabel* labelGammaValue;
    libkelvane::NodeSlider* sliderGammaValue;
    libkelvane::NodeDoubleSpinBox* doubleSpinBoxGammaValue;
    libkelvane::NodeLabel* labelGammaValueMin;
    libkelvane::NodeLabel* labelGammaValueMax;

    void setupUi(QGroupBox* box) {
        if (box->objectName().isEmpty()) {
            box->setObjectName(QStringLiteral("DisplayGammaGroupBox"));
        }
        gridLayout = new QGridLayout(box);
        gridLayout->setObjectName(QStringLiteral("gridLayout"));
        labelGammaValue = new libkelvane::NodeLabel(box);
        labelGammaValue->setObjectName(QStringLiteral("labelGammaValue"));
        gridLayout->addWidget(labelGammaValue, 0, 0);
        sliderGammaValue = new libkelvane::NodeSlider(box);
        sliderGammaValue->setObjectName(QStringLiteral("sliderGammaValue"));
        sliderGammaValue->setOrientation(Qt::Horizontal);
        // The slider spans columns 1 and 2, so that the minimum label in column 1 of the next row
        // sits under its left end and the maximum label in column 2 under its right end.
        gridLayout->addWidget(sliderGammaValue, 0, 1, 1, 2);
        doubleSpinBoxGammaValue = new libkelvane::NodeDoubleSpinBox(box);
        doubleSpinBoxGammaValue->setObjectName(QStringLiteral("doubleSpinBoxGammaValue"));
        gridLayout->addWidget(doubleSpinBoxGammaValue, 0, 3);
        labelGammaValueMin = new libkelvane::NodeLabel(box);
        labelGammaValueMin->setObjectName(QStringLiteral("labelGammaValueMin"));
        gridLayout->addWidget(labelGammaValueMin, 1, 1);
        labelGammaValueMax = new libkelvane::NodeLabel(box);
        labelGammaValueMax->setObjectName(QStringLiteral("labelGammaValueMax"));
        // Pushes the text to the outer edge of column 2, level with the right end of the slider.
        labelGammaValueMax->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        gridLayout->addWidget(labelGammaValueMax, 1, 2);
        retranslateUi(box);
        QMetaObject::connectSlotsByName(box);
    }

    void retranslateUi(QGroupBox* box) {
        box->setTitle(QCoreApplication::translate("DisplayGammaGroupBox", "Gamma Correction"));
        labelGammaValue->setText(QCoreApplication::translate("DisplayGammaGroupBox", "Gamma Value"));
        labelGammaValueMin->setText(QCoreApplication::translate("DisplayGammaGroupBox", "0"));
        labelGammaValueMax->setText(QCoreApplication::translate("DisplayGammaGroupBox", "0"));
    }
};

DisplayGammaGroupBox::DisplayGammaGroupBox(QWidget* parent) : QGroupBox(parent), ui_(new Ui_DisplayGammaGroupBox) {
    ui_->setupUi(this);
}

// Deletes the pointer struct; the widgets are children of this box and go with it.
DisplayGammaGroupBox::~DisplayGammaGroupBox() { delete ui_; }

// Meant for a single call per box, as a further one would create a second use case and bind the
// widgets again. The use case has this box as its parent and is deleted with it.
void DisplayGammaGroupBox::init(libkelvane::CameraProxy* proxy) {
    // One range use case feeds the labels too: the host feature answers its caption as its name.
    auto* gamma = new libkelvane::RangeFeatureUseCase(proxy, QStringLiteral("GammaValue"), this);
    // The role selects which property of the shared feature a label shows; the use case is the
    // same for the three labels.
    ui_->labelGammaValueMin->init(gamma, Feature::MinimumRole);
    ui_->labelGammaValueMax->init(gamma, Feature::MaximumRole);
    ui_->labelGammaValue->init(gamma, Feature::NameRole);
    // Slider and spin box work on the same use case, so both edit one feature and its range need
    // not be set here.
    ui_->sliderGammaValue->init(gamma);
    ui_->doubleSpinBoxGammaValue->init(gamma);
}

void DisplayGammaGroupBox::changeEvent(QEvent* event) {
    QGroupBox::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui_->retranslateUi(this);
    }
}
