#pragma once

#include <QGridLayout>
#include <QGroupBox>
#include <QList>
#include <QString>

#include <libkelvane/widgets/node_double_spin_box.h>
#include <libkelvane/widgets/node_label.h>
#include <libkelvane/widgets/node_slider.h>

// One gain row of the gain and white-balance group boxes: caption, slider and spin box on one
// grid row, the limit labels below the slider.
struct GainRow {
    libkelvane::NodeLabel* caption = nullptr;
    libkelvane::NodeSlider* slider = nullptr;
    libkelvane::NodeDoubleSpinBox* spinBox = nullptr;
    libkelvane::NodeLabel* minimum = nullptr;
    libkelvane::NodeLabel* maximum = nullptr;

    // Caption, minimum, maximum, spin box, slider: the order the display use cases take.
    QList<QWidget*> widgets() const { return {caption, minimum, maximum, spinBox, slider}; }

    // Object names: "label<name>", "slider<name>", "doubleSpinBox<name>", "label<name><Min|Max><suffix>".
    static GainRow add(QGroupBox* box, QGridLayout* grid, int row, const QString& name,
                       const QString& limitSuffix = QString()) {
        GainRow r;
        r.caption = new libkelvane::NodeLabel(box);
        r.caption->setObjectName(QStringLiteral("label") + name + limitSuffix);
        grid->addWidget(r.caption, row, 0);
        r.slider = new libkelvane::NodeSlider(box);
        r.slider->setObjectName(QStringLiteral("slider") + name + limitSuffix);
        r.slider->setOrientation(Qt::Horizontal);
        grid->addWidget(r.slider, row, 1, 1, 2);
        r.spinBox = new libkelvane::NodeDoubleSpinBox(box);
        r.spinBox->setObjectName(QStringLiteral("doubleSpinBox") + name + limitSuffix);
        grid->addWidget(r.spinBox, row, 3);
        r.minimum = new libkelvane::NodeLabel(box);
        r.minimum->setObjectName(QStringLiteral("label") + name + QStringLiteral("Min") + limitSuffix);
        grid->addWidget(r.minimum, row + 1, 1);
        r.maximum = new libkelvane::NodeLabel(box);
        r.maximum->setObjectName(QStringLiteral("label") + name + QStringLiteral("Max") + limitSuffix);
        r.maximum->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(r.maximum, row + 1, 2);
        return r;
    }
};
