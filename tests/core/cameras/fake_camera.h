#pragma once
// A camera without a device, for the manager's and the proxy's bookkeeping: it records what
// reaches it and lets a test end its two-phase deletion.

#include <atomic>
#include <functional>
#include <memory>

#include <QStringList>

#include <libkelvane/cameras/camera_interface.h>
#include <libkelvane/cameras/camera_manager.h>

namespace cameras_test {

class FakeCamera : public libkelvane::CameraInterface {
    Q_OBJECT
public:
    explicit FakeCamera(const QString& key) : key_(key) {}
    ~FakeCamera() override;

    void getReadyForDeletion() override { ++readyRequests; }
    QString getKey() const override { return key_; }
    QString getModelName() const override { return "Model " + key_; }
    QString getSerialNumber() const override { return "SN-" + key_; }
    libkelvane::AcquisitionController* getAcquisitionController() const override { return nullptr; }
    std::vector<libkelvane::Features*> getFeatures() const override { return {}; }
    void invalidateFeatures() override;
    bool hasFeature(const QString& name) override { return name == "Width"; }
    QVariant data(const QString& name, int role) const override;
    SelectedNodeData selectorData(const QString& selectorName, const QVariant& selectorValue,
                                  const QString& featureName) const override;
    bool setData(const QString& name, const QVariant& value, int role) override;
    bool setSelectorData(const QString&, const QVariant&, const QString& featureName, const QVariant&, int) override {
        return featureName == "Gain";
    }
    void invalidateData(const QString& name, bool) override { calls << "invalidateData " + name; }
    void update(const QString& name, bool) override { calls << "update " + name; }
    bool pollingDisabled() const override { return polling_; }
    void setPollingDisabled(bool disabled) override { polling_ = disabled; }
    void readFileFromDevice(const QString& deviceFile, const QString& localPath, const Progress& progress) override;
    void readFileFromDevice(const QString& deviceFile, std::ostream& output, const Progress& progress) override;
    void writeFileToDevice(const QString& deviceFile, const QString&, const Progress&) override {
        calls << "write " + deviceFile;
    }
    void writeFileToDevice(const QString& deviceFile, std::istream&, const Progress&) override {
        calls << "write stream " + deviceFile;
    }
    void deleteFile(const QString& deviceFile) override { calls << "delete " + deviceFile; }
    std::size_t getFileSize(const QString&) const override { return 42; }
    std::size_t getFileMaxSize(const QString&) const override { return 4096; }

    // Ends the two-phase deletion.
    void finishDeletion() { emit readyForDeletion(key_); }
    void announce(const QString& name) { emit dataChanged(name, {269}); }

    QStringList calls;
    int readyRequests = 0;
    int invalidations = 0;
    // Runs inside readFileFromDevice(path), on the caller's thread.
    std::function<void()> duringRead;
    // Set by the destructor: which cameras are gone.
    std::shared_ptr<QStringList> deletedKeys;

signals:
    void readyForDeletion(QString key);

private:
    QString key_;
    bool polling_ = false;
};

// A manager whose devices always open and whose cameras are fakes; failures on demand.
struct FakeBackend {
    QStringList opened;
    QStringList closed;
    QStringList refusedKeys;      // openDevice fails
    QStringList throwingKeys;     // building the camera throws
    std::shared_ptr<QStringList> deletedKeys = std::make_shared<QStringList>();
    QMap<QString, FakeCamera*> cameras;  // every camera built, by key (the last one)

    std::shared_ptr<libkelvane::CameraManager> makeManager();
};

}  // namespace cameras_test
