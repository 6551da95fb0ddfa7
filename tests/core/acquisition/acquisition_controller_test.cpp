// The acquisition controller on simulated cameras opened by the application's device manager:
// pipeline or none, start and stop, pixel formats by suffix, the JSON commands, the statistics
// message and the two-phase deletion.

#include "qt_test_support.h"

#include <host_auto/auto_features_manager.h>
#include <libkelvane/acquisition/acquisition_controller.h>
#include <libkelvane/devices/device.h>
#include <libkelvane/devices/device_manager.h>
#include <torv/core/device.h>
#include <torv/core/device_descriptor.h>
#include <torv/core/remote_device.h>
#include <torv/core/library.h>
#include <torv/core/node_map.h>
#include <torv/core/nodes/enumeration_node.h>
#include <torv/core/nodes/integer_node.h>
#include <torv_common/acquisition_engine.h>
#include <utilx/log/logging_journal.h>

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <dlfcn.h>
#include <functional>
#include <unistd.h>

#include <sim_producer/sim_control.h>

namespace {

using libkelvane::AcquisitionController;
using acquisition_test::ProcessEventsUntil;
using acquisition_test::SimFunction;

constexpr const char* kColour = "43000001";
constexpr const char* kMono = "43000002";
constexpr const char* kNoStream = "43000003";
constexpr const char* kNoWidth = "43000004";
constexpr const char* kNoHeight = "43000005";

class Controller : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        acquisition_test::EnsureApplication();
        configPath_ = "/tmp/kelvane_controller_" + std::to_string(::getpid()) + ".ini";
        std::ofstream file(configPath_);
        const auto camera = [&](const char* serial, const char* format, const char* address, const char* features) {
            file << "[camera]\nvendor = Vyn\nmodel = VG-512\nserial = " << serial
                 << "\nwidth = 512\nheight = 64\npixel_format = " << format << "\nframe_rate = 200\naddress = "
                 << address << "\n";
            if (features[0] != '\0') file << "features = " << features << "\n";
        };
        camera(kColour, "BayerRG8", "192.168.10.61", "");
        camera(kMono, "Mono8", "192.168.10.62", "");
        camera(kNoStream, "Mono8", "192.168.10.63", "no_stream");
        camera(kNoWidth, "Mono8", "192.168.10.64", "");
        file << "missing_features = Width\n";
        camera(kNoHeight, "Mono8", "192.168.10.65", "");
        file << "missing_features = Height\n";
        file.close();
        ::setenv("KELVANE_SIM_GEV_CONFIG", configPath_.c_str(), 1);
    }
    static void TearDownTestSuite() { std::remove(configPath_.c_str()); }

    void SetUp() override {
        torv::Library::Initialize();
        manager_ = std::make_unique<libkelvane::DeviceManager>();
        manager_->forceUpdate(false, 300);
        utilx::log::LoggingJournal::Instance().FetchEntries();
    }

    void TearDown() override {
        controller_.reset();
        for (const QString& key : opened_) manager_->closeDevice(key);
        manager_.reset();
        torv::Library::Close();
    }

    void OpenDevice(const std::string& serial, QString& key) {
        for (const auto& descriptor : manager_->getVisibleModules().deviceDescriptors) {
            if (descriptor->SerialNumber() == serial) key = QString::fromStdString(descriptor->Key());
        }
        ASSERT_FALSE(key.isEmpty()) << serial;
        ASSERT_TRUE(manager_->openDevice(key, torv::core::DeviceAccessType::Control, {}));
        opened_.push_back(key);
    }

    void Open(const std::string& serial) {
        QString key;
        ASSERT_NO_FATAL_FAILURE(OpenDevice(serial, key));
        autoFeatures_ = std::make_shared<AutoFeaturesManager>(nullptr);
        controller_ = std::make_unique<AcquisitionController>(manager_->getDevice(key), autoFeatures_,
                                                              std::make_shared<torv::ipl::GammaCorrector>());
    }

    std::vector<std::string> Journal(const std::string& category, utilx::log::Level level) {
        std::vector<std::string> texts;
        for (const auto& entry : utilx::log::LoggingJournal::Instance().FetchEntries()) {
            if (entry.level == level && entry.category == category) texts.push_back(entry.message);
        }
        return texts;
    }

    std::string RemotePixelFormat() {
        return controller_->getDevice()
            ->getModule()
            ->RemoteDevice()
            ->NodeMaps()
            .at(0)
            ->FindNode<torv::core::nodes::EnumerationNode>("PixelFormat")
            ->CurrentEntry(torv::core::nodes::NodeCacheUsePolicy::BypassCache)
            ->SymbolicValue();
    }

    int64_t RemoteParamsLocked() {
        return controller_->getDevice()
            ->getModule()
            ->RemoteDevice()
            ->NodeMaps()
            .at(0)
            ->FindNode<torv::core::nodes::IntegerNode>("TLParamsLocked")
            ->Value(torv::core::nodes::NodeCacheUsePolicy::BypassCache);
    }

    static std::string configPath_;
    std::unique_ptr<libkelvane::DeviceManager> manager_;
    std::vector<QString> opened_;
    std::shared_ptr<AutoFeaturesManager> autoFeatures_;
    std::unique_ptr<AcquisitionController> controller_;
};

std::string Controller::configPath_;

TEST_F(Controller, WithoutADataStreamThereIsNoPipeline) {
    ASSERT_NO_FATAL_FAILURE(Open(kNoStream));
    EXPECT_FALSE(controller_->hasStream());
    EXPECT_EQ(controller_->getCaptureEngine(), nullptr);
    controller_->startAcquisition();
    EXPECT_FALSE(controller_->isAcquisitionRunning());
    EXPECT_TRUE(controller_->getOutputPixelFormats().isEmpty());
    EXPECT_EQ(controller_->getFps(), 0);
    QSignalSpy ready(controller_.get(), &AcquisitionController::readyForDeletion);
    controller_->getReadyForDeletion();
    EXPECT_EQ(ready.count(), 1) << "at once";
    EXPECT_TRUE(controller_->isReadyForDeletion());
}

TEST_F(Controller, InputFormatBySuffixAndTheFirstOutputChoice) {
    ASSERT_NO_FATAL_FAILURE(Open(kColour));
    QSignalSpy formats(controller_.get(), &AcquisitionController::outputPixelFormatsChanged);
    QSignalSpy chosen(controller_.get(), &AcquisitionController::outputPixelFormatChanged);
    controller_->setInputPixelFormat("RG8");
    EXPECT_EQ(RemotePixelFormat(), "BayerRG8");
    EXPECT_EQ(controller_->getInputPixelFormat(), "RG8");
    ASSERT_EQ(formats.count(), 1);
    const QStringList offered = formats[0][0].toStringList();
    EXPECT_TRUE(offered.contains("RGB8"));
    for (const QString& name : offered) EXPECT_TRUE(AcquisitionController::displayOutputPixelFormats().contains(name));
    QStringList sorted = offered;
    std::sort(sorted.begin(), sorted.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    EXPECT_EQ(offered, sorted);
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen[0][0].toString(), "RGB8") << "the image collector had no format yet";
    EXPECT_EQ(controller_->getCurrentOutputPixelFormat(), "RGB8");
    EXPECT_EQ(controller_->getLastOutputPixelFormat(), "Invalid");

    // Not offered: nothing changes, no signal.
    controller_->setOutputPixelFormat("YCbCr422");
    EXPECT_EQ(chosen.count(), 1);
    controller_->setOutputPixelFormat("Mono8");
    EXPECT_EQ(controller_->getCurrentOutputPixelFormat(), "Mono8");
    EXPECT_EQ(controller_->getLastOutputPixelFormat(), "RGB8");

    // The same name again does nothing at all.
    controller_->setInputPixelFormat("RG8");
    EXPECT_EQ(formats.count(), 1);
}

TEST_F(Controller, MonoInputFallsBackToTheFirstSortedOutput) {
    ASSERT_NO_FATAL_FAILURE(Open(kMono));
    controller_->setInputPixelFormat("Mono12");
    const QStringList offered = controller_->getOutputPixelFormats();
    ASSERT_FALSE(offered.isEmpty());
    EXPECT_EQ(controller_->getCurrentOutputPixelFormat(), offered.contains("RGB8") ? "RGB8" : offered.first());
}

TEST_F(Controller, InputFormatIsRefusedWhileAcquiring) {
    ASSERT_NO_FATAL_FAILURE(Open(kColour));
    controller_->setInputPixelFormat("BayerRG8");
    controller_->startAcquisition();
    ASSERT_TRUE(controller_->isAcquisitionRunning());
    Journal("", utilx::log::Level::Error);
    controller_->setInputPixelFormat("Mono8");
    EXPECT_EQ(RemotePixelFormat(), "BayerRG8");
    EXPECT_EQ(controller_->getInputPixelFormat(), "BayerRG8");
    const auto errors = Journal("[" + std::string(kColour) + "]", utilx::log::Level::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Can't change PixelFormat while Acquisition is running.");
    controller_->stopAcquisition();
    EXPECT_FALSE(controller_->isAcquisitionRunning());
}

// A PixelFormat write the camera refuses (its transport parameters locked) is logged, and the
// format the camera reports becomes the input format, with output formats for it: the images
// still convert. The camera may hold the asked format or another one.
TEST_F(Controller, ARefusedPixelFormatWriteLeavesTheFormatTheCameraReports) {
    const std::string tag = "[" + std::string(kColour) + "]";
    for (const char* held : {"BayerRG8", "Mono8"}) {
        SCOPED_TRACE(held);
        ASSERT_NO_FATAL_FAILURE(Open(kColour));
        const auto remote = controller_->getDevice()->getModule()->RemoteDevice()->NodeMaps().at(0);
        remote->FindNode<torv::core::nodes::EnumerationNode>("PixelFormat")->SetCurrentEntry(std::string(held));
        remote->FindNode<torv::core::nodes::IntegerNode>("TLParamsLocked")->SetValue(1);
        Journal("", utilx::log::Level::Warning);
        QSignalSpy offered(controller_.get(), &AcquisitionController::outputPixelFormatsChanged);

        controller_->setInputPixelFormat("BayerRG8");
        const auto warnings = Journal(tag, utilx::log::Level::Warning);
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0].rfind("-> [PixelFormat] Couldn't set value 'BayerRG8': ", 0), 0u) << warnings[0];
        EXPECT_EQ(RemotePixelFormat(), held);
        EXPECT_EQ(controller_->getInputPixelFormat(), held);
        ASSERT_EQ(offered.count(), 1);
        EXPECT_FALSE(offered[0][0].toStringList().isEmpty());
        EXPECT_EQ(offered[0][0].toStringList(), controller_->getOutputPixelFormats());
        EXPECT_TRUE(controller_->getOutputPixelFormats().contains(controller_->getCurrentOutputPixelFormat()));

        QSignalSpy images(controller_.get(), &AcquisitionController::imageReady);
        controller_->startAcquisition();
        ASSERT_TRUE(ProcessEventsUntil([&] { return images.count() >= 3; }));
        controller_->stopAcquisition();
        EXPECT_EQ(controller_->getCurrentImage().size(), QSize(512, 64));
        EXPECT_TRUE(Journal(tag, utilx::log::Level::Error).empty());

        // As it came for the tests after this one.
        remote->FindNode<torv::core::nodes::EnumerationNode>("PixelFormat")->SetCurrentEntry(std::string("BayerRG8"));
        controller_.reset();
        manager_->closeDevice(opened_.back());
        opened_.pop_back();
    }
}

TEST_F(Controller, ImagesStatisticsAndAStopFromTheGuiThread) {
    ASSERT_NO_FATAL_FAILURE(Open(kColour));
    controller_->setInputPixelFormat("BayerRG8");
    QSignalSpy started(controller_.get(), &AcquisitionController::acquisitionChanged);
    std::vector<QJsonObject> statistics;
    QObject context;
    QObject::connect(controller_.get(), &AcquisitionController::dataChanged, &context, [&](QJsonObject json) {
        if (json.contains("statistics")) statistics.push_back(json["statistics"].toObject());
    });
    QSignalSpy images(controller_.get(), &AcquisitionController::imageReady);
    controller_->setFps(50);
    controller_->startAcquisition();
    controller_->startAcquisition();  // running: nothing
    ASSERT_EQ(started.count(), 1);
    EXPECT_TRUE(started[0][0].toBool());
    ASSERT_TRUE(ProcessEventsUntil([&] { return images.count() >= 3; }));
    EXPECT_EQ(controller_->getCurrentImage().size(), QSize(512, 64));
    ASSERT_FALSE(statistics.empty());
    const QStringList keys = {"acquiredFps",  "acquiredFrames",   "deliveredFps",
                              "deliveredFrames", "incompleteFrames", "underrunFrames"};
    EXPECT_EQ(statistics.back().keys(), keys);
    EXPECT_GT(statistics.back()["acquiredFrames"].toDouble(), 0.0);

    // Display off: one empty image, frozen delivered count, no delivered rate.
    controller_->setDisplayFrames(false);
    ASSERT_TRUE(images.last()[0].value<QImage>().isNull());
    statistics.clear();
    ASSERT_TRUE(ProcessEventsUntil([&] { return statistics.size() >= 3; }));
    EXPECT_EQ(statistics.front()["deliveredFrames"], statistics.back()["deliveredFrames"]);
    EXPECT_EQ(statistics.back()["deliveredFps"].toDouble(), 0.0);

    // Stopping in the GUI thread, with buffers possibly on their way to it, needs no time-out.
    Journal("", utilx::log::Level::Error);
    controller_->stopAcquisition();
    EXPECT_FALSE(controller_->isAcquisitionRunning());
    EXPECT_TRUE(Journal("[" + std::string(kColour) + "] AcquisitionStop", utilx::log::Level::Error).empty());
    ASSERT_EQ(started.count(), 2);
    EXPECT_FALSE(started[1][0].toBool());
}

TEST_F(Controller, APauseForAWriteRestartsUnlessAStopWasAskedForMeanwhile) {
    ASSERT_NO_FATAL_FAILURE(Open(kColour));
    controller_->setInputPixelFormat("BayerRG8");
    EXPECT_EQ(controller_->pauseAcquisition(), 0u) << "nothing runs";
    controller_->resumeAcquisition(0);
    EXPECT_FALSE(controller_->isAcquisitionRunning());

    controller_->startAcquisition();
    std::uint64_t ticket = controller_->pauseAcquisition();
    ASSERT_NE(ticket, 0u);
    EXPECT_FALSE(controller_->isAcquisitionRunning());
    EXPECT_EQ(RemoteParamsLocked(), 0);
    controller_->resumeAcquisition(ticket);
    EXPECT_TRUE(controller_->isAcquisitionRunning());
    EXPECT_EQ(RemoteParamsLocked(), 1);

    // The user's stop finds nothing running while the write goes on; it stands all the same.
    ticket = controller_->pauseAcquisition();
    controller_->stopAcquisition();
    controller_->resumeAcquisition(ticket);
    EXPECT_FALSE(controller_->isAcquisitionRunning());
    EXPECT_EQ(RemoteParamsLocked(), 0);

    // Started and paused again by someone else: only the latest pause restarts.
    controller_->startAcquisition();
    const std::uint64_t first = controller_->pauseAcquisition();
    controller_->startAcquisition();
    const std::uint64_t second = controller_->pauseAcquisition();
    controller_->resumeAcquisition(first);
    EXPECT_FALSE(controller_->isAcquisitionRunning());
    controller_->resumeAcquisition(second);
    EXPECT_TRUE(controller_->isAcquisitionRunning());

    // A stop that reaches the engine voids the ticket too.
    ticket = controller_->pauseAcquisition();
    controller_->startAcquisition();
    controller_->stopAcquisition();
    controller_->resumeAcquisition(ticket);
    EXPECT_FALSE(controller_->isAcquisitionRunning());
}

TEST_F(Controller, CommandsActOnTheFirstKnownKeyOnly) {
    ASSERT_NO_FATAL_FAILURE(Open(kColour));
    std::vector<QJsonObject> messages;
    QObject context;
    QObject::connect(controller_.get(), &AcquisitionController::dataChanged, &context,
                     [&](QJsonObject json) { messages.push_back(json); });
    controller_->onDataChanged(QJsonObject{{"collectVerticalLineData", true}, {"mousePos", QJsonObject{{"x", 3}}}});
    ASSERT_GE(messages.size(), 1u);
    EXPECT_EQ(messages[0], QJsonObject({{"collectVerticalLineData", true}}));
    messages.clear();
    controller_->onDataChanged(QJsonObject{{"collectHistogramData", true}, {"collectHorizontalLineData", true}});
    EXPECT_TRUE(messages.empty()) << "only the histogram switch; no line echo";
    controller_->onDataChanged(QJsonObject{{"clearStatistics", ""}});
    EXPECT_EQ(controller_->getCaptureEngine()->GetStatistics().acquiredFrames, 0u);
}

TEST_F(Controller, RotationIsForwardedAndChecked) {
    ASSERT_NO_FATAL_FAILURE(Open(kColour));
    controller_->setRotation(270);
    EXPECT_EQ(controller_->getRotation(), 270);
    EXPECT_THROW(controller_->setRotation(45), std::runtime_error);
    EXPECT_EQ(controller_->getRotation(), 270);
    controller_->setMirrorUpDown(true);
    EXPECT_TRUE(controller_->getMirrorUpDown());
}

TEST_F(Controller, DeletionStopsAndEndsWithReadyForDeletionOnce) {
    ASSERT_NO_FATAL_FAILURE(Open(kColour));
    controller_->setInputPixelFormat("BayerRG8");
    controller_->startAcquisition();
    QSignalSpy images(controller_.get(), &AcquisitionController::imageReady);
    ASSERT_TRUE(ProcessEventsUntil([&] { return images.count() >= 1; }));
    QSignalSpy ready(controller_.get(), &AcquisitionController::readyForDeletion);
    controller_->getReadyForDeletion();
    controller_->startAcquisition();  // refused from now on
    ASSERT_TRUE(ProcessEventsUntil([&] { return ready.count() == 1; }));
    EXPECT_TRUE(controller_->isReadyForDeletion());
    EXPECT_FALSE(controller_->isAcquisitionRunning());
    QCoreApplication::processEvents();
    EXPECT_EQ(ready.count(), 1);
}

// The stream's "is grabbing" query fails, as with a device that is going away: starting,
// stopping, a write's pause and restart, a pixel-format change and destruction each log the
// failure and return.
TEST_F(Controller, AFailingGrabbingQueryIsLoggedAndLeavesNoCallerWithAnException) {
    ASSERT_NO_FATAL_FAILURE(Open(kColour));
    controller_->setInputPixelFormat("BayerRG8");
    const auto failNextCall = SimFunction<PKelvaneSim_FailNextCall>("KelvaneSim_FailNextCall");
    ASSERT_NE(failNextCall, nullptr);
    const std::string tag = "[" + std::string(kColour) + "]";
    const auto acquisitionMode = [&](const std::string& mode) {
        controller_->getDevice()
            ->getModule()
            ->RemoteDevice()
            ->NodeMaps()
            .at(0)
            ->FindNode<torv::core::nodes::EnumerationNode>("AcquisitionMode")
            ->SetCurrentEntry(mode);
    };

    // One frame, after which the engine's thread has ended and asks the stream no more, while
    // the stream still grabs.
    const auto runOneFrame = [&] {
        acquisitionMode("SingleFrame");
        controller_->startAcquisition();
        controller_->getCaptureEngine()->WaitForStop();
        ASSERT_TRUE(controller_->isAcquisitionRunning());
    };
    std::uint64_t ticket = 0;

    struct Case {
        const char* what;
        std::function<void()> before;
        std::function<void()> act;
        std::string category;
        utilx::log::Level level;
        std::string message;
    };
    const Case cases[] = {
        {"start", [] {}, [&] { controller_->startAcquisition(); }, tag + " AcquisitionStart",
         utilx::log::Level::Error, "Couldn't start acquisition: "},
        {"stop", runOneFrame, [&] { controller_->stopAcquisition(); }, tag + " AcquisitionStop",
         utilx::log::Level::Error, "Couldn't stop acquisition: "},
        // A write's pause stops all the same, but gives no ticket to restart with.
        {"pause for a write", runOneFrame, [&] { EXPECT_EQ(controller_->pauseAcquisition(), 0u); },
         tag + " AcquisitionStop", utilx::log::Level::Error, "Couldn't stop acquisition: "},
        {"restart after a write",
         [&] {
             runOneFrame();
             ticket = controller_->pauseAcquisition();
             ASSERT_NE(ticket, 0u);
         },
         [&] { controller_->resumeAcquisition(ticket); }, tag + " AcquisitionStart", utilx::log::Level::Error,
         "Couldn't start acquisition: "},
        {"pixel format", [&] { acquisitionMode("Continuous"); }, [&] { controller_->setInputPixelFormat("Mono8"); }, tag, utilx::log::Level::Warning,
         "-> [PixelFormat] Couldn't set value 'Mono8': "},
        {"destruction", [] {}, [&] { controller_.reset(); }, tag + " AcquisitionStop", utilx::log::Level::Error,
         "Couldn't stop acquisition: "},
    };
    for (const Case& row : cases) {
        ASSERT_NO_FATAL_FAILURE(row.before()) << row.what;
        Journal("", utilx::log::Level::Error);
        ASSERT_EQ(failNextCall("DSGetInfo", -1001), 0);
        EXPECT_NO_THROW(row.act()) << row.what;
        const auto entries = Journal(row.category, row.level);
        ASSERT_EQ(entries.size(), 1u) << row.what;
        EXPECT_EQ(entries[0].rfind(row.message, 0), 0u) << entries[0];
        EXPECT_NE(entries[0].find("DSGetInfo"), std::string::npos) << entries[0];
        if (controller_) {
            // Nothing started, the stop went ahead, the format stayed.
            EXPECT_FALSE(controller_->isAcquisitionRunning()) << row.what;
            EXPECT_EQ(controller_->getInputPixelFormat(), "BayerRG8") << row.what;
            EXPECT_EQ(RemotePixelFormat(), "BayerRG8") << row.what;
        }
    }

    // The camera goes on working afterwards.
    manager_->closeDevice(opened_.back());
    opened_.pop_back();
    ASSERT_NO_FATAL_FAILURE(Open(kColour));
    controller_->setInputPixelFormat("BayerRG8");
    controller_->startAcquisition();
    QSignalSpy images(controller_.get(), &AcquisitionController::imageReady);
    EXPECT_TRUE(ProcessEventsUntil([&] { return images.count() >= 1; }));
    controller_->stopAcquisition();
}

// The image collector refuses a description without the image size: the controller fails to
// build, and nothing it had built keeps running or reporting into it.
TEST_F(Controller, ACameraWithoutAnImageSizeFailsToBuildAndLeavesNothingBehind) {
    for (const char* serial : {kNoWidth, kNoHeight}) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            QString key;
            ASSERT_NO_FATAL_FAILURE(OpenDevice(serial, key));
            EXPECT_THROW(AcquisitionController(manager_->getDevice(key), std::make_shared<AutoFeaturesManager>(nullptr),
                                               std::make_shared<torv::ipl::GammaCorrector>()),
                         std::exception)
                << serial;
            // The device is whole again once closed: it opens once more with control access.
            manager_->closeDevice(key);
            opened_.pop_back();
        }
    }
}

}  // namespace
