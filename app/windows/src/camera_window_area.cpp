#include "windows/camera_window_area.h"

#include <exception>

#include <QAction>

#include <libkelvane/cameras/camera_manager.h>
#include <libkelvane/cameras/camera_proxy.h>
#include <utilx/exception.h>
#include <utilx/log/logging_journal.h>

#include "windows/camera_sub_window.h"

CameraWindowArea::CameraWindowArea(QMenu* cameraWindowsMenu, libkelvane::CameraProxy* proxy,
                                   const std::shared_ptr<libkelvane::CameraManager>& manager, QWidget* parent)
    : QMdiArea(parent),
      cameraWindowsMenu_(cameraWindowsMenu),
      proxy_(proxy),
      manager_(manager),
      actionGroup_(new QActionGroup(this)) {
    setViewMode(QMdiArea::TabbedView);
    setTabsClosable(true);
    setTabsMovable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    if (manager_) {
        selectedConnection_ = connect(manager_.get(), &libkelvane::CameraManager::cameraSelected, this,
                                      &CameraWindowArea::activateCameraSubWindow);
        aboutToBeRemovedConnection_ = connect(manager_.get(), &libkelvane::CameraManager::cameraAboutToBeRemoved,
                                              this, &CameraWindowArea::onCameraAboutToBeRemoved);
        removedConnection_ = connect(manager_.get(), &libkelvane::CameraManager::cameraRemoved, this,
                                     &CameraWindowArea::removeCameraSubWindow);
    }
}

CameraWindowArea::~CameraWindowArea() {
    // The manager may outlive the area.
    disconnect(selectedConnection_);
    disconnect(aboutToBeRemovedConnection_);
    disconnect(removedConnection_);
    // The windows go with the Qt base, after this part of the area is gone; their state
    // changes must not reach it then.
    for (QMdiSubWindow* window : subWindowList()) {
        disconnect(window, &QMdiSubWindow::windowStateChanged, this, &CameraWindowArea::onWindowStateChanged);
    }
}

CameraSubWindow* CameraWindowArea::getCameraSubWindow(const QString& key) const {
    for (QMdiSubWindow* window : subWindowList()) {
        auto* camera = qobject_cast<CameraSubWindow*>(window);
        if (camera != nullptr && camera->hasCamera(key)) {
            return camera;
        }
    }
    return nullptr;
}

void CameraWindowArea::cascadeCameraSubWindows() {
    setViewMode(QMdiArea::SubWindowView);
    cascadeSubWindows();
}

void CameraWindowArea::tileCameraSubWindows() {
    setViewMode(QMdiArea::SubWindowView);
    tileSubWindows();
}

void CameraWindowArea::tabCameraSubWindows() {
    setViewMode(QMdiArea::SubWindowView);
    setViewMode(QMdiArea::TabbedView);
}

void CameraWindowArea::activateCameraSubWindow(const QString& key) {
    CameraSubWindow* window = getCameraSubWindow(key);
    if (window == nullptr) {
        addCameraSubWindow(key);
        window = getCameraSubWindow(key);
        if (window == nullptr) {
            return;
        }
    }
    setActiveSubWindow(window);
}

bool CameraWindowArea::addCameraSubWindow(const QString& key) {
    QString error;
    try {
        CameraSubWindow* window = windowFactory_ ? windowFactory_(key, this)
                                                 : new CameraSubWindow(key, proxy_, manager_, this);
        connect(window, &QMdiSubWindow::windowStateChanged, this, &CameraWindowArea::onWindowStateChanged);
        addSubWindow(window, Qt::SubWindow);
        auto* entry = new QAction(proxy_->getModelName(), actionGroup_);
        entry->setCheckable(true);
        entry->setChecked(true);
        entry->setData(key);
        libkelvane::CameraProxy* proxy = proxy_;
        connect(entry, &QAction::triggered, entry, [proxy, key]() { proxy->selectCamera(key); }, Qt::DirectConnection);
        if (cameraWindowsMenu_ != nullptr) {
            cameraWindowsMenu_->addAction(entry);
        }
        window->show();
    } catch (const utilx::CustomModuleException& e) {
        error = QString::fromStdString(e.Text());
    } catch (const std::exception& e) {
        error = QString::fromStdString(e.what());
    }
    if (error.isEmpty()) {
        return true;
    }
    logCreationFailure(key, error);
    if (deviceCloser_) {
        deviceCloser_(key);
    }
    return false;
}

void CameraWindowArea::logCreationFailure(const QString& key, const QString& error) const {
    QString model = QStringLiteral("n.a.");
    QString serial = QStringLiteral("n.a.");
    try {
        if (libkelvane::CameraInterface* camera = manager_ ? manager_->getCamera(key) : nullptr) {
            model = camera->getModelName();
            serial = camera->getSerialNumber();
        }
    } catch (const std::exception&) {
        // The entry is written and the device closed even when its names cannot be read.
    }
    // One pass, so that a "%2" inside the model name stays as it is.
    QString const message = tr("Couldn't open device %1: %2").arg(model, error);
    utilx::log::LoggingJournal::Instance().Log(message.toStdString(), QStringLiteral("[%1]").arg(serial).toStdString(),
                                               std::string(), std::string(), utilx::log::Level::Error,
                                               utilx::StatusCode::Success);
}

void CameraWindowArea::onCameraAboutToBeRemoved(const QString& key) {
    if (cameraWindowsMenu_ == nullptr) {
        return;
    }
    for (QAction* action : cameraWindowsMenu_->actions()) {
        if (action->data().toString() == key) {
            cameraWindowsMenu_->removeAction(action);
            delete action;
            return;
        }
    }
}

void CameraWindowArea::removeCameraSubWindow(const QString& key) {
    if (CameraSubWindow* window = getCameraSubWindow(key)) {
        window->close();
        return;
    }
    if (subWindowList().size() <= 1) {
        setViewMode(QMdiArea::TabbedView);
    }
}

void CameraWindowArea::onWindowStateChanged(Qt::WindowStates oldState, Qt::WindowStates newState) {
    if (newState.testFlag(Qt::WindowMaximized) && !oldState.testFlag(Qt::WindowMaximized)) {
        setViewMode(QMdiArea::SubWindowView);
        setViewMode(QMdiArea::TabbedView);
    }
}
