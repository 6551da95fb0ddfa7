/*
 * Lets the user set the image size and position through four alike rows for Width, Height, OffsetX
 * and OffsetY. The constructor has the Ui object build and label the rows; init then binds them
 * one by one through bindRange. Within a row the slider and spin box share one use case and the
 * two limit labels another, so the controls of a row work on the same feature.
 */
#include "size_group_box.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>

#include <libkelvane/widgets/feature_use_cases.h>
#include <libkelvane/widgets/node_label.h>
#include <libkelvane/widgets/node_slider.h>
#include <libkelvane/widgets/node_spin_box.h>

using libkelvane::Feature;

class Ui_SizeGroupBox {
public:
    // The pointers have no initial value; makeRow sets all five, and nothing may read a row before
    // that.
    struct Row {
        QLabel* caption;
        libkelvane::NodeSlider* slider;
        libkelvane::NodeSpinBox* spinBox;
        libkelvane::NodeLabel* minimum;
        libkelvane::NodeLabel* maximum;
    };

    QGridLayout* gridLayout;
    Row width;
    Row height;
    Row offsetX;
    Row offsetY;

    void setupUi(QGroupBox* box) {
        if (box->objectName().isEmpty()) {
            box->setObjectName(QStringLiteral("SizeGroupBox"));
        }
        gridLayout = new QGridLayout(box);
        gridLayout->setObjectName(QStringLiteral("gridLayout"));
        // Each row fills two grid rows, so the start index goes up by two: OffsetX starts at 4 and
        // has its limits in 5.
        width = makeRow(box, 0, QStringLiteral("Width"), QStringLiteral("Width"));
        height = makeRow(box, 2, QStringLiteral("Height"), QStringLiteral("Height"));
        offsetX = makeRow(box, 4, QStringLiteral("OffsetX"), QStringLiteral("OffsetX"));
        offsetY = makeRow(box, 6, QStringLiteral("OffsetY"), QStringLiteral("OffsetY"));
        // The slider spans columns 1 and 2, so giving the spare width to column 2 lets it grow
        // with the box while the caption and spin box columns do not stretch.
        gridLayout->setColumnStretch(2, 1);
        // Tab goes from spin box to slider, row by row. Without this chain it would follow the
        // order of creation, in which makeRow puts the slider first.
        QWidget::setTabOrder(width.spinBox, width.slider);
        QWidget::setTabOrder(width.slider, height.spinBox);
        QWidget::setTabOrder(height.spinBox, height.slider);
        QWidget::setTabOrder(height.slider, offsetX.spinBox);
        QWidget::setTabOrder(offsetX.spinBox, offsetX.slider);
        QWidget::setTabOrder(offsetX.slider, offsetY.spinBox);
        QWidget::setTabOrder(offsetY.spinBox, offsetY.slider);
        retranslateUi(box);
        QMetaObject::connectSlotsByName(box);
    }

    void retranslateUi(QGroupBox* box) {
        box->setTitle(QCoreApplication::translate("SizeGroupBox", "Size"));
        width.caption->setText(QCoreApplication::translate("SizeGroupBox", "Width:"));
        height.caption->setText(QCoreApplication::translate("SizeGroupBox", "Height:"));
        // The user sees OffsetX and OffsetY as Left and Top; only the captions differ, the object
        // and feature names do not.
        offsetX.caption->setText(QCoreApplication::translate("SizeGroupBox", "Left:"));
        offsetY.caption->setText(QCoreApplication::translate("SizeGroupBox", "Top:"));
        for (Row* row : {&width, &height, &offsetX, &offsetY}) {
            row->minimum->setText(QCoreApplication::translate("SizeGroupBox", "0"));
            row->maximum->setText(QCoreApplication::translate("SizeGroupBox", "0"));
        }
    }

private:
    // The grid layout must exist before this is called. The names keep the widgets of the rows
    // apart: Width gives labelWidth, sliderWidth, spinBoxWidth, labelWidthMin and labelWidthMax.
    Row makeRow(QGroupBox* box, int row, const QString& captionName, const QString& widgetName) {
        Row r;
        r.caption = new QLabel(box);
        r.caption->setObjectName(QStringLiteral("label") + captionName);
        gridLayout->addWidget(r.caption, row, 0);
        r.slider = new libkelvane::NodeSlider(box);
        r.slider->setObjectName(QStringLiteral("slider") + widgetName);
        r.slider->setOrientation(Qt::Horizontal);
        gridLayout->addWidget(r.slider, row, 1, 1, 2);
        r.spinBox = new libkelvane::NodeSpinBox(box);
        r.spinBox->setObjectName(QStringLiteral("spinBox") + widgetName);
        gridLayout->addWidget(r.spinBox, row, 3);
        r.minimum = new libkelvane::NodeLabel(box);
        r.minimum->setObjectName(QStringLiteral("label") + widgetName + QStringLiteral("Min"));
        gridLayout->addWidget(r.minimum, row + 1, 1);
        r.maximum = new libkelvane::NodeLabel(box);
        r.maximum->setObjectName(QStringLiteral("label") + widgetName + QStringLiteral("Max"));
        // Right-aligned so that the upper limit stands under the right end of the slider, which
        // ends with this column.
        r.maximum->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        gridLayout->addWidget(r.maximum, row + 1, 2);
        return r;
    }
};

namespace {

// Binds one row to the feature called name. The labels get a text use case and pick their limit by
// role; the slider and spin box share a range use case. Both objects belong to parent and live
// until it is destroyed.
void bindRange(libkelvane::CameraProxy* proxy, const QString& name, QObject* parent, const Ui_SizeGroupBox::Row& row) {
    auto* text = new libkelvane::StringFeatureUseCase(proxy, name, parent);
    row.minimum->init(text, Feature::MinimumRole);
    row.maximum->init(text, Feature::MaximumRole);
    auto* range = new libkelvane::RangeFeatureUseCase(proxy, name, parent);
    row.slider->init(range);
    row.spinBox->init(range);
}

}  // namespace

SizeGroupBox::SizeGroupBox(QWidget* parent) : QGroupBox(parent), ui_(new Ui_SizeGroupBox) { ui_->setupUi(this); }

// Has to be defined here, since the header need not know the full Ui type; the widgets themselves
// belong to the box.
SizeGroupBox::~SizeGroupBox() { delete ui_; }

// Meant to be called once, as each call creates eight more use cases, two for each row, that stay
// until the box is destroyed.
void SizeGroupBox::init(libkelvane::CameraProxy* proxy) {
    initWidth(proxy);
    initHeight(proxy);
    initOffsetX(proxy);
    initOffsetY(proxy);
}

void SizeGroupBox::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui_->retranslateUi(this);
    }
}

// In these four methods the text is the camera's feature name and must not be translated. It has
// to match the row passed with it, because a mixed-up pair would still compile and move the wrong
// value.
void SizeGroupBox::initWidth(libkelvane::CameraProxy* proxy) { bindRange(proxy, QStringLiteral("Width"), this, ui_->width); }
void SizeGroupBox::initHeight(libkelvane::CameraProxy* proxy) { bindRange(proxy, QStringLiteral("Height"), this, ui_->height); }
void SizeGroupBox::initOffsetX(libkelvane::CameraProxy* proxy) { bindRange(proxy, QStringLiteral("OffsetX"), this, ui_->offsetX); }
void SizeGroupBox::initOffsetY(libkelvane::CameraProxy* proxy) { bindRange(proxy, QStringLiteral("OffsetY"), this, ui_->offsetY); }
