#include "brightness_widget.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QVBoxLayout>

#include <libkelvane/widgets/feature_use_cases.h>
#include <libkelvane/widgets/node_double_spin_box.h>
#include <libkelvane/widgets/node_label.h>
#include <libkelvane/widgets/node_slider.h>
#include <libkelvane/widgets/node_spin_box.h>

#include "exposure_auto_group_box.h"
#include "gain_auto_group_box.h"

using libkelvane::Feature;

class Ui_BrightnessWidget {
public:
    QFormLayout* formLayout;
    QGroupBox* groupBoxInput;
    QVBoxLayout* verticalLayout;
    ExposureAutoGroupBox* groupBoxExposureAuto;
    GainAutoGroupBox* groupBoxGainAuto;

    void setupUi(QWidget* widget) {
        if (widget->objectName().isEmpty()) {
            widget->setObjectName(QStringLiteral("BrightnessWidget"));
        }
        formLayout = new QFormLayout(widget);
        formLayout->setObjectName(QStringLiteral("formLayout"));
        formLayout->setContentsMargins(0, 0, 0, 0);
        groupBoxInput = new QGroupBox(widget);
        groupBoxInput->setObjectName(QStringLiteral("groupBoxInput"));
        verticalLayout = new QVBoxLayout(groupBoxInput);
        verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
        groupBoxExposureAuto = new ExposureAutoGroupBox(groupBoxInput);
        groupBoxExposureAuto->setObjectName(QStringLiteral("groupBoxExposureAuto"));
        verticalLayout->addWidget(groupBoxExposureAuto);
        groupBoxGainAuto = new GainAutoGroupBox(groupBoxInput);
        groupBoxGainAuto->setObjectName(QStringLiteral("groupBoxGainAuto"));
        verticalLayout->addWidget(groupBoxGainAuto);
        formLayout->setWidget(0, QFormLayout::SpanningRole, groupBoxInput);
        retranslateUi(widget);
        QMetaObject::connectSlotsByName(widget);
    }

    void retranslateUi(QWidget* /*widget*/) {
        groupBoxInput->setTitle(QCoreApplication::translate("BrightnessWidget", "Brightness"));
        groupBoxExposureAuto->setTitle(QString());
        groupBoxGainAuto->setTitle(QString());
    }
};

BrightnessWidget::BrightnessWidget(QWidget* parent) : QWidget(parent), ui_(new Ui_BrightnessWidget) {
    ui_->setupUi(this);
}

BrightnessWidget::~BrightnessWidget() { delete ui_; }

void BrightnessWidget::init(libkelvane::CameraProxy* proxy) {
    ui_->groupBoxExposureAuto->init(proxy);
    ui_->groupBoxGainAuto->init(proxy);
}

void BrightnessWidget::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui_->retranslateUi(this);
    }
}

namespace {

const char* const kSkipFramesToolTip =
    "<html><head/><body><p>Sets the number of images to skip after a calculation of the new exposure and gain "
    "values. Lower values lead to quicker results but may also produce oscillations.</p></body></html>";

}  // namespace

class Ui_BrightnessAutoGroupBox {
public:
    struct Row {
        libkelvane::NodeLabel* caption;
        libkelvane::NodeSlider* slider;
        QAbstractSpinBox* spinBox;
        libkelvane::NodeLabel* minimum;
        libkelvane::NodeLabel* maximum;
    };

    QGridLayout* gridLayout;
    Row target;
    Row percentile;
    Row targetTolerance;
    Row skipFrames;
    libkelvane::NodeDoubleSpinBox* doubleSpinBoxTarget;
    libkelvane::NodeDoubleSpinBox* doubleSpinBoxPercentile;
    libkelvane::NodeDoubleSpinBox* doubleSpinBoxTargetTolerance;
    libkelvane::NodeSpinBox* spinBoxSkipFrames;

    void setupUi(QGroupBox* box) {
        if (box->objectName().isEmpty()) {
            box->setObjectName(QStringLiteral("BrightnessAutoGroupBox"));
        }
        box->setFlat(false);
        box->setCheckable(false);
        gridLayout = new QGridLayout(box);
        gridLayout->setObjectName(QStringLiteral("gridLayout"));
        doubleSpinBoxTarget = new libkelvane::NodeDoubleSpinBox(box);
        target = makeRow(box, 1, QStringLiteral("Target"), doubleSpinBoxTarget, QStringLiteral("doubleSpinBox"));
        target.caption->setMinimumWidth(72);
        doubleSpinBoxPercentile = new libkelvane::NodeDoubleSpinBox(box);
        percentile = makeRow(box, 3, QStringLiteral("Percentile"), doubleSpinBoxPercentile, QStringLiteral("doubleSpinBox"));
        doubleSpinBoxTargetTolerance = new libkelvane::NodeDoubleSpinBox(box);
        targetTolerance = makeRow(box, 5, QStringLiteral("TargetTolerance"), doubleSpinBoxTargetTolerance,
                                  QStringLiteral("doubleSpinBox"));
        spinBoxSkipFrames = new libkelvane::NodeSpinBox(box);
        skipFrames = makeRow(box, 7, QStringLiteral("SkipFrames"), spinBoxSkipFrames, QStringLiteral("spinBox"));
        skipFrames.slider->setMaximum(10);
        skipFrames.slider->setPageStep(1);
        spinBoxSkipFrames->setMaximum(10);
        QWidget::setTabOrder(target.slider, doubleSpinBoxTarget);
        QWidget::setTabOrder(doubleSpinBoxTarget, percentile.slider);
        QWidget::setTabOrder(percentile.slider, doubleSpinBoxPercentile);
        QWidget::setTabOrder(doubleSpinBoxPercentile, targetTolerance.slider);
        QWidget::setTabOrder(targetTolerance.slider, doubleSpinBoxTargetTolerance);
        retranslateUi(box);
        QMetaObject::connectSlotsByName(box);
    }

    void retranslateUi(QGroupBox* box) {
        auto tr = [](const char* text) { return QCoreApplication::translate("BrightnessAutoGroupBox", text); };
        box->setTitle(tr("Brightness Auto Configuration"));
        target.caption->setText(tr("Target:"));
        doubleSpinBoxTarget->setSuffix(QString());
        percentile.caption->setText(tr("Percentile:"));
        doubleSpinBoxPercentile->setSuffix(tr("%"));
        targetTolerance.caption->setText(tr("TargetTolerance:"));
        doubleSpinBoxTargetTolerance->setSuffix(QString());
        skipFrames.caption->setText(tr("Dampen\n(SkipFrames):"));
        for (QWidget* w : {static_cast<QWidget*>(skipFrames.caption), static_cast<QWidget*>(skipFrames.slider),
                           static_cast<QWidget*>(spinBoxSkipFrames)}) {
            w->setToolTip(tr(kSkipFramesToolTip));
        }
        for (Row* row : {&target, &percentile, &targetTolerance, &skipFrames}) {
            row->minimum->setText(tr("0"));
            row->maximum->setText(tr("0"));
        }
    }

private:
    Row makeRow(QGroupBox* box, int row, const QString& name, QAbstractSpinBox* spinBox, const QString& spinPrefix) {
        Row r;
        r.caption = new libkelvane::NodeLabel(box);
        r.caption->setObjectName(QStringLiteral("label") + name);
        gridLayout->addWidget(r.caption, row, 0);
        r.slider = new libkelvane::NodeSlider(box);
        r.slider->setObjectName(QStringLiteral("slider") + name);
        r.slider->setOrientation(Qt::Horizontal);
        gridLayout->addWidget(r.slider, row, 1, 1, 2);
        r.spinBox = spinBox;
        spinBox->setObjectName(spinPrefix + name);
        gridLayout->addWidget(spinBox, row, 3);
        r.minimum = new libkelvane::NodeLabel(box);
        r.minimum->setObjectName(QStringLiteral("label") + name + QStringLiteral("Min"));
        gridLayout->addWidget(r.minimum, row + 1, 1);
        r.maximum = new libkelvane::NodeLabel(box);
        r.maximum->setObjectName(QStringLiteral("label") + name + QStringLiteral("Max"));
        r.maximum->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        gridLayout->addWidget(r.maximum, row + 1, 2);
        return r;
    }
};

namespace {

void bindBrightnessRow(libkelvane::CameraProxy* proxy, const QString& name, QObject* parent,
                       const Ui_BrightnessAutoGroupBox::Row& row, libkelvane::NodeDoubleSpinBox* spinBox) {
    auto* limits = new libkelvane::RangeFeatureUseCase(proxy, name, parent);
    row.minimum->init(static_cast<libkelvane::FeatureChangedUseCase*>(limits), Feature::MinimumRole);
    row.maximum->init(static_cast<libkelvane::FeatureChangedUseCase*>(limits), Feature::MaximumRole);
    auto* range = new libkelvane::RangeFeatureUseCase(proxy, name, parent);
    row.slider->init(range);
    spinBox->init(range);
}

}  // namespace

BrightnessAutoGroupBox::BrightnessAutoGroupBox(QWidget* parent)
    : QGroupBox(QStringLiteral("Brightness auto settings"), parent), ui_(new Ui_BrightnessAutoGroupBox) {
    ui_->setupUi(this);
}

BrightnessAutoGroupBox::~BrightnessAutoGroupBox() { delete ui_; }

void BrightnessAutoGroupBox::init(libkelvane::CameraProxy* proxy) {
    initTarget(proxy);
    initPercentile(proxy);
    initTargetTolerance(proxy);
    initSkipFrames(proxy);
}

void BrightnessAutoGroupBox::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui_->retranslateUi(this);
    }
}

void BrightnessAutoGroupBox::initTarget(libkelvane::CameraProxy* proxy) {
    bindBrightnessRow(proxy, QStringLiteral("BrightnessAutoTarget"), this, ui_->target, ui_->doubleSpinBoxTarget);
}

void BrightnessAutoGroupBox::initPercentile(libkelvane::CameraProxy* proxy) {
    bindBrightnessRow(proxy, QStringLiteral("BrightnessAutoPercentile"), this, ui_->percentile,
                      ui_->doubleSpinBoxPercentile);
}

void BrightnessAutoGroupBox::initTargetTolerance(libkelvane::CameraProxy* proxy) {
    bindBrightnessRow(proxy, QStringLiteral("BrightnessAutoTargetTolerance"), this, ui_->targetTolerance,
                      ui_->doubleSpinBoxTargetTolerance);
}

void BrightnessAutoGroupBox::initSkipFrames(libkelvane::CameraProxy* proxy) {
    const QString name = QStringLiteral("SkipFrames");
    auto* changed = new libkelvane::FeatureChangedUseCase(proxy, name, this);
    ui_->skipFrames.minimum->init(changed, Feature::MinimumRole);
    ui_->skipFrames.maximum->init(changed, Feature::MaximumRole);
    ui_->skipFrames.caption->init(changed, Feature::NameRole);
    auto* range = new libkelvane::RangeFeatureUseCase(proxy, name, this);
    ui_->skipFrames.slider->init(range);
    ui_->spinBoxSkipFrames->init(range);
}
