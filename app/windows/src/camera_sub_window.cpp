#include "windows/camera_sub_window.h"

#include <QIcon>

#include <libkelvane/acquisition/acquisition_controller.h>
#include <libkelvane/cameras/camera_manager.h>
#include <libkelvane/cameras/camera_proxy.h>
#include <libkelvane/features/feature.h>
#include <utilx/log/logging_journal.h>

#include "ui_camera_sub_window_content.h"
#include "windows/camera_sub_window_status_bar.h"
#include "windows/image_view.h"
#include "windows/line_items.h"

CameraSubWindowContent::CameraSubWindowContent(libkelvane::CameraProxy* proxy, QWidget* parent)
    : QMainWindow(parent), ui_(std::make_unique<Ui::CameraSubWindowContent>()) {
    ui_->setupUi(this);
    ui_->statusbar->setCameraProxy(proxy);
    connect(ui_->imageView, &ImageView::imageEmptyChanged, this, &CameraSubWindowContent::imageEmptyChanged);
}

CameraSubWindowContent::~CameraSubWindowContent() = default;

ImageView* CameraSubWindowContent::getImageView() const { return ui_->imageView; }

CameraSubWindowStatusBar* CameraSubWindowContent::getStatusBar() const { return ui_->statusbar; }

LineViewItems* CameraSubWindowContent::getLineViewItems() const { return ui_->imageView->getLineViewItems(); }

void CameraSubWindowContent::setImage(const QImage& image) { ui_->imageView->setImage(image); }

CameraSubWindow::CameraSubWindow(const QString& key, libkelvane::CameraProxy* proxy,
                                 const std::shared_ptr<libkelvane::CameraManager>& manager, QWidget* parent)
    : QMdiSubWindow(parent, Qt::WindowFlags()),
      key_(key),
      proxy_(proxy),
      manager_(manager),
      content_(new CameraSubWindowContent(proxy, nullptr)) {
    sourceTag_ = QStringLiteral("[%1]").arg(proxy->getSerialNumber()).toStdString();
    modelName_ = proxy->getModelName();
    connect(this, &QMdiSubWindow::aboutToActivate, this, &CameraSubWindow::logCameraSelected);
    setWidget(content_);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(modelName_);
    setWindowIcon(QIcon(QStringLiteral(":img/subwindowCamera.png")));
    connect(content_, &CameraSubWindowContent::imageEmptyChanged, this, &CameraSubWindow::imageEmptyChanged);

    // Bound once to this camera's own controller, not to the proxy, which follows the selection.
    if (libkelvane::AcquisitionController* controller = proxy->getAcquisitionController()) {
        LineViewItems* lines = content_->getLineViewItems();
        connect(controller, &libkelvane::AcquisitionController::imageReady, content_,
                &CameraSubWindowContent::setImage);
        connect(controller, &libkelvane::AcquisitionController::dataChanged, lines, &LineViewItems::onDataChanged);
        connect(lines, &LineViewItems::dataChanged, controller, &libkelvane::AcquisitionController::onDataChanged);
        connect(controller, &libkelvane::AcquisitionController::acquisitionChanged, lines,
                &LineViewItems::acquisitionStarted);
    }
    logCameraOpened();
}

CameraSubWindow::~CameraSubWindow() {
    try {
        if (manager_) {
            manager_->removeCameraAsync(key_);
        }
        log(tr("Closed camera %1").arg(modelName_));
    } catch (...) {
        // Closing a window must never fail; the camera's removal reports its own errors.
    }
}

ImageZoom* CameraSubWindow::getImageZoom() const { return content_->getImageView()->getImageZoom(); }

AnnotationOverlay* CameraSubWindow::getAnnotationOverlay() const {
    return content_->getImageView()->getAnnotationOverlay();
}

QImage CameraSubWindow::getImageWithAnnotations() const { return content_->getImageView()->getImageWithAnnotations(); }

bool CameraSubWindow::isImageEmpty() const { return content_->getImageView()->isImageEmpty(); }

void CameraSubWindow::logCameraSelected() {
    proxy_->selectCamera(key_);
    log(tr("Selected camera %1").arg(modelName_));
}

void CameraSubWindow::logCameraOpened() {
    auto const value = libkelvane::Feature::PropertyRoles::ValueRole;
    log(tr("Opened camera %1").arg(modelName_));
    log(tr("TL Vendor: %1").arg(proxy_->data(QStringLiteral("TLVendorName"), value).toString()));
    log(tr("TL Name: %1").arg(proxy_->data(QStringLiteral("TLDisplayName"), value).toString()));
    log(tr("TL Version: %1").arg(proxy_->data(QStringLiteral("TLVersion"), value).toString()));
    log(tr("Device Firmware Version: %1").arg(proxy_->data(QStringLiteral("DeviceFirmwareVersion"), value).toString()));
}

void CameraSubWindow::log(const QString& message) const {
    utilx::log::LoggingJournal::Instance().Log(message.toStdString(), sourceTag_, std::string(), std::string(),
                                               utilx::log::Level::Info, utilx::StatusCode::Success);
}
