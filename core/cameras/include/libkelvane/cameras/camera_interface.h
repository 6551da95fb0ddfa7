#pragma once
// The one camera API of the viewer: features by name and role, selector data, refresh and
// polling, the acquisition controller and device files. An open camera implements it, and so
// does the proxy that every view and plugin talks to.

#include <cstddef>
#include <functional>
#include <istream>
#include <ostream>
#include <vector>

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVector>

#include <libkelvane/features/selector_data.h>

namespace libkelvane {

class AcquisitionController;
class Features;

class CameraInterface : public QObject {
    Q_OBJECT
public:
    using Progress = std::function<void(float)>;

    using QObject::QObject;
    ~CameraInterface() override = default;

    // Starts the two-phase deletion; an open camera later says when it may be deleted.
    virtual void getReadyForDeletion() = 0;
    virtual QString getKey() const = 0;
    virtual QString getModelName() const = 0;
    virtual QString getSerialNumber() const = 0;
    virtual AcquisitionController* getAcquisitionController() const = 0;
    virtual std::vector<Features*> getFeatures() const = 0;
    virtual void invalidateFeatures() = 0;
    virtual bool hasFeature(const QString& name) = 0;
    virtual QVariant data(const QString& name, int role) const = 0;
    virtual SelectedNodeData selectorData(const QString& selectorName, const QVariant& selectorValue,
                                          const QString& featureName) const = 0;
    virtual bool setData(const QString& name, const QVariant& value, int role) = 0;
    virtual bool setSelectorData(const QString& selectorName, const QVariant& selectorValue,
                                 const QString& featureName, const QVariant& value, int role) = 0;
    virtual void invalidateData(const QString& name, bool recursive) = 0;
    virtual void update(const QString& name, bool recursive) = 0;
    virtual bool pollingDisabled() const = 0;
    virtual void setPollingDisabled(bool disabled) = 0;
    virtual void readFileFromDevice(const QString& deviceFile, const QString& localPath, const Progress& progress) = 0;
    virtual void readFileFromDevice(const QString& deviceFile, std::ostream& output, const Progress& progress) = 0;
    virtual void writeFileToDevice(const QString& deviceFile, const QString& localPath, const Progress& progress) = 0;
    virtual void writeFileToDevice(const QString& deviceFile, std::istream& input, const Progress& progress) = 0;
    virtual void deleteFile(const QString& deviceFile) = 0;
    virtual std::size_t getFileSize(const QString& deviceFile) const = 0;
    virtual std::size_t getFileMaxSize(const QString& deviceFile) const = 0;

signals:
    void dataChanged(QString name, QVector<int> roles);
};

}  // namespace libkelvane
