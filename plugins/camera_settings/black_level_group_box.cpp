#include "black_level_group_box.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>

#include <libkelvane/widgets/feature_use_cases.h>
#include <libkelvane/widgets/node_combo_box.h>
#include <libkelvane/widgets/node_double_spin_box.h>
#include <libkelvane/widgets/node_label.h>
#include <libkelvane/widgets/node_slider.h>

using libkelvane::Feature;

class Ui_BlackLevelGroupBox {
public:
    QGridLayout* gridLayout;
    libkelvane::NodeComboBox* comboBoxBlackLevelSelector;
    libkelvane::NodeSlider* sliderBlackLevel;
    libkelvane::NodeDoubleSpinBox* doubleSpinBoxBlackLevel;
    libkelvane::NodeLabel* labelBlackLevelMin;
    libkelvane::NodeLabel* labelBlackLevelMax;

    void setupUi(QGroupBox* box) {
        if (box->objectName().isEmpty()) {
            box->setObjectName(QStringLiteral("BlackLevelGroupBox"));
        }
        gridLayout = new QGridLayout(box);
        gridLayout->setObjectName(QStringLiteral("gridLayout"));
        comboBoxBlackLevelSelector = new libkelvane::NodeComboBox(box);
        comboBoxBlackLevelSelector->setObjectName(QStringLiteral("comboBoxBlackLevelSelector"));
        comboBoxBlackLevelSelector->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        gridLayout->addWidget(comboBoxBlackLevelSelector, 0, 0);
        sliderBlackLevel = new libkelvane::NodeSlider(box);
        sliderBlackLevel->setObjectName(QStringLiteral("sliderBlackLevel"));
        sliderBlackLevel->setOrientation(Qt::Horizontal);
        gridLayout->addWidget(sliderBlackLevel, 0, 1, 1, 2);
        doubleSpinBoxBlackLevel = new libkelvane::NodeDoubleSpinBox(box);
        doubleSpinBoxBlackLevel->setObjectName(QStringLiteral("doubleSpinBoxBlackLevel"));
        gridLayout->addWidget(doubleSpinBoxBlackLevel, 0, 3);
        labelBlackLevelMin = new libkelvane::NodeLabel(box);
        labelBlackLevelMin->setObjectName(QStringLiteral("labelBlackLevelMin"));
        gridLayout->addWidget(labelBlackLevelMin, 1, 1);
        labelBlackLevelMax = new libkelvane::NodeLabel(box);
        labelBlackLevelMax->setObjectName(QStringLiteral("labelBlackLevelMax"));
        labelBlackLevelMax->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        gridLayout->addWidget(labelBlackLevelMax, 1, 2);
        QWidget::setTabOrder(comboBoxBlackLevelSelector, doubleSpinBoxBlackLevel);
        QWidget::setTabOrder(doubleSpinBoxBlackLevel, sliderBlackLevel);
        retranslateUi(box);
        QMetaObject::connectSlotsByName(box);
    }

    void retranslateUi(QGroupBox* box) {
        box->setTitle(QCoreApplication::translate("BlackLevelGroupBox", "Black level"));
        doubleSpinBoxBlackLevel->setSuffix(QCoreApplication::translate("BlackLevelGroupBox", " DN"));
        labelBlackLevelMin->setText(QCoreApplication::translate("BlackLevelGroupBox", "0"));
        labelBlackLevelMax->setText(QCoreApplication::translate("BlackLevelGroupBox", "0"));
    }
};

BlackLevelGroupBox::BlackLevelGroupBox(QWidget* parent) : QGroupBox(parent), ui_(new Ui_BlackLevelGroupBox) {
    ui_->setupUi(this);
}

BlackLevelGroupBox::~BlackLevelGroupBox() { delete ui_; }

void BlackLevelGroupBox::init(libkelvane::CameraProxy* proxy) { initBlackLevel(proxy); }

void BlackLevelGroupBox::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui_->retranslateUi(this);
    }
}

void BlackLevelGroupBox::initBlackLevel(libkelvane::CameraProxy* proxy) {
    // The selector and the level stay unlinked: the level shows what the camera reports.
    auto* selector = new libkelvane::EnumerationFeatureUseCase(proxy, QStringLiteral("BlackLevelSelector"), this);
    ui_->comboBoxBlackLevelSelector->init(selector);
    auto* text = new libkelvane::StringFeatureUseCase(proxy, QStringLiteral("BlackLevel"), this);
    ui_->labelBlackLevelMin->init(text, Feature::MinimumRole);
    ui_->labelBlackLevelMax->init(text, Feature::MaximumRole);
    auto* range = new libkelvane::RangeFeatureUseCase(proxy, QStringLiteral("BlackLevel"), this);
    ui_->sliderBlackLevel->init(range);
    ui_->doubleSpinBoxBlackLevel->init(range);
}
