#include <libkelvane/cameras/camera_manager.h>

#include <libkelvane/cameras/camera.h>
#include <libkelvane/host_auto/host_features.h>

#include <malloc.h>

#include <chrono>
#include <exception>
#include <string>
#include <thread>

#include <QCoreApplication>
#include <QThread>

#include <torv/ipl/image.h>
#include <torv_common/device_queries.h>
#include <utilx/log/logging_journal.h>

namespace libkelvane {

namespace {

// What a closed camera used goes back to the system: the image library's blocks kept for its
// frame sizes, and the heap its threads freed, which glibc otherwise keeps in its arenas.
void ReleaseClosedCameraMemory() {
    try {
        torv::ipl::ReleaseCachedPixelMemory();
    } catch (const std::exception& error) {
        utilx::log::LoggingJournal::Instance().Log(
            "Couldn't release the image library's cached memory: " + std::string(error.what()), "", "", "",
            utilx::log::Level::Warning, utilx::StatusCode::Success);
    }
    ::malloc_trim(0);
}

// After the first large frame is freed, glibc raises its mmap and trim thresholds to that
// size, and every thread's arena then keeps up to twice a frame free at its top, which
// malloc_trim does not give back. Fixed thresholds keep frame-sized blocks mapped on their own
// and let the arenas return their tops.
void KeepAllocatorThresholdsFixed() {
    static const bool fixed = ::mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024) != 0;
    static_cast<void>(fixed);
}

// Deletes a camera in the thread it lives in, whichever thread lets go of it last.
void DeleteCamera(CameraInterface* camera) {
    if (camera == nullptr) {
        return;
    }
    if (camera->thread() == QThread::currentThread()) {
        delete camera;
        ReleaseClosedCameraMemory();
    } else {
        QObject::connect(camera, &QObject::destroyed, &ReleaseClosedCameraMemory);
        camera->deleteLater();
    }
}

}  // namespace

CameraManager::CameraManager() : deviceManager_(std::make_unique<DeviceManager>()) {
    KeepAllocatorThresholdsFixed();
    backend_.openDevice = [this](const QString& key) {
        return deviceManager_->openDevice(key, torv::core::DeviceAccessType::Control, std::string());
    };
    backend_.createCamera = [](const std::shared_ptr<CameraManager>& manager,
                               const QString& key) -> std::unique_ptr<CameraInterface> {
        return std::make_unique<Camera>(manager, key, nullptr, &HostFeatures::create);
    };
    backend_.closeDevice = [this](const QString& key) { deviceManager_->closeDevice(key); };
    backend_.serialNumber = [this](const QString& key) {
        return torv_common::getSerialNumber(deviceManager_->getDeviceDescriptor(key));
    };
    connect(this, &CameraManager::cameraAsyncRemovalRequested, this,
            utilx::ReceiveThrough(removalGate_, this, &CameraManager::onCameraAsyncRemovalRequested));
}

CameraManager::CameraManager(Backend backend) : backend_(std::move(backend)) {
    connect(this, &CameraManager::cameraAsyncRemovalRequested, this,
            utilx::ReceiveThrough(removalGate_, this, &CameraManager::onCameraAsyncRemovalRequested));
}

CameraManager::~CameraManager() {
    removeAllCameras();
}

bool CameraManager::hasCameraLocked(const QString& key) const {
    return cameras_.contains(key) && !pendingRemovals_.contains(key);
}

bool CameraManager::addCamera(const QString& key) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (cameras_.contains(key)) {
            return false;  // open, or its removal is still pending
        }
    }
    if (!backend_.openDevice || !backend_.openDevice(key)) {
        return false;
    }
    std::unique_ptr<CameraInterface> created;
    try {
        created = backend_.createCamera(shared_from_this(), key);
        if (!created) {
            throw std::runtime_error("No camera was built.");
        }
    } catch (const std::exception& e) {
        // The device goes again so that the camera can be opened later.
        if (backend_.closeDevice) {
            backend_.closeDevice(key);
        }
        // Under the serial number, as the device manager writes its own opening failures.
        const std::string serial = backend_.serialNumber ? backend_.serialNumber(key) : std::string("n.a.");
        utilx::log::LoggingJournal::Instance().Log(
            QStringLiteral("Couldn't open device: %1").arg(QString::fromUtf8(e.what())).toStdString(),
            "[" + serial + "]", "", "", utilx::log::Level::Error, utilx::StatusCode::Success);
        return false;
    }
    std::shared_ptr<CameraInterface> camera(created.release(), &DeleteCamera);
    connect(camera.get(), SIGNAL(readyForDeletion(QString)), this, SLOT(onCameraReadyForDeletion(QString)));
    {
        std::lock_guard<std::mutex> lock(mutex_);
        cameras_.insert(key, camera);
    }
    emit cameraAdded(key);
    return true;
}

bool CameraManager::hasCamera(const QString& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return hasCameraLocked(key);
}

int CameraManager::count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return cameras_.size() - pendingRemovals_.size();
}

CameraInterface* CameraManager::getCamera(const QString& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return cameras_.value(key).get();
}

CameraInterface* CameraManager::getSelectedCamera() const {
    return pinSelectedCamera().get();
}

std::shared_ptr<CameraInterface> CameraManager::pinSelectedCamera() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (selectedKey_.isEmpty()) {
        return {};
    }
    return cameras_.value(selectedKey_);
}

bool CameraManager::isOpen(const CameraInterface* camera) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = cameras_.cbegin(); it != cameras_.cend(); ++it) {
        if (it.value().get() == camera) {
            return camera != nullptr && !pendingRemovals_.contains(it.key());
        }
    }
    return false;
}

void CameraManager::selectCamera(const QString& key) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!hasCameraLocked(key) || key == selectedKey_) {
            return;
        }
        selectedKey_ = key;
    }
    emit cameraSelected(key);
}

void CameraManager::removeCamera(const QString& key) {
    if (!hasCamera(key)) {
        return;
    }
    emit cameraAboutToBeRemoved(key);
    std::shared_ptr<CameraInterface> camera;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (selectedKey_ == key) {
            selectedKey_.clear();
        }
        camera = cameras_.take(key);
    }
    camera.reset();  // deleted here unless a file transfer still holds it
    emit cameraRemoved(key);
}

void CameraManager::removeCameraAsync(const QString& key) {
    if (hasCamera(key)) {
        // Queued into the manager's thread from elsewhere.
        removalGate_.send(QThread::currentThread() != thread(), [&] { emit cameraAsyncRemovalRequested(key); });
    }
}

void CameraManager::onCameraAsyncRemovalRequested(QString key) {
    if (!hasCamera(key)) {
        return;
    }
    emit cameraAboutToBeRemoved(key);
    std::shared_ptr<CameraInterface> camera;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (selectedKey_ == key) {
            selectedKey_.clear();
        }
        pendingRemovals_.insert(key, true);
        camera = cameras_.value(key);
    }
    if (camera) {
        camera->getReadyForDeletion();
    }
    emit cameraRemoved(key);
}

void CameraManager::onCameraReadyForDeletion(QString key) {
    std::shared_ptr<CameraInterface> camera;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!pendingRemovals_.remove(key)) {
            return;
        }
        camera = cameras_.take(key);
    }
}

void CameraManager::removeAllCameras() {
    QStringList keys;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        keys = cameras_.keys();
    }
    for (const QString& key : keys) {
        removeCamera(key);
    }
    finishPendingRemovals();
}

void CameraManager::finishPendingRemovals() {
    const auto pending = [this] {
        std::lock_guard<std::mutex> lock(mutex_);
        return !pendingRemovals_.isEmpty();
    };
    // Only the manager's own thread can deliver the chains' last steps.
    if (QCoreApplication::instance() != nullptr && thread() == QThread::currentThread()) {
        const auto deadline = std::chrono::steady_clock::now() + pendingRemovalGrace_;
        while (pending() && std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (pending()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
    }
    // Whatever is still pending is deleted now, so that manager and cameras do not keep each
    // other alive past shut-down.
    QList<std::shared_ptr<CameraInterface>> leftOver;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const QString& key : pendingRemovals_.keys()) {
            leftOver.append(cameras_.take(key));
        }
        pendingRemovals_.clear();
    }
    leftOver.clear();
}

}  // namespace libkelvane
