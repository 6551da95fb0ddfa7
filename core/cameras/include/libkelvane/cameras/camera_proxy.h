#pragma once
// The camera that views and plugins talk to: forwards every operation to the camera the
// manager has selected, answers neutrally without one, follows selection changes and removals,
// and relays the acquisition pipeline's JSON messages both ways.

#include <memory>

#include <QJsonObject>

#include <libkelvane/cameras/camera_interface.h>

namespace libkelvane {

class CameraManager;

class CameraProxy : public CameraInterface {
    Q_OBJECT
public:
    CameraProxy(const std::shared_ptr<CameraManager>& cameraManager, QObject* parent = nullptr);
    ~CameraProxy() override;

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
    // The file operations may run on worker threads: the selected camera is looked up under the
    // manager's lock and kept alive until the operation ends. Without a camera they throw.
    void readFileFromDevice(const QString& deviceFile, const QString& localPath, const Progress& progress) override;
    void readFileFromDevice(const QString& deviceFile, std::ostream& output, const Progress& progress) override;
    void writeFileToDevice(const QString& deviceFile, const QString& localPath, const Progress& progress) override;
    void writeFileToDevice(const QString& deviceFile, std::istream& input, const Progress& progress) override;
    void deleteFile(const QString& deviceFile) override;
    std::size_t getFileSize(const QString& deviceFile) const override;
    std::size_t getFileMaxSize(const QString& deviceFile) const override;

    // Both overloads of dataChanged: the features' and the pipeline's JSON messages.
    using CameraInterface::dataChanged;

    CameraInterface* getCamera() const;
    // The selected camera, kept alive while the caller holds it (a transfer handed to a worker
    // thread stays on it whatever is selected or removed meanwhile); null without one.
    std::shared_ptr<CameraInterface> pinSelectedCamera() const { return pinCamera(); }
    // Whether a pinned camera is still open (CameraManager::isOpen).
    bool isOpen(const CameraInterface* camera) const;
    void selectCamera(const QString& key);
    // A pipeline command for the selected camera's acquisition controller.
    void onDataChanged(const QJsonObject& json);

    void connectCamera(CameraInterface* camera);
    void disconnectCamera(CameraInterface* camera);
    void connectAcquisitionController(AcquisitionController* controller);
    void disconnectAcquisitionController(AcquisitionController* controller);

signals:
    void cameraChanged(libkelvane::CameraInterface* camera);
    void cameraAcquisitionChanged(bool started);
    void dataChanged(QJsonObject json);

private slots:
    void onCameraChanged(QString key);

private:
    void onCameraAboutToBeRemoved(const QString& key);
    std::shared_ptr<CameraInterface> pinCamera() const;

    std::shared_ptr<CameraManager> manager_;
};

}  // namespace libkelvane
