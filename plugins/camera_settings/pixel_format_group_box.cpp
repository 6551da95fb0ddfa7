/*
 * Shows the camera's PixelFormat feature in a single combo box. The constructor builds the
 * widgets, and init binds the combo box to an enumeration use case and starts listening for camera
 * changes. On a change to a real camera the old entries are cleared and the format is invalidated,
 * which makes the use case fill the list again.
 */
#include "pixel_format_group_box.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>

#include <libkelvane/cameras/camera_proxy.h>
#include <libkelvane/widgets/feature_use_cases.h>
#include <libkelvane/widgets/node_combo_box.h>

class Ui_PixelFormatGroupBox {
public:
    QGridLayout* gridLayout;
    libkelvane::NodeComboBox* comboBoxInputPixelFormats;

    void setupUi(QGroupBox* box) {
        if (box->objectName().isEmpty()) {
            box->setObjectName(QStringLiteral("PixelFormatGroupBox"));
        }
        gridLayout = new QGridLayout(box);
        gridLayout->setObjectName(QStringLiteral("gridLayout"));
        comboBoxInputPixelFormats = new libkelvane::NodeComboBox(box);
        comboBoxInputPixelFormats->setObjectName(QStringLiteral("comboBoxInputPixelFormats"));
        gridLayout->addWidget(comboBoxInputPixelFormats, 0, 0, 1, 2);
        retranslateUi(box);
        QMetaObject::connectSlotsByName(box);
    }

    void retranslateUi(QGroupBox* box) {
        box->setTitle(QCoreApplication::translate("PixelFormatGroupBox", "Pixel Format"));
    }
};

PixelFormatGroupBox::PixelFormatGroupBox(QWidget* parent) : QGroupBox(parent), ui_(new Ui_PixelFormatGroupBox) {
    ui_->setupUi(this);
}

// The Ui class is complete only here. Its widgets are children of the box, so this delete does not
// touch them.
PixelFormatGroupBox::~PixelFormatGroupBox() { delete ui_; }

void PixelFormatGroupBox::init(libkelvane::CameraProxy* proxy) {
    initInputPixelFormat(proxy);
    // Connected once the combo box has its use case, because onCameraChanged counts on that use
    // case to refill what it clears.
    connect(proxy, &libkelvane::CameraProxy::cameraChanged, this, &PixelFormatGroupBox::onCameraChanged);
}

void PixelFormatGroupBox::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui_->retranslateUi(this);
    }
}

void PixelFormatGroupBox::onCameraChanged(libkelvane::CameraInterface* camera) {
    // An empty selection keeps the last camera's entries on show (disabled by the watcher).
    if (camera == nullptr || camera->getKey().isEmpty()) {
        return;
    }
    // Clearing has to come before the invalidation; the other way round it could wipe the entries
    // just filled in for the new camera.
    ui_->comboBoxInputPixelFormats->clear();
    // The camera announces the format again, and the use case refills the entries from it.
    camera->invalidateData(QStringLiteral("PixelFormat"), true);
}

void PixelFormatGroupBox::initInputPixelFormat(libkelvane::CameraProxy* proxy) {
    auto* useCase = new libkelvane::EnumerationFeatureUseCase(proxy, QStringLiteral("PixelFormat"), this);
    ui_->comboBoxInputPixelFormats->init(useCase);
}
