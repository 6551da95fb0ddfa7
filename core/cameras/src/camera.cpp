#include <libkelvane/cameras/camera.h>

#include <stdexcept>

#include <QThread>
#include <QThreadPool>

#include <host_auto/auto_features_manager.h>
#include <libkelvane/acquisition/acquisition_controller.h>
#include <libkelvane/cameras/camera_manager.h>
#include <libkelvane/concurrent/run_in_pool.h>
#include <libkelvane/devices/device.h>
#include <libkelvane/devices/device_manager.h>
#include <libkelvane/devices/device_node_maps.h>
#include <libkelvane/devices/node_map.h>
#include <libkelvane/features/acquisition_control.h>
#include <libkelvane/features/feature.h>
#include <libkelvane/features/features.h>
#include <torv/core/device.h>
#include <torv/core/interface.h>
#include <torv/core/system.h>
#include <torv/ipl/gamma_corrector.h>
#include <torv_common/acquisition_engine.h>
#include <torv_common/device_queries.h>
#include <torv_common/file_access.h>
#include <torv_common/reconnect_handler.h>
#include <utilx/log/logging_journal.h>

namespace libkelvane {

namespace {

// The write queues' view of the camera's acquisition controller.
class ControllerAcquisitionControl : public AcquisitionControl {
public:
    ControllerAcquisitionControl(AcquisitionController* controller, std::string key)
        : controller_(controller), key_(std::move(key)) {}
    bool isAcquisitionRunning() const override { return controller_->isAcquisitionRunning(); }
    void startAcquisition() override { controller_->startAcquisition(); }
    void stopAcquisition() override { controller_->stopAcquisition(); }
    void waitForStop() override { controller_->waitForStop(); }
    std::uint64_t pauseAcquisition() override { return controller_->pauseAcquisition(); }
    void resumeAcquisition(std::uint64_t ticket) override { controller_->resumeAcquisition(ticket); }
    void setInputPixelFormat(const QString& symbolicName) override { controller_->setInputPixelFormat(symbolicName); }
    std::string deviceKey() const override { return key_; }

private:
    AcquisitionController* controller_;
    std::string key_;
};

bool IsDeviceSide(const Features* tree) {
    const QString name = tree->displayName();
    return name != QLatin1String("System") && name != QLatin1String("Interface");
}

std::shared_ptr<torv::core::NodeMap> RemoteNodeMapOf(const std::shared_ptr<Device>& device) {
    const auto nodeMaps = device->getNodeMaps();
    const auto remote = nodeMaps ? nodeMaps->getRemoteDeviceNodeMap() : nullptr;
    if (!remote) {
        throw std::runtime_error("The camera has no remote device node map.");
    }
    return remote->getSource();
}

}  // namespace

Camera::Camera(const std::shared_ptr<CameraManager>& manager, const QString& key, QObject* parent,
               const HostFeaturesFactory& hostFeatures)
    : CameraInterface(parent), manager_(manager), key_(key), connectionGuard_(std::make_shared<ConnectionGuard>()) {
    try {
        build(hostFeatures);
    } catch (...) {
        // No destructor runs for a camera that fails here: whatever was built goes now, in the
        // destructor's order, and the manager reports the failure and closes the device.
        release();
        throw;
    }
}

void Camera::build(const HostFeaturesFactory& hostFeatures) {
    if (hostFeatures) {
        hostFeatures_ = hostFeatures(this);
    }
    const auto device = getDevice();
    controller_ = std::make_unique<AcquisitionController>(
        device, hostFeatures_ ? hostFeatures_->getAutoFeaturesManager() : nullptr,
        hostFeatures_ ? hostFeatures_->getGammaCorrector() : nullptr);
    acquisitionControl_ = std::make_unique<ControllerAcquisitionControl>(controller_.get(), key_.toStdString());

    sourceTag_ = "[" + (device ? torv_common::getSerialNumber(device->getModule()) : std::string("n.a.")) + "]";
    populateFeatures(sourceTag_);
    if (hostFeatures_) {
        connect(hostFeatures_.get(), &HostFeatureSet::dataChanged, this, &CameraInterface::dataChanged);
    }
    setupGetReadyForDeletionChain();
    if (DeviceManager* devices = manager_ ? manager_->deviceManager() : nullptr) {
        connect(devices, &DeviceManager::deviceLost, this,
                utilx::ReceiveThrough(devices->deviceFoundGate(), this, &Camera::onDeviceLost));
    }

    if (controller_->hasStream() && device) {
        // A streaming camera notices its own loss, with no discovery running. The engine's
        // thread ends before the camera lets go of the manager.
        if (DeviceManager* devices = manager_ ? manager_->deviceManager() : nullptr) {
            controller_->getCaptureEngine()->RegisterCallbackDeviceLost([devices, key = key_](bool lost) {
                if (lost) {
                    devices->reportDeviceLost(key);
                } else {
                    devices->reportDeviceBack(key);
                }
            });
        }
        connect(this, &Camera::connectionStatusChanged, device.get(),
                utilx::ReceiveThrough(connectionGate_, device.get(), &Device::onConnectionStatusChanged));
        connectionGuard_->camera = this;
        std::weak_ptr<ConnectionGuard> guard = connectionGuard_;
        controller_->getCaptureEngine()->GetReconnectHandler().RegisterCallbackConnectionStatusChanged(
            [guard](bool connected) {
                if (const auto alive = guard.lock()) {
                    std::lock_guard<std::mutex> lock(alive->mutex);
                    if (alive->camera != nullptr) {
                        alive->camera->onConnectionStatus(connected);
                    }
                }
            });
    }
    connect(this, &Camera::pixelFormatChanged, controller_.get(), &AcquisitionController::setInputPixelFormat);
    if (hostFeatures_) {
        hostFeatures_->init();
    }
}

void Camera::release() {
    {
        std::lock_guard<std::mutex> lock(connectionGuard_->mutex);
        connectionGuard_->camera = nullptr;
    }
    pixelFormatFeature_ = nullptr;
    // The trees first, in list order: they use the acquisition control and the device's node maps.
    for (auto& tree : trees_) {
        tree.reset();
    }
    trees_.clear();
    // The host features go before the controller and the device: their automatic calculation
    // ends while the device's node map is still there.
    hostFeatures_.reset();
    acquisitionControl_.reset();
    controller_.reset();
}

Camera::~Camera() {
    release();
    closeWatcher_.waitForFinished();
    manager_->deviceManager()->closeDevice(key_);
}

std::shared_ptr<Device> Camera::getDevice() const {
    return manager_->deviceManager()->getDevice(key_);
}

std::shared_ptr<torv::core::DeviceDescriptor> Camera::getDeviceDescriptor() const {
    return manager_->deviceManager()->getDeviceDescriptor(key_);
}

void Camera::populateFeatures(const std::string& sourceTag) {
    const auto device = getDevice();
    const auto nodeMaps = device ? device->getNodeMaps() : nullptr;
    if (!nodeMaps) {
        return;
    }
    std::weak_ptr<CameraManager> weakManager = manager_;
    const CameraRemovalRequest removeCamera = [weakManager](const QString& key) {
        if (const auto manager = weakManager.lock()) {
            manager->removeCameraAsync(key);
        }
    };
    const auto addTree = [&](const QString& name, const std::shared_ptr<NodeMap>& nodeMap, const std::string& tag) {
        trees_.push_back(std::make_unique<Features>(tag, name, nodeMap, acquisitionControl_.get(), removeCamera));
    };
    // The system's and the interface's node maps are theirs, shared with every camera they
    // reach (and with the network dialog of any of them): their rows carry the module's ID, not
    // this camera's serial number.
    std::string systemTag = sourceTag;
    std::string interfaceTag = sourceTag;
    try {
        const auto itf = device->getModule()->ParentInterface();
        interfaceTag = "[" + itf->ID() + "]";
        systemTag = "[" + itf->ParentSystem()->ID() + "]";
    } catch (const std::exception&) {
        // Without the IDs the camera's own tag still tells where the rows come from.
    }
    addTree("System", nodeMaps->getSystemNodeMap(), systemTag);
    addTree("Interface", nodeMaps->getInterfaceNodeMap(), interfaceTag);
    addTree("Local Device", nodeMaps->getLocalDeviceNodeMap(), sourceTag);
    addTree("Remote Device", nodeMaps->getRemoteDeviceNodeMap(), sourceTag);
    for (const auto& streamNodeMap : nodeMaps->getDataStreamNodeMaps()) {
        addTree("DataStream", streamNodeMap, sourceTag);
    }
    pixelFormatFeature_ = trees_[3]->getFeature("PixelFormat");
    if (pixelFormatFeature_ != nullptr) {
        connect(trees_[3].get(), &Features::dataChanged, this, &Camera::onFeatureDataChanged);
    }
    for (const auto& tree : trees_) {
        connect(tree.get(), &Features::dataChanged, this, &CameraInterface::dataChanged);
    }
}

void Camera::setupGetReadyForDeletionChain() {
    for (const auto& tree : trees_) {
        connect(tree.get(), &Features::readyForDeletion, this, &Camera::onTreeReadyForDeletion);
    }
    connect(controller_.get(), &AcquisitionController::readyForDeletion, this, [this] {
        std::shared_ptr<CameraManager> manager = manager_;
        const QString key = key_;
        closeWatcher_.setFuture(RunInPool(QThreadPool::globalInstance(), [manager, key] { manager->deviceManager()->closeDevice(key); }));
    });
    connect(&closeWatcher_, &QFutureWatcher<void>::finished, this, [this] {
        readyForDeletion_ = true;
        emit readyForDeletion(key_);
    });
}

void Camera::getReadyForDeletion() {
    if (deletionStarted_) {
        return;
    }
    deletionStarted_ = true;
    if (trees_.empty()) {
        controller_->getReadyForDeletion();
        return;
    }
    for (const auto& tree : trees_) {
        tree->getReadyForDeletion();
    }
}

void Camera::onTreeReadyForDeletion() {
    if (++treesReady_ == static_cast<int>(trees_.size())) {
        controller_->getReadyForDeletion();
    }
}

void Camera::onConnectionStatus(bool connected) {
    connectionGate_.send(QThread::currentThread() != thread(), [&] { emit connectionStatusChanged(connected); });
    utilx::log::LoggingJournal::Instance().Log(
        QStringLiteral("Camera %1").arg(connected ? "connected" : "disconnected").toStdString(),
        sourceTag_ + " Connection", "", "", utilx::log::Level::Warning, utilx::StatusCode::Success);
}

void Camera::onDeviceLost(QString lostDeviceKey) {
    if (lostDeviceKey != key_) {
        return;
    }
    const std::string serial = sourceTag_.size() > 2 ? sourceTag_.substr(1, sourceTag_.size() - 2) : sourceTag_;
    utilx::log::LoggingJournal::Instance().Log("Camera " + serial + " lost: its device is no longer found",
                                               sourceTag_ + " Connection", "", "", utilx::log::Level::Warning,
                                               utilx::StatusCode::Success);
}

void Camera::onFeatureDataChanged(QString name, QVector<int> roles) {
    if (name == QLatin1String("PixelFormat") && roles.contains(Feature::ValueRole) && pixelFormatFeature_ != nullptr) {
        emit pixelFormatChanged(pixelFormatFeature_->data(Feature::ValueRole).toString());
    }
}

QString Camera::getKey() const {
    return key_;
}

QString Camera::getModelName() const {
    const auto descriptor = getDeviceDescriptor();
    return descriptor ? QString::fromStdString(torv_common::getModelName(descriptor)) : QStringLiteral("n.a.");
}

QString Camera::getSerialNumber() const {
    const auto descriptor = getDeviceDescriptor();
    return descriptor ? QString::fromStdString(torv_common::getSerialNumber(descriptor)) : QStringLiteral("n.a.");
}

AcquisitionController* Camera::getAcquisitionController() const {
    return controller_.get();
}

std::vector<Features*> Camera::getFeatures() const {
    std::vector<Features*> trees;
    trees.reserve(trees_.size());
    for (const auto& tree : trees_) {
        trees.push_back(tree.get());
    }
    return trees;
}

void Camera::invalidateFeatures() {
    if (hostFeatures_) {
        hostFeatures_->invalidate();
    }
    for (const auto& tree : trees_) {
        tree->invalidate();
    }
}

Features* Camera::deviceTreeWith(const QString& name) const {
    for (const auto& tree : trees_) {
        if (IsDeviceSide(tree.get()) && tree->contains(name)) {
            return tree.get();
        }
    }
    return nullptr;
}

bool Camera::hasFeature(const QString& name) {
    return (hostFeatures_ && hostFeatures_->contains(name)) || deviceTreeWith(name) != nullptr;
}

QVariant Camera::data(const QString& name, int role) const {
    if (hostFeatures_) {
        const QVariant value = hostFeatures_->data(name, role);
        if (value.isValid()) {
            return value;
        }
    }
    Features* tree = deviceTreeWith(name);
    return tree != nullptr ? tree->data(name, role) : QVariant();
}

SelectedNodeData Camera::selectorData(const QString& selectorName, const QVariant& selectorValue,
                                      const QString& featureName) const {
    Features* tree = deviceTreeWith(featureName);
    return tree != nullptr ? tree->selectorData(selectorName, selectorValue, featureName) : SelectedNodeData();
}

bool Camera::setData(const QString& name, const QVariant& value, int role) {
    if (hostFeatures_ && hostFeatures_->setData(name, value, role)) {
        return true;
    }
    Features* tree = deviceTreeWith(name);
    return tree != nullptr && tree->setData(name, value, role);
}

bool Camera::setSelectorData(const QString& selectorName, const QVariant& selectorValue, const QString& featureName,
                             const QVariant& value, int role) {
    Features* tree = deviceTreeWith(featureName);
    return tree != nullptr && tree->setSelectorData(selectorName, selectorValue, featureName, value, role);
}

void Camera::invalidateData(const QString& name, bool recursive) {
    if (Features* tree = deviceTreeWith(name)) {
        tree->getFeature(name)->invalidate(recursive);
    }
}

void Camera::update(const QString& name, bool recursive) {
    if (Features* tree = deviceTreeWith(name)) {
        tree->getFeature(name)->updateAsync(recursive);
    }
}

bool Camera::pollingDisabled() const {
    for (const auto& tree : trees_) {
        if (tree->displayName() == QLatin1String("Remote Device")) {
            return tree->pollingDisabled();
        }
    }
    return false;
}

void Camera::setPollingDisabled(bool disabled) {
    for (const auto& tree : trees_) {
        if (tree->displayName() == QLatin1String("Remote Device")) {
            tree->setPollingDisabled(disabled);
        }
    }
}

namespace {

std::shared_ptr<Device> OpenDeviceOrThrow(const std::shared_ptr<Device>& device) {
    if (!device) {
        throw std::runtime_error("The camera's device is not open.");
    }
    return device;
}

}  // namespace

void Camera::readFileFromDevice(const QString& deviceFile, const QString& localPath, const Progress& progress) {
    const auto device = OpenDeviceOrThrow(getDevice());
    torv_common::FileAccess file(RemoteNodeMapOf(device), deviceFile.toStdString());
    file.ReadFromDevice(localPath.toStdString(), progress);
}

void Camera::readFileFromDevice(const QString& deviceFile, std::ostream& output, const Progress& progress) {
    const auto device = OpenDeviceOrThrow(getDevice());
    torv_common::FileAccess file(RemoteNodeMapOf(device), deviceFile.toStdString());
    file.ReadFromDevice(output, progress);
}

void Camera::writeFileToDevice(const QString& deviceFile, const QString& localPath, const Progress& progress) {
    const auto device = OpenDeviceOrThrow(getDevice());
    torv_common::FileAccess file(RemoteNodeMapOf(device), deviceFile.toStdString());
    file.WriteToDevice(localPath.toStdString(), progress);
}

void Camera::writeFileToDevice(const QString& deviceFile, std::istream& input, const Progress& progress) {
    const auto device = OpenDeviceOrThrow(getDevice());
    torv_common::FileAccess file(RemoteNodeMapOf(device), deviceFile.toStdString());
    file.WriteToDevice(input, progress);
}

void Camera::deleteFile(const QString& deviceFile) {
    const auto device = OpenDeviceOrThrow(getDevice());
    torv_common::FileAccess file(RemoteNodeMapOf(device), deviceFile.toStdString());
    file.Delete();
}

std::size_t Camera::getFileSize(const QString& deviceFile) const {
    const auto device = getDevice();
    if (!device) {
        throw std::runtime_error("Internal state is corrupted!");
    }
    torv_common::FileAccess file(RemoteNodeMapOf(device), deviceFile.toStdString());
    return file.Size();
}

std::size_t Camera::getFileMaxSize(const QString& deviceFile) const {
    const auto device = getDevice();
    if (!device) {
        throw std::runtime_error("Internal state is corrupted!");
    }
    torv_common::FileAccess file(RemoteNodeMapOf(device), deviceFile.toStdString());
    return file.MaxSize();
}

}  // namespace libkelvane
