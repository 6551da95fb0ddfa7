#pragma once
// A camera whose features are a table of roles that a test fills and changes, behind the real
// camera manager and proxy. It records every write and can announce any change.

#include <memory>

#include <QApplication>
#include <QMap>
#include <QPair>
#include <QStringList>

#include <libkelvane/cameras/camera_interface.h>
#include <libkelvane/cameras/camera_manager.h>
#include <libkelvane/cameras/camera_proxy.h>
#include <libkelvane/features/feature.h>

namespace widgets_test {

using libkelvane::Feature;

struct Write {
    QString name;
    QVariant value;
    int role;
};

class TableCamera : public libkelvane::CameraInterface {
    Q_OBJECT
public:
    explicit TableCamera(const QString& key) : key_(key) {}

    void getReadyForDeletion() override {}
    QString getKey() const override { return key_; }
    QString getModelName() const override { return "Table"; }
    QString getSerialNumber() const override { return key_; }
    libkelvane::AcquisitionController* getAcquisitionController() const override { return nullptr; }
    std::vector<libkelvane::Features*> getFeatures() const override { return {}; }
    void invalidateFeatures() override {}
    bool hasFeature(const QString& name) override { return names().contains(name); }
    QVariant data(const QString& name, int role) const override { return roles_.value({name, role}); }
    SelectedNodeData selectorData(const QString& selectorName, const QVariant& selectorValue,
                                  const QString& featureName) const override;
    bool setData(const QString& name, const QVariant& value, int role) override {
        writes.push_back({name, value, role});
        return hasFeature(name);
    }
    bool setSelectorData(const QString& selectorName, const QVariant& selectorValue, const QString& featureName,
                         const QVariant& value, int role) override {
        selectorWrites << QString("%1=%2 %3=%4").arg(selectorName, selectorValue.toString(), featureName,
                                                    value.toString());
        Q_UNUSED(role)
        return true;
    }
    void invalidateData(const QString&, bool) override {}
    void update(const QString&, bool) override {}
    bool pollingDisabled() const override { return true; }
    void setPollingDisabled(bool) override {}
    void readFileFromDevice(const QString&, const QString&, const Progress&) override {}
    void readFileFromDevice(const QString&, std::ostream&, const Progress&) override {}
    void writeFileToDevice(const QString&, const QString&, const Progress&) override {}
    void writeFileToDevice(const QString&, std::istream&, const Progress&) override {}
    void deleteFile(const QString&) override {}
    std::size_t getFileSize(const QString&) const override { return 0; }
    std::size_t getFileMaxSize(const QString&) const override { return 0; }

    // Sets roles of a feature without announcing them.
    void set(const QString& name, const QMap<int, QVariant>& values) {
        for (auto it = values.begin(); it != values.end(); ++it) {
            roles_[{name, it.key()}] = it.value();
        }
    }
    // Sets roles of a feature and announces them.
    void change(const QString& name, const QMap<int, QVariant>& values) {
        set(name, values);
        emit dataChanged(name, QVector<int>::fromList(values.keys()));
    }
    void announce(const QString& name, const QVector<int>& roles) { emit dataChanged(name, roles); }
    // An implemented, read-write feature of a type with the given roles.
    void addFeature(const QString& name, torv::core::nodes::NodeType type, const QMap<int, QVariant>& values);
    void remove(const QString& name);

    std::vector<Write> writes;
    QStringList selectorWrites;
    // Per selector entry: what selectorData answers for the feature under it.
    QMap<QString, SelectedNodeData> selected;

signals:
    void readyForDeletion(QString key);

private:
    QStringList names() const;

    QString key_;
    QMap<QPair<QString, int>, QVariant> roles_;
};

// The real manager and proxy over table cameras "A" and "B".
class TableFixture {
public:
    TableFixture();
    ~TableFixture();

    TableCamera* camera(const QString& key) const { return cameras_.value(key); }
    // Adds the camera (once) and selects it.
    TableCamera* select(const QString& key);

    std::shared_ptr<libkelvane::CameraManager> manager;
    std::unique_ptr<libkelvane::CameraProxy> proxy;

private:
    QMap<QString, TableCamera*> cameras_;
};

void EnsureApplication();

}  // namespace widgets_test
