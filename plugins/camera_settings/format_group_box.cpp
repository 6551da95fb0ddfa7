/*
 * Builds a grid of controls for the camera's binning, decimation and mirroring and binds them to
 * camera features. Two small helpers create, name and place the widgets during construction, when
 * no camera is involved yet. init then hands the proxy to three methods, one per group, which give
 * each control a use case for one feature named by a string. From then on values pass between
 * control and feature through these use cases, and the box itself only reacts to language changes.
 */
#include "format_group_box.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>

#include <libkelvane/widgets/feature_use_cases.h>
#include <libkelvane/widgets/node_check_box.h>
#include <libkelvane/widgets/node_combo_box.h>
#include <libkelvane/widgets/node_double_spin_box.h>

namespace {

// Creates a caption without text; retranslateUi supplies the words, so that the first display and
// a language change share one path. The box becomes the owner, and the returned pointer is only
// for later access.
QLabel* label(QGroupBox* box, QGridLayout* grid, const char* name, int row, int column) {
    auto* caption = new QLabel(box);
    caption->setObjectName(QString::fromLatin1(name));
    grid->addWidget(caption, row, column);
    return caption;
}

// The widget type appears only in the result, so it cannot be deduced and each call has to name
// it. It needs a constructor that takes the box as parent. The item is one row high; columns
// widens it to the right.
template <typename Widget>
Widget* widget(QGroupBox* box, QGridLayout* grid, const char* name, int row, int column, int columns = 1) {
    auto* w = new Widget(box);
    w->setObjectName(QString::fromLatin1(name));
    grid->addWidget(w, row, column, 1, columns);
    return w;
}

}  // namespace

// Pointers only: the box owns the widgets as their parent, and this object has no part in their
// lifetime.
class Ui_FormatGroupBox {
public:
    QGridLayout* gridLayout;
    QLabel* labelBinning;
    QLabel* labelBinningHorizontal;
    libkelvane::NodeDoubleSpinBox* doubleSpinBoxBinningHorizontal;
    QLabel* labelBinningVertical;
    libkelvane::NodeDoubleSpinBox* doubleSpinBoxBinningVertical;
    QLabel* labelBinningHorizontalMode;
    libkelvane::NodeComboBox* comboBoxBinningHorizontalMode;
    QLabel* labelBinningVerticalMode;
    libkelvane::NodeComboBox* comboBoxBinningVerticalMode;
    QLabel* labelDecimation;
    QLabel* labelDecimationHorizontal;
    libkelvane::NodeDoubleSpinBox* doubleSpinBoxDecimationHorizontal;
    QLabel* labelDecimationVertical;
    libkelvane::NodeDoubleSpinBox* doubleSpinBoxDecimationVertical;
    QLabel* labelDecimationHorizontalMode;
    libkelvane::NodeComboBox* comboBoxDecimationHorizontalMode;
    QLabel* labelDecimationVerticalMode;
    libkelvane::NodeComboBox* comboBoxDecimationVerticalMode;
    QLabel* labelMirror;
    libkelvane::NodeCheckBox* checkBoxReverseX;
    libkelvane::NodeCheckBox* checkBoxReverseY;

    void setupUi(QGroupBox* box) {
        using libkelvane::NodeCheckBox;
        using libkelvane::NodeComboBox;
        using libkelvane::NodeDoubleSpinBox;
        if (box->objectName().isEmpty()) {
            box->setObjectName(QStringLiteral("FormatGroupBox"));
        }
        gridLayout = new QGridLayout(box);
        gridLayout->setObjectName(QStringLiteral("gridLayout"));
        QGridLayout* g = gridLayout;
        // Column 0 holds the group captions, and columns 3 to 6 hold two pairs of caption and
        // control, horizontal on the left and vertical on the right. Rows 1 and 3 to 5 and columns
        // 1 and 2 hold no widget, so the numbers give an order and are not consecutive.
        labelBinning = label(box, g, "labelBinning", 0, 0);
        labelBinningHorizontal = label(box, g, "labelBinningHorizontal", 0, 3);
        doubleSpinBoxBinningHorizontal = widget<NodeDoubleSpinBox>(box, g, "doubleSpinBoxBinningHorizontal", 0, 4);
        labelBinningVertical = label(box, g, "labelBinningVertical", 0, 5);
        doubleSpinBoxBinningVertical = widget<NodeDoubleSpinBox>(box, g, "doubleSpinBoxBinningVertical", 0, 6);
        labelBinningHorizontalMode = label(box, g, "labelBinningHorizontalMode", 2, 3);
        comboBoxBinningHorizontalMode = widget<NodeComboBox>(box, g, "comboBoxBinningHorizontalMode", 2, 4);
        labelBinningVerticalMode = label(box, g, "labelBinningVerticalMode", 2, 5);
        comboBoxBinningVerticalMode = widget<NodeComboBox>(box, g, "comboBoxBinningVerticalMode", 2, 6);
        labelDecimation = label(box, g, "labelDecimation", 6, 0);
        labelDecimationHorizontal = label(box, g, "labelDecimationHorizontal", 6, 3);
        doubleSpinBoxDecimationHorizontal = widget<NodeDoubleSpinBox>(box, g, "doubleSpinBoxDecimationHorizontal", 6, 4);
        labelDecimationVertical = label(box, g, "labelDecimationVertical", 6, 5);
        doubleSpinBoxDecimationVertical = widget<NodeDoubleSpinBox>(box, g, "doubleSpinBoxDecimationVertical", 6, 6);
        labelDecimationHorizontalMode = label(box, g, "labelDecimationHorizontalMode", 7, 3);
        comboBoxDecimationHorizontalMode = widget<NodeComboBox>(box, g, "comboBoxDecimationHorizontalMode", 7, 4);
        labelDecimationVerticalMode = label(box, g, "labelDecimationVerticalMode", 7, 5);
        comboBoxDecimationVerticalMode = widget<NodeComboBox>(box, g, "comboBoxDecimationVerticalMode", 7, 6);
        labelMirror = label(box, g, "labelMirror", 8, 0);
        // A check box carries its own caption, so it spans a whole pair: columns 3 and 4 for
        // ReverseX, 5 and 6 for ReverseY.
        checkBoxReverseX = widget<NodeCheckBox>(box, g, "checkBoxReverseX", 8, 3, 2);
        checkBoxReverseY = widget<NodeCheckBox>(box, g, "checkBoxReverseY", 8, 5, 2);
        for (QComboBox* mode : {static_cast<QComboBox*>(comboBoxBinningHorizontalMode),
                                static_cast<QComboBox*>(comboBoxBinningVerticalMode),
                                static_cast<QComboBox*>(comboBoxDecimationHorizontalMode),
                                static_cast<QComboBox*>(comboBoxDecimationVerticalMode)}) {
            // Qt's default policy fixes the width when the box is first shown. This one follows
            // the contents, so mode names that are filled in later are not cut off.
            mode->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        }
        // The calls form a chain: each puts its second widget right behind its first, and so the
        // order of the calls matters. Focus runs through a row from left to right before it moves
        // down. To insert a control, split the link between its two neighbours into two calls.
        QWidget::setTabOrder(doubleSpinBoxBinningHorizontal, doubleSpinBoxBinningVertical);
        QWidget::setTabOrder(doubleSpinBoxBinningVertical, comboBoxBinningHorizontalMode);
        QWidget::setTabOrder(comboBoxBinningHorizontalMode, comboBoxBinningVerticalMode);
        QWidget::setTabOrder(comboBoxBinningVerticalMode, doubleSpinBoxDecimationHorizontal);
        QWidget::setTabOrder(doubleSpinBoxDecimationHorizontal, doubleSpinBoxDecimationVertical);
        QWidget::setTabOrder(doubleSpinBoxDecimationVertical, comboBoxDecimationHorizontalMode);
        QWidget::setTabOrder(comboBoxDecimationHorizontalMode, comboBoxDecimationVerticalMode);
        QWidget::setTabOrder(comboBoxDecimationVerticalMode, checkBoxReverseX);
        QWidget::setTabOrder(checkBoxReverseX, checkBoxReverseY);
        retranslateUi(box);
        // Comes last because it matches slots by object name and therefore needs the named
        // children to exist.
        QMetaObject::connectSlotsByName(box);
    }

    void retranslateUi(QGroupBox* box) {
        auto tr = [](const char* text) { return QCoreApplication::translate("FormatGroupBox", text); };
        box->setTitle(tr("Format"));
        labelBinning->setText(tr("Binning:"));
        labelBinningHorizontal->setText(tr("Horizontal"));
        labelBinningVertical->setText(tr("Vertical"));
        // Within one context, equal source texts share one translation, so the four mode captions
        // always read the same; only their place in the grid tells them apart.
        labelBinningHorizontalMode->setText(tr("Mode"));
        labelBinningVerticalMode->setText(tr("Mode"));
        labelDecimation->setText(tr("Decimation:"));
        labelDecimationHorizontal->setText(tr("Horizontal"));
        labelDecimationVertical->setText(tr("Vertical"));
        labelDecimationHorizontalMode->setText(tr("Mode"));
        labelDecimationVerticalMode->setText(tr("Mode"));
        labelMirror->setText(tr("Mirror:"));
        checkBoxReverseX->setText(tr("ReverseX (Mirror Left-Right)"));
        checkBoxReverseY->setText(tr("ReverseY (Mirror Up-Down)"));
    }
};

// Leaves the controls unbound; they are attached to features only when init is called with a
// proxy.
FormatGroupBox::FormatGroupBox(QWidget* parent) : QGroupBox(parent), ui_(new Ui_FormatGroupBox) { ui_->setupUi(this); }

FormatGroupBox::~FormatGroupBox() { delete ui_; }

// The three groups touch different widgets and different features, so none of them relies on
// another having run.
void FormatGroupBox::init(libkelvane::CameraProxy* proxy) {
    initBinning(proxy);
    initDecimation(proxy);
    initMirror(proxy);
}

void FormatGroupBox::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Only the fixed captions are renewed here. The entries of the mode boxes are not touched by
    // retranslateUi, so the current choice survives a language change.
    if (event->type() == QEvent::LanguageChange) {
        ui_->retranslateUi(this);
    }
}

// Modes are chosen from a list and get enumeration use cases, while the factors are numbers with
// limits and get range use cases. The feature names are plain strings, so a misspelled one still
// compiles.
void FormatGroupBox::initBinning(libkelvane::CameraProxy* proxy) {
    using libkelvane::EnumerationFeatureUseCase;
    using libkelvane::RangeFeatureUseCase;
    ui_->comboBoxBinningHorizontalMode->init(new EnumerationFeatureUseCase(proxy, QStringLiteral("BinningHorizontalMode"), this));
    ui_->comboBoxBinningVerticalMode->init(new EnumerationFeatureUseCase(proxy, QStringLiteral("BinningVerticalMode"), this));
    ui_->doubleSpinBoxBinningHorizontal->init(new RangeFeatureUseCase(proxy, QStringLiteral("BinningHorizontal"), this));
    ui_->doubleSpinBoxBinningVertical->init(new RangeFeatureUseCase(proxy, QStringLiteral("BinningVertical"), this));
}

// Built like the binning group, with separate features for the two directions, so the horizontal
// and vertical factors can be set independently as far as this box is concerned.
void FormatGroupBox::initDecimation(libkelvane::CameraProxy* proxy) {
    using libkelvane::EnumerationFeatureUseCase;
    using libkelvane::RangeFeatureUseCase;
    ui_->comboBoxDecimationHorizontalMode->init(
        new EnumerationFeatureUseCase(proxy, QStringLiteral("DecimationHorizontalMode"), this));
    ui_->comboBoxDecimationVerticalMode->init(
        new EnumerationFeatureUseCase(proxy, QStringLiteral("DecimationVerticalMode"), this));
    ui_->doubleSpinBoxDecimationHorizontal->init(new RangeFeatureUseCase(proxy, QStringLiteral("DecimationHorizontal"), this));
    ui_->doubleSpinBoxDecimationVertical->init(new RangeFeatureUseCase(proxy, QStringLiteral("DecimationVertical"), this));
}

// These switches act on features of the camera reached through the proxy. They are separate from
// the mirror boxes in DisplayTransformationsGroupBox, which set values on the acquisition
// controller, and neither box updates the other.
void FormatGroupBox::initMirror(libkelvane::CameraProxy* proxy) {
    ui_->checkBoxReverseX->init(new libkelvane::BooleanFeatureUseCase(proxy, QStringLiteral("ReverseX"), this));
    ui_->checkBoxReverseY->init(new libkelvane::BooleanFeatureUseCase(proxy, QStringLiteral("ReverseY"), this));
}
