// The camera manager and the proxy over cameras without devices: signal orders, refusals,
// two-phase removal, neutral answers, relays, and cameras kept alive by device file transfers.

#include <chrono>
#include <future>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThreadPool>

#include <libkelvane/cameras/camera_proxy.h>
#include <libkelvane/concurrent/run_in_pool.h>
#include <torv/core/library.h>
#include <utilx/log/logging_journal.h>

#include "fake_camera.h"
#include "sim_camera_test.h"

namespace cameras_test {
namespace {

using libkelvane::CameraInterface;
using libkelvane::CameraManager;
using libkelvane::CameraProxy;

void EnsureApplication() {
    static int argc = 1;
    static char name[] = "core_cameras_test";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) {
        new QCoreApplication(argc, argv);
    }
}

// Deletions the manager defers run while waiting.
bool ProcessEventsUntil(const std::function<bool()>& done) {
    return kelvane_test::ProcessEventsUntil(done, std::chrono::seconds(10), kelvane_test::DeferredDeletes::EachRound);
}

// Every manager and proxy signal, in the order of arrival, as "signal key".
class SignalLog {
public:
    SignalLog(CameraManager& manager, CameraProxy* proxy = nullptr) {
        QObject::connect(&manager, &CameraManager::cameraAdded, &context_, [this](const QString& k) { entries << "added " + k; });
        QObject::connect(&manager, &CameraManager::cameraSelected, &context_,
                         [this](const QString& k) { entries << "selected " + k; });
        QObject::connect(&manager, &CameraManager::cameraAboutToBeRemoved, &context_,
                         [this](const QString& k) { entries << "aboutToBeRemoved " + k; });
        QObject::connect(&manager, &CameraManager::cameraRemoved, &context_,
                         [this](const QString& k) { entries << "removed " + k; });
        if (proxy != nullptr) {
            QObject::connect(proxy, &CameraProxy::cameraChanged, &context_, [this, proxy](CameraInterface* camera) {
                EXPECT_EQ(camera, proxy);
                entries << "cameraChanged " + proxy->getKey();
            });
        }
    }
    QStringList take() {
        QStringList result = entries;
        entries.clear();
        return result;
    }
    QStringList entries;

private:
    QObject context_;  // the connections end with the log
};

class CameraManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApplication();
        torv::Library::Initialize();  // the manager's device manager registers with the SDK
        manager = backend.makeManager();
        manager->setPendingRemovalGrace(std::chrono::milliseconds(200));
    }
    void TearDown() override {
        proxy.reset();
        if (manager) {
            manager->removeAllCameras();
        }
        manager.reset();
        torv::Library::Close();
    }
    void makeProxy() { proxy = std::make_unique<CameraProxy>(manager); }

    FakeBackend backend;
    std::shared_ptr<CameraManager> manager;
    std::unique_ptr<CameraProxy> proxy;
};

TEST_F(CameraManagerTest, AddingSelectingAndRemovingAtOnceKeepTheirSignalOrders) {
    makeProxy();
    SignalLog log(*manager, proxy.get());

    ASSERT_TRUE(manager->addCamera("A"));
    ASSERT_TRUE(manager->addCamera("B"));
    EXPECT_EQ(log.take(), QStringList({"added A", "added B"}));
    EXPECT_EQ(manager->count(), 2);

    // The proxy reacts before every later receiver of cameraSelected and already sees the camera.
    proxy->selectCamera("B");
    EXPECT_EQ(log.take(), QStringList({"cameraChanged B", "selected B"}));
    EXPECT_EQ(manager->getSelectedCamera(), manager->getCamera("B"));

    manager->removeCamera("B");
    EXPECT_EQ(log.take(), QStringList({"aboutToBeRemoved B", "cameraChanged ", "removed B"}));
    EXPECT_EQ(*backend.deletedKeys, QStringList({"B"}));
    EXPECT_EQ(manager->getSelectedCamera(), nullptr);
    EXPECT_EQ(manager->count(), 1);

    // Removing a camera that is not selected is announced as well; the selection stays.
    proxy->selectCamera("A");
    log.take();
    ASSERT_TRUE(manager->addCamera("C"));
    manager->removeCamera("C");
    EXPECT_EQ(log.take(), QStringList({"added C", "aboutToBeRemoved C", "cameraChanged A", "removed C"}));
    EXPECT_EQ(proxy->getKey(), "A");
}

TEST_F(CameraManagerTest, RefusedKeysAndSelectionsChangeNothing) {
    SignalLog log(*manager);
    ASSERT_TRUE(manager->addCamera("A"));
    log.take();

    EXPECT_FALSE(manager->addCamera("A"));
    backend.refusedKeys << "R";
    EXPECT_FALSE(manager->addCamera("R"));
    manager->selectCamera("A");
    manager->selectCamera("A");
    manager->selectCamera("absent");
    manager->removeCamera("absent");
    manager->removeCameraAsync("absent");
    EXPECT_EQ(log.take(), QStringList({"selected A"}));
    EXPECT_EQ(backend.opened, QStringList({"A"}));
    EXPECT_EQ(manager->count(), 1);
}

TEST_F(CameraManagerTest, TwoPhaseRemovalIsPendingUntilTheCameraIsReady) {
    makeProxy();
    SignalLog log(*manager, proxy.get());
    ASSERT_TRUE(manager->addCamera("A"));
    proxy->selectCamera("A");
    FakeCamera* camera = backend.cameras["A"];
    log.take();

    manager->removeCameraAsync("A");
    manager->removeCameraAsync("A");  // a second request starts no second chain
    EXPECT_EQ(log.take(), QStringList({"aboutToBeRemoved A", "cameraChanged ", "removed A"}));
    EXPECT_EQ(camera->readyRequests, 1);
    EXPECT_FALSE(manager->hasCamera("A"));
    EXPECT_EQ(manager->count(), 0);
    EXPECT_EQ(manager->getCamera("A"), camera);
    EXPECT_EQ(manager->getSelectedCamera(), nullptr);

    // Pending: neither selectable nor to be opened again.
    proxy->selectCamera("A");
    manager->selectCamera("A");
    EXPECT_FALSE(manager->addCamera("A"));
    EXPECT_TRUE(log.take().isEmpty());
    EXPECT_TRUE(backend.deletedKeys->isEmpty());

    camera->finishDeletion();
    EXPECT_EQ(*backend.deletedKeys, QStringList({"A"}));
    EXPECT_EQ(manager->getCamera("A"), nullptr);
    EXPECT_TRUE(log.take().isEmpty());
    EXPECT_TRUE(manager->addCamera("A"));
}

TEST_F(CameraManagerTest, RemovalRequestsFromWorkerThreadsAreHandledInTheManagersThread) {
    SignalLog log(*manager);
    ASSERT_TRUE(manager->addCamera("A"));
    log.take();
    QThread* removingThread = nullptr;
    QObject context;
    QObject::connect(manager.get(), &CameraManager::cameraAboutToBeRemoved, &context,
                     [&removingThread] { removingThread = QThread::currentThread(); });

    auto done = libkelvane::RunInPool(QThreadPool::globalInstance(), [this] { manager->removeCameraAsync("A"); });
    libkelvane::WaitForOutcome(done);
    EXPECT_TRUE(log.entries.isEmpty());
    ASSERT_TRUE(ProcessEventsUntil([&] { return log.entries.size() == 2; }));
    EXPECT_EQ(log.take(), QStringList({"aboutToBeRemoved A", "removed A"}));
    EXPECT_EQ(removingThread, QThread::currentThread());
    backend.cameras["A"]->finishDeletion();
}

TEST_F(CameraManagerTest, RemoveAllCamerasRemovesOpenCamerasInKeyOrderAndEndsPendingOnes) {
    for (const char* key : {"C", "A", "B"}) {
        ASSERT_TRUE(manager->addCamera(key));
    }
    manager->removeCameraAsync("B");
    SignalLog log(*manager);

    // The pending camera never says it is ready: shut-down deletes it once its grace ends.
    manager->removeAllCameras();
    EXPECT_EQ(log.take(), QStringList({"aboutToBeRemoved A", "removed A", "aboutToBeRemoved C", "removed C"}));
    EXPECT_EQ(*backend.deletedKeys, QStringList({"A", "C", "B"}));
    EXPECT_EQ(manager->getCamera("B"), nullptr);
    EXPECT_TRUE(manager->addCamera("B"));
}

TEST_F(CameraManagerTest, PendingCameraThatGetsReadyDuringShutDownFinishesItsOwnChain) {
    ASSERT_TRUE(manager->addCamera("A"));
    manager->removeCameraAsync("A");
    FakeCamera* camera = backend.cameras["A"];
    QMetaObject::invokeMethod(camera, [camera] { camera->finishDeletion(); }, Qt::QueuedConnection);

    manager->removeAllCameras();
    EXPECT_EQ(*backend.deletedKeys, QStringList({"A"}));
}

TEST_F(CameraManagerTest, ACameraThatFailsToBuildClosesItsDeviceAndCanBeOpenedLater) {
    SignalLog log(*manager);
    utilx::log::LoggingJournal::Instance().FetchEntries();
    backend.throwingKeys << "A";

    EXPECT_FALSE(manager->addCamera("A"));
    EXPECT_EQ(backend.closed, QStringList({"A"}));
    EXPECT_TRUE(log.take().isEmpty());
    EXPECT_EQ(manager->getCamera("A"), nullptr);
    bool logged = false;
    for (const auto& entry : utilx::log::LoggingJournal::Instance().FetchEntries()) {
        if (entry.message == "Couldn't open device: Width is missing") {
            logged = true;
            EXPECT_EQ(entry.level, utilx::log::Level::Error);
            // Under the serial number, as the device manager writes its failures, not the key.
            EXPECT_EQ(entry.category, "[SN-A]");
        }
    }
    EXPECT_TRUE(logged);

    backend.throwingKeys.clear();
    EXPECT_TRUE(manager->addCamera("A"));
    EXPECT_EQ(log.take(), QStringList({"added A"}));
}

TEST_F(CameraManagerTest, AManagerNotOwnedBySharedPointerRefusesCameras) {
    CameraManager unowned(CameraManager::Backend{[](const QString&) { return true; },
                                                 [](const std::shared_ptr<CameraManager>&, const QString& key) {
                                                     return std::unique_ptr<CameraInterface>(new FakeCamera(key));
                                                 },
                                                 [](const QString&) {}, nullptr});
    EXPECT_FALSE(unowned.addCamera("A"));
    EXPECT_EQ(unowned.count(), 0);
}

TEST_F(CameraManagerTest, ProxyAnswersNeutrallyWithoutACamera) {
    makeProxy();
    EXPECT_EQ(proxy->getCamera(), nullptr);
    EXPECT_TRUE(proxy->getKey().isEmpty());
    EXPECT_TRUE(proxy->getModelName().isEmpty());
    EXPECT_TRUE(proxy->getSerialNumber().isEmpty());
    EXPECT_EQ(proxy->getAcquisitionController(), nullptr);
    EXPECT_TRUE(proxy->getFeatures().empty());
    EXPECT_FALSE(proxy->hasFeature("Width"));
    EXPECT_FALSE(proxy->data("Width", 269).isValid());
    EXPECT_FALSE(proxy->setData("Width", 8, 269));
    EXPECT_FALSE(proxy->setSelectorData("GainSelector", "All", "Gain", 1.0, 269));
    EXPECT_FALSE(proxy->pollingDisabled());
    const SelectedNodeData none = proxy->selectorData("GainSelector", "All", "Gain");
    for (const QVariant& v : {none.minimum, none.maximum, none.increment, none.value, none.accessStatus}) {
        EXPECT_FALSE(v.isValid());
    }
    proxy->invalidateFeatures();
    proxy->invalidateData("Width", true);
    proxy->update("Width", true);
    proxy->setPollingDisabled(true);
    proxy->getReadyForDeletion();
    proxy->onDataChanged(QJsonObject{{"clearStatistics", true}});

    // Device files without a camera fail instead of reporting a transfer that never happened.
    std::stringstream stream;
    const std::vector<std::pair<const char*, std::function<void()>>> fileOps = {
        {"read to path", [&] { proxy->readFileFromDevice("UserSet1", "/tmp/x", {}); }},
        {"read to stream", [&] { proxy->readFileFromDevice("UserSet1", stream, {}); }},
        {"write from path", [&] { proxy->writeFileToDevice("UserSet1", "/tmp/x", {}); }},
        {"write from stream", [&] { proxy->writeFileToDevice("UserSet1", stream, {}); }},
        {"delete", [&] { proxy->deleteFile("UserSet1"); }},
    };
    for (const auto& op : fileOps) {
        try {
            op.second();
            ADD_FAILURE() << op.first << " did not fail";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "No camera selected.") << op.first;
        }
    }
    for (const auto& sizeQuery : std::vector<std::function<void()>>{[&] { proxy->getFileSize("UserSet1"); },
                                                                     [&] { proxy->getFileMaxSize("UserSet1"); }}) {
        try {
            sizeQuery();
            ADD_FAILURE() << "size query did not fail";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Internal state is corrupted!");
        }
    }
}

TEST_F(CameraManagerTest, ProxyForwardsToTheSelectedCameraAndRelaysOnlyItsFeatureChanges) {
    makeProxy();
    ASSERT_TRUE(manager->addCamera("A"));
    ASSERT_TRUE(manager->addCamera("B"));
    FakeCamera* a = backend.cameras["A"];
    FakeCamera* b = backend.cameras["B"];
    QStringList relayed;
    QObject::connect(proxy.get(), QOverload<QString, QVector<int>>::of(&CameraInterface::dataChanged),
                     [&](const QString& name, const QVector<int>&) { relayed << name; });
    // A receiver of cameraChanged reads the new camera, but its changes are relayed only afterwards.
    QObject::connect(proxy.get(), &CameraProxy::cameraChanged, [&] { relayed << "changed " + proxy->getKey(); });

    proxy->selectCamera("A");
    EXPECT_EQ(relayed, QStringList({"changed A", "Width"}));  // the features are re-announced once
    EXPECT_EQ(a->invalidations, 1);
    relayed.clear();

    EXPECT_EQ(proxy->getModelName(), "Model A");
    EXPECT_EQ(proxy->getSerialNumber(), "SN-A");
    EXPECT_TRUE(proxy->hasFeature("Width"));
    EXPECT_EQ(proxy->data("Width", 269), QVariant(640));
    EXPECT_TRUE(proxy->setData("Width", 320, 269));
    EXPECT_EQ(proxy->selectorData("GainSelector", "DigitalAll", "Gain").value, QVariant("DigitalAll"));
    EXPECT_TRUE(proxy->setSelectorData("GainSelector", "DigitalAll", "Gain", 2.0, 269));
    proxy->update("Height", true);
    proxy->invalidateData("Height", false);
    proxy->setPollingDisabled(true);
    EXPECT_TRUE(proxy->pollingDisabled());
    EXPECT_EQ(proxy->getFileSize("UserSet1"), 42U);
    EXPECT_EQ(proxy->getFileMaxSize("UserSet1"), 4096U);
    std::stringstream out;
    proxy->readFileFromDevice("UserSet1", out, {});
    EXPECT_EQ(out.str(), "content of UserSet1");
    proxy->deleteFile("UserSet1");
    EXPECT_EQ(a->calls, QStringList({"setData Width=320", "update Height", "invalidateData Height", "delete UserSet1"}));

    b->announce("Gain");
    a->announce("ExposureTime");
    EXPECT_EQ(relayed, QStringList({"ExposureTime"}));
    relayed.clear();

    // Selecting the selected camera again changes nothing.
    proxy->selectCamera("A");
    EXPECT_TRUE(relayed.isEmpty());
    EXPECT_EQ(a->invalidations, 1);

    proxy->selectCamera("B");
    relayed.clear();
    a->announce("ExposureTime");
    b->announce("Gain");
    EXPECT_EQ(relayed, QStringList({"Gain"}));
    EXPECT_TRUE(b->calls.isEmpty());

    // A removed selected camera is no longer relayed, and the proxy has none.
    relayed.clear();
    manager->removeCameraAsync("B");
    b->announce("Gain");
    EXPECT_EQ(relayed, QStringList({"changed "}));
    EXPECT_TRUE(proxy->getKey().isEmpty());
    EXPECT_FALSE(proxy->data("Width", 269).isValid());
    EXPECT_THROW(proxy->getFileSize("UserSet1"), std::runtime_error);
    b->finishDeletion();
}

TEST_F(CameraManagerTest, AFileTransferKeepsItsCameraAliveWhileTheCameraIsRemoved) {
    makeProxy();
    ASSERT_TRUE(manager->addCamera("A"));
    proxy->selectCamera("A");
    FakeCamera* camera = backend.cameras["A"];
    std::promise<void> started;
    std::promise<void> release;
    auto releaseFuture = release.get_future().share();
    camera->duringRead = [&started, releaseFuture] {
        started.set_value();
        releaseFuture.wait();
    };
    QThread* deletingThread = nullptr;
    QObject::connect(camera, &QObject::destroyed, [&deletingThread] { deletingThread = QThread::currentThread(); });

    auto transfer = libkelvane::RunInPool(QThreadPool::globalInstance(),
                                          [this] { proxy->readFileFromDevice("UserSet1", "/tmp/user_set", {}); });
    started.get_future().wait();
    manager->removeCamera("A");
    EXPECT_TRUE(backend.deletedKeys->isEmpty());  // still in use by the transfer
    EXPECT_EQ(manager->getCamera("A"), nullptr);

    release.set_value();
    libkelvane::WaitForOutcome(transfer);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !backend.deletedKeys->isEmpty(); }));
    EXPECT_EQ(*backend.deletedKeys, QStringList({"A"}));
    EXPECT_EQ(deletingThread, QThread::currentThread());
}

}  // namespace
}  // namespace cameras_test
