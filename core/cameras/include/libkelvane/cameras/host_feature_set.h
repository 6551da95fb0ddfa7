#pragma once
// What a camera needs of its host-side features (exposure, gain and white balance run on the
// host, gamma): they answer feature names before the device does, and hand the image pipeline
// their automatic-features manager and gamma corrector. They need the camera's device in turn,
// so the camera builds them through a factory that receives the camera.

#include <functional>
#include <memory>

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVector>

class AutoFeaturesManager;

namespace torv::ipl {
class GammaCorrector;
}

namespace libkelvane {

class Camera;

class HostFeatureSet : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~HostFeatureSet() override = default;

    virtual bool contains(const QString& name) const = 0;
    virtual QVariant data(const QString& name, int role) const = 0;
    virtual bool setData(const QString& name, const QVariant& value, int role) = 0;
    // Re-announces every cached role; reads nothing.
    virtual void invalidate() = 0;
    // Called once the camera is complete.
    virtual void init() = 0;
    virtual std::shared_ptr<AutoFeaturesManager> getAutoFeaturesManager() const = 0;
    virtual std::shared_ptr<torv::ipl::GammaCorrector> getGammaCorrector() const = 0;

signals:
    void dataChanged(QString name, QVector<int> roles);
};

using HostFeaturesFactory = std::function<std::unique_ptr<HostFeatureSet>(Camera* camera)>;

}  // namespace libkelvane
