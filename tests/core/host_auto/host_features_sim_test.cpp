// Host features of simulated GigE Vision-like and USB3 Vision-like cameras, reached through the
// real camera and its proxy: the names per role, the switches that move an automatic mode
// between camera and host, the brightness parameters, the shared skip count, the host gamma,
// and a Once that the manager ends by itself.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>

#include <host_auto/auto_features_manager.h>
#include <libkelvane/acquisition/acquisition_controller.h>
#include <libkelvane/cameras/camera.h>
#include <libkelvane/cameras/camera_manager.h>
#include <libkelvane/cameras/camera_proxy.h>
#include <libkelvane/features/feature.h>
#include <libkelvane/features/features.h>
#include <libkelvane/host_auto/host_features.h>
#include <torv/ipl/gamma_corrector.h>

#include "sim_camera_test.h"

namespace host_auto_test {
namespace {

using libkelvane::Camera;
using libkelvane::CameraProxy;
using libkelvane::Feature;
using libkelvane::HostFeatures;
using torv::core::nodes::NodeAccessStatus;
using torv::core::nodes::NodeType;

constexpr int kValue = Feature::ValueRole;
constexpr const char* kGevColour = "40001001";  // GigE Vision-like, camera auto functions, no own brightness
constexpr const char* kU3vColour = "50002001";  // USB3 Vision-like, with its own "BrightnessAuto*"
constexpr const char* kNoAuto = "HO0042";       // no "GainSelector", no auto functions

using kelvane_test::ProcessEventsUntil;

void ProcessEventsFor(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

int AccessOf(const QVariant& value) {
    EXPECT_EQ(value.userType(), qMetaTypeId<NodeAccessStatus>());
    return static_cast<int>(value.value<NodeAccessStatus>());
}

struct Announcement {
    QString name;
    QVector<int> roles;
};

class HostFeaturesOnSimCameras : public kelvane_test::SimCameraTest {
protected:
    void SetUp() override {
        kelvane_test::EnsureApplication("core_host_features_sim_test", kelvane_test::AppKind::Gui);
        SimCameraTest::SetUp();
        proxy = std::make_unique<CameraProxy>(manager);
    }

    // Opens and selects the camera; its host features become host.
    Camera* open(const std::string& serial) {
        camera = SimCameraTest::open(serial);
        proxy->selectCamera(keyOf(serial));
        host = camera != nullptr ? qobject_cast<HostFeatures*>(camera->getHostFeatures()) : nullptr;
        if (host != nullptr) {
            QObject::connect(host, &HostFeatures::dataChanged, host,
                             [this](const QString& name, const QVector<int>& roles) {
                                 announced.push_back({name, roles});
                             });
        }
        return camera;
    }
    // The camera's own feature of that name, wherever the camera routes it.
    QVariant own(const QString& name, int role = kValue) const {
        for (auto* tree : camera->getFeatures()) {
            if (tree->displayName() == QLatin1String("Remote Device") && tree->contains(name)) {
                return tree->data(name, role);
            }
        }
        return {};
    }
    // Writes the camera's own feature and waits until the write queue has applied it.
    void writeOwn(const QString& name, const QVariant& value) {
        ASSERT_TRUE(proxy->setData(name, value, kValue)) << name.toStdString();
        ASSERT_TRUE(ProcessEventsUntil([&] { return own(name).toString() == value.toString(); }))
            << name.toStdString() << " stays " << own(name).toString().toStdString();
    }
    int count(const QString& name, const QVector<int>& roles) const {
        int n = 0;
        for (const auto& a : announced) {
            n += a.name == name && a.roles == roles ? 1 : 0;
        }
        return n;
    }
    const AutoFeaturesManager& autoManager() const { return *host->getAutoFeaturesManager(); }

    Camera* camera = nullptr;
    HostFeatures* host = nullptr;
    // What the host features announced (the camera relays them along with its trees' own).
    std::vector<Announcement> announced;
};

TEST_F(HostFeaturesOnSimCameras, EveryCameraOfTheManagerHasHostFeaturesAnsweringTheirNamesPerRole) {
    ASSERT_NE(open(kGevColour), nullptr);
    ASSERT_NE(host, nullptr);
    const float gamma = host->getGammaCorrector()->GammaCorrectionValue();
    struct Case {
        const char* name;
        int role;
        QVariant expected;
    };
    const Case cases[] = {
        {"ExposureAutoHostEnable", Feature::ReadableRole, true},
        {"ExposureAutoHostEnable", Feature::WriteableRole, true},
        {"ExposureAutoHostEnable", Feature::ImplementedRole, true},
        {"ExposureAutoHostEnable", kValue, false},
        {"GainAutoHostEnable", kValue, false},
        {"BalanceWhiteAutoHostEnable", Feature::ReadableRole, true},
        {"BalanceWhiteAutoHostEnable", kValue, false},
        {"SkipFrames", Feature::ImplementedRole, true},
        {"SkipFrames", Feature::NameRole, "Damping \n(Skip Frames):"},
        {"SkipFrames", kValue, 2},
        {"SkipFrames", Feature::MinimumRole, 1},
        {"SkipFrames", Feature::MaximumRole, 10},
        {"SkipFrames", Feature::IncrementRole, 1},
        {"BalanceWhiteAutoHostSkipFrames", Feature::NameRole, "Damping \n(Skip Frames):"},
        {"BalanceWhiteAutoHostSkipFrames", kValue, 2},
        {"GammaValue", Feature::WriteableRole, true},
        {"GammaValue", Feature::NameRole, "Gamma Value"},
        {"GammaValue", kValue, gamma},
        {"GammaValue", Feature::MinimumRole, host->getGammaCorrector()->GammaCorrectionMin()},
        {"GammaValue", Feature::MaximumRole, host->getGammaCorrector()->GammaCorrectionMax()},
        {"GammaValue", Feature::IncrementRole, 0.01},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " role " + std::to_string(c.role));
        EXPECT_TRUE(proxy->hasFeature(c.name));
        const QVariant answer = proxy->data(c.name, c.role);
        EXPECT_EQ(answer.userType(), c.expected.userType());
        EXPECT_EQ(answer, c.expected);
    }
    for (const char* name : {"ExposureAutoHostEnable", "GainAutoHostEnable", "BalanceWhiteAutoHostEnable",
                             "GammaValue"}) {
        EXPECT_EQ(AccessOf(proxy->data(name, Feature::AccessStatusRole)), 4) << name;
    }
    EXPECT_EQ(proxy->data("GammaValue", Feature::TypeRole).value<NodeType>(), NodeType::Float);
    // Without a host function on, the skip counts can be seen but not changed.
    EXPECT_EQ(AccessOf(proxy->data("SkipFrames", Feature::AccessStatusRole)), 3);
    EXPECT_EQ(AccessOf(proxy->data("BalanceWhiteAutoHostSkipFrames", Feature::AccessStatusRole)), 3);
    // A role the host features do not list has no answer there.
    EXPECT_FALSE(host->data("GammaValue", Feature::DescriptionRole).isValid());
    EXPECT_FALSE(host->data("SkipFrames", Feature::ReadableRole).isValid());
    // While they are off, the modes and the brightness names belong to the camera.
    for (const char* name : {"ExposureAuto", "GainAuto", "BalanceWhiteAuto", "BrightnessAutoTarget",
                             "BrightnessAutoTargetTolerance", "BrightnessAutoPercentile"}) {
        EXPECT_FALSE(host->contains(name)) << name;
        EXPECT_FALSE(host->data(name, kValue).isValid()) << name;
    }
    EXPECT_FALSE(host->contains("exposureautohostenable"));  // names compare case-sensitively

    // With host exposure and gain on, the modes and the brightness parameters are served here.
    ASSERT_TRUE(proxy->setData("ExposureAutoHostEnable", true, kValue));
    ASSERT_TRUE(proxy->setData("GainAutoHostEnable", true, kValue));
    for (const char* name : {"ExposureAuto", "GainAuto"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(host->contains(name));
        EXPECT_EQ(proxy->data(name, kValue), QVariant("Off"));
        EXPECT_EQ(proxy->data(name, Feature::CurrentEntrySymbolicRole), QVariant("Off"));
        EXPECT_EQ(proxy->data(name, Feature::EntryDisplayNamesRole), QVariant(QStringList{"Off", "Once", "Continuous"}));
        EXPECT_EQ(proxy->data(name, Feature::UnavailableEntryDisplayNamesRole), QVariant(QStringList()));
        EXPECT_EQ(AccessOf(proxy->data(name, Feature::AccessStatusRole)), 4);
        // What the host does not answer still comes from the camera's own feature.
        EXPECT_EQ(proxy->data(name, Feature::DisplayNameRole), own(name, Feature::DisplayNameRole));
        EXPECT_TRUE(proxy->data(name, Feature::DisplayNameRole).isValid());
    }
    const Case brightness[] = {
        {"BrightnessAutoTarget", kValue, 150},
        {"BrightnessAutoTarget", Feature::MinimumRole, 0},
        {"BrightnessAutoTarget", Feature::MaximumRole, 255},
        {"BrightnessAutoTarget", Feature::IncrementRole, 1},
        {"BrightnessAutoTargetTolerance", kValue, 3},
        {"BrightnessAutoTargetTolerance", Feature::MinimumRole, 1},
        {"BrightnessAutoTargetTolerance", Feature::MaximumRole, 32},
        {"BrightnessAutoPercentile", kValue, 13.0},
        {"BrightnessAutoPercentile", Feature::MinimumRole, 0.0},
        {"BrightnessAutoPercentile", Feature::MaximumRole, 100.0},
        {"BrightnessAutoPercentile", Feature::IncrementRole, 0.1},
    };
    for (const auto& c : brightness) {
        SCOPED_TRACE(std::string(c.name) + " role " + std::to_string(c.role));
        EXPECT_TRUE(host->contains(c.name));
        EXPECT_EQ(proxy->data(c.name, c.role), c.expected);
        EXPECT_EQ(AccessOf(proxy->data(c.name, Feature::AccessStatusRole)), 4);
    }
    EXPECT_EQ(proxy->data("BrightnessAutoPercentile", Feature::TypeRole).value<NodeType>(), NodeType::Float);
    EXPECT_EQ(AccessOf(proxy->data("SkipFrames", Feature::AccessStatusRole)), 4);
    EXPECT_EQ(AccessOf(proxy->data("BalanceWhiteAutoHostSkipFrames", Feature::AccessStatusRole)), 3);
    ASSERT_TRUE(proxy->setData("BalanceWhiteAutoHostEnable", true, kValue));
    EXPECT_EQ(AccessOf(proxy->data("BalanceWhiteAutoHostSkipFrames", Feature::AccessStatusRole)), 4);
    EXPECT_EQ(AccessOf(proxy->data("BalanceWhiteAuto", Feature::AccessStatusRole)), 4);
}

TEST_F(HostFeaturesOnSimCameras, SwitchingAHostFunctionCarriesTheModeOverAndSetsTheOtherSideOff) {
    for (const char* serial : {kGevColour, kU3vColour}) {
        SCOPED_TRACE(serial);
        ASSERT_NE(open(serial), nullptr);
        ASSERT_NO_FATAL_FAILURE(writeOwn("ExposureAuto", "Continuous"));
        announced.clear();

        ASSERT_TRUE(proxy->setData("ExposureAutoHostEnable", true, kValue));
        EXPECT_TRUE(proxy->data("ExposureAutoHostEnable", kValue).toBool());
        EXPECT_TRUE(host->contains("ExposureAuto"));
        EXPECT_EQ(autoManager().GetExposureAutoMode(), AutoFeaturesManager::ExposureAutoMode::Continuous);
        EXPECT_EQ(proxy->data("ExposureAuto", kValue), QVariant("Continuous"));
        EXPECT_TRUE(ProcessEventsUntil([&] { return own("ExposureAuto").toString() == "Off"; }))
            << own("ExposureAuto").toString().toStdString();
        // The switch ends by announcing the host names; the host side now publishes its mode.
        EXPECT_EQ(count("ExposureAutoHostEnable", {269, 257, 258, 259, 290}), 1);
        EXPECT_EQ(count("ExposureAuto", {269}), 1);
        EXPECT_EQ(count("GammaValue", {269, 257, 258, 259, 290, 282, 281, 283, 284, 271, 272, 273}), 1);

        // Switching on again changes nothing and announces nothing.
        ProcessEventsFor(std::chrono::milliseconds(50));
        announced.clear();
        ASSERT_TRUE(proxy->setData("ExposureAutoHostEnable", true, kValue));
        ProcessEventsFor(std::chrono::milliseconds(50));
        EXPECT_TRUE(announced.empty());

        // The simulated camera ends a Once at once and reads back Off as soon as its cache
        // refreshes, so the mode carried back is one the camera keeps.
        ASSERT_TRUE(proxy->setData("ExposureAuto", "Off", kValue));
        ASSERT_TRUE(proxy->setData("ExposureAuto", "Continuous", kValue));
        EXPECT_EQ(autoManager().GetExposureAutoMode(), AutoFeaturesManager::ExposureAutoMode::Continuous);
        ASSERT_TRUE(proxy->setData("ExposureAutoHostEnable", false, kValue));
        EXPECT_FALSE(host->contains("ExposureAuto"));
        EXPECT_EQ(autoManager().GetExposureAutoMode(), AutoFeaturesManager::ExposureAutoMode::Off);
        EXPECT_TRUE(ProcessEventsUntil([&] { return own("ExposureAuto").toString() == "Continuous"; }))
            << own("ExposureAuto").toString().toStdString();
        EXPECT_EQ(proxy->data("ExposureAuto", kValue), own("ExposureAuto"));
        manager->removeAllCameras();
    }
}

TEST_F(HostFeaturesOnSimCameras, ACameraWithoutAutoFunctionsOrColourGainsStartsItsHostModesOff) {
    ASSERT_NE(open(kNoAuto), nullptr);
    ASSERT_FALSE(proxy->hasFeature("ExposureAuto"));
    ASSERT_TRUE(proxy->setData("ExposureAutoHostEnable", true, kValue));
    EXPECT_TRUE(proxy->hasFeature("ExposureAuto"));
    EXPECT_EQ(proxy->data("ExposureAuto", kValue), QVariant("Off"));
    EXPECT_EQ(autoManager().GetExposureAutoMode(), AutoFeaturesManager::ExposureAutoMode::Off);
    ASSERT_TRUE(proxy->setData("ExposureAuto", "Continuous", kValue));
    EXPECT_EQ(proxy->data("ExposureAuto", kValue), QVariant("Continuous"));
    ASSERT_TRUE(proxy->setData("ExposureAuto", "Sometimes", kValue));  // an unknown mode means Off
    EXPECT_EQ(proxy->data("ExposureAuto", kValue), QVariant("Off"));

    // Without colour gains, host white balance is there but cannot be used.
    for (int role : {Feature::ReadableRole, Feature::WriteableRole, Feature::ImplementedRole}) {
        EXPECT_EQ(proxy->data("BalanceWhiteAutoHostEnable", role), QVariant(false)) << role;
    }
    EXPECT_EQ(AccessOf(proxy->data("BalanceWhiteAutoHostEnable", Feature::AccessStatusRole)), 1);
    ASSERT_TRUE(proxy->setData("BalanceWhiteAutoHostEnable", true, kValue));
    EXPECT_EQ(AccessOf(proxy->data("BalanceWhiteAuto", Feature::AccessStatusRole)), 1);
    EXPECT_EQ(proxy->data("BalanceWhiteAuto", Feature::WriteableRole), QVariant(false));
}

TEST_F(HostFeaturesOnSimCameras, BrightnessParametersFollowTheCameraWhenItHasItsOwn) {
    // The USB3 Vision-like camera has its own (target 90, tolerance 5, percentile 50).
    ASSERT_NE(open(kU3vColour), nullptr);
    EXPECT_EQ(autoManager().GetBrightnessAutoTarget(), 90);
    EXPECT_EQ(autoManager().GetBrightnessAutoTargetTolerance(), 5);
    EXPECT_DOUBLE_EQ(autoManager().GetBrightnessAutoPercentile(), 50.0);
    ASSERT_TRUE(proxy->setData("ExposureAutoHostEnable", true, kValue));
    EXPECT_FALSE(host->contains("BrightnessAutoTarget"));
    announced.clear();
    // The host takes the value and leaves the write to the camera's own feature as well.
    EXPECT_FALSE(host->setData("BrightnessAutoTarget", 120, kValue));
    EXPECT_TRUE(announced.empty());
    EXPECT_EQ(autoManager().GetBrightnessAutoTarget(), 120);
    ASSERT_NO_FATAL_FAILURE(writeOwn("BrightnessAutoTarget", 100));
    EXPECT_EQ(autoManager().GetBrightnessAutoTarget(), 100);
    EXPECT_EQ(proxy->data("BrightnessAutoTarget", kValue), QVariant(own("BrightnessAutoTarget")));
}

TEST_F(HostFeaturesOnSimCameras, BrightnessParametersAreServedByTheHostForACameraWithoutThem) {
    ASSERT_NE(open(kGevColour), nullptr);
    ASSERT_TRUE(proxy->setData("GainAutoHostEnable", true, kValue));
    announced.clear();
    EXPECT_TRUE(proxy->setData("BrightnessAutoTarget", 120, kValue));
    EXPECT_EQ(proxy->data("BrightnessAutoTarget", kValue), QVariant(120));
    EXPECT_EQ(count("BrightnessAutoTarget", {269}), 1);
    // Out of the limits: refused, announced anyway, the old value reads back.
    EXPECT_TRUE(proxy->setData("BrightnessAutoTarget", 300, kValue));
    EXPECT_TRUE(proxy->setData("BrightnessAutoTargetTolerance", 40, kValue));
    EXPECT_EQ(proxy->data("BrightnessAutoTarget", kValue), QVariant(120));
    EXPECT_EQ(proxy->data("BrightnessAutoTargetTolerance", kValue), QVariant(3));
    EXPECT_EQ(count("BrightnessAutoTarget", {269}), 2);
    EXPECT_TRUE(proxy->setData("BrightnessAutoPercentile", 25.5, kValue));
    EXPECT_EQ(proxy->data("BrightnessAutoPercentile", kValue), QVariant(25.5));
    EXPECT_TRUE(proxy->setData("BrightnessAutoPercentile", "many", kValue));  // no number: 0.0
    EXPECT_EQ(proxy->data("BrightnessAutoPercentile", kValue), QVariant(0.0));

    // Once host gain is off again, the names leave the host.
    ASSERT_TRUE(proxy->setData("GainAutoHostEnable", false, kValue));
    EXPECT_FALSE(host->contains("BrightnessAutoTarget"));
    EXPECT_FALSE(proxy->hasFeature("BrightnessAutoTarget"));
}

TEST_F(HostFeaturesOnSimCameras, TheTwoSkipNamesShareOneValue) {
    ASSERT_NE(open(kU3vColour), nullptr);
    announced.clear();
    EXPECT_TRUE(proxy->setData("SkipFrames", 5, kValue));
    EXPECT_EQ(count("SkipFrames", {269}), 1);
    EXPECT_EQ(count("BalanceWhiteAutoHostSkipFrames", {269}), 1);
    EXPECT_EQ(autoManager().GetSkipFrames(), 5);
    EXPECT_TRUE(proxy->setData("BalanceWhiteAutoHostSkipFrames", 7, kValue));
    EXPECT_EQ(proxy->data("SkipFrames", kValue), QVariant(7));
    EXPECT_EQ(proxy->data("BalanceWhiteAutoHostSkipFrames", kValue), QVariant(7));
    // Outside 1 to 10, also beyond 8 bits, the count stays.
    for (int refused : {0, 11, 261, -1}) {
        EXPECT_TRUE(proxy->setData("SkipFrames", refused, kValue)) << refused;
        EXPECT_EQ(proxy->data("SkipFrames", kValue), QVariant(7)) << refused;
    }
}

TEST_F(HostFeaturesOnSimCameras, TheGammaValueReachesTheSharedCorrector) {
    ASSERT_NE(open(kGevColour), nullptr);
    const auto corrector = host->getGammaCorrector();
    announced.clear();
    EXPECT_TRUE(proxy->setData("GammaValue", 1.5, kValue));
    EXPECT_FLOAT_EQ(corrector->GammaCorrectionValue(), 1.5f);
    EXPECT_EQ(proxy->data("GammaValue", kValue), QVariant(1.5f));
    EXPECT_EQ(count("GammaValue", {269}), 1);
    // Outside the corrector's range or no number: kept, announced, no exception.
    for (const QVariant& refused : {QVariant(corrector->GammaCorrectionMax() + 1.0), QVariant("bright")}) {
        EXPECT_NO_THROW(EXPECT_TRUE(proxy->setData("GammaValue", refused, kValue)));
        EXPECT_FLOAT_EQ(corrector->GammaCorrectionValue(), 1.5f);
    }
    EXPECT_EQ(count("GammaValue", {269}), 3);
}

// Every 16th pixel of every 16th row: a whole number of samples per period of the scene, and
// few enough reads for the sanitizer builds.
double MeanGrey(const QImage& image) {
    double sum = 0.0;
    int samples = 0;
    for (int y = 0; y < image.height(); y += 16) {
        for (int x = 0; x < image.width(); x += 16) {
            sum += qGray(image.pixel(x, y));
            ++samples;
        }
    }
    return samples > 0 ? sum / samples : 0.0;
}

TEST_F(HostFeaturesOnSimCameras, TheImagePipelineAppliesTheHostGamma) {
    // A mono camera whose width holds whole periods of the scene: every frame has the same mean.
    ASSERT_NE(open("40001002"), nullptr);
    ASSERT_NO_FATAL_FAILURE(writeOwn("AcquisitionMode", "Continuous"));
    auto* controller = proxy->getAcquisitionController();
    ASSERT_NE(controller, nullptr);
    double mean = -1.0;
    QObject::connect(controller, &libkelvane::AcquisitionController::imageReady, proxy.get(),
                     [&mean](const QImage& image) {
                         if (!image.isNull()) {
                             mean = MeanGrey(image);
                         }
                     });
    controller->startAcquisition();
    ASSERT_TRUE(ProcessEventsUntil([&] { return mean >= 0.0; }));
    const double plain = mean;
    const auto corrector = host->getGammaCorrector();
    const float gamma = std::min(2.0f, corrector->GammaCorrectionMax());
    ASSERT_GT(gamma, corrector->GammaCorrectionValue());
    const float plainGamma = corrector->GammaCorrectionValue();

    ASSERT_TRUE(proxy->setData("GammaValue", gamma, kValue));
    EXPECT_TRUE(ProcessEventsUntil([&] { return std::abs(mean - plain) > 0.1 * plain; }))
        << "mean " << mean << " stays near " << plain;
    ASSERT_TRUE(proxy->setData("GammaValue", plainGamma, kValue));
    EXPECT_TRUE(ProcessEventsUntil([&] { return std::abs(mean - plain) < 0.02 * plain + 1.0; }))
        << "mean " << mean << " does not come back to " << plain;
    controller->stopAcquisition();
}

TEST_F(HostFeaturesOnSimCameras, AOnceThatTheManagerEndsIsAnnouncedOnce) {
    for (const char* serial : {kGevColour, kU3vColour}) {
        SCOPED_TRACE(serial);
        ASSERT_NE(open(serial), nullptr);
        ASSERT_NO_FATAL_FAILURE(writeOwn("AcquisitionMode", "Continuous"));
        ASSERT_NO_FATAL_FAILURE(writeOwn("ExposureTime", 10000.0));  // darker than the target
        ASSERT_TRUE(proxy->setData("SkipFrames", 1, kValue));
        ASSERT_TRUE(proxy->setData("ExposureAutoHostEnable", true, kValue));
        ASSERT_TRUE(proxy->setData("ExposureAuto", "Once", kValue));
        announced.clear();

        auto* controller = proxy->getAcquisitionController();
        ASSERT_NE(controller, nullptr);
        controller->startAcquisition();
        EXPECT_TRUE(ProcessEventsUntil([&] { return count("ExposureAuto", {269}) > 0; }));
        EXPECT_EQ(proxy->data("ExposureAuto", kValue), QVariant("Off"));
        EXPECT_TRUE(autoManager().IsExposureAutoFinished());
        controller->stopAcquisition();
        ProcessEventsFor(std::chrono::milliseconds(600));  // three more polls
        EXPECT_EQ(count("ExposureAuto", {269}), 1);
        manager->removeAllCameras();
    }
}

}  // namespace
}  // namespace host_auto_test
