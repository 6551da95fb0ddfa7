// Cameras on the simulated producers through the real SDK: opening, feature routing, the
// two-phase deletion, device files, and images and statistics through the proxy.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include <unistd.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QJsonObject>

#include <libkelvane/acquisition/acquisition_controller.h>
#include <libkelvane/cameras/camera.h>
#include <libkelvane/cameras/camera_manager.h>
#include <libkelvane/cameras/camera_proxy.h>
#include <libkelvane/devices/device.h>
#include <libkelvane/devices/device_manager.h>
#include <libkelvane/devices/device_node_maps.h>
#include <libkelvane/devices/node_map.h>
#include <libkelvane/features/feature.h>
#include <libkelvane/features/features.h>
#include <libkelvane/host_auto/host_features.h>
#include <torv/core/device.h>
#include <torv/core/interface.h>
#include <torv/core/nodes.h>
#include <torv/ipl/image.h>
#include <utilx/log/logging_journal.h>

#include "sim_camera_test.h"
#include "sim_producer/sim_control.h"

namespace cameras_test {
namespace {

using libkelvane::Camera;
using libkelvane::CameraInterface;
using libkelvane::CameraManager;
using libkelvane::CameraProxy;
using libkelvane::Feature;

constexpr int kValue = Feature::ValueRole;

// Deletions the cameras defer run while waiting.
bool ProcessEventsUntil(const std::function<bool()>& done) {
    return kelvane_test::ProcessEventsUntil(done, std::chrono::seconds(20), kelvane_test::DeferredDeletes::EachRound);
}

class SimCameras : public kelvane_test::SimCameraTest {
protected:
    void SetUp() override {
        kelvane_test::EnsureApplication("core_cameras_sim_test", kelvane_test::AppKind::Gui);
        SimCameraTest::SetUp();
    }
};

TEST_F(SimCameras, ACameraHasOneTreePerNodeMapAndRoutesNamesToTheDeviceSideTrees) {
    Camera* camera = open("40001001");
    ASSERT_NE(camera, nullptr);
    QStringList names;
    for (auto* tree : camera->getFeatures()) {
        names << tree->displayName();
    }
    EXPECT_EQ(names, QStringList({"System", "Interface", "Local Device", "Remote Device", "DataStream"}));
    EXPECT_EQ(camera->getSerialNumber(), "40001001");
    EXPECT_EQ(camera->getModelName(), "VG-1936C");
    EXPECT_NE(camera->getAcquisitionController(), nullptr);

    const auto trees = camera->getFeatures();
    // "Root" reaches the local device's root; remote names come from the remote tree.
    EXPECT_EQ(camera->data("Root", kValue), trees[2]->data("Root", kValue));
    EXPECT_TRUE(camera->hasFeature("Width"));
    EXPECT_EQ(camera->data("Width", kValue), trees[3]->data("Width", kValue));
    // Names only the system or interface tree knows stay invisible through the camera.
    for (const auto& [tree, name] : {std::pair<int, QString>{0, "GenTLVersionMajor"}, {1, "InterfaceID"}}) {
        ASSERT_TRUE(trees[tree]->contains(name)) << name.toStdString();
        ASSERT_FALSE(trees[2]->contains(name) || trees[3]->contains(name) || trees[4]->contains(name));
        EXPECT_FALSE(camera->hasFeature(name));
        EXPECT_FALSE(camera->data(name, kValue).isValid());
    }
    EXPECT_FALSE(camera->hasFeature("NoSuchFeature"));
    EXPECT_FALSE(camera->setData("NoSuchFeature", 1, kValue));
}

TEST_F(SimCameras, TwoPhaseRemovalClosesTheDeviceAndTheCameraCanBeOpenedAgain) {
    const QString key = keyOf("50002001");
    Camera* camera = open("50002001");
    ASSERT_NE(camera, nullptr);
    bool deleted = false;
    QObject::connect(camera, &QObject::destroyed, [&deleted] { deleted = true; });

    manager->removeCameraAsync(key);
    camera->startGetReadyForDeletionChain();  // a second request joins the running chain
    EXPECT_FALSE(manager->addCamera(key));
    EXPECT_EQ(manager->getCamera(key), camera);  // pending until its chain has ended
    ASSERT_TRUE(ProcessEventsUntil([&] { return deleted; }));
    EXPECT_FALSE(manager->deviceManager()->isDeviceOpened(key));
    EXPECT_TRUE(manager->addCamera(key));
}

TEST_F(SimCameras, ResettingTheDeviceRemovesItsCamera) {
    proxy = std::make_unique<CameraProxy>(manager);
    const QString key = keyOf("50002001");
    ASSERT_TRUE(manager->addCamera(key));
    proxy->selectCamera(key);
    bool removed = false;
    QObject::connect(manager.get(), &CameraManager::cameraRemoved, proxy.get(),
                     [&removed, key](const QString& k) { removed = removed || k == key; });
    bool deleted = false;
    QObject::connect(manager->getCamera(key), &QObject::destroyed, [&deleted] { deleted = true; });

    EXPECT_TRUE(proxy->setData("DeviceReset", QVariant(), kValue));
    ASSERT_TRUE(ProcessEventsUntil([&] { return removed && deleted; }));
    EXPECT_TRUE(proxy->getKey().isEmpty());
    EXPECT_FALSE(manager->deviceManager()->isDeviceOpened(key));
}

TEST_F(SimCameras, DeviceFilesGoThroughTheSelectedCamera) {
    proxy = std::make_unique<CameraProxy>(manager);
    const QString key = keyOf("40001001");
    ASSERT_TRUE(manager->addCamera(key));
    proxy->selectCamera(key);
    ASSERT_EQ(proxy->getKey(), key);

    std::istringstream content("settings of the user");
    proxy->writeFileToDevice("UserSet1", content, {});
    EXPECT_EQ(proxy->getFileSize("UserSet1"), content.str().size());
    std::ostringstream back;
    proxy->readFileFromDevice("UserSet1", back, {});
    EXPECT_EQ(back.str(), "settings of the user");
    EXPECT_GE(proxy->getFileMaxSize("UserSet1"), content.str().size());
}

TEST_F(SimCameras, ImagesAndStatisticsOfTheSelectedCameraReachTheProxy) {
    proxy = std::make_unique<CameraProxy>(manager);
    const QString key = keyOf("40001002");
    ASSERT_TRUE(manager->addCamera(key));
    proxy->selectCamera(key);
    auto* controller = proxy->getAcquisitionController();
    ASSERT_NE(controller, nullptr);

    int images = 0;
    QObject::connect(controller, &libkelvane::AcquisitionController::imageReady, proxy.get(),
                     [&images](const QImage& image) { images += image.isNull() ? 0 : 1; });
    QStringList messages;
    QObject::connect(proxy.get(), QOverload<QJsonObject>::of(&CameraProxy::dataChanged),
                     [&messages](const QJsonObject& json) {
                         if (!json.isEmpty()) {
                             messages << json.keys().first();
                         }
                     });
    bool started = false;
    QObject::connect(proxy.get(), &CameraProxy::cameraAcquisitionChanged, [&started](bool s) { started = s; });

    ASSERT_TRUE(proxy->setData("AcquisitionMode", "Continuous", kValue));
    controller->startAcquisition();
    EXPECT_TRUE(ProcessEventsUntil([&] { return images > 0 && messages.contains("statistics") && started; }))
        << images << " images, messages " << messages.join(",").toStdString();
    controller->stopAcquisition();
}

// The image library keeps the blocks of a camera's frame sizes for reuse while it streams;
// closing the camera gives them back.
TEST_F(SimCameras, ClosingAStreamedCameraLeavesNoPixelMemoryCached) {
    const QString key = keyOf("40001001");
    Camera* camera = open("40001001");
    ASSERT_NE(camera, nullptr);
    auto* controller = camera->getAcquisitionController();
    int images = 0;
    QObject::connect(controller, &libkelvane::AcquisitionController::imageReady, camera,
                     [&images](const QImage& image) { images += image.isNull() ? 0 : 1; });
    bool deleted = false;
    QObject::connect(camera, &QObject::destroyed, [&deleted] { deleted = true; });
    ASSERT_TRUE(camera->setData("AcquisitionMode", "Continuous", kValue));
    controller->startAcquisition();
    ASSERT_TRUE(ProcessEventsUntil([&] { return images >= 5; }));
    controller->stopAcquisition();

    manager->removeCameraAsync(key);
    ASSERT_TRUE(ProcessEventsUntil([&] { return deleted; }));
    EXPECT_EQ(torv::ipl::ReleaseCachedPixelMemory(), 0u);
}

// A camera that is open but stopped keeps no converted frames cached once they have been idle
// for two seconds, though nothing makes or frees another image.
TEST_F(SimCameras, AStoppedCameraLeavesNoPixelMemoryCachedOnceIdle) {
    Camera* camera = open("40001001");
    ASSERT_NE(camera, nullptr);
    auto* controller = camera->getAcquisitionController();
    int images = 0;
    QObject::connect(controller, &libkelvane::AcquisitionController::imageReady, camera,
                     [&images](const QImage& image) { images += image.isNull() ? 0 : 1; });
    ASSERT_TRUE(camera->setData("AcquisitionMode", "Continuous", kValue));
    controller->startAcquisition();
    ASSERT_TRUE(ProcessEventsUntil([&] { return images >= 5; }));
    controller->stopAcquisition();
    const auto idle = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    ASSERT_TRUE(ProcessEventsUntil([&] { return std::chrono::steady_clock::now() >= idle; }));
    EXPECT_EQ(torv::ipl::ReleaseCachedPixelMemory(), 0u);
}

TEST_F(SimCameras, LostAndRegainedConnectionsAreReportedAndLogged) {
    Camera* camera = open("40001001");
    ASSERT_NE(camera, nullptr);
    const auto fire = sim<PKelvaneSim_FireReconnectEvent>("GEV", "KelvaneSim_FireReconnectEvent");
    ASSERT_NE(fire, nullptr);
    const auto fireEvent = [&](bool back) {
        const uint8_t bytes[8] = {1, 0, 0, 0, back ? uint8_t(1) : uint8_t(0), 0, 0, 0};
        ASSERT_EQ(fire("40001001", bytes, sizeof(bytes)), 0);
    };

    QVector<bool> reported;
    QObject::connect(camera, &Camera::connectionStatusChanged, camera,
                     [&reported](bool connected) { reported << connected; });
    auto& journal = utilx::log::LoggingJournal::Instance();
    journal.FetchEntries();
    // The camera reports first and writes its journal entry afterwards, on the handler's thread:
    // a receiver there finds the entries of the earlier reports only.
    std::mutex seenMutex;
    QStringList logged;
    std::vector<int> loggedAtReport;
    const auto absorbJournal = [&] {  // under seenMutex
        for (const auto& entry : journal.FetchEntries()) {
            if (entry.category == "[40001001] Connection") {
                EXPECT_EQ(entry.level, utilx::log::Level::Warning);
                EXPECT_TRUE(entry.module.empty() && entry.location.empty());
                logged << QString::fromStdString(entry.message);
            }
        }
    };
    QObject::connect(
        camera, &Camera::connectionStatusChanged, camera,
        [&](bool) {
            std::lock_guard<std::mutex> lock(seenMutex);
            absorbJournal();
            loggedAtReport.push_back(static_cast<int>(logged.size()));
        },
        Qt::DirectConnection);
    // The switch reaches the reconnect handler on an SDK thread; fire until it listens.
    camera->getDevice()->getNodeMaps()->getSystemNodeMap()->getSource()
        ->FindNode<torv::core::nodes::BooleanNode>("customReconnectEnable")->SetValue(true);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (reported.isEmpty() && std::chrono::steady_clock::now() < deadline) {
        fireEvent(false);
        const auto probeEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
        while (reported.isEmpty() && std::chrono::steady_clock::now() < probeEnd) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }
    ASSERT_FALSE(reported.isEmpty());
    // The camera's device keeps what the camera reported (its slot was connected first).
    EXPECT_TRUE(camera->getDevice()->isDisconnected());
    EXPECT_FALSE(camera->getDevice()->isReconnected());
    fireEvent(true);
    const auto collect = [&] {
        std::lock_guard<std::mutex> lock(seenMutex);
        absorbJournal();
    };
    ASSERT_TRUE(ProcessEventsUntil([&] {
        collect();
        return !reported.isEmpty() && reported.last() && logged.size() == reported.size();
    })) << logged.join(", ").toStdString();
    EXPECT_FALSE(reported.first());
    EXPECT_FALSE(camera->getDevice()->isDisconnected());
    EXPECT_TRUE(camera->getDevice()->isReconnected());
    EXPECT_EQ(logged.first(), "Camera disconnected");
    EXPECT_EQ(logged.last(), "Camera connected");
    std::lock_guard<std::mutex> lock(seenMutex);
    ASSERT_EQ(loggedAtReport.size(), static_cast<size_t>(reported.size()));
    for (size_t i = 0; i < loggedAtReport.size(); ++i) {
        EXPECT_EQ(loggedAtReport[i], static_cast<int>(i)) << "report " << i << " came after its own entry";
    }
}

// A streaming camera whose device goes (its link broken with the producer's control): the
// discovery that finds it gone gives one Warning naming it, and the rates the statistics report
// fall to 0 though no image comes any more to carry a report. That they fall after a second is
// the tracker's own test, on its own clock; here a bound catches rates that never fall, and
// leaves room for a sanitizer's build on a busy machine.
TEST_F(SimCameras, ALostCameraIsLoggedAndItsRatesFallToZero) {
    proxy = std::make_unique<CameraProxy>(manager);
    const QString key = keyOf("40001001");
    ASSERT_TRUE(manager->addCamera(key));
    proxy->selectCamera(key);
    auto* controller = proxy->getAcquisitionController();
    ASSERT_NE(controller, nullptr);
    const auto setLost = sim<PKelvaneSim_SetDeviceLost>("GEV", "KelvaneSim_SetDeviceLost");
    ASSERT_NE(setLost, nullptr);
    double acquiredFps = -1;
    double deliveredFps = -1;
    QObject::connect(proxy.get(), QOverload<QJsonObject>::of(&CameraProxy::dataChanged), proxy.get(),
                     [&](const QJsonObject& json) {
                         const QJsonObject statistics = json.value("statistics").toObject();
                         if (!statistics.isEmpty()) {
                             acquiredFps = statistics.value("acquiredFps").toDouble(-1);
                             deliveredFps = statistics.value("deliveredFps").toDouble(-1);
                         }
                     });
    ASSERT_TRUE(proxy->setData("AcquisitionMode", "Continuous", kValue));
    controller->startAcquisition();
    ASSERT_TRUE(ProcessEventsUntil([&] { return acquiredFps > 5 && deliveredFps > 5; }));
    auto& journal = utilx::log::LoggingJournal::Instance();
    journal.FetchEntries();

    ASSERT_EQ(setLost("40001001", 1), 0);
    const auto lost = std::chrono::steady_clock::now();
    // As the module tree's updater runs it.
    manager->deviceManager()->forceUpdate(false, 300);
    ASSERT_TRUE(ProcessEventsUntil([&] { return acquiredFps == 0 && deliveredFps == 0; }))
        << acquiredFps << " / " << deliveredFps;
    EXPECT_LT(std::chrono::steady_clock::now() - lost, std::chrono::seconds(10));
    // Reads that fail against the lost device are logged as well; the loss itself once.
    std::vector<std::string> reports;
    for (const auto& entry : journal.FetchEntries()) {
        if (entry.category == "[40001001] Connection") {
            EXPECT_EQ(entry.level, utilx::log::Level::Warning);
            reports.push_back(entry.message);
        }
    }
    EXPECT_EQ(reports, std::vector<std::string>{"Camera 40001001 lost: its device is no longer found"});
    controller->stopAcquisition();
    ASSERT_EQ(setLost("40001001", 0), 0);
}

// The system's and the interface's node maps are shared by every camera they reach and by the
// network dialog of any of them: a change there (the dialog of another camera selecting its
// entry) is logged once, under the interface, not under each open camera's serial number.
TEST_F(SimCameras, InterfaceFeatureChangesAreLoggedUnderTheInterface) {
    Camera* camera = open("40001001");
    ASSERT_NE(camera, nullptr);
    ASSERT_NE(open("40001002"), nullptr) << "a second camera on the same interface";
    const auto trees = camera->getFeatures();
    ASSERT_EQ(trees[1]->displayName(), "Interface");
    const QString shownBefore = trees[1]->data("DeviceID", kValue).toString();
    ASSERT_EQ(shownBefore, "GEV-40001001");
    auto& journal = utilx::log::LoggingJournal::Instance();
    journal.FetchEntries();

    // What the network dialog of camera 40001003 does to reach that camera's entry.
    const auto itf = camera->getDevice()->getNodeMaps()->getInterfaceNodeMap()->getSource();
    auto selector = itf->FindNode<torv::core::nodes::IntegerNode>("DeviceSelector");
    auto id = itf->FindNode<torv::core::nodes::StringNode>("DeviceID");
    bool selected = false;
    for (int64_t entry = 0; entry <= selector->Maximum() && !selected; ++entry) {
        selector->SetValue(entry);
        selected = id->Value(torv::core::nodes::NodeCacheUsePolicy::BypassCache) == "GEV-40001003";
    }
    ASSERT_TRUE(selected);
    std::vector<utilx::log::JournalEntry> rows;
    ASSERT_TRUE(ProcessEventsUntil([&] {
        for (auto& entry : journal.FetchEntries()) {
            if (entry.message == "<- [DeviceID] Value changed: GEV-40001003") {
                rows.push_back(entry);
            }
        }
        return !rows.empty();
    }));
    // A second row would have come with the first.
    kelvane_test::ProcessEventsUntil([] { return false; }, std::chrono::milliseconds(500));
    for (auto& entry : journal.FetchEntries()) {
        if (entry.message == "<- [DeviceID] Value changed: GEV-40001003") {
            rows.push_back(entry);
        }
    }
    EXPECT_EQ(rows.size(), 1U);
    for (const auto& row : rows) {
        EXPECT_EQ(row.category, "[" + camera->getDevice()->getModule()->ParentInterface()->ID() + "]");
    }
}

// A camera whose link drops while it streams keeps acquiring, with its transport parameters
// locked, and comes back so (as after a heartbeat time-out). Its window is closed meanwhile;
// opened again, it is stopped and unlocked first, takes its pixel format, and shows live images
// without a warning or an error.
TEST_F(SimCameras, ACameraThatComesBackAfterItsLinkDroppedCanBeUsedAgain) {
    const std::string serial = "40001001";
    const std::string tag = "[" + serial + "]";
    const auto setLost = sim<PKelvaneSim_SetDeviceLost>("GEV", "KelvaneSim_SetDeviceLost");
    const auto unplugInterface = sim<PKelvaneSim_UnplugInterface>("GEV", "KelvaneSim_UnplugInterface");
    const auto plugInterface = sim<PKelvaneSim_PlugInterface>("GEV", "KelvaneSim_PlugInterface");
    ASSERT_TRUE(setLost && unplugInterface && plugInterface);
    struct Loss {
        const char* what;
        std::function<int32_t()> drop;
        std::function<int32_t()> restore;
    };
    const Loss losses[] = {
        {"device lost", [&] { return setLost(serial.c_str(), 1); }, [&] { return setLost(serial.c_str(), 0); }},
        {"interface unplugged", [&] { return unplugInterface("eth0"); }, [&] { return plugInterface("eth0"); }},
    };
    auto& journal = utilx::log::LoggingJournal::Instance();
    const auto remoteInteger = [](Camera* camera, const char* name) {
        return camera->getDevice()->getNodeMaps()->getRemoteDeviceNodeMap()->getSource()
            ->FindNode<torv::core::nodes::IntegerNode>(name)
            ->Value(torv::core::nodes::NodeCacheUsePolicy::BypassCache);
    };
    // Streams until a live image of the full sensor has arrived.
    const auto showsLiveImages = [&](Camera* camera) {
        auto* controller = camera->getAcquisitionController();
        QImage last;
        QObject context;
        QObject::connect(controller, &libkelvane::AcquisitionController::imageReady, &context,
                         [&last](const QImage& image) { last = image; });
        controller->startAcquisition();
        return ProcessEventsUntil([&] { return last.size() == QSize(1936, 1216); });
    };

    for (const Loss& loss : losses) {
        SCOPED_TRACE(loss.what);
        const QString key = keyOf(serial);
        Camera* camera = open(serial);
        ASSERT_NE(camera, nullptr);
        ASSERT_TRUE(camera->setData("AcquisitionMode", "Continuous", kValue));
        ASSERT_TRUE(showsLiveImages(camera));

        ASSERT_EQ(loss.drop(), 0);
        manager->deviceManager()->forceUpdate(false, 300);
        bool deleted = false;
        QObject::connect(camera, &QObject::destroyed, [&deleted] { deleted = true; });
        manager->removeCameraAsync(key);
        ASSERT_TRUE(ProcessEventsUntil([&] { return deleted; }));
        ASSERT_EQ(loss.restore(), 0);
        manager->deviceManager()->forceUpdate(false, 300);
        journal.FetchEntries();

        camera = open(serial);
        ASSERT_NE(camera, nullptr);
        EXPECT_EQ(remoteInteger(camera, "TLParamsLocked"), 0);
        auto* controller = camera->getAcquisitionController();
        EXPECT_FALSE(controller->isAcquisitionRunning());
        // The camera's pixel format reaches the pipeline as the camera announces it.
        const QString pixelFormat = camera->data("PixelFormat", kValue).toString();
        EXPECT_EQ(pixelFormat, "BayerRG8");
        emit camera->pixelFormatChanged(pixelFormat);
        EXPECT_EQ(controller->getInputPixelFormat(), "BayerRG8");
        EXPECT_NE(controller->getCurrentOutputPixelFormat(), "Invalid");
        EXPECT_TRUE(showsLiveImages(camera));
        controller->stopAcquisition();
        for (const auto& entry : journal.FetchEntries()) {
            if (entry.category.rfind(tag, 0) == 0) {
                EXPECT_LT(static_cast<int>(entry.level), static_cast<int>(utilx::log::Level::Warning))
                    << entry.category << ": " << entry.message;
            }
        }
        manager->removeCamera(key);
    }
}

// Removing a camera at once while its stream cannot say whether it grabs (a device going away)
// logs the failed stop and goes on; the camera can be opened again.
TEST_F(SimCameras, RemovingACameraWhoseGrabbingQueryFailsLogsTheStopAndGoesOn) {
    const QString key = keyOf("40001001");
    ASSERT_NE(open("40001001"), nullptr);
    const auto failNextCall = sim<PKelvaneSim_FailNextCall>("GEV", "KelvaneSim_FailNextCall");
    ASSERT_NE(failNextCall, nullptr);
    auto& journal = utilx::log::LoggingJournal::Instance();
    journal.FetchEntries();
    ASSERT_EQ(failNextCall("DSGetInfo", -1001), 0);
    manager->removeCamera(key);
    EXPECT_FALSE(manager->hasCamera(key));
    std::vector<std::string> stops;
    for (const auto& entry : journal.FetchEntries()) {
        if (entry.category == "[40001001] AcquisitionStop" && entry.level == utilx::log::Level::Error) {
            stops.push_back(entry.message);
        }
    }
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].rfind("Couldn't stop acquisition: ", 0), 0u) << stops[0];
    EXPECT_NE(stops[0].find("DSGetInfo"), std::string::npos) << stops[0];
    EXPECT_TRUE(manager->addCamera(key));
}

// Host features that refuse to start once the rest of the camera is built.
class HostFeaturesFailingInit : public libkelvane::HostFeatureSet {
public:
    explicit HostFeaturesFailingInit(Camera* camera) : inner_(libkelvane::HostFeatures::create(camera)) {}
    bool contains(const QString& name) const override { return inner_->contains(name); }
    QVariant data(const QString& name, int role) const override { return inner_->data(name, role); }
    bool setData(const QString& name, const QVariant& value, int role) override {
        return inner_->setData(name, value, role);
    }
    void invalidate() override { inner_->invalidate(); }
    void init() override { throw std::runtime_error("The host features did not start."); }
    std::shared_ptr<AutoFeaturesManager> getAutoFeaturesManager() const override {
        return inner_->getAutoFeaturesManager();
    }
    std::shared_ptr<torv::ipl::GammaCorrector> getGammaCorrector() const override {
        return inner_->getGammaCorrector();
    }

private:
    std::unique_ptr<libkelvane::HostFeatureSet> inner_;
};

// Beside the built-in cameras, a USB3 camera whose description lacks "Width".
class FailingCameras : public SimCameras {
protected:
    void beforeLibraryStart() override {
        configPath_ = "/tmp/kelvane_failing_cameras_" + std::to_string(::getpid()) + ".ini";
        std::ofstream file(configPath_);
        file << "[camera]\nvendor = Vyn\nmodel = VU-512M\nserial = 45000001\nwidth = 512\nheight = 64\n"
                "pixel_format = Mono8\nmissing_features = Width\n";
        file.close();
        ::setenv("KELVANE_SIM_U3V_CONFIG", configPath_.c_str(), 1);
    }
    void TearDown() override {
        SimCameras::TearDown();
        ::unsetenv("KELVANE_SIM_U3V_CONFIG");
        std::remove(configPath_.c_str());
    }

    std::string configPath_;
};

// A failure at a step of the camera's construction takes down everything built before it (no
// leak under the leak checker), and the device opens again afterwards.
TEST_F(FailingCameras, ACameraThatFailsToBuildReleasesWhatItBuiltAndTheDeviceOpensAgain) {
    struct Step {
        const char* what;
        const char* serial;
        libkelvane::HostFeaturesFactory hostFeatures;
        bool opensLater;
    };
    const Step steps[] = {
        {"host features", "40001001",
         [](Camera*) -> std::unique_ptr<libkelvane::HostFeatureSet> {
             throw std::runtime_error("No host features.");
         },
         true},
        {"acquisition controller without an image width", "45000001", &libkelvane::HostFeatures::create, false},
        {"host features start after the trees", "40001001",
         [](Camera* camera) { return std::make_unique<HostFeaturesFailingInit>(camera); }, true},
    };
    for (const Step& step : steps) {
        const QString key = keyOf(step.serial);
        for (int attempt = 0; attempt < 2; ++attempt) {
            ASSERT_TRUE(manager->deviceManager()->openDevice(key, torv::core::DeviceAccessType::Control, {}))
                << step.what;
            EXPECT_THROW(Camera(manager, key, nullptr, step.hostFeatures), std::exception) << step.what;
            manager->deviceManager()->closeDevice(key);
            EXPECT_FALSE(manager->deviceManager()->isDeviceOpened(key)) << step.what;
        }
        if (step.opensLater) {
            Camera* camera = open(step.serial);
            ASSERT_NE(camera, nullptr) << step.what;
            EXPECT_EQ(camera->getFeatures().size(), 5u) << step.what;
            manager->removeCamera(key);
        } else {
            EXPECT_FALSE(manager->addCamera(key)) << step.what;
            EXPECT_FALSE(manager->deviceManager()->isDeviceOpened(key)) << step.what;
        }
    }
}

}  // namespace
}  // namespace cameras_test
