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
#include <thread>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QJsonObject>

#include <libkelvane/acquisition/acquisition_controller.h>
#include <torv_common/acquisition_engine.h>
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
#include <torv/core/port.h>
#include <torv/core/remote_device.h>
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

// A camera whose device goes (its link broken with the producer's control) gives one Warning
// naming it and one deviceLost of the device manager (what the network dialog follows), whether
// a discovery finds it gone or none runs (the Cameras dock's auto update off) and the camera
// notices by itself; a streaming camera's rates fall to 0 though no image comes any more to carry
// a report (that they fall after a second is the tracker's own test, on its own clock; here a
// bound catches rates that never fall, with room for a sanitizer's build on a busy machine). A
// camera waiting for triggers that never come is not lost.
TEST_F(SimCameras, ALostCameraIsLoggedOnceAndItsRatesFallToZero) {
    struct Case {
        const char* what;
        const char* transport;
        const char* serial;
        bool triggered;
        bool lost;
        bool discovery;
    };
    const Case cases[] = {
        {"streaming, no discovery", "GEV", "40001001", false, true, false},
        {"streaming, discovery", "GEV", "40001001", false, true, true},
        {"waiting for triggers, no discovery", "GEV", "40001001", true, true, false},
        {"waiting for triggers, not lost", "GEV", "40001001", true, false, false},
        {"USB3 Vision, streaming, no discovery", "U3V", "50002001", false, true, false},
    };
    auto& journal = utilx::log::LoggingJournal::Instance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto setLost = sim<PKelvaneSim_SetDeviceLost>(c.transport, "KelvaneSim_SetDeviceLost");
        ASSERT_NE(setLost, nullptr);
        const std::string serial = c.serial;
        const QString key = keyOf(serial);
        proxy = std::make_unique<CameraProxy>(manager);
        ASSERT_TRUE(manager->addCamera(key));
        proxy->selectCamera(key);
        auto* controller = proxy->getAcquisitionController();
        ASSERT_NE(controller, nullptr);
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
        int signalled = 0;
        QObject context;
        QObject::connect(manager->deviceManager(), &libkelvane::DeviceManager::deviceLost, &context,
                         [&](const QString& lostKey) { signalled += lostKey == key ? 1 : 0; });
        int images = 0;
        QObject::connect(controller, &libkelvane::AcquisitionController::imageReady, &context,
                         [&images](const QImage&) { ++images; });
        auto* camera = static_cast<Camera*>(manager->getCamera(key));
        const auto remote = camera->getDevice()->getNodeMaps()->getRemoteDeviceNodeMap()->getSource();
        remote->FindNode<torv::core::nodes::EnumerationNode>("AcquisitionMode")->SetCurrentEntry("Continuous");
        remote->FindNode<torv::core::nodes::EnumerationNode>("TriggerSource")->SetCurrentEntry("Software");
        remote->FindNode<torv::core::nodes::EnumerationNode>("TriggerMode")->SetCurrentEntry(c.triggered ? "On" : "Off");
        controller->startAcquisition();
        if (!c.triggered) {
            ASSERT_TRUE(ProcessEventsUntil([&] { return acquiredFps > 5 && deliveredFps > 5; }));
        }
        journal.FetchEntries();
        std::vector<std::string> reports;
        const auto collect = [&] {
            for (const auto& entry : journal.FetchEntries()) {
                if (entry.category == "[" + serial + "] Connection") {
                    EXPECT_EQ(entry.level, utilx::log::Level::Warning);
                    reports.push_back(entry.message);
                }
            }
        };

        if (c.lost) {
            ASSERT_EQ(setLost(c.serial, 1), 0);
        }
        const auto lost = std::chrono::steady_clock::now();
        if (c.discovery) {
            manager->deviceManager()->forceUpdate(false, 300);  // as the module tree's updater runs it
        }
        if (!c.triggered) {
            ASSERT_TRUE(ProcessEventsUntil([&] { return acquiredFps == 0 && deliveredFps == 0; }))
                << acquiredFps << " / " << deliveredFps;
            EXPECT_LT(std::chrono::steady_clock::now() - lost, std::chrono::seconds(10));
        }
        if (c.lost) {
            EXPECT_TRUE(ProcessEventsUntil([&] {
                collect();
                return !reports.empty();
            }));
        }
        // Past more quiet periods of the stream (each ends in a question to the camera): a second
        // report, or a first one for a camera that only waits, would have come by now.
        kelvane_test::ProcessEventsUntil([] { return false; }, std::chrono::milliseconds(c.lost ? 1500 : 2500));
        collect();
        const std::vector<std::string> expected =
            c.lost ? std::vector<std::string>{"Camera " + serial + " lost: its device is no longer found"}
                   : std::vector<std::string>{};
        EXPECT_EQ(reports, expected);
        EXPECT_EQ(signalled, c.lost ? 1 : 0);
        if (!c.lost) {
            // The questions did not disturb the waiting camera: a trigger still gives its image.
            images = 0;
            remote->FindNode<torv::core::nodes::CommandNode>("TriggerSoftware")->Execute();
            EXPECT_TRUE(ProcessEventsUntil([&] { return images > 0; }));
        }

        controller->stopAcquisition();
        proxy.reset();
        manager->removeCamera(key);
        if (c.lost) {
            ASSERT_EQ(setLost(c.serial, 0), 0);
            manager->deviceManager()->forceUpdate(false, 300);
        }
    }
}

// Shared by the loss checks below: a camera's Connection warnings and the device manager's
// deviceLost for its key.
struct LossWatch {
    std::string serial;
    QString key;
    int signalled = 0;
    std::vector<std::string> reports;
    QObject context;
    LossWatch(libkelvane::DeviceManager* devices, std::string s, QString k) : serial(std::move(s)), key(std::move(k)) {
        QObject::connect(devices, &libkelvane::DeviceManager::deviceLost, &context,
                         [this](const QString& lostKey) { signalled += lostKey == key ? 1 : 0; });
        utilx::log::LoggingJournal::Instance().FetchEntries();
    }
    void collect() {
        for (const auto& entry : utilx::log::LoggingJournal::Instance().FetchEntries()) {
            if (entry.category == "[" + serial + "] Connection") {
                reports.push_back(entry.message);
            }
        }
    }
};

// A link that comes back with its handles (a producer that reconnects by itself): once the
// camera delivers again, a second loss is announced as the first was.
TEST_F(SimCameras, EachLossOfAResumableLinkIsLoggedOnce) {
    const auto setLost = sim<PKelvaneSim_SetDeviceLost>("GEV", "KelvaneSim_SetDeviceLost");
    const auto setResumable = sim<PKelvaneSim_SetLinkResumable>("GEV", "KelvaneSim_SetLinkResumable");
    ASSERT_TRUE(setLost && setResumable);
    ASSERT_EQ(setResumable("40001001", 1), 0);
    const QString key = keyOf("40001001");
    Camera* camera = open("40001001");
    ASSERT_NE(camera, nullptr);
    auto* controller = camera->getAcquisitionController();
    int images = 0;
    QObject::connect(controller, &libkelvane::AcquisitionController::imageReady, camera,
                     [&images](const QImage&) { ++images; });
    ASSERT_TRUE(camera->setData("AcquisitionMode", "Continuous", kValue));
    LossWatch watch(manager->deviceManager(), "40001001", key);
    for (int loss = 1; loss <= 2; ++loss) {
        SCOPED_TRACE(loss);
        // The loss stopped the camera: it delivers again once started again.
        controller->stopAcquisition();
        images = 0;
        controller->startAcquisition();
        ASSERT_TRUE(ProcessEventsUntil([&] { return images >= 3; }));
        ASSERT_EQ(setLost("40001001", 1), 0);
        EXPECT_TRUE(ProcessEventsUntil([&] {
            watch.collect();
            return static_cast<int>(watch.reports.size()) >= loss;
        }));
        ASSERT_EQ(setLost("40001001", 0), 0);
    }
    // The device manager's receivers are called after the camera's, which writes the entry.
    EXPECT_TRUE(ProcessEventsUntil([&] { return watch.signalled == 2; })) << watch.signalled;
    watch.collect();
    EXPECT_EQ(watch.reports, std::vector<std::string>(2, "Camera 40001001 lost: its device is no longer found"));
    EXPECT_EQ(watch.signalled, 2);
    controller->stopAcquisition();
    manager->removeCamera(key);
    ASSERT_EQ(setResumable("40001001", 0), 0);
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



void SetTriggered(Camera* camera, bool triggered) {
    const auto remote = camera->getDevice()->getNodeMaps()->getRemoteDeviceNodeMap()->getSource();
    remote->FindNode<torv::core::nodes::EnumerationNode>("AcquisitionMode")->SetCurrentEntry("Continuous");
    remote->FindNode<torv::core::nodes::EnumerationNode>("TriggerSource")->SetCurrentEntry("Software");
    remote->FindNode<torv::core::nodes::EnumerationNode>("TriggerMode")->SetCurrentEntry(triggered ? "On" : "Off");
}

// A camera that still answers is not lost because one read of its version register fails with
// an error that says nothing about the link (the generic GC_ERR_ERROR a producer gives for many
// things, or "not available"): the camera waits for triggers and delivers the next one. The
// failure is kept pending past the stream's next question, since the SDK's own threads read too.
TEST_F(SimCameras, OneFailedReadOfAnAnsweringCameraIsNoLoss) {
    struct Case {
        const char* what;
        int32_t error;
    };
    const Case cases[] = {{"GC_ERR_ERROR", -1001}, {"GC_ERR_NOT_AVAILABLE", -1014}};
    const auto failNext = sim<PKelvaneSim_FailNextCall>("GEV", "KelvaneSim_FailNextCall");
    ASSERT_NE(failNext, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString key = keyOf("40001001");
        Camera* camera = open("40001001");
        ASSERT_NE(camera, nullptr);
        auto* controller = camera->getAcquisitionController();
        const auto engine = controller->getCaptureEngine();
        LossWatch watch(manager->deviceManager(), "40001001", key);
        SetTriggered(camera, true);
        controller->startAcquisition();
        ASSERT_TRUE(ProcessEventsUntil([&] { return engine->IsRunning(); }));
        // The SDK's own threads (polling, change callbacks) read as well: the failure is kept
        // pending past the stream's next question.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1300);
        while (std::chrono::steady_clock::now() < until) {
            ASSERT_EQ(failNext("GCReadPort", c.error), 0);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        failNext("GCReadPort", 0);
        kelvane_test::ProcessEventsUntil([] { return false; }, std::chrono::milliseconds(300));
        watch.collect();
        EXPECT_EQ(watch.reports, std::vector<std::string>{});
        EXPECT_EQ(watch.signalled, 0);
        // The camera still answers and delivers.
        const auto remote = camera->getDevice()->getNodeMaps()->getRemoteDeviceNodeMap()->getSource();
        remote->FindNode<torv::core::nodes::CommandNode>("TriggerSoftware")->Execute();
        EXPECT_TRUE(kelvane_test::ProcessEventsUntil([&] { return engine->GetStatistics().acquiredFrames > 0; },
                                                     std::chrono::seconds(3)));
        failNext("GCReadPort", 0);
        controller->stopAcquisition();
        manager->removeCamera(key);
        ProcessEventsUntil([&] { return manager->getCamera(key) == nullptr; });
    }
}

// A resumable link lost twice by a camera that waits for triggers: between the losses the
// camera is back and restarted (stopped and started) but gets no trigger. With no discovery
// running, the second loss is reported as the first was.
TEST_F(SimCameras, ASecondLossOfAWaitingCameraIsReported) {
    const auto setLost = sim<PKelvaneSim_SetDeviceLost>("GEV", "KelvaneSim_SetDeviceLost");
    const auto setResumable = sim<PKelvaneSim_SetLinkResumable>("GEV", "KelvaneSim_SetLinkResumable");
    ASSERT_TRUE(setLost && setResumable);
    ASSERT_EQ(setResumable("40001001", 1), 0);
    const QString key = keyOf("40001001");
    Camera* camera = open("40001001");
    ASSERT_NE(camera, nullptr);
    auto* controller = camera->getAcquisitionController();
    LossWatch watch(manager->deviceManager(), "40001001", key);
    SetTriggered(camera, true);
    for (int loss = 1; loss <= 2; ++loss) {
        SCOPED_TRACE(loss);
        controller->stopAcquisition();
        controller->startAcquisition();
        kelvane_test::ProcessEventsUntil([] { return false; }, std::chrono::milliseconds(300));
        // Restarted for real: the stream grabs and the camera's port answers.
        ASSERT_TRUE(controller->getCaptureEngine()->IsRunning());
        camera->getDevice()->getModule()->RemoteDevice()->Port()->Read(0, 4);
        ASSERT_EQ(setLost("40001001", 1), 0);
        EXPECT_TRUE(kelvane_test::ProcessEventsUntil([&] { return watch.signalled >= loss; }, std::chrono::seconds(5)));
        ASSERT_EQ(setLost("40001001", 0), 0);
    }
    watch.collect();
    EXPECT_EQ(watch.signalled, 2);
    EXPECT_EQ(watch.reports.size(), 2u);
    controller->stopAcquisition();
    manager->removeCamera(key);
    ASSERT_EQ(setResumable("40001001", 0), 0);
}

// A loss the stream reported while no discovery ran, of a camera then removed: the device is
// back and listed, and when it goes again a discovery finds it gone: deviceLost tells it (the
// network dialog follows it), though the manager had not seen it found in between. The camera
// left stopped (so its stream reports nothing) shows the discovery's own report.
TEST_F(SimCameras, ALaterLossADiscoveryFindsIsAnnouncedAfterAStreamReportedOne) {
    const auto setLost = sim<PKelvaneSim_SetDeviceLost>("GEV", "KelvaneSim_SetDeviceLost");
    ASSERT_NE(setLost, nullptr);
    for (const bool streaming : {false, true}) {
        SCOPED_TRACE(streaming ? "streaming" : "stopped");
        const QString key = keyOf("40001001");
        Camera* camera = open("40001001");
        ASSERT_NE(camera, nullptr);
        auto* controller = camera->getAcquisitionController();
        LossWatch watch(manager->deviceManager(), "40001001", key);
        SetTriggered(camera, false);
        if (streaming) {
            controller->startAcquisition();
        }
        kelvane_test::ProcessEventsUntil([] { return false; }, std::chrono::milliseconds(300));
        ASSERT_EQ(setLost("40001001", 1), 0);
        kelvane_test::ProcessEventsUntil([&] { return watch.signalled == 1; }, std::chrono::seconds(3));
        const int streamReports = watch.signalled;
        EXPECT_EQ(streamReports, streaming ? 1 : 0);
        controller->stopAcquisition();
        manager->removeCamera(key);
        ProcessEventsUntil([&] { return manager->getCamera(key) == nullptr; });
        ASSERT_EQ(setLost("40001001", 0), 0);
        manager->deviceManager()->forceUpdate(false, 300);
        kelvane_test::ProcessEventsUntil([] { return false; }, std::chrono::milliseconds(200));
        ASSERT_EQ(setLost("40001001", 1), 0);
        manager->deviceManager()->forceUpdate(false, 300);
        EXPECT_TRUE(kelvane_test::ProcessEventsUntil([&] { return watch.signalled == streamReports + 1; },
                                                     std::chrono::seconds(3)))
            << watch.signalled;
        ASSERT_EQ(setLost("40001001", 0), 0);
        manager->deviceManager()->forceUpdate(false, 300);
        kelvane_test::ProcessEventsUntil([] { return false; }, std::chrono::milliseconds(200));
    }
}

// A USB3 Vision camera whose remote port has nothing at address 0 waits for triggers for
// several quiet periods: no loss, nothing in the journal, and a trigger still gives a frame.
TEST_F(SimCameras, AWaitingCameraWithoutAVersionRegisterIsNotLost) {
    const QString key = keyOf("50002001");
    Camera* camera = open("50002001");
    ASSERT_NE(camera, nullptr);
    auto* controller = camera->getAcquisitionController();
    const auto engine = controller->getCaptureEngine();
    LossWatch watch(manager->deviceManager(), "50002001", key);
    SetTriggered(camera, true);
    controller->startAcquisition();
    std::vector<std::string> others;
    kelvane_test::ProcessEventsUntil([] { return false; }, std::chrono::milliseconds(3500));
    for (const auto& entry : utilx::log::LoggingJournal::Instance().FetchEntries()) {
        if (entry.message.find("Value changed") == std::string::npos) {
            others.push_back(entry.category + " " + entry.message);
        }
    }
    EXPECT_EQ(others, std::vector<std::string>{});
    EXPECT_EQ(watch.signalled, 0);
    const auto remote = camera->getDevice()->getNodeMaps()->getRemoteDeviceNodeMap()->getSource();
    remote->FindNode<torv::core::nodes::CommandNode>("TriggerSoftware")->Execute();
    EXPECT_TRUE(kelvane_test::ProcessEventsUntil([&] { return engine->GetStatistics().acquiredFrames > 0; },
                                                 std::chrono::seconds(3)));
    controller->stopAcquisition();
    manager->removeCamera(key);
}

}  // namespace
}  // namespace cameras_test
