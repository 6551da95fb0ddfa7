/*
 * Builds the trigger and acquisition page and binds its controls to camera features by name. The
 * constructor creates the whole widget tree through the form class; init then attaches use cases
 * for the delay, the trigger settings and the acquisition settings, each made for the same
 * CameraProxy. From then on the widgets and their use cases carry the values, and this class takes
 * part again only when the language changes. The widgets belong to their parents in the Qt tree,
 * while the form object that points to them belongs to TriggerWidget.
 */
#include "trigger_widget.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

#include <libkelvane/widgets/feature_use_cases.h>
#include <libkelvane/widgets/node_combo_box.h>
#include <libkelvane/widgets/node_label.h>
#include <libkelvane/widgets/node_push_button.h>
#include <libkelvane/widgets/node_slider.h>
#include <libkelvane/widgets/node_spin_box.h>

using libkelvane::Feature;

namespace {

// Creates a child widget and names it in one step. The parent owns the result, so callers must not
// delete it. The name is read as Latin-1, which suits the plain ASCII names passed here.
template <typename Widget>
Widget* make(QWidget* parent, const char* name) {
    auto* w = new Widget(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// The default alignment pushes a caption against the field to its right in a grid. A caption that
// stands above its field passes a left alignment instead, as labelTriggerSelector does.
QLabel* caption(QWidget* parent, const char* name, Qt::Alignment alignment = Qt::AlignRight | Qt::AlignVCenter) {
    auto* label = make<QLabel>(parent, name);
    label->setAlignment(alignment);
    return label;
}

}  // namespace

// A bundle of raw pointers with no ownership. They are unset until setupUi has run, so
// retranslateUi must not be called before it.
class Ui_TriggerWidget {
public:
    QFormLayout* formLayout;
    QGroupBox* groupBoxInput;
    QVBoxLayout* verticalLayout;
    QGroupBox* groupBoxTrigger;
    QVBoxLayout* verticalLayout_2;
    QLabel* labelTriggerSelector;
    libkelvane::NodeComboBox* comboBoxTriggerSelector;
    QGroupBox* groupBoxTriggerProperties;
    QGridLayout* gridLayout_3;
    QLabel* labelTriggerSource;
    libkelvane::NodeComboBox* comboBoxTriggerSource;
    QLabel* labelTriggerActivation;
    libkelvane::NodeComboBox* comboBoxTriggerActivation;
    QLabel* labelTriggerOverlap;
    libkelvane::NodeComboBox* comboBoxTriggerOverlap;
    QLabel* labelTriggerDelay;
    libkelvane::NodeSlider* sliderTriggerDelay;
    libkelvane::NodeSpinBox* spinBoxTriggerDelay;
    libkelvane::NodeLabel* labelTriggerDelayMin;
    libkelvane::NodeLabel* labelTriggerDelayMax;
    QLabel* labelTriggerMode;
    libkelvane::NodeComboBox* comboBoxTriggerMode;
    libkelvane::NodePushButton* pushButtonTriggerSoftware;
    QGroupBox* groupBoxAcquisition;
    QGridLayout* gridLayout;
    QLabel* labelAcquisitionMode;
    libkelvane::NodeComboBox* comboBoxAcquisitionMode;
    QLabel* labelFrameCount;
    libkelvane::NodeSpinBox* spinBoxFrameCount;

    void setupUi(QWidget* widget) {
        using libkelvane::NodeComboBox;
        // A name already set on the widget is kept; the default is used only when there is none.
        if (widget->objectName().isEmpty()) {
            widget->setObjectName(QStringLiteral("TriggerWidget"));
        }
        formLayout = new QFormLayout(widget);
        formLayout->setObjectName(QStringLiteral("formLayout"));
        formLayout->setContentsMargins(0, 0, 0, 0);
        groupBoxInput = make<QGroupBox>(widget, "groupBoxInput");
        verticalLayout = new QVBoxLayout(groupBoxInput);
        verticalLayout->setObjectName(QStringLiteral("verticalLayout"));

        groupBoxTrigger = make<QGroupBox>(groupBoxInput, "groupBoxTrigger");
        verticalLayout_2 = new QVBoxLayout(groupBoxTrigger);
        verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
        labelTriggerSelector = caption(groupBoxTrigger, "labelTriggerSelector", Qt::AlignLeft | Qt::AlignVCenter);
        verticalLayout_2->addWidget(labelTriggerSelector);
        comboBoxTriggerSelector = make<NodeComboBox>(groupBoxTrigger, "comboBoxTriggerSelector");
        verticalLayout_2->addWidget(comboBoxTriggerSelector);
        groupBoxTriggerProperties = make<QGroupBox>(groupBoxTrigger, "groupBoxTriggerProperties");
        gridLayout_3 = new QGridLayout(groupBoxTriggerProperties);
        gridLayout_3->setObjectName(QStringLiteral("gridLayout_3"));
        // Shorthand for the parent of the widgets in the four-column grid that follows. Captions
        // stand in columns 0 and 2 with their fields in 1 and 3. Row 0 holds source and
        // activation, row 1 the overlap pair on the right, rows 2 and 3 the delay, row 5 the mode
        // and row 6 the button; row 4 stays empty.
        QWidget* p = groupBoxTriggerProperties;
        labelTriggerSource = caption(p, "labelTriggerSource");
        gridLayout_3->addWidget(labelTriggerSource, 0, 0);
        comboBoxTriggerSource = make<NodeComboBox>(p, "comboBoxTriggerSource");
        gridLayout_3->addWidget(comboBoxTriggerSource, 0, 1);
        labelTriggerActivation = caption(p, "labelTriggerActivation");
        gridLayout_3->addWidget(labelTriggerActivation, 0, 2);
        comboBoxTriggerActivation = make<NodeComboBox>(p, "comboBoxTriggerActivation");
        gridLayout_3->addWidget(comboBoxTriggerActivation, 0, 3);
        labelTriggerOverlap = caption(p, "labelTriggerOverlap");
        gridLayout_3->addWidget(labelTriggerOverlap, 1, 2);
        comboBoxTriggerOverlap = make<NodeComboBox>(p, "comboBoxTriggerOverlap");
        gridLayout_3->addWidget(comboBoxTriggerOverlap, 1, 3);
        labelTriggerDelay = caption(p, "labelTriggerDelay");
        gridLayout_3->addWidget(labelTriggerDelay, 2, 0);
        sliderTriggerDelay = make<libkelvane::NodeSlider>(p, "sliderTriggerDelay");
        sliderTriggerDelay->setOrientation(Qt::Horizontal);
        // Spans columns 1 and 2 so that the two limit labels in row 3 can share its width, one
        // column each.
        gridLayout_3->addWidget(sliderTriggerDelay, 2, 1, 1, 2);
        spinBoxTriggerDelay = make<libkelvane::NodeSpinBox>(p, "spinBoxTriggerDelay");
        // Set by property name, which the compiler does not check: a misspelt name would only
        // create a dynamic property and leave the display as it was. With it on, Qt groups the
        // digits by locale, for example 10,000.
        spinBoxTriggerDelay->setProperty("showGroupSeparator", true);
        gridLayout_3->addWidget(spinBoxTriggerDelay, 2, 3);
        labelTriggerDelayMin = make<libkelvane::NodeLabel>(p, "labelTriggerDelayMin");
        labelTriggerDelayMin->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        gridLayout_3->addWidget(labelTriggerDelayMin, 3, 1);
        labelTriggerDelayMax = make<libkelvane::NodeLabel>(p, "labelTriggerDelayMax");
        labelTriggerDelayMax->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        gridLayout_3->addWidget(labelTriggerDelayMax, 3, 2);
        labelTriggerMode = caption(p, "labelTriggerMode");
        gridLayout_3->addWidget(labelTriggerMode, 5, 0);
        comboBoxTriggerMode = make<NodeComboBox>(p, "comboBoxTriggerMode");
        gridLayout_3->addWidget(comboBoxTriggerMode, 5, 1);
        pushButtonTriggerSoftware = make<libkelvane::NodePushButton>(p, "pushButtonTriggerSoftware");
        // The button has no command behind it until initTrigger binds one, so it starts disabled.
        pushButtonTriggerSoftware->setEnabled(false);
        // Spans the four columns, so the button is as wide as the whole grid.
        gridLayout_3->addWidget(pushButtonTriggerSoftware, 6, 0, 1, 4);
        verticalLayout_2->addWidget(groupBoxTriggerProperties);
        verticalLayout->addWidget(groupBoxTrigger);

        groupBoxAcquisition = make<QGroupBox>(groupBoxInput, "groupBoxAcquisition");
        gridLayout = new QGridLayout(groupBoxAcquisition);
        gridLayout->setObjectName(QStringLiteral("gridLayout"));
        labelAcquisitionMode = caption(groupBoxAcquisition, "labelAcquisitionMode");
        gridLayout->addWidget(labelAcquisitionMode, 1, 0);
        comboBoxAcquisitionMode = make<NodeComboBox>(groupBoxAcquisition, "comboBoxAcquisitionMode");
        gridLayout->addWidget(comboBoxAcquisitionMode, 1, 1);
        labelFrameCount = caption(groupBoxAcquisition, "labelFrameCount");
        gridLayout->addWidget(labelFrameCount, 1, 2);
        spinBoxFrameCount = make<libkelvane::NodeSpinBox>(groupBoxAcquisition, "spinBoxFrameCount");
        // The count the box starts with, before initAcquisition binds it to the camera.
        spinBoxFrameCount->setValue(1);
        gridLayout->addWidget(spinBoxFrameCount, 1, 3);
        verticalLayout->addWidget(groupBoxAcquisition);

        // The outer group goes in the label column of the form's first row; the field column is
        // left empty.
        formLayout->setWidget(0, QFormLayout::LabelRole, groupBoxInput);
        QWidget::setTabOrder(comboBoxAcquisitionMode, spinBoxFrameCount);
        retranslateUi(widget);
        // Looks children up by object name, so it must run after the tree is complete and named.
        QMetaObject::connectSlotsByName(widget);
    }

    // Called at the end of setupUi and again on each language change, so it may only set texts,
    // never create widgets. The parameter is unused because the page itself has no title.
    void retranslateUi(QWidget* /*widget*/) {
        // The form class is no QObject and has no tr of its own, so the translation context is
        // spelled out. It must match the context name in the translation files, or the English
        // text is shown.
        auto tr = [](const char* text) { return QCoreApplication::translate("TriggerWidget", text); };
        groupBoxInput->setTitle(tr("Input"));
        groupBoxTrigger->setTitle(tr("Trigger"));
        labelTriggerSelector->setText(tr("Selector"));
        groupBoxTriggerProperties->setTitle(tr("Properties"));
        labelTriggerSource->setText(tr("Source:"));
        labelTriggerActivation->setText(tr("Activation:"));
        labelTriggerOverlap->setText(tr("Overlap:"));
        labelTriggerDelay->setText(tr("Delay:"));
        spinBoxTriggerDelay->setSuffix(tr(" \302\265s"));
        labelTriggerDelayMin->setText(tr("0"));
        labelTriggerDelayMax->setText(tr("0"));
        // Same source text and context as the acquisition mode caption below, so one translation
        // serves both.
        labelTriggerMode->setText(tr("Mode:"));
        pushButtonTriggerSoftware->setText(tr("SW Trigger"));
        groupBoxAcquisition->setTitle(tr("Acquisition"));
        labelAcquisitionMode->setText(tr("Mode:"));
        labelFrameCount->setText(tr("FrameCount:"));
    }
};

TriggerWidget::TriggerWidget(QWidget* parent) : QWidget(parent), ui_(new Ui_TriggerWidget) {
    ui_->setupUi(this);
    // Caption and field are hidden together. They are the only widgets in row 1 of the grid, so
    // nothing is visible in that row.
    ui_->labelTriggerOverlap->setVisible(false);
    ui_->comboBoxTriggerOverlap->setVisible(false);
}

// Frees the form's pointers only; the widgets go with the QWidget base, which deletes its children
// afterwards.
TriggerWidget::~TriggerWidget() { delete ui_; }

// The three parts touch different widgets and share no state but the proxy. Each call makes new
// use cases, and no pointer to them is kept here.
void TriggerWidget::init(libkelvane::CameraProxy* proxy) {
    initDelay(proxy);
    initTrigger(proxy);
    initAcquisition(proxy);
}

void TriggerWidget::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui_->retranslateUi(this);
    }
}

// Binds TriggerDelay in three ways: as text for the limit labels, on a logarithmic scale for the
// slider and as a plain range for the spin box.
void TriggerWidget::initDelay(libkelvane::CameraProxy* proxy) {
    const QString name = QStringLiteral("TriggerDelay");
    auto* text = new libkelvane::StringFeatureUseCase(proxy, name, this);
    ui_->labelTriggerDelayMin->init(text, Feature::MinimumRole);
    ui_->labelTriggerDelayMax->init(text, Feature::MaximumRole);
    // The slider gets a use case of its own because its scale differs from that of the spin box. A
    // logarithmic scale gives short delays more of the slider's travel, while exact values can
    // still be typed in the spin box. The step count is set before the slider is bound.
    auto* logarithmic = new libkelvane::LogarithmicFeatureUseCase(proxy, name, this);
    logarithmic->setSteps(1000);
    ui_->sliderTriggerDelay->init(logarithmic);
    ui_->spinBoxTriggerDelay->init(new libkelvane::RangeFeatureUseCase(proxy, name, this));
}

// The names follow the GenICam convention, where TriggerSelector picks the trigger that source,
// activation, overlap, mode and software command refer to. Changing the selector can therefore
// change what the other controls describe.
void TriggerWidget::initTrigger(libkelvane::CameraProxy* proxy) {
    using libkelvane::EnumerationFeatureUseCase;
    ui_->pushButtonTriggerSoftware->init(new libkelvane::CommandFeatureUseCase(proxy, QStringLiteral("TriggerSoftware"), this));
    ui_->comboBoxTriggerSource->init(new EnumerationFeatureUseCase(proxy, QStringLiteral("TriggerSource"), this));
    ui_->comboBoxTriggerActivation->init(new EnumerationFeatureUseCase(proxy, QStringLiteral("TriggerActivation"), this));
    ui_->comboBoxTriggerSelector->init(new EnumerationFeatureUseCase(proxy, QStringLiteral("TriggerSelector"), this));
    ui_->comboBoxTriggerOverlap->init(new EnumerationFeatureUseCase(proxy, QStringLiteral("TriggerOverlap"), this));
    ui_->comboBoxTriggerMode->init(new EnumerationFeatureUseCase(proxy, QStringLiteral("TriggerMode"), this));
}

void TriggerWidget::initAcquisition(libkelvane::CameraProxy* proxy) {
    ui_->comboBoxAcquisitionMode->init(
        new libkelvane::EnumerationFeatureUseCase(proxy, QStringLiteral("AcquisitionMode"), this));
    // By the GenICam convention this count applies to the multi-frame acquisition mode, so it
    // belongs with the mode chosen beside it.
    ui_->spinBoxFrameCount->init(new libkelvane::RangeFeatureUseCase(proxy, QStringLiteral("AcquisitionFrameCount"), this));
}
