// The write queue: coalescing, the writing order of a batch, the features that act on
// acquisition, writes around a running acquisition, failures inside a batch, and deletion.
#include <dlfcn.h>

#include <functional>
#include <utility>
#include <vector>

#include "camera_acquisition.h"
#include "feature_fixture.h"
#include "libkelvane/features/feature.h"
#include "libkelvane/features/submitter.h"
#include "sim_producer/sim_control.h"
#include "torv/core/device_manager.h"
#include "torv/core/port.h"
#include "torv/core/remote_device.h"
#include "torv/core/system.h"

namespace {

using feature_test::CameraAcquisition;
using feature_test::CameraTest;
using feature_test::settle;
using feature_test::waitFor;
using libkelvane::Feature;
using libkelvane::Submitter;
using Batch = QMap<QString, libkelvane::CommandQueue::Command>;
namespace nodes = torv::core::nodes;

std::vector<std::string> messagesContaining(const std::list<utilx::log::JournalEntry>& entries,
                                            const std::string& part) {
    std::vector<std::string> found;
    for (const auto& entry : entries) {
        if (entry.message.find(part) != std::string::npos) {
            found.push_back(entry.message);
        }
    }
    return found;
}

// A queue without a feature tree, over features of the tree camera: selected features below
// their selectors, as the tree places them.
class WriteQueue : public CameraTest {
protected:
    void SetUp() override {
        CameraTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(openTestCamera("tree.xml"));
        acquisition_ = std::make_unique<CameraAcquisition>(nodeMap_);
        queue_ = std::make_unique<Submitter>(nullptr, acquisition_.get(), [this](const QString& key) {
            std::lock_guard<std::mutex> lock(removalMutex_);
            removals_.push_back(key);
        });
        root_ = std::make_unique<Feature>("[N0001]", "Root", nullptr);
        for (const char* name : {"AcquisitionStart", "AcquisitionStop", "AcquisitionAbort", "AcquisitionMode", "DeviceReset",
                                 "ExposureTime", "Width", "Height", "PixelFormat", "GainSelector", "UserSetSelector"}) {
            add(name, root_.get());
        }
        add("Gain", features_.value("GainSelector"));
        add("UserSetLoad", features_.value("UserSetSelector"));
        settle();
        takeJournal();
    }
    void TearDown() override {
        queue_.reset();
        root_.reset();
        CameraTest::TearDown();
    }

    void add(const char* name, Feature* parent) {
        features_.insert(name, new Feature("[N0001]", nodeMap_, nodeMap_->FindNode(name), queue_.get(), parent));
    }
    libkelvane::CommandQueue::Command command(const QString& name, const QVariant& value) {
        return {features_.value(name), value};
    }
    // Runs a batch on this thread, as the queue's pool task does.
    void write(Batch batch) { queue_->submit(batch); }

    std::unique_ptr<CameraAcquisition> acquisition_;
    std::unique_ptr<Submitter> queue_;
    std::unique_ptr<Feature> root_;
    QMap<QString, Feature*> features_;
    std::mutex removalMutex_;
    std::vector<QString> removals_;
};

TEST_F(WriteQueue, ValuesWaitingForABatchCoalesceToTheNewest) {
    {
        // The first batch waits for the lock held here; the next values wait behind it.
        auto lock = nodeMap_->Lock();
        for (double value : {11.0, 22.0, 33.0, 44.0}) {
            features_.value("ExposureTime")->addData(value);
        }
    }
    ASSERT_TRUE(waitFor([&] { return node<nodes::FloatNode>("ExposureTime")->Value() == 44.0; }));
    settle();
    const auto writes = messagesContaining(takeJournal(), "-> [ExposureTime] Set value");
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0], "-> [ExposureTime] Set value from 100 to 11");
    EXPECT_EQ(writes[1], "-> [ExposureTime] Set value from 11 to 44");
}

TEST_F(WriteQueue, ABatchIsWrittenInNameOrderWithAcquisitionRouted) {
    write({{"Width", command("Width", 64)},
           {"AcquisitionStart", command("AcquisitionStart", QVariant())},
           {"ExposureTime", command("ExposureTime", 20.0)}});
    // Started first; "Width" is locked while acquiring, so it is written between a pause and a
    // restart (without a tree there is no pixel format to read again).
    EXPECT_EQ(acquisition_->calls(), (std::vector<std::string>{"start", "pause", "wait", "resume"}));
    EXPECT_EQ(node<nodes::IntegerNode>("Width")->Value(), 64);
    EXPECT_DOUBLE_EQ(node<nodes::FloatNode>("ExposureTime")->Value(), 20.0);
    EXPECT_TRUE(acquisition_->isAcquisitionRunning());
    const auto journal = takeJournal();
    const auto writes = messagesContaining(journal, "Set value");
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].rfind("-> [ExposureTime]", 0), 0u);
    EXPECT_EQ(writes[1].rfind("-> [Width]", 0), 0u);
    EXPECT_TRUE(messagesContaining(journal, "Executing command").empty());
}

TEST_F(WriteQueue, SelectorsAreWrittenBeforeTheFeaturesTheySelect) {
    write({{"Gain", command("Gain", 5.0)}, {"GainSelector", command("GainSelector", "AnalogAll")}});
    EXPECT_DOUBLE_EQ(node<nodes::FloatNode>("GainAnalog")->Value(), 5.0);
    EXPECT_DOUBLE_EQ(node<nodes::FloatNode>("GainDigital")->Value(), 0.0);

    write({{"UserSetLoad", command("UserSetLoad", QVariant())},
           {"UserSetSelector", command("UserSetSelector", "UserSet1")}});
    const auto journal = takeJournal();
    const auto steps = messagesContaining(journal, "-> [UserSet");
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0], "-> [UserSetSelector] Set value from Default to UserSet1");
    EXPECT_EQ(steps[1], "-> [UserSetLoad] Executing command ...");
}

// Everything asked for while a first batch waits for the node map forms the next batch; done
// tells when that batch has written its last command.
class QueuedBehindABatch : public WriteQueue {
protected:
    void queueBehindABatch(const std::vector<std::pair<QString, QVariant>>& asked, const std::function<bool()>& done) {
        {
            auto lock = nodeMap_->Lock();
            features_.value("ExposureTime")->addData(500.0);
            for (const auto& [name, value] : asked) {
                features_.value(name)->addData(value);
            }
        }
        ASSERT_TRUE(waitFor(done));
        settle();
    }
    std::string mode() const { return node<nodes::EnumerationNode>("AcquisitionMode")->CurrentEntry()->SymbolicValue(); }
};

TEST_F(QueuedBehindABatch, TheUsersLastStartOrStopWins) {
    const struct {
        std::vector<const char*> clicks;
        bool running;
    } cases[] = {
        {{"AcquisitionStop", "AcquisitionStart"}, true},
        {{"AcquisitionStart", "AcquisitionStop"}, false},
        {{"AcquisitionStart", "AcquisitionStop", "AcquisitionStart"}, true},
        {{"AcquisitionStop", "AcquisitionStart", "AcquisitionStop"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clicks.size());
        acquisition_->startAcquisition();
        acquisition_->clearCalls();
        std::vector<std::pair<QString, QVariant>> asked;
        for (const char* click : c.clicks) {
            asked.emplace_back(click, QVariant());
        }
        // Each click is one call, in the order clicked.
        queueBehindABatch(asked, [&] { return acquisition_->calls().size() == c.clicks.size(); });
        EXPECT_EQ(acquisition_->isAcquisitionRunning(), c.running);
        std::vector<std::string> expected;
        for (const char* click : c.clicks) {
            expected.push_back(std::string(click) == "AcquisitionStart" ? "start" : "stop");
        }
        EXPECT_EQ(acquisition_->calls(), expected);
    }
}

TEST_F(QueuedBehindABatch, AModeChangeWhileRunningStopsFirstAndIsWrittenWithoutAPause) {
    acquisition_->startAcquisition();
    acquisition_->clearCalls();
    // As the acquisition button asks for it: stop, then the mode.
    queueBehindABatch({{"AcquisitionStop", QVariant()}, {"AcquisitionMode", QString("SingleFrame")}},
                      [&] { return mode() == "SingleFrame"; });
    EXPECT_EQ(acquisition_->calls(), (std::vector<std::string>{"stop"}));
    EXPECT_FALSE(acquisition_->isAcquisitionRunning());
}

TEST_F(QueuedBehindABatch, ValuesAskedBeforeACommandAreWrittenBeforeItInNameOrder) {
    // Width and the mode are locked while acquiring: asked before the start, they are written
    // before it, without a pause; the exposure asked after it is written after it.
    queueBehindABatch({{"Width", 320},
                       {"AcquisitionMode", QString("SingleFrame")},
                       {"AcquisitionStart", QVariant()},
                       {"ExposureTime", 700.0}},
                      [&] {
                          return node<nodes::IntegerNode>("Width")->Value() == 320 && mode() == "SingleFrame" &&
                                 node<nodes::FloatNode>("ExposureTime")->Value() == 700.0;
                      });
    EXPECT_EQ(acquisition_->calls(), (std::vector<std::string>{"start"}));
    EXPECT_TRUE(acquisition_->isAcquisitionRunning());
    const auto writes = messagesContaining(takeJournal(), "] Set value from");
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(writes[1].rfind("-> [AcquisitionMode]", 0), 0u);
    EXPECT_EQ(writes[2].rfind("-> [Width]", 0), 0u);
    EXPECT_EQ(writes[3], "-> [ExposureTime] Set value from 500 to 700");
}

// A command is not a value: each execution asked for reaches the camera, in order with the
// values asked around it, while a value asked twice without a command between is written once.
TEST_F(QueuedBehindABatch, EveryCommandAskedIsExecutedWithTheValuesAroundIt) {
    const auto executions = [this] {
        const std::vector<unsigned char> bytes = device_->RemoteDevice()->Port()->Read(0x14C, 4);
        return static_cast<unsigned>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | bytes[3] << 24);
    };
    const unsigned before = executions();
    queueBehindABatch({{"UserSetSelector", QString("UserSet1")},
                       {"UserSetLoad", QVariant()},
                       {"ExposureTime", 600.0},
                       {"UserSetLoad", QVariant()},
                       {"ExposureTime", 700.0},
                       {"ExposureTime", 800.0}},
                      [&] { return node<nodes::FloatNode>("ExposureTime")->Value() == 800.0; });
    EXPECT_EQ(executions(), before + 2) << "two loads asked, two made";
    EXPECT_EQ(messagesContaining(takeJournal(), "-> ["),
              (std::vector<std::string>{"-> [ExposureTime] Set value from 100 to 500",
                                        "-> [UserSetSelector] Set value from Default to UserSet1",
                                        "-> [UserSetLoad] Executing command ...",
                                        "-> [ExposureTime] Set value from 500 to 600",
                                        "-> [UserSetLoad] Executing command ...",
                                        "-> [ExposureTime] Set value from 600 to 800"}));
}

TEST_F(QueuedBehindABatch, EachWriteLandsUnderTheSelectorValueCurrentWhenItWasAsked) {
    // A command asked before its selector changes runs under the old selector value.
    queueBehindABatch({{"UserSetLoad", QVariant()}, {"UserSetSelector", QString("UserSet1")}}, [&] {
        return node<nodes::EnumerationNode>("UserSetSelector")->CurrentEntry()->SymbolicValue() == "UserSet1";
    });
    const auto steps = messagesContaining(takeJournal(), "-> [UserSet");
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0], "-> [UserSetLoad] Executing command ...");
    EXPECT_EQ(steps[1], "-> [UserSetSelector] Set value from Default to UserSet1");

    // One value for each selector entry, asked in turn: neither is lost, each lands under its own.
    queueBehindABatch({{"GainSelector", QString("AnalogAll")},
                       {"Gain", 5.0},
                       {"GainSelector", QString("DigitalAll")},
                       {"Gain", 7.0}},
                      [&] { return node<nodes::FloatNode>("GainDigital")->Value() == 7.0; });
    EXPECT_DOUBLE_EQ(node<nodes::FloatNode>("GainAnalog")->Value(), 5.0);
    EXPECT_DOUBLE_EQ(node<nodes::FloatNode>("GainDigital")->Value(), 7.0);
}

// Three clicks on TriggerSoftware, the last two while the first waits for the node map: the
// simulated camera counts three executions.
TEST_F(CameraTest, EveryQueuedSoftwareTriggerReachesTheSimulatedCamera) {
    ASSERT_NO_FATAL_FAILURE(openSimulatedCamera("40001001"));
    PKelvaneSim_GetCommandExecutions executionsOf = nullptr;
    for (const auto& system : torv::DeviceManager::Instance().Systems()) {
        if (void* producer = ::dlopen(system->CTIFullPath().c_str(), RTLD_NOW | RTLD_NOLOAD)) {
            if (system->TLType() == "GEV") {
                executionsOf = reinterpret_cast<PKelvaneSim_GetCommandExecutions>(
                    ::dlsym(producer, "KelvaneSim_GetCommandExecutions"));
            }
            ::dlclose(producer);  // the SDK keeps it loaded
        }
    }
    ASSERT_NE(executionsOf, nullptr);
    const auto executions = [&] {
        uint64_t count = 0;
        EXPECT_EQ(executionsOf("40001001", "TriggerSoftware", &count), 0);
        return count;
    };
    const uint64_t before = executions();

    Submitter queue(nullptr, nullptr, {});
    Feature root("[40001001]", "Root", nullptr);
    auto* selector = new Feature("[40001001]", nodeMap_, nodeMap_->FindNode("TriggerSelector"), &queue, &root);
    auto* trigger = new Feature("[40001001]", nodeMap_, nodeMap_->FindNode("TriggerSoftware"), &queue, selector);
    {
        auto lock = nodeMap_->Lock();
        for (int click = 0; click < 3; ++click) {
            trigger->addData(QVariant());
        }
    }
    ASSERT_TRUE(waitFor([&] { return executions() >= before + 3; })) << executions() - before << " executed";
    settle();
    EXPECT_EQ(executions(), before + 3);
}

TEST_F(WriteQueue, StartAndStopGoToTheControllerAbortIsExecutedThenStops) {
    write({{"AcquisitionStart", command("AcquisitionStart", QVariant())}});
    write({{"AcquisitionStop", command("AcquisitionStop", QVariant())}});
    EXPECT_TRUE(takeJournal().empty());
    write({{"AcquisitionAbort", command("AcquisitionAbort", QVariant())}});
    EXPECT_EQ(acquisition_->calls(), (std::vector<std::string>{"start", "stop", "stop"}));
    EXPECT_EQ(messagesContaining(takeJournal(), "-> [AcquisitionAbort] Executing command ...").size(), 1u);
}

TEST_F(WriteQueue, PixelFormatByDisplayOrSymbolicNameGoesThroughTheController) {
    acquisition_->startAcquisition();
    acquisition_->clearCalls();
    write({{"PixelFormat", command("PixelFormat", "Mono 16")}});
    EXPECT_EQ(acquisition_->calls(), (std::vector<std::string>{"pause", "wait", "pixelFormat Mono16", "resume"}));
    acquisition_->clearCalls();
    write({{"PixelFormat", command("PixelFormat", "Mono8")}});
    EXPECT_EQ(acquisition_->calls(), (std::vector<std::string>{"pause", "wait", "pixelFormat Mono8", "resume"}));

    acquisition_->clearCalls();
    takeJournal();
    write({{"PixelFormat", command("PixelFormat", "RGB8")}});
    EXPECT_TRUE(acquisition_->calls().empty());
    const auto journal = takeJournal();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal.front().level, utilx::log::Level::Warning);
    EXPECT_EQ(journal.front().message.rfind("-> [PixelFormat] Couldn't set value 'RGB8': ", 0), 0u);
}

TEST_F(WriteQueue, AFailedCommandRestartsAcquisitionAndTheBatchGoesOn) {
    acquisition_->startAcquisition();
    acquisition_->clearCalls();
    acquisition_->failNextWait = true;
    write({{"Height", command("Height", 240)}, {"Width", command("Width", 320)}});
    EXPECT_EQ(node<nodes::IntegerNode>("Height")->Value(), 480);  // its stop timed out
    EXPECT_EQ(node<nodes::IntegerNode>("Width")->Value(), 320);
    EXPECT_TRUE(acquisition_->isAcquisitionRunning());
    EXPECT_EQ(acquisition_->calls(), (std::vector<std::string>{"pause", "wait", "resume", "pause", "wait", "resume"}));
    const auto failures = messagesContaining(takeJournal(), "Couldn't set value");
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], "-> [Height] Couldn't set value '240': the acquisition did not stop in time");
}

TEST_F(WriteQueue, AStopFromElsewhereDuringAWriteAroundAcquisitionStands) {
    // The user stops while the queue has acquisition paused for "Width" (or for the pixel
    // format): the write lands and acquisition stays stopped.
    for (const char* name : {"Width", "PixelFormat"}) {
        SCOPED_TRACE(name);
        acquisition_->startAcquisition();
        acquisition_->clearCalls();
        acquisition_->duringNextWait = [this] { acquisition_->stopAcquisition(); };
        write({{name, command(name, std::string(name) == "Width" ? QVariant(128) : QVariant("Mono16"))}});
        EXPECT_FALSE(acquisition_->isAcquisitionRunning());
        EXPECT_EQ(node<nodes::IntegerNode>("TLParamsLocked")->Value(), 0);
        const std::vector<std::string> calls = acquisition_->calls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back(), "resume") << "asked, and refused by the void ticket";
    }
    EXPECT_EQ(node<nodes::IntegerNode>("Width")->Value(), 128);
    EXPECT_EQ(node<nodes::EnumerationNode>("PixelFormat")->CurrentEntry()->SymbolicValue(), "Mono16");
}

TEST_F(WriteQueue, ALockedFeatureWithoutAcquisitionIsNotWrittenAndViewsRereadTheCache) {
    node<nodes::IntegerNode>("TLParamsLocked")->SetValue(1);
    // The lock's own change notifications come and go first.
    ASSERT_TRUE(waitFor([&] { return !features_.value("Width")->isWriteable(); }));
    settle();
    std::vector<QVector<int>> announced;
    QObject::connect(features_.value("Width"), &Feature::dataChanged,
                     [&](QString, QVector<int> roles) { announced.push_back(roles); });
    write({{"Width", command("Width", 128)}});
    settle();
    EXPECT_EQ(node<nodes::IntegerNode>("Width")->Value(), 640);
    EXPECT_TRUE(acquisition_->calls().empty());
    // Every cached role is announced again, the value among them.
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_TRUE(announced.front().contains(Feature::ValueRole));
    EXPECT_TRUE(announced.front().contains(Feature::WriteableRole));
}

TEST_F(WriteQueue, DeviceResetStopsExecutesAndAsksForTheCamerasRemoval) {
    acquisition_->startAcquisition();
    acquisition_->clearCalls();
    write({{"DeviceReset", command("DeviceReset", QVariant())}});
    // Clicked again, with a value, while the camera is being removed: dropped, not run against it.
    write({{"DeviceReset", command("DeviceReset", QVariant())}, {"ExposureTime", command("ExposureTime", 700.0)}});
    EXPECT_EQ(acquisition_->calls(), (std::vector<std::string>{"stop", "wait"}));
    const auto journal = takeJournal();
    EXPECT_EQ(messagesContaining(journal, "-> [DeviceReset] Executing command ...").size(), 1u);
    EXPECT_TRUE(messagesContaining(journal, "-> [ExposureTime]").empty());
    std::lock_guard<std::mutex> lock(removalMutex_);
    EXPECT_EQ(removals_, std::vector<QString>({"test-device-key"}));
}

TEST_F(WriteQueue, DeletionDropsWaitingWritesAndEndsAfterTheRunningBatch) {
    int ready = 0;
    QObject::connect(queue_.get(), &Submitter::readyForDeletion, [&] { ++ready; });
    Feature* exposure = features_.value("ExposureTime");
    {
        auto lock = nodeMap_->Lock();
        queue_->submit(exposure, 500.0);  // runs, waiting for the lock
        queue_->submit(exposure, 600.0);  // waits, then is dropped
        queue_->getReadyForDeletion();
        queue_->submit(exposure, 700.0);  // refused
        QCoreApplication::processEvents();
        EXPECT_EQ(ready, 0);
    }
    ASSERT_TRUE(waitFor([&] { return ready == 1; }));
    settle();
    EXPECT_TRUE(queue_->isReadyForDeletion());
    EXPECT_EQ(ready, 1);
    EXPECT_DOUBLE_EQ(node<nodes::FloatNode>("ExposureTime")->Value(), 500.0);
}

TEST_F(WriteQueue, AValueSubmittedRightAfterConstructionIsWritten) {
    Submitter fresh(nullptr, acquisition_.get(), {});
    fresh.submit(features_.value("ExposureTime"), 42.0);
    ASSERT_TRUE(waitFor([&] { return node<nodes::FloatNode>("ExposureTime")->Value() == 42.0; }));
    Batch empty;
    EXPECT_FALSE(fresh.submit(empty));
}

}  // namespace
