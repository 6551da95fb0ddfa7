// The image collector on a simulated camera: display pacing, image information, the road of a
// buffer to a converted image, chunk payloads, buffer status logging, and stopping while
// buffers are on their way to the GUI thread.

#include "qt_test_support.h"

#include <libkelvane/acquisition/image_collector.h>
#include <libkelvane/acquisition/statistics_collector.h>
#include <sim_producer/sim_control.h>
#include <torv/core/data_stream.h>
#include <torv/core/data_stream_descriptor.h>
#include <torv/core/device.h>
#include <torv/core/device_descriptor.h>
#include <torv/core/device_manager.h>
#include <torv/core/library.h>
#include <torv/core/nodes.h>
#include <torv/core/remote_device.h>
#include <torv_common/acquisition_engine.h>
#include <utilx/log/logging_journal.h>

#include <QJsonArray>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace {

using libkelvane::ImageCollector;
using torv::ipl::PixelFormatName;
using acquisition_test::ProcessEventsUntil;
using namespace torv::core;

constexpr const char* kSerial = "42000001";
constexpr std::uint32_t kWidth = 512;
constexpr std::uint32_t kHeight = 64;
// GenTL data types of information answers.
constexpr std::int32_t kInt64Type = 7;
constexpr std::int32_t kUInt16Type = 4;
constexpr std::int32_t kUInt32Type = 6;

class Collector : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        acquisition_test::EnsureApplication();
        configPath_ = "/tmp/kelvane_collector_" + std::to_string(::getpid()) + ".ini";
        std::ofstream file(configPath_);
        file << "[camera]\nvendor = Vyn\nmodel = VG-512C\nserial = " << kSerial << "\nwidth = " << kWidth
             << "\nheight = " << kHeight << "\npixel_format = BayerRG8\nframe_rate = 200\naddress = 192.168.10.51\n";
        file.close();
        ::setenv("KELVANE_SIM_GEV_CONFIG", configPath_.c_str(), 1);
    }
    static void TearDownTestSuite() { std::remove(configPath_.c_str()); }

    void SetUp() override {
        torv::Library::Initialize();
        torv::DeviceManager::Instance().Update(torv::DeviceManager::UpdatePolicy::ScanEnvironment, nullptr);
        for (const auto& descriptor : torv::DeviceManager::Instance().Devices()) {
            if (descriptor->SerialNumber() == kSerial) device_ = descriptor->OpenDevice(DeviceAccessType::Control);
        }
        ASSERT_NE(device_, nullptr);
        nodeMap_ = device_->RemoteDevice()->NodeMaps().at(0);
        stream_ = device_->DataStreams().at(0)->OpenDataStream();
        engine_ = std::make_shared<torv_common::AcquisitionEngine>(stream_, 10);
        engine_->SetAcquisitionStrategy(torv_common::AcquisitionEngine::AcquisitionStrategy::KeepNewest);
        gamma_ = std::make_shared<torv::ipl::GammaCorrector>();
        collector_ = std::make_unique<ImageCollector>("[" + std::string(kSerial) + "]", engine_, nodeMap_, nullptr,
                                                      gamma_);
        QObject::connect(collector_.get(), &ImageCollector::dataChanged, &context_,
                         [this](QJsonObject json) { messages_.push_back(json); });
        QObject::connect(collector_.get(), &ImageCollector::nextImage, &context_,
                         [this](std::shared_ptr<torv::ipl::Image> image) { images_.push_back(image); });
        utilx::log::LoggingJournal::Instance().FetchEntries();
    }

    void TearDown() override {
        if (engine_ && engine_->IsRunning()) {
            collector_->setActive(false);
            engine_->StopAcquisition();
        }
        collector_.reset();
        engine_.reset();
        stream_.reset();
        nodeMap_.reset();
        device_.reset();
        torv::Library::Close();
    }

    void Start() {
        engine_->StartAcquisition(~std::uint64_t{0});
        collector_->setActive(true);
    }

    // The "imageInfo" messages received so far, as (format, width, height).
    std::vector<std::tuple<std::string, int, int>> ImageInfos() const {
        std::vector<std::tuple<std::string, int, int>> infos;
        for (const QJsonObject& message : messages_) {
            if (!message.contains("imageInfo")) continue;
            const QJsonObject info = message["imageInfo"].toObject();
            infos.emplace_back(info["pixelFormat"].toString().toStdString(), info["width"].toInt(),
                               info["height"].toInt());
        }
        return infos;
    }

    std::vector<std::string> Journal(utilx::log::Level level) {
        std::vector<std::string> texts;
        for (const auto& entry : utilx::log::LoggingJournal::Instance().FetchEntries()) {
            if (entry.level == level && entry.category == std::string("[") + kSerial + "]") {
                texts.push_back(entry.message);
            }
        }
        return texts;
    }

    static std::string configPath_;
    std::shared_ptr<Device> device_;
    std::shared_ptr<NodeMap> nodeMap_;
    std::shared_ptr<DataStream> stream_;
    std::shared_ptr<torv_common::AcquisitionEngine> engine_;
    std::shared_ptr<torv::ipl::GammaCorrector> gamma_;
    std::unique_ptr<ImageCollector> collector_;
    QObject context_;
    std::vector<QJsonObject> messages_;
    std::vector<std::shared_ptr<torv::ipl::Image>> images_;
};

std::string Collector::configPath_;

TEST_F(Collector, DisplayRateSetsTheTimerInterval) {
    EXPECT_EQ(collector_->timerInterval(), 33);
    const std::pair<int, int> cases[] = {{15, 67}, {25, 40}, {30, 33}, {50, 20}};
    for (const auto& [fps, interval] : cases) {
        collector_->setFps(fps);
        EXPECT_EQ(collector_->getFps(), fps);
        EXPECT_EQ(collector_->timerInterval(), interval) << fps;
    }
}

TEST_F(Collector, OnlyQuarterTurnsRotate) {
    collector_->setRotation(90);
    try {
        collector_->setRotation(45);
        FAIL() << "45 degrees were accepted";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Invalid rotation angle 45");
    }
    EXPECT_EQ(collector_->getRotation(), 90);
}

TEST_F(Collector, ImageInformationFollowsFormatSizeMirrorAndRotation) {
    // The Bayer order a mirrored and turned mosaic shows, as the image library makes it.
    torv::ipl::Image sample(PixelFormatName::BayerRG8, kWidth, kHeight);
    const torv::ipl::ImageTransformer transformer;
    transformer.MirrorLeftRightInPlace(sample);
    transformer.RotateInPlace(sample, torv::ipl::ImageTransformer::Degree90);
    const std::string turned = torv::ipl::ToString(sample.PixelFormat());

    collector_->setOutputPixelFormat(PixelFormatName::RGB8);
    collector_->setRotation(90);
    collector_->setMirrorLeftRight(true);  // RGB8 stays RGB8: nothing new to tell
    collector_->setOutputPixelFormat(PixelFormatName::BayerRG8);  // the transformed mosaic is shown
    collector_->setRotation(0);
    nodeMap_->FindNode<nodes::IntegerNode>("Width")->SetValue(256);
    ASSERT_TRUE(ProcessEventsUntil([&] { return ImageInfos().size() >= 5; }));
    const std::vector<std::tuple<std::string, int, int>> expected = {
        {"RGB8", kWidth, kHeight},
        {"RGB8", kHeight, kWidth},
        {turned, kHeight, kWidth},
        {"BayerGR8", kWidth, kHeight},
        {"BayerGR8", 256, kHeight},
    };
    EXPECT_EQ(ImageInfos(), expected);
    EXPECT_EQ(collector_->getOutputPixelFormatAfterTransformations(), PixelFormatName::BayerGR8);
    const auto info = Journal(utilx::log::Level::Info);
    EXPECT_NE(std::find(info.begin(), info.end(), "Output Pixelformat changed from RGB8 to BayerRG8"), info.end());
}

TEST_F(Collector, EveryDisplayedImageIsConvertedAndAnnounced) {
    collector_->setOutputPixelFormat(PixelFormatName::RGB8);
    collector_->setRotation(90);
    messages_.clear();
    Start();
    ASSERT_TRUE(ProcessEventsUntil([&] { return images_.size() >= 3; }));
    for (const auto& image : images_) {
        EXPECT_EQ(image->PixelFormat(), PixelFormatName::RGB8);
        EXPECT_EQ(image->Width(), kHeight);
        EXPECT_EQ(image->Height(), kWidth);
    }
    // One "imageInfo" per processed image, carrying that image's facts.
    const auto infos = ImageInfos();
    EXPECT_GE(infos.size(), images_.size());
    for (const auto& info : infos) EXPECT_EQ(info, std::make_tuple(std::string("RGB8"), int(kHeight), int(kWidth)));
}

TEST_F(Collector, AChunkOnlyPayloadIsShownLikeAnImage) {
    nodeMap_->FindNode<nodes::BooleanNode>("ChunkModeActive")->SetValue(true);
    collector_->setOutputPixelFormat(PixelFormatName::RGB8);
    Start();
    ASSERT_TRUE(ProcessEventsUntil([&] { return !images_.empty(); }));
    EXPECT_EQ(images_.front()->Width(), kWidth);
    EXPECT_EQ(images_.front()->Height(), kHeight);
}

TEST_F(Collector, TransportStatusOfABufferIsLogged) {
    const auto setStatus = acquisition_test::SimFunction<PKelvaneSim_SetNextBufferStatus>("KelvaneSim_SetNextBufferStatus");
    ASSERT_NE(setStatus, nullptr);
    struct Case {
        std::uint16_t leader, trailer;
        const char* text;
    };
    // Every frame waits, so the first one taken is the one with the status.
    engine_->SetAcquisitionStrategy(torv_common::AcquisitionEngine::AcquisitionStrategy::KeepAll);
    for (const Case& c : {Case{31, 0, "Buffer Leader Error for Frame: %1 with error code: 0x001f"},
                          Case{0, 0x1234, "Buffer Trailer Error for Frame: %1 with error code: 0x1234"}}) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(setStatus(kSerial, c.leader, c.trailer), 0);
        engine_->StartAcquisition(~std::uint64_t{0});
        std::shared_ptr<torv_common::ReQueuingBuffer> buffer;
        for (int attempt = 0; attempt < 100 && !buffer; ++attempt) buffer = collector_->acquireBuffer();
        ASSERT_NE(buffer, nullptr);
        const std::string expected =
            QString::fromUtf8(c.text).arg(buffer->Buffer()->FrameID()).toStdString();
        buffer.reset();
        engine_->StopAcquisition();
        EXPECT_EQ(Journal(utilx::log::Level::Error), std::vector<std::string>{expected});
    }
}

// A status item in another data type than UINT16 gives one Warning, and the other item is still
// checked: each row gives one item the wrong type and the other a status to report.
TEST_F(Collector, AStatusOfTheWrongDatatypeIsAWarningAndTheCheckGoesOn) {
    const auto setStatus = acquisition_test::SimFunction<PKelvaneSim_SetNextBufferStatus>("KelvaneSim_SetNextBufferStatus");
    const auto setType =
        acquisition_test::SimFunction<PKelvaneSim_SetNextBufferStatusType>("KelvaneSim_SetNextBufferStatusType");
    ASSERT_NE(setStatus, nullptr);
    ASSERT_NE(setType, nullptr);
    struct Case {
        std::int32_t leaderType, trailerType;
        std::uint16_t leader, trailer;
        const char* warning;
        const char* error;
    };
    engine_->SetAcquisitionStrategy(torv_common::AcquisitionEngine::AcquisitionStrategy::KeepAll);
    for (const Case& c : {Case{kUInt32Type, kUInt16Type, 7, 0x0042,
                               "BUFFER_INFO_LEADER_STATUS has wrong datatype (6, expected: 4).",
                               "Buffer Trailer Error for Frame: %1 with error code: 0x0042"},
                          Case{kUInt16Type, kInt64Type, 0x0031, 9,
                               "BUFFER_INFO_TRAILER_STATUS has wrong datatype (7, expected: 4).",
                               "Buffer Leader Error for Frame: %1 with error code: 0x0031"}}) {
        SCOPED_TRACE(c.warning);
        ASSERT_EQ(setStatus(kSerial, c.leader, c.trailer), 0);
        ASSERT_EQ(setType(kSerial, c.leaderType, c.trailerType), 0);
        engine_->StartAcquisition(~std::uint64_t{0});
        std::shared_ptr<torv_common::ReQueuingBuffer> buffer;
        for (int attempt = 0; attempt < 100 && !buffer; ++attempt) buffer = collector_->acquireBuffer();
        ASSERT_NE(buffer, nullptr);
        const std::string error = QString::fromUtf8(c.error).arg(buffer->Buffer()->FrameID()).toStdString();
        buffer.reset();
        engine_->StopAcquisition();
        std::vector<std::string> warnings, errors;
        for (const auto& entry : utilx::log::LoggingJournal::Instance().FetchEntries()) {
            if (entry.category != std::string("[") + kSerial + "]") continue;
            if (entry.level == utilx::log::Level::Warning) warnings.push_back(entry.message);
            if (entry.level == utilx::log::Level::Error) errors.push_back(entry.message);
        }
        EXPECT_EQ(warnings, std::vector<std::string>{c.warning});
        EXPECT_EQ(errors, std::vector<std::string>{error}) << "the other item is checked all the same";
    }
}

// An incomplete buffer of a chunk payload gives no image, so no processing task and nothing for
// the host's automatic features; the whole frame after it gives one, and its chunks are read.
TEST_F(Collector, AnIncompleteChunkBufferGivesNoImage) {
    const auto setIncomplete = acquisition_test::SimFunction<PKelvaneSim_SetIncompleteFrames>("KelvaneSim_SetIncompleteFrames");
    ASSERT_NE(setIncomplete, nullptr);
    nodeMap_->FindNode<nodes::BooleanNode>("ChunkModeActive")->SetValue(true);
    engine_->SetAcquisitionStrategy(torv_common::AcquisitionEngine::AcquisitionStrategy::KeepAll);
    ASSERT_EQ(setIncomplete(kSerial, 1), 0);
    engine_->StartAcquisition(~std::uint64_t{0});
    for (const bool incomplete : {true, false}) {
        SCOPED_TRACE(incomplete ? "incomplete" : "whole");
        std::shared_ptr<torv_common::ReQueuingBuffer> buffer;
        for (int attempt = 0; attempt < 500 && !buffer; ++attempt) buffer = collector_->acquireBuffer();
        ASSERT_NE(buffer, nullptr);
        ASSERT_EQ(buffer->Buffer()->IsIncomplete(), incomplete);
        ASSERT_TRUE(buffer->Buffer()->HasChunks());
        const auto image = collector_->bufferToImage(buffer);
        EXPECT_EQ(image->PixelFormat() != PixelFormatName::Invalid, !incomplete) << "an empty image gives no task";
    }
    engine_->StopAcquisition();
    EXPECT_TRUE(Journal(utilx::log::Level::Error).empty());
}

// An error that the engine's thread recorded is logged once: the collector clears what it logged.
TEST_F(Collector, EachRecordedAcquisitionErrorIsLoggedOnce) {
    const auto failNextCall = acquisition_test::SimFunction<PKelvaneSim_FailNextCall>("KelvaneSim_FailNextCall");
    ASSERT_NE(failNextCall, nullptr);
    // The engine hands out a recorded error only when a wait ends without a buffer, so the
    // camera waits for software triggers that never come.
    nodeMap_->FindNode<nodes::EnumerationNode>("TriggerSelector")->SetCurrentEntry("FrameStart");
    nodeMap_->FindNode<nodes::EnumerationNode>("TriggerSource")->SetCurrentEntry("Software");
    nodeMap_->FindNode<nodes::EnumerationNode>("TriggerMode")->SetCurrentEntry("On");
    engine_->StartAcquisition(~std::uint64_t{0});
    const std::string prefix = "Couldn't acquire next image: ";
    const auto newErrors = [&] {
        std::size_t count = 0;
        for (const std::string& error : Journal(utilx::log::Level::Error)) count += error.rfind(prefix, 0) == 0;
        return count;
    };
    for (int failure = 1; failure <= 3; ++failure) {
        SCOPED_TRACE(failure);
        std::size_t logged = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (int attempt = 0; logged == 0 && std::chrono::steady_clock::now() < deadline; ++attempt) {
            // The device's own event thread asks for events too and may take the injected
            // failure instead of the stream; it is injected again while the engine holds none.
            if (attempt % 50 == 0 && engine_->GetStatistics().exceptions.empty()) {
                ASSERT_EQ(failNextCall("EventGetData", -1001), 0);
            }
            collector_->acquireBuffer();
            logged = newErrors();
        }
        ASSERT_EQ(failNextCall("EventGetData", 0), 0);
        ASSERT_GE(logged, 1u);
        EXPECT_TRUE(engine_->GetStatistics().exceptions.empty()) << "what was logged is cleared";
    }
    for (int attempt = 0; attempt < 5; ++attempt) collector_->acquireBuffer();
    EXPECT_EQ(newErrors(), 0u);
}

// Without an output format every frame fails its conversion alike: the failure is logged once
// while it lasts, and how often it came again once frames convert or the acquisition stops.
TEST_F(Collector, AConversionFailureOfFrameAfterFrameIsLoggedOnceWithItsCount) {
    std::string failure;
    const auto framesTaken = [&] { return engine_->GetStatistics().deliveredFrames; };
    // The count of a summary entry, 0 for the failure itself; fails the test for anything else.
    const auto repeatsIn = [&](const std::string& entry) -> std::uint64_t {
        EXPECT_EQ(entry.rfind(failure, 0), 0u) << entry;
        const std::string rest = entry.substr(std::min(entry.size(), failure.size()));
        if (rest.empty()) return 0;
        const std::size_t end = rest.find(" more time");
        EXPECT_TRUE(rest.rfind(" (", 0) == 0 && end != std::string::npos && rest.back() == ')') << entry;
        return end == std::string::npos ? 0 : std::stoull(rest.substr(2, end - 2));
    };
    Start();
    ASSERT_TRUE(ProcessEventsUntil([&] { return framesTaken() >= 12; }));
    const auto first = Journal(utilx::log::Level::Error);
    ASSERT_EQ(first.size(), 1u);
    failure = first[0];
    EXPECT_EQ(failure.rfind("Couldn't acquire next image: ", 0), 0u) << failure;
    EXPECT_NE(failure.find("no conversion from BayerRG8"), std::string::npos) << failure;

    // Frames still converting when the format comes may fail too; the run of failures ends
    // with the first frame converted.
    collector_->setOutputPixelFormat(PixelFormatName::RGB8);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !images_.empty() && images_.back() != nullptr; }));
    std::vector<std::string> logged = Journal(utilx::log::Level::Error);
    ASSERT_FALSE(logged.empty());
    EXPECT_GE(repeatsIn(logged.front()), 8u) << "the frames after the first, at least those taken less two";
    EXPECT_LE(logged.size(), 3u);

    // A stop ends a run too.
    collector_->setOutputPixelFormat(PixelFormatName::Invalid);
    const auto taken = framesTaken();
    ASSERT_TRUE(ProcessEventsUntil([&] { return framesTaken() >= taken + 8; }));
    collector_->setActive(false);
    engine_->StopAcquisition();
    collector_.reset();  // every conversion has ended
    logged = Journal(utilx::log::Level::Error);
    ASSERT_GE(logged.size(), 2u);
    std::uint64_t repeats = 0;
    for (const std::string& entry : logged) repeats += repeatsIn(entry);
    EXPECT_GE(repeats, 4u);
    EXPECT_LE(logged.size(), 4u);
}

TEST_F(Collector, StoppingWhileBuffersWaitForTheGuiThreadNeedsNoTimeOut) {
    collector_->setFps(50);
    Start();
    // Fetch cycles run in the worker thread while this (GUI) thread handles no event: their
    // buffers wait in its event queue.
    for (int fetch = 0; fetch < 3; ++fetch) {
        QMetaObject::invokeMethod(collector_.get(), "requestBufferOnTimer", Qt::DirectConnection);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    collector_->releaseBuffersInTransit();
    EXPECT_NO_THROW(engine_->StopAcquisition());
    collector_->setActive(false);
    QCoreApplication::processEvents();
    EXPECT_TRUE(images_.empty()) << "buffers given back are not shown";
}

// Each frame between the engine and the display holds a full display image: while none is
// delivered (the GUI thread handles no event), display ticks take at most two from the engine.
TEST_F(Collector, AtMostTwoFramesAreTakenWhileNoneIsDelivered) {
    collector_->setOutputPixelFormat(PixelFormatName::RGB8);
    collector_->setFps(1);  // the test's own requests are the only ticks
    Start();
    ASSERT_TRUE(ProcessEventsUntil([&] { return engine_->GetStatistics().acquiredFrames > 0; }));
    const std::uint64_t takenBefore = engine_->GetStatistics().deliveredFrames;
    const auto taken = [&] { return engine_->GetStatistics().deliveredFrames - takenBefore; };
    for (int tick = 0; tick < 6; ++tick) {
        QMetaObject::invokeMethod(collector_.get(), "requestBufferOnTimer", Qt::DirectConnection);
    }
    for (int wait = 0; wait < 1000 && taken() < 2; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the other ticks' cycles run
    EXPECT_EQ(taken(), 2u);
    ASSERT_TRUE(ProcessEventsUntil([&] { return images_.size() >= 2; }));
}

TEST_F(Collector, StatisticsMessageCarriesTheEnginesCounts) {
    libkelvane::StatisticsCollector statistics(engine_);
    std::vector<QJsonObject> sent;
    QObject::connect(&statistics, &libkelvane::StatisticsCollector::dataChanged, &context_,
                     [&](QJsonObject json) { sent.push_back(json["statistics"].toObject()); });
    engine_->StartAcquisition(~std::uint64_t{0});
    // Take a few buffers, as the display does, so that delivered frames count.
    for (int taken = 0; taken < 3;) {
        if (engine_->NextBuffer(100)) ++taken;
    }
    statistics.updateStatistics();
    ASSERT_EQ(sent.size(), 1u);
    const QStringList keys = {"acquiredFps",     "acquiredFrames",   "deliveredFps",
                              "deliveredFrames", "incompleteFrames", "underrunFrames"};
    EXPECT_EQ(sent[0].keys(), keys);
    EXPECT_GE(sent[0]["deliveredFrames"].toDouble(), 3.0);
    EXPECT_GE(sent[0]["acquiredFrames"].toDouble(), sent[0]["deliveredFrames"].toDouble());

    // Display off: the delivered count stays where it was and its rate reads 0.
    statistics.setDisplayFrames(false);
    for (int taken = 0; taken < 2;) {
        if (engine_->NextBuffer(100)) ++taken;
    }
    statistics.updateStatistics();
    EXPECT_EQ(sent[1]["deliveredFrames"], sent[0]["deliveredFrames"]);
    EXPECT_EQ(sent[1]["deliveredFps"].toDouble(), 0.0);
    EXPECT_GT(engine_->GetStatistics().deliveredFrames, static_cast<std::uint64_t>(sent[1]["deliveredFrames"].toDouble()));

    // Cleared: the engine's counts start again; the remembered delivered count stays.
    engine_->StopAcquisition();
    statistics.clearStatistics();
    statistics.updateStatistics();
    EXPECT_EQ(sent[2]["acquiredFrames"].toDouble(), 0.0);
    EXPECT_EQ(sent[2]["deliveredFrames"], sent[0]["deliveredFrames"]);
}

TEST_F(Collector, SizeCallbacksEndWithTheCollector) {
    // Size changes keep arriving from another thread while the collector goes, so its callbacks
    // are delivered during its destruction: one that reached the destroyed collector is a use
    // after free, which the sanitizer builds report.
    const auto width = nodeMap_->FindNode<nodes::IntegerNode>("Width");
    const auto height = nodeMap_->FindNode<nodes::IntegerNode>("Height");
    std::atomic<int> seen{0};
    const auto watch = width->RegisterChangedCallback([&seen](const std::shared_ptr<nodes::Node>&) { ++seen; });
    std::atomic<bool> stop{false};
    std::thread changer([&] {
        for (int i = 0; !stop; ++i) {
            width->SetValue(i % 2 == 0 ? 256 : 128);
            height->SetValue(i % 2 == 0 ? 32 : 64);
        }
    });
    ASSERT_TRUE(ProcessEventsUntil([&] { return seen >= 20; }));
    collector_.reset();
    const int atReset = seen;
    ASSERT_TRUE(ProcessEventsUntil([&] { return seen >= atReset + 20; }));
    stop = true;
    changer.join();
    // The node map outlives the collector and goes on announcing its changes.
    const int before = seen;
    width->SetValue(384);
    EXPECT_TRUE(ProcessEventsUntil([&] { return seen > before; }));
    width->UnregisterChangedCallback(watch);
}

}  // namespace
