/*
 * Lets the user mirror and turn the displayed image and passes each choice to the selected
 * camera's acquisition controller. The constructor builds the widgets and connects them by name;
 * init then subscribes to the proxy, and a later selection swaps the controller and loads its
 * settings into the widgets. After that the widget signals carry changes back through the on_
 * slots. All of this meets in the controller pointer, which the slots test before they write.
 */
#include "display_transformations_group_box.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QSignalBlocker>

#include <libkelvane/acquisition/acquisition_controller.h>
#include <libkelvane/cameras/camera_proxy.h>

namespace {

// The rotation entries in the order of their index: 0, 90, 180 and 270 degrees.
constexpr int kDegreesPerEntry = 90;

}  // namespace

// Holds plain pointers to widgets that the box owns as their QObject parent, so deleting this
// object frees none of them.
class Ui_DisplayTransformationsGroupBox {
public:
    QGridLayout* gridLayout;
    QLabel* labelOutputMirror;
    QCheckBox* checkBoxOutputMirrorLeftRight;
    QCheckBox* checkBoxOutputMirrorUpDown;
    QLabel* labelOutputRotate;
    QComboBox* comboBoxOutputRotate;

    void setupUi(QGroupBox* box) {
        if (box->objectName().isEmpty()) {
            box->setObjectName(QStringLiteral("DisplayTransformationsGroupBox"));
        }
        gridLayout = new QGridLayout(box);
        gridLayout->setObjectName(QStringLiteral("gridLayout"));
        labelOutputMirror = new QLabel(box);
        labelOutputMirror->setObjectName(QStringLiteral("labelOutputMirror"));
        gridLayout->addWidget(labelOutputMirror, 0, 0);
        checkBoxOutputMirrorLeftRight = new QCheckBox(box);
        checkBoxOutputMirrorLeftRight->setObjectName(QStringLiteral("checkBoxOutputMirrorLeftRight"));
        // Set explicitly so that the indicator stays left of its text even when the application
        // runs in a right-to-left layout.
        checkBoxOutputMirrorLeftRight->setLayoutDirection(Qt::LeftToRight);
        gridLayout->addWidget(checkBoxOutputMirrorLeftRight, 0, 1);
        checkBoxOutputMirrorUpDown = new QCheckBox(box);
        checkBoxOutputMirrorUpDown->setObjectName(QStringLiteral("checkBoxOutputMirrorUpDown"));
        checkBoxOutputMirrorUpDown->setLayoutDirection(Qt::LeftToRight);
        gridLayout->addWidget(checkBoxOutputMirrorUpDown, 0, 2);
        labelOutputRotate = new QLabel(box);
        labelOutputRotate->setObjectName(QStringLiteral("labelOutputRotate"));
        gridLayout->addWidget(labelOutputRotate, 1, 0);
        comboBoxOutputRotate = new QComboBox(box);
        comboBoxOutputRotate->setObjectName(QStringLiteral("comboBoxOutputRotate"));
        gridLayout->addWidget(comboBoxOutputRotate, 1, 1, 1, 2);
        retranslateUi(box);
        // Finds the on_ slots by the object names set above, so renaming a widget or a slot on one
        // side only loses the connection without a compile error. It runs after the first fill of
        // the rotation list, whose index changes therefore reach no slot.
        QMetaObject::connectSlotsByName(box);
    }

    void retranslateUi(QGroupBox* box) {
        box->setTitle(QCoreApplication::translate("DisplayTransformationsGroupBox", "Transformations"));
        labelOutputMirror->setText(QCoreApplication::translate("DisplayTransformationsGroupBox", "Mirror:"));
        checkBoxOutputMirrorLeftRight->setText(
            QCoreApplication::translate("DisplayTransformationsGroupBox", "Left-Right"));
        checkBoxOutputMirrorUpDown->setText(QCoreApplication::translate("DisplayTransformationsGroupBox", "Up-Down"));
        labelOutputRotate->setText(QCoreApplication::translate("DisplayTransformationsGroupBox", "Rotate:"));
        comboBoxOutputRotate->clear();
        // The order is part of the logic, because the index times 90 is the rotation handed to the
        // controller: index 1 stands for 90 degrees counterclockwise, and index 3, worded as 90
        // degrees clockwise, is sent as 270.
        comboBoxOutputRotate->insertItems(
            0, QStringList() << QCoreApplication::translate("DisplayTransformationsGroupBox", "No rotation")
                             << QCoreApplication::translate("DisplayTransformationsGroupBox",
                                                            "90° Counterclockwise")
                             << QCoreApplication::translate("DisplayTransformationsGroupBox", "180°")
                             << QCoreApplication::translate("DisplayTransformationsGroupBox", "90° Clockwise"));
    }
};

DisplayTransformationsGroupBox::DisplayTransformationsGroupBox(QWidget* parent)
    : QGroupBox(parent), ui_(new Ui_DisplayTransformationsGroupBox) {
    ui_->setupUi(this);
}

DisplayTransformationsGroupBox::~DisplayTransformationsGroupBox() { delete ui_; }

// Reads no camera itself: the widgets follow the selection only through the signal, so the call
// has to come before the first selection that the box should show. A second call would add a
// second connection.
void DisplayTransformationsGroupBox::init(libkelvane::CameraProxy* proxy) {
    proxy_ = proxy;
    connect(proxy, &libkelvane::CameraProxy::cameraChanged, this, &DisplayTransformationsGroupBox::onCameraChanged);
}

void DisplayTransformationsGroupBox::changeEvent(QEvent* event) {
    QGroupBox::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
    }
}

void DisplayTransformationsGroupBox::retranslate() {
    // The refill reports the index -1 and then 0; a language change must not rotate the image.
    QComboBox* box = ui_->comboBoxOutputRotate;
    // Taken before the refill, because clearing the list loses the index.
    const int shown = box->currentIndex();
    const QSignalBlocker blocker(box);
    ui_->retranslateUi(this);
    // A controller rotation of 270 selects 270 / 90 = 3. Without a controller the entry shown
    // before the refill comes back. The blocker still holds here, so neither case reaches the
    // rotation slot.
    box->setCurrentIndex(controller_ != nullptr ? controller_->getRotation() / kDegreesPerEntry : shown);
}

void DisplayTransformationsGroupBox::onCameraChanged(libkelvane::CameraInterface* camera) {
    // Dropped before anything else, so that after an early return the slots can no longer write to
    // the previous camera's controller.
    controller_ = nullptr;
    // A camera with an empty key is treated like no camera at all.
    const bool selected = camera != nullptr && !camera->getKey().isEmpty();
    ui_->checkBoxOutputMirrorLeftRight->setEnabled(selected);
    ui_->checkBoxOutputMirrorUpDown->setEnabled(selected);
    ui_->comboBoxOutputRotate->setEnabled(selected);
    if (!selected) {
        return;
    }
    controller_ = camera->getAcquisitionController();
    if (controller_ == nullptr) {
        return;
    }
    // Not blocked: a widget that changes hands the same value back, which the controller
    // already has and ignores.
    ui_->checkBoxOutputMirrorLeftRight->setChecked(controller_->getMirrorLeftRight());
    ui_->checkBoxOutputMirrorUpDown->setChecked(controller_->getMirrorUpDown());
    ui_->comboBoxOutputRotate->setCurrentIndex(controller_->getRotation() / kDegreesPerEntry);
}

// The null test also covers a controller destroyed in the meantime, since QPointer then turns null
// by itself.
void DisplayTransformationsGroupBox::on_checkBoxOutputMirrorLeftRight_stateChanged(int state) {
    if (controller_ != nullptr) {
        controller_->setMirrorLeftRight(state == Qt::Checked);
    }
}

void DisplayTransformationsGroupBox::on_checkBoxOutputMirrorUpDown_stateChanged(int state) {
    if (controller_ != nullptr) {
        controller_->setMirrorUpDown(state == Qt::Checked);
    }
}

void DisplayTransformationsGroupBox::on_comboBoxOutputRotate_currentIndexChanged(int index) {
    // -1 comes from a cleared list, never from the user.
    if (index < 0 || controller_ == nullptr) {
        return;
    }
    controller_->setRotation(index * kDegreesPerEntry);
}
