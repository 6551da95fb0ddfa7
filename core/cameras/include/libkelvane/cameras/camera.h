#pragma once
// One open camera over a device of the camera manager's device manager: a feature tree per node
// map, the host features, the acquisition controller, feature routing by name, device files,
// connection reports, and its part of the two-phase deletion.

#include <memory>
#include <mutex>
#include <string>

#include <QFutureWatcher>

#include <libkelvane/cameras/camera_interface.h>
#include <libkelvane/cameras/host_feature_set.h>
#include <libkelvane/concurrent/run_in_pool.h>
#include <utilx/hand_over.h>

namespace torv::core {
class DeviceDescriptor;
}

namespace libkelvane {

class AcquisitionControl;
class CameraManager;
class Device;
class Feature;

class Camera : public CameraInterface {
    Q_OBJECT
public:
    // Without a host-features factory the camera has no host features.
    Camera(const std::shared_ptr<CameraManager>& manager, const QString& key, QObject* parent = nullptr,
           const HostFeaturesFactory& hostFeatures = {});
    ~Camera() override;

    void getReadyForDeletion() override;
    QString getKey() const override;
    QString getModelName() const override;
    QString getSerialNumber() const override;
    AcquisitionController* getAcquisitionController() const override;
    std::vector<Features*> getFeatures() const override;
    void invalidateFeatures() override;
    bool hasFeature(const QString& name) override;
    QVariant data(const QString& name, int role) const override;
    SelectedNodeData selectorData(const QString& selectorName, const QVariant& selectorValue,
                                  const QString& featureName) const override;
    bool setData(const QString& name, const QVariant& value, int role) override;
    bool setSelectorData(const QString& selectorName, const QVariant& selectorValue, const QString& featureName,
                         const QVariant& value, int role) override;
    void invalidateData(const QString& name, bool recursive) override;
    void update(const QString& name, bool recursive) override;
    bool pollingDisabled() const override;
    void setPollingDisabled(bool disabled) override;
    // The file operations hold the device for their whole length, so closing the camera
    // meanwhile does not pull the node map away. Without an open device they throw.
    void readFileFromDevice(const QString& deviceFile, const QString& localPath, const Progress& progress) override;
    void readFileFromDevice(const QString& deviceFile, std::ostream& output, const Progress& progress) override;
    void writeFileToDevice(const QString& deviceFile, const QString& localPath, const Progress& progress) override;
    void writeFileToDevice(const QString& deviceFile, std::istream& input, const Progress& progress) override;
    void deleteFile(const QString& deviceFile) override;
    std::size_t getFileSize(const QString& deviceFile) const override;
    std::size_t getFileMaxSize(const QString& deviceFile) const override;

    std::shared_ptr<Device> getDevice() const;
    // Null for a camera built without a host-features factory.
    HostFeatureSet* getHostFeatures() const { return hostFeatures_.get(); }
    std::shared_ptr<torv::core::DeviceDescriptor> getDeviceDescriptor() const;
    void startGetReadyForDeletionChain() { getReadyForDeletion(); }
    bool isReadyForDeletion() const { return readyForDeletion_; }

signals:
    void readyForDeletion(QString key);
    void connectionStatusChanged(bool connected);
    void pixelFormatChanged(QString newPixelFormat);

private slots:
    void onFeatureDataChanged(QString name, QVector<int> roles);

private:
    // The reconnect handler's callback may run while the camera goes; it reaches the camera
    // only through this guard, which the destructor empties first.
    struct ConnectionGuard {
        std::mutex mutex;
        Camera* camera = nullptr;
    };

    void populateFeatures(const std::string& sourceTag);
    void setupGetReadyForDeletionChain();
    void onTreeReadyForDeletion();
    void onConnectionStatus(bool connected);
    // A discovery, or the camera's own stream, found this camera's device gone (unplugged,
    // its link or interface down): a Warning names the camera, once per loss.
    void onDeviceLost(QString lostDeviceKey);
    Features* deviceTreeWith(const QString& name) const;
    // The constructor's steps after the members; a failure at any step leaves to release().
    void build(const HostFeaturesFactory& hostFeatures);
    // Takes down what the camera built, trees first, then host features, then the controller.
    void release();

    std::shared_ptr<CameraManager> manager_;
    const QString key_;
    std::vector<std::unique_ptr<Features>> trees_;
    std::unique_ptr<HostFeatureSet> hostFeatures_;
    Feature* pixelFormatFeature_ = nullptr;
    std::unique_ptr<AcquisitionController> controller_;
    std::unique_ptr<AcquisitionControl> acquisitionControl_;
    bool readyForDeletion_ = false;
    bool deletionStarted_ = false;
    int treesReady_ = 0;
    TaskWatcher<void> closeWatcher_;
    std::string sourceTag_;
    std::shared_ptr<ConnectionGuard> connectionGuard_;
    // connectionStatusChanged comes from the reconnect handler's thread through this gate.
    utilx::HandOverGate connectionGate_;
};

}  // namespace libkelvane
