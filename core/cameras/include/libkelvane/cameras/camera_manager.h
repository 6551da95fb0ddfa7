#pragma once
// The open cameras by device key, which one is selected, and their opening and closing.
// Cameras leave at once (everything closes) or in two phases (a window or the device tree
// closes one, or the camera was reset): the camera first gets ready, then it is deleted.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <libkelvane/cameras/camera_interface.h>
#include <libkelvane/devices/device_manager.h>
#include <utilx/hand_over.h>

namespace libkelvane {

class CameraManager : public QObject, public std::enable_shared_from_this<CameraManager> {
    Q_OBJECT
public:
    // How a device is opened and closed and its camera built. The camera is created without a
    // Qt parent: the manager owns it, and a device file transfer may keep it alive a little
    // longer (pinCamera). A camera that can say when its two-phase deletion has ended has the
    // signal readyForDeletion(QString).
    struct Backend {
        // False when the device cannot be opened; the reason has been logged.
        std::function<bool(const QString& key)> openDevice;
        std::function<std::unique_ptr<CameraInterface>(const std::shared_ptr<CameraManager>& manager,
                                                       const QString& key)>
            createCamera;
        std::function<void(const QString& key)> closeDevice;
        // The device's serial number for journal entries; "n.a." when absent or unknown.
        std::function<std::string(const QString& key)> serialNumber;
    };

    // Opens devices through the owned device manager with control access and builds a Camera
    // with host features.
    CameraManager();
    // Another way of opening devices and building cameras (tests use cameras without devices);
    // such a manager has no device manager.
    explicit CameraManager(Backend backend);
    ~CameraManager() override;

    bool addCamera(const QString& key);
    bool hasCamera(const QString& key) const;
    int count() const;
    // Also a camera whose removal is pending; null when absent.
    CameraInterface* getCamera(const QString& key) const;
    CameraInterface* getSelectedCamera() const;
    // The selected camera, kept alive for as long as the caller holds it, even when it is
    // removed meanwhile; the last holder's release deletes it in the manager's thread.
    std::shared_ptr<CameraInterface> pinSelectedCamera() const;
    // Whether this camera is still open: not removed, nor its removal pending, since it was
    // pinned (a pin keeps a removed camera alive, so the pin alone cannot tell).
    bool isOpen(const CameraInterface* camera) const;
    void selectCamera(const QString& key);
    void removeCamera(const QString& key);
    DeviceManager* deviceManager() { return deviceManager_.get(); }
    const DeviceManager* deviceManager() const { return deviceManager_.get(); }
    // Safe from any thread.
    void removeCameraAsync(const QString& key);
    // Removes every open camera, then ends the two-phase removals still pending: they get the
    // event loop for a while to finish, and whatever has not finished by then is deleted.
    void removeAllCameras();
    // How long removeAllCameras lets pending removals finish (5 s unless set).
    void setPendingRemovalGrace(std::chrono::milliseconds grace) { pendingRemovalGrace_ = grace; }

signals:
    void cameraAdded(QString key);
    void cameraSelected(QString key);
    void cameraAsyncRemovalRequested(QString key);
    void cameraAboutToBeRemoved(QString key);
    void cameraRemoved(QString key);

private slots:
    void onCameraAsyncRemovalRequested(QString key);
    void onCameraReadyForDeletion(QString key);

private:
    bool hasCameraLocked(const QString& key) const;
    void finishPendingRemovals();

    std::unique_ptr<DeviceManager> deviceManager_;
    Backend backend_;
    std::chrono::milliseconds pendingRemovalGrace_{std::chrono::seconds(5)};
    // Guards the selection and both maps: device file transfers and removal requests read them
    // from worker threads, while only the manager's own thread changes them.
    mutable std::mutex mutex_;
    QString selectedKey_;
    QMap<QString, std::shared_ptr<CameraInterface>> cameras_;
    QMap<QString, bool> pendingRemovals_;
    // cameraAsyncRemovalRequested from another thread comes through this gate.
    utilx::HandOverGate removalGate_;
};

}  // namespace libkelvane
