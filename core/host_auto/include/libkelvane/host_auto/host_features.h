#pragma once
// The host-side automatic functions of one camera shown as features: three switches that move
// "ExposureAuto", "GainAuto" and "BalanceWhiteAuto" between the camera and the host, the
// brightness parameters (for cameras without their own), the skip count and the host gamma.
// They answer names and roles like a feature of the camera's node maps, so everything that
// reads and writes features through the camera reaches them. GUI thread only.

#include <memory>

#include <libkelvane/cameras/host_feature_set.h>

class AutoFeaturesManager;

namespace torv::ipl {
class GammaCorrector;
}

namespace libkelvane {

class Camera;
class HostAutoFeaturesPoller;

class HostFeatures : public HostFeatureSet {
    Q_OBJECT
public:
    HostFeatures(Camera* camera, QObject* parent = nullptr);
    ~HostFeatures() override;

    // What a camera manager hands its cameras so that each gets host features.
    static std::unique_ptr<HostFeatureSet> create(Camera* camera);

    // Binds the manager to the camera's remote device and takes over the camera's own
    // brightness parameters; called once the camera's feature trees exist.
    void init() override;
    std::shared_ptr<AutoFeaturesManager> getAutoFeaturesManager() const override { return autoFeaturesManager_; }
    std::shared_ptr<torv::ipl::GammaCorrector> getGammaCorrector() const override { return gammaCorrector_; }

    bool contains(const QString& name) const override;
    QVariant data(const QString& name, int role) const override;
    bool setData(const QString& name, const QVariant& value, int role) override;

    // Each switch carries the current mode over to the side that serves the name afterwards
    // and sets the other side to "Off".
    void setExposureAutoHostEnabled(bool enabled);
    void setGainAutoHostEnabled(bool enabled);
    void setBalanceWhiteAutoHostEnabled(bool enabled);

    // Announces every host feature with all its roles, served here at the moment or not.
    void invalidate() override;

    HostAutoFeaturesPoller* poller() const { return poller_.get(); }

private:
    void switchFunction(const QString& modeName, bool& flag, bool enabled);
    bool servesBrightness() const;
    bool colourGainsMissing() const;

    Camera* camera_;
    std::shared_ptr<AutoFeaturesManager> autoFeaturesManager_;
    std::unique_ptr<HostAutoFeaturesPoller> poller_;
    std::shared_ptr<torv::ipl::GammaCorrector> gammaCorrector_;
    bool exposureHostEnabled_ = false;
    bool gainHostEnabled_ = false;
    bool balanceWhiteHostEnabled_ = false;
    bool cameraHasBrightnessFeatures_ = true;
};

}  // namespace libkelvane
