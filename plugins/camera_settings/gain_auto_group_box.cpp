/*
 * Builds the automatic gain box and ties it to the camera. The constructor only creates and labels
 * the widgets; camera data reaches them once init passes the proxy to initGainAuto. There each of
 * the three rows gets use cases for the Gain feature under its own GainSelector entry, and a
 * GainDisplayUseCase then decides which rows are visible. The widgets and use cases are children
 * of the box, while the Ui object only keeps pointers that both steps share.
 */
#include "gain_auto_group_box.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>

#include <libkelvane/widgets/feature_use_cases.h>
#include <libkelvane/widgets/node_check_box.h>
#include <libkelvane/widgets/node_combo_box.h>
#include <libkelvane/widgets/node_double_spin_box.h>
#include <libkelvane/widgets/node_label.h>
#include <libkelvane/widgets/node_slider.h>
#include <libkelvane/widgets/selector_feature_use_case.h>

#include "gain_display_use_case.h"
#include "gain_row.h"
#include "host_auto_availability.h"

using libkelvane::Feature;

class Ui_GainAutoGroupBox {
public:
    using Row = GainRow;

    QGridLayout* gridLayout;
    libkelvane::NodeLabel* labelGainAuto;
    libkelvane::NodeComboBox* comboBoxGainAuto;
    libkelvane::NodeCheckBox* checkBoxHost;
    Row all;
    Row analogAll;
    Row digitalAll;

    void setupUi(QGroupBox* box) {
        if (box->objectName().isEmpty()) {
            box->setObjectName(QStringLiteral("GainAutoGroupBox"));
        }
        gridLayout = new QGridLayout(box);
        gridLayout->setObjectName(QStringLiteral("gridLayout"));
        labelGainAuto = new libkelvane::NodeLabel(box);
        labelGainAuto->setObjectName(QStringLiteral("labelGainAuto"));
        gridLayout->addWidget(labelGainAuto, 0, 0);
        comboBoxGainAuto = new libkelvane::NodeComboBox(box);
        comboBoxGainAuto->setObjectName(QStringLiteral("comboBoxGainAuto"));
        gridLayout->addWidget(comboBoxGainAuto, 0, 1, 1, 2);
        checkBoxHost = new libkelvane::NodeCheckBox(box);
        checkBoxHost->setObjectName(QStringLiteral("checkBoxHost"));
        checkBoxHost->setTristate(false);
        gridLayout->addWidget(checkBoxHost, 0, 3);
        // A gain row takes two grid rows, controls above and limits below, so the rows start at 1,
        // 3 and 5: AnalogAll has its slider in grid row 3 and its limits in grid row 4.
        all = makeRow(box, 1, QStringLiteral("All"));
        analogAll = makeRow(box, 3, QStringLiteral("AnalogAll"));
        digitalAll = makeRow(box, 5, QStringLiteral("DigitalAll"));
        digitalAll.minimum->setMargin(2);
        digitalAll.maximum->setMargin(2);
        // Has to follow the makeRow calls, since it dereferences the labels and spin box of all
        // three rows.
        retranslateUi(box);
        QMetaObject::connectSlotsByName(box);
    }

    void retranslateUi(QGroupBox* box) {
        auto tr = [](const char* text) { return QCoreApplication::translate("GainAutoGroupBox", text); };
        box->setTitle(QString());
        labelGainAuto->setText(tr("Gain Auto"));
        checkBoxHost->setToolTip(tr("<html><head/><body><p>Enables Auto Feature control via the host side</p></body></html>"));
        checkBoxHost->setText(tr("Host"));
        all.caption->setText(tr("All:"));
        analogAll.caption->setText(tr("Analog All:"));
        digitalAll.caption->setText(tr("Digital All:"));
        for (Row* row : {&all, &analogAll, &digitalAll}) {
            row->spinBox->setSuffix(tr("x"));
            row->minimum->setText(tr("0"));
            row->maximum->setText(tr("0"));
        }
    }

private:
    Row makeRow(QGroupBox* box, int row, const QString& entry) { return GainRow::add(box, gridLayout, row, entry); }
};

GainAutoGroupBox::GainAutoGroupBox(QWidget* parent)
    : QGroupBox(QStringLiteral("Gain auto settings"), parent), ui_(new Ui_GainAutoGroupBox) {
    ui_->setupUi(this);
}

// The header only forward-declares the Ui class, so the delete must stand here, where the type is
// complete.
GainAutoGroupBox::~GainAutoGroupBox() { delete ui_; }

// Meant to be called once: a further call would create another set of use cases and another
// connection beside the first.
void GainAutoGroupBox::init(libkelvane::CameraProxy* proxy) { initGainAuto(proxy); }

void GainAutoGroupBox::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui_->retranslateUi(this);
    }
}

void GainAutoGroupBox::initGainAuto(libkelvane::CameraProxy* proxy) {
    // The host switch is tied to formats whose name starts with one of these: BayerRG8 and Mono8
    // pass, RGB8 does not.
    const QStringList prefixes = {QStringLiteral("Bayer"), QStringLiteral("Mono")};
    const QString hostFeature = QStringLiteral("GainAutoHostEnable");
    // Binding comes before installing. Qt runs slots in the order they were connected, so with the
    // two swapped the box's own watcher would have the last word.
    ui_->checkBoxHost->init(new libkelvane::BooleanFeatureUseCase(proxy, hostFeature, this),
                            hostAutoCondition(proxy, prefixes));
    installHostAutoAvailability(ui_->checkBoxHost, proxy, prefixes, hostFeature);
    ui_->comboBoxGainAuto->init(new libkelvane::EnumerationFeatureUseCase(proxy, QStringLiteral("GainAuto"), this));

    const QString gain = QStringLiteral("Gain");
    const QString selector = QStringLiteral("GainSelector");
    // Only the first pair spells out its type; the other two braces take theirs from it.
    for (auto [entry, row] : {std::pair<QString, Ui_GainAutoGroupBox::Row*>{QStringLiteral("All"), &ui_->all},
                              {QStringLiteral("AnalogAll"), &ui_->analogAll},
                              {QStringLiteral("DigitalAll"), &ui_->digitalAll}}) {
        // One use case serves both limit labels, and the role tells them apart.
        auto* limits = new libkelvane::SelectorFeatureUseCase(proxy, gain, selector, entry, this);
        row->minimum->init(limits, Feature::MinimumRole);
        row->maximum->init(limits, Feature::MaximumRole);
        // The slider and the spin box get separate objects because setFactorFromInc is meant for
        // the slider alone; a shared one would carry that setting over to the spin box.
        auto* slider = new libkelvane::SelectorFeatureUseCase(proxy, gain, selector, entry, this);
        slider->setFactorFromInc();
        row->slider->init(slider);
        row->spinBox->init(new libkelvane::SelectorFeatureUseCase(proxy, gain, selector, entry, this));
    }
    // Entries and widget lists both go analog, digital, all, which is not the order on screen. The
    // lists share one type, so a swapped pair would compile and hide the wrong row.
    gainDisplayUseCase_ = new GainDisplayUseCase(proxy, gain, selector, QStringLiteral("AnalogAll"),
                                                 QStringLiteral("DigitalAll"), QStringLiteral("All"),
                                                 ui_->analogAll.widgets(), ui_->digitalAll.widgets(),
                                                 ui_->all.widgets(), this);
}
