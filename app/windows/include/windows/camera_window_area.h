#pragma once
// The main window's central widget: one camera window per open camera, found by device key,
// following the camera manager, with one checkable entry per camera in the camera windows menu.

#include <functional>
#include <memory>

#include <QActionGroup>
#include <QMdiArea>
#include <QMenu>
#include <QMetaObject>
#include <QString>

class CameraSubWindow;

namespace libkelvane {
class CameraManager;
class CameraProxy;
}  // namespace libkelvane

class CameraWindowArea : public QMdiArea {
    Q_OBJECT
public:
    // Closes the device of a key whose window could not be created.
    using DeviceCloser = std::function<void(const QString& key)>;

    CameraWindowArea(QMenu* cameraWindowsMenu, libkelvane::CameraProxy* proxy,
                     const std::shared_ptr<libkelvane::CameraManager>& manager, QWidget* parent);
    ~CameraWindowArea() override;

    CameraSubWindow* getCameraSubWindow(const QString& key) const;
    void setDeviceCloser(DeviceCloser closer) { deviceCloser_ = std::move(closer); }
    // Builds a camera window; replaceable so that a test can make the creation fail.
    using WindowFactory = std::function<CameraSubWindow*(const QString& key, CameraWindowArea* area)>;
    void setWindowFactory(WindowFactory factory) { windowFactory_ = std::move(factory); }

public slots:
    void cascadeCameraSubWindows();
    void tileCameraSubWindows();
    void tabCameraSubWindows();

private slots:
    void onWindowStateChanged(Qt::WindowStates oldState, Qt::WindowStates newState);
    void onCameraAboutToBeRemoved(const QString& key);
    void removeCameraSubWindow(const QString& key);
    void activateCameraSubWindow(const QString& key);

private:
    bool addCameraSubWindow(const QString& key);
    void logCreationFailure(const QString& key, const QString& error) const;

    QMenu* cameraWindowsMenu_;
    libkelvane::CameraProxy* proxy_;
    std::shared_ptr<libkelvane::CameraManager> manager_;
    QActionGroup* actionGroup_;
    DeviceCloser deviceCloser_;
    WindowFactory windowFactory_;
    QMetaObject::Connection selectedConnection_;
    QMetaObject::Connection aboutToBeRemovedConnection_;
    QMetaObject::Connection removedConnection_;
};
