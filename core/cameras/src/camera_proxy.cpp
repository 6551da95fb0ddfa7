#include <libkelvane/cameras/camera_proxy.h>

#include <stdexcept>

#include <libkelvane/cameras/camera_manager.h>

#include <libkelvane/acquisition/acquisition_controller.h>

namespace libkelvane {

namespace {

[[noreturn]] void ThrowNoCamera() {
    throw std::runtime_error("No camera selected.");
}

[[noreturn]] void ThrowCorruptedState() {
    throw std::runtime_error("Internal state is corrupted!");
}

}  // namespace

CameraProxy::CameraProxy(const std::shared_ptr<CameraManager>& cameraManager, QObject* parent)
    : CameraInterface(parent), manager_(cameraManager) {
    // Connected before any view, so the proxy's reactions come first.
    connect(manager_.get(), &CameraManager::cameraSelected, this, &CameraProxy::onCameraChanged);
    connect(manager_.get(), &CameraManager::cameraAboutToBeRemoved, this,
            [this](const QString& key) { onCameraAboutToBeRemoved(key); });
    connect(manager_.get(), &CameraManager::cameraRemoved, this, &CameraProxy::onCameraChanged);
}

CameraProxy::~CameraProxy() = default;

std::shared_ptr<CameraInterface> CameraProxy::pinCamera() const {
    return manager_->pinSelectedCamera();
}

bool CameraProxy::isOpen(const CameraInterface* camera) const {
    return manager_->isOpen(camera);
}

CameraInterface* CameraProxy::getCamera() const {
    return manager_->getSelectedCamera();
}

void CameraProxy::getReadyForDeletion() {
    // The proxy itself is never deleted in two phases.
    if (auto* camera = getCamera()) {
        camera->getReadyForDeletion();
    }
}

QString CameraProxy::getKey() const {
    auto* camera = getCamera();
    return camera != nullptr ? camera->getKey() : QString();
}

QString CameraProxy::getModelName() const {
    auto* camera = getCamera();
    return camera != nullptr ? camera->getModelName() : QString();
}

QString CameraProxy::getSerialNumber() const {
    auto* camera = getCamera();
    return camera != nullptr ? camera->getSerialNumber() : QString();
}

AcquisitionController* CameraProxy::getAcquisitionController() const {
    auto* camera = getCamera();
    return camera != nullptr ? camera->getAcquisitionController() : nullptr;
}

std::vector<Features*> CameraProxy::getFeatures() const {
    auto* camera = getCamera();
    return camera != nullptr ? camera->getFeatures() : std::vector<Features*>();
}

void CameraProxy::invalidateFeatures() {
    if (auto* camera = getCamera()) {
        camera->invalidateFeatures();
    }
}

bool CameraProxy::hasFeature(const QString& name) {
    auto* camera = getCamera();
    return camera != nullptr && camera->hasFeature(name);
}

QVariant CameraProxy::data(const QString& name, int role) const {
    auto* camera = getCamera();
    return camera != nullptr ? camera->data(name, role) : QVariant();
}

SelectedNodeData CameraProxy::selectorData(const QString& selectorName, const QVariant& selectorValue,
                                           const QString& featureName) const {
    auto* camera = getCamera();
    return camera != nullptr ? camera->selectorData(selectorName, selectorValue, featureName) : SelectedNodeData();
}

bool CameraProxy::setData(const QString& name, const QVariant& value, int role) {
    auto* camera = getCamera();
    return camera != nullptr && camera->setData(name, value, role);
}

bool CameraProxy::setSelectorData(const QString& selectorName, const QVariant& selectorValue,
                                  const QString& featureName, const QVariant& value, int role) {
    auto* camera = getCamera();
    return camera != nullptr && camera->setSelectorData(selectorName, selectorValue, featureName, value, role);
}

void CameraProxy::invalidateData(const QString& name, bool recursive) {
    if (auto* camera = getCamera()) {
        camera->invalidateData(name, recursive);
    }
}

void CameraProxy::update(const QString& name, bool recursive) {
    if (auto* camera = getCamera()) {
        camera->update(name, recursive);
    }
}

bool CameraProxy::pollingDisabled() const {
    auto* camera = getCamera();
    return camera != nullptr && camera->pollingDisabled();
}

void CameraProxy::setPollingDisabled(bool disabled) {
    if (auto* camera = getCamera()) {
        camera->setPollingDisabled(disabled);
    }
}

void CameraProxy::readFileFromDevice(const QString& deviceFile, const QString& localPath, const Progress& progress) {
    const auto camera = pinCamera();
    if (!camera) {
        ThrowNoCamera();
    }
    camera->readFileFromDevice(deviceFile, localPath, progress);
}

void CameraProxy::readFileFromDevice(const QString& deviceFile, std::ostream& output, const Progress& progress) {
    const auto camera = pinCamera();
    if (!camera) {
        ThrowNoCamera();
    }
    camera->readFileFromDevice(deviceFile, output, progress);
}

void CameraProxy::writeFileToDevice(const QString& deviceFile, const QString& localPath, const Progress& progress) {
    const auto camera = pinCamera();
    if (!camera) {
        ThrowNoCamera();
    }
    camera->writeFileToDevice(deviceFile, localPath, progress);
}

void CameraProxy::writeFileToDevice(const QString& deviceFile, std::istream& input, const Progress& progress) {
    const auto camera = pinCamera();
    if (!camera) {
        ThrowNoCamera();
    }
    camera->writeFileToDevice(deviceFile, input, progress);
}

void CameraProxy::deleteFile(const QString& deviceFile) {
    const auto camera = pinCamera();
    if (!camera) {
        ThrowNoCamera();
    }
    camera->deleteFile(deviceFile);
}

std::size_t CameraProxy::getFileSize(const QString& deviceFile) const {
    const auto camera = pinCamera();
    if (!camera) {
        ThrowCorruptedState();
    }
    return camera->getFileSize(deviceFile);
}

std::size_t CameraProxy::getFileMaxSize(const QString& deviceFile) const {
    const auto camera = pinCamera();
    if (!camera) {
        ThrowCorruptedState();
    }
    return camera->getFileMaxSize(deviceFile);
}

void CameraProxy::selectCamera(const QString& key) {
    if (!manager_->hasCamera(key)) {
        return;
    }
    auto* previous = getCamera();
    if (previous != nullptr && previous->getKey() == key) {
        return;
    }
    if (auto* controller = getAcquisitionController()) {
        disconnectAcquisitionController(controller);
    }
    if (previous != nullptr) {
        disconnectCamera(previous);
    }
    manager_->selectCamera(key);  // the proxy announces cameraChanged first of all receivers
    if (auto* camera = getCamera()) {
        connectCamera(camera);
        camera->invalidateFeatures();
    }
    if (auto* controller = getAcquisitionController()) {
        connectAcquisitionController(controller);
    }
}

void CameraProxy::onDataChanged(const QJsonObject& json) {
    if (auto* controller = getAcquisitionController()) {
        controller->onDataChanged(json);
    }
}

void CameraProxy::connectCamera(CameraInterface* camera) {
    connect(camera, &CameraInterface::dataChanged, this, &CameraInterface::dataChanged);
}

void CameraProxy::disconnectCamera(CameraInterface* camera) {
    disconnect(camera, &CameraInterface::dataChanged, this, &CameraInterface::dataChanged);
}

void CameraProxy::connectAcquisitionController(AcquisitionController* controller) {
    connect(controller, &AcquisitionController::acquisitionChanged, this, &CameraProxy::cameraAcquisitionChanged);
    connect(controller, &AcquisitionController::dataChanged, this,
            QOverload<QJsonObject>::of(&CameraProxy::dataChanged));
}

void CameraProxy::disconnectAcquisitionController(AcquisitionController* controller) {
    disconnect(controller, &AcquisitionController::acquisitionChanged, this, &CameraProxy::cameraAcquisitionChanged);
    disconnect(controller, &AcquisitionController::dataChanged, this,
               QOverload<QJsonObject>::of(&CameraProxy::dataChanged));
}

void CameraProxy::onCameraChanged(QString /*key*/) {
    emit cameraChanged(this);
}

void CameraProxy::onCameraAboutToBeRemoved(const QString& key) {
    auto* camera = getCamera();
    if (camera == nullptr || camera->getKey() != key) {
        return;
    }
    if (auto* controller = camera->getAcquisitionController()) {
        disconnectAcquisitionController(controller);
    }
    disconnectCamera(camera);
}

}  // namespace libkelvane
