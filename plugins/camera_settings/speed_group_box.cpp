/*
 * Lays out a one-line frame rate control and ties it to the camera's acquisition frame rate
 * features. The constructor builds the widgets through the form class, and init later binds them
 * to a CameraProxy, so the controls exist before any feature is attached. The group box keeps only
 * the pointer to its form: the widgets are children of the box, and the use cases are given the
 * box as their parent. A language change runs the form's text pass again without rebuilding
 * anything.
 */
#include "speed_group_box.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>

#include <libkelvane/widgets/feature_use_cases.h>
#include <libkelvane/widgets/node_check_box.h>
#include <libkelvane/widgets/node_double_spin_box.h>
#include <libkelvane/widgets/node_label.h>
#include <libkelvane/widgets/node_slider.h>

using libkelvane::Feature;

// Holds plain pointers only. Qt's parent-child tree owns the widgets, so deleting this object
// frees none of them.
class Ui_SpeedGroupBox {
public:
    QGridLayout* gridLayout;
    QLabel* labelFramerate;
    libkelvane::NodeSlider* sliderFramerate;
    libkelvane::NodeDoubleSpinBox* doubleSpinBoxFramerate;
    libkelvane::NodeCheckBox* checkBoxFramerateAuto;
    libkelvane::NodeLabel* labelFramerateMin;
    libkelvane::NodeLabel* labelFramerateMax;

    void setupUi(QGroupBox* box) {
        if (box->objectName().isEmpty()) {
            box->setObjectName(QStringLiteral("SpeedGroupBox"));
        }
        gridLayout = new QGridLayout(box);
        gridLayout->setObjectName(QStringLiteral("gridLayout"));
        labelFramerate = new QLabel(box);
        labelFramerate->setObjectName(QStringLiteral("labelFramerate"));
        labelFramerate->setMinimumWidth(72);
        gridLayout->addWidget(labelFramerate, 0, 0);
        sliderFramerate = new libkelvane::NodeSlider(box);
        sliderFramerate->setObjectName(QStringLiteral("sliderFramerate"));
        sliderFramerate->setOrientation(Qt::Horizontal);
        gridLayout->addWidget(sliderFramerate, 0, 1, 1, 2);
        doubleSpinBoxFramerate = new libkelvane::NodeDoubleSpinBox(box);
        doubleSpinBoxFramerate->setObjectName(QStringLiteral("doubleSpinBoxFramerate"));
        doubleSpinBoxFramerate->setMinimumWidth(53);
        gridLayout->addWidget(doubleSpinBoxFramerate, 0, 3);
        checkBoxFramerateAuto = new libkelvane::NodeCheckBox(box);
        checkBoxFramerateAuto->setObjectName(QStringLiteral("checkBoxFramerateAuto"));
        gridLayout->addWidget(checkBoxFramerateAuto, 0, 4);
        // The limits go in row 1 below the slider, which spans columns 1 and 2: the minimum in the
        // first of them, the maximum right-aligned in the second.
        labelFramerateMin = new libkelvane::NodeLabel(box);
        labelFramerateMin->setObjectName(QStringLiteral("labelFramerateMin"));
        gridLayout->addWidget(labelFramerateMin, 1, 1);
        labelFramerateMax = new libkelvane::NodeLabel(box);
        labelFramerateMax->setObjectName(QStringLiteral("labelFramerateMax"));
        labelFramerateMax->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        gridLayout->addWidget(labelFramerateMax, 1, 2);
        // Tab goes from the spin box to the slider, the reverse of the order in which they were
        // created.
        QWidget::setTabOrder(doubleSpinBoxFramerate, sliderFramerate);
        retranslateUi(box);
        // Matches slots to children by object name, so it has to follow the setObjectName calls
        // above.
        QMetaObject::connectSlotsByName(box);
    }

    void retranslateUi(QGroupBox* box) {
        auto tr = [](const char* text) { return QCoreApplication::translate("SpeedGroupBox", text); };
        box->setTitle(tr("Speed"));
        labelFramerate->setText(tr("Framerate:"));
        doubleSpinBoxFramerate->setPrefix(QString());
        doubleSpinBoxFramerate->setSuffix(tr(" fps"));
        checkBoxFramerateAuto->setToolTip(
            tr("<html><head/><body><p>Set the acquisition framerate automatically depending on other properties "
               "like exposure time, etc...</p></body></html>"));
        checkBoxFramerateAuto->setText(tr("Auto"));
        labelFramerateMin->setText(tr("0"));
        labelFramerateMax->setText(tr("0"));
    }
};

// setupUi ends in retranslateUi, which replaces the title given here with the translated "Speed".
SpeedGroupBox::SpeedGroupBox(QWidget* parent) : QGroupBox(QStringLiteral("Speed settings"), parent), ui_(new Ui_SpeedGroupBox) {
    ui_->setupUi(this);
    ui_->checkBoxFramerateAuto->setVisible(false);
}

// The form type is complete only in this file, so the delete has to stay here and not move inline
// into the header.
SpeedGroupBox::~SpeedGroupBox() { delete ui_; }

void SpeedGroupBox::init(libkelvane::CameraProxy* proxy) { initFramerate(proxy); }

void SpeedGroupBox::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui_->retranslateUi(this);
    }
}

void SpeedGroupBox::initFramerate(libkelvane::CameraProxy* proxy) {
    auto* text = new libkelvane::StringFeatureUseCase(proxy, QStringLiteral("AcquisitionFrameRate"), this);
    ui_->labelFramerateMin->init(text, Feature::MinimumRole);
    ui_->labelFramerateMax->init(text, Feature::MaximumRole);
    // Slider and spin box share one range use case and so work on the feature through the same
    // object. The two labels likewise share the text one and differ only by role.
    auto* range = new libkelvane::RangeFeatureUseCase(proxy, QStringLiteral("AcquisitionFrameRate"), this);
    ui_->sliderFramerate->init(range);
    ui_->doubleSpinBoxFramerate->init(range);
    auto* enable = new libkelvane::BooleanFeatureUseCase(proxy, QStringLiteral("AcquisitionFrameRateEnable"), this);
    ui_->checkBoxFramerateAuto->init(enable);
}
