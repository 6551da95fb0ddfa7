// Camera settings files of simulated cameras through the SDK: the support test, saving and
// loading with acquisition paused, one task at a time, the journal entries, and that a failed
// save leaves an existing file as it was.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <libkelvane/acquisition/acquisition_controller.h>
#include <libkelvane/devices/device.h>
#include <libkelvane/devices/device_node_maps.h>
#include <libkelvane/devices/node_map.h>
#include <torv_common/acquisition_engine.h>
#include <torv/core/node_map.h>
#include <torv/core/nodes/float_node.h>
#include <torv/core/nodes/string_node.h>

#include "file_size_limit.h"
#include "load_store_camera_settings_use_case.h"
#include "sim_cameras.h"
#include "sim_producer/sim_control.h"

namespace property_tree_test {
namespace {

using Task = LoadStoreCameraSettingsUseCase::Task;

constexpr std::int32_t kGenTLIoError = -1010;

// Compared as a whole with the reason the use case gives, line break included.
const std::string kFirmwareReason =
    "Only available for firmware version 2.7 or above.\nPlease upgrade your camera firmware to use this feature.";

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, just as an empty
// file does.
std::string readFile(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the use case on simulated cameras with its dialogs replaced by lambdas. A test sets
// chosenName and allowOverwrite before a request, and afterwards asked and overwriteAsked tell
// which questions came up. An empty chosenName stands for a cancelled dialog.
class CameraSettingsTest : public SimCameraTest {
protected:
    void SetUp() override {
        SimCameraTest::SetUp();
        useCase = std::make_unique<LoadStoreCameraSettingsUseCase>(&parent);
        useCase->setCameraManager(manager);
        // The first two callbacks take the place of the file choosers and note title and filter;
        // the third answers whether a file may be replaced. They capture the fixture, so the use
        // case must not outlive it.
        useCase->setFileDialogs(
            [this](QWidget*, const QString& title, const QString&, const QString& filter, QString*) {
                asked << title + "|" + filter;
                return chosenName;
            },
            [this](QWidget*, const QString& title, const QString&, const QString& filter, QString*) {
                asked << title + "|" + filter;
                return chosenName;
            },
            [this](QWidget*, const QString& name) {
                overwriteAsked << name;
                return allowOverwrite;
            });
    }
    void TearDown() override {
        // The use case works with the base fixture's camera manager, so it goes before that
        // fixture is torn down.
        useCase.reset();
        SimCameraTest::TearDown();
    }

    // Opens the camera and makes it the selected one, which saving and loading act on. The result
    // is null if opening failed, so callers check it first.
    libkelvane::Camera* select(const std::string& serial) {
        libkelvane::Camera* camera = open(serial);
        manager->selectCamera(keyOf(serial));
        return camera;
    }
    // Saves and loads go on after the call that starts them returns. This gives false if one is
    // still busy after 20 seconds.
    bool finished() {
        return waitFor([this] { return !useCase->isBusy(); }, std::chrono::seconds(20));
    }
    std::shared_ptr<torv::core::NodeMap> remoteMap(libkelvane::Camera* camera) const {
        return camera->getDevice()->getNodeMaps()->getRemoteDeviceNodeMap()->getSource();
    }
    // The journal's entries about settings files in this category, "level message" each.
    static QStringList entries(const std::string& category) {
        // Taking the journal empties it, so each call sees only entries newer than the last take,
        // and those of other categories are dropped on the way. A finished save reads "1 Finished
        // saving camera settings: ...", an error starts with "3 ".
        QStringList texts;
        for (const auto& entry : takeJournal()) {
            if (entry.category == category && entry.message.find("camera settings") != std::string::npos) {
                texts << QString::number(static_cast<int>(entry.level)) + " " + QString::fromStdString(entry.message);
            }
        }
        return texts;
    }
    // Arms the simulated producer so that its next GCReadPort returns kGenTLIoError. A failed
    // assertion in here leaves only this helper, not the calling test.
    void failNextPortRead() {
        const auto fail = sim<PKelvaneSim_FailNextCall>("GEV", "KelvaneSim_FailNextCall");
        ASSERT_NE(fail, nullptr);
        ASSERT_EQ(fail("GCReadPort", kGenTLIoError), 0);
    }

    QWidget parent;
    std::unique_ptr<LoadStoreCameraSettingsUseCase> useCase;
    QTemporaryDir folder;
    QString chosenName;
    // Refuses by default, so a test that expects a file to be replaced after the question has to
    // set it.
    bool allowOverwrite = false;
    QStringList asked;
    QStringList overwriteAsked;
};

TEST_F(CameraSettingsTest, TheSupportTestFollowsVendorTransportFirmwareAndStreamableFeatures) {
    struct Case {
        const char* serial;
        bool supported;
        std::string reason;
    };
    const Case cases[] = {
        {"40001002", false, kFirmwareReason},  // VYN, GigE Vision, firmware 2.6.4
        {"40001001", true, ""},                // 2.7.1
        {"50002001", true, ""},                // 3.0.2 on USB3 Vision
        {"50003001", false, kFirmwareReason},  // 2.6.1 on USB3 Vision
        {"HO0042", true, ""},                  // another vendor: no firmware test
        {"50004001", false, "This feature is not supported by the selected camera."},  // nothing streamable
    };
    for (const Case& c : cases) {
        ASSERT_NE(open(c.serial), nullptr) << c.serial;
        // The stale text shows that the call clears the reason for a supported camera and does not
        // merely leave it alone.
        std::string reason = "stale";
        EXPECT_EQ(useCase->isSupportedForCamera(keyOf(c.serial), &reason), c.supported) << c.serial;
        EXPECT_EQ(reason, c.reason) << c.serial;
    }
    std::string reason = "stale";
    // An unknown key is unsupported without any reason to show.
    EXPECT_FALSE(useCase->isSupportedForCamera("no such key", &reason));
    EXPECT_TRUE(reason.empty());
    // Without a camera manager the answer is simply no, even for a camera that is open and
    // supported.
    LoadStoreCameraSettingsUseCase withoutManager(&parent);
    EXPECT_FALSE(withoutManager.isSupportedForCamera(keyOf("40001001"), &reason));
}

TEST_F(CameraSettingsTest, SavingAndLoadingPauseAcquisitionAndRestoreTheSettings) {
    libkelvane::Camera* camera = select("40001001");
    ASSERT_NE(camera, nullptr);
    libkelvane::AcquisitionController* controller = camera->getAcquisitionController();
    controller->startAcquisition();
    ASSERT_TRUE(controller->isAcquisitionRunning());
    auto exposure = remoteMap(camera)->FindNode<torv::core::nodes::FloatNode>("ExposureTime");
    exposure->SetValue(2500.0);
    // Drops the entries made so far, so that the checks below see only those of the save.
    takeJournal();

    // A name typed without the suffix gets it.
    chosenName = folder.filePath("shot");
    useCase->saveCameraSettings();
    ASSERT_TRUE(finished());
    const QString file = folder.filePath("shot.cset");
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_EQ(asked, QStringList({"Save current camera settings|Camera Settings (*.cset)"}));
    EXPECT_TRUE(controller->isAcquisitionRunning());
    EXPECT_EQ(entries("[40001001]"), QStringList({"1 Finished saving camera settings: " + file}));
    // Only what the folder holds: the file, no temporary one beside it.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"shot.cset"}));

    // A value other than the saved 2500, so that finding 2500 again proves the load wrote it.
    exposure->SetValue(9000.0);
    useCase->loadCameraSettings();
    ASSERT_TRUE(finished());
    // Bypassing the cache reads the camera itself, not a value the node map remembers.
    EXPECT_DOUBLE_EQ(exposure->Value(torv::core::nodes::NodeCacheUsePolicy::BypassCache), 2500.0);
    EXPECT_TRUE(controller->isAcquisitionRunning());
    EXPECT_EQ(entries("[40001001]"), QStringList({"1 Finished loading camera settings: " + file}));
    controller->stopAcquisition();

    // Cancelled dialogs do nothing.
    chosenName.clear();
    useCase->loadCameraSettings();
    EXPECT_FALSE(useCase->isBusy());
    EXPECT_TRUE(entries("[40001001]").isEmpty());
}

// Holds a camera's node map from the moment acquisition has stopped until released: a save that
// stopped acquisition waits there for its write. The engine's stop report, made on the stopping
// thread, waits until the map is held, so the save cannot reach the map first.
class NodeMapHold {
public:
    // The report and the thread hand over to each other: the first stop fulfils stopped, the
    // thread then locks the map and fulfils locked_, and only after that does the report return to
    // the thread that is stopping acquisition. The hold therefore has to exist before the save
    // begins.
    NodeMapHold(std::shared_ptr<torv::core::NodeMap> map, libkelvane::AcquisitionController* controller)
        : state_(std::make_shared<State>()) {
        // Shared, because both the stop report and waitUntilHeld wait on it.
        state_->held = locked_.get_future().share();
        // The callback keeps the state alive by itself and does not touch the hold, since it stays
        // registered after the hold is gone.
        std::shared_ptr<State> state = state_;
        controller->getCaptureEngine()->RegisterCallbackAcquisitionStartStop([state](bool started) {
            // Only the first stop gets past the exchange. A second one would fulfil the promise
            // twice, which throws.
            if (started || state->armed.exchange(false) == false) return;
            state->stopped.set_value();
            // Bounded, so that the stopping thread goes on after ten seconds even if the map could
            // not be locked.
            state->held.wait_for(std::chrono::seconds(10));
        });
        thread_ = std::thread([this, map] {
            state_->stopped.get_future().wait();
            // The lock is taken and given back on this same thread: it ends with the thread's
            // function, once release_ is set.
            const auto lock = map->Lock();
            locked_.set_value();
            while (!release_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
    }
    // An assertion that leaves the test early still ends the thread this way; destroying a
    // joinable std::thread would terminate the program.
    ~NodeMapHold() { release(); }
    void waitUntilHeld() { state_->held.wait(); }
    void release() {
        // Set before the thread may be woken below, so that it finds the flag and does not keep
        // the map.
        release_ = true;
        // If no stop ever came, the thread still waits for stopped and the join would hang, so the
        // promise is fulfilled here. A second call of release finds armed false and the thread
        // joined, and does nothing.
        if (state_->armed.exchange(false)) state_->stopped.set_value();  // nothing stopped
        if (thread_.joinable()) thread_.join();
    }

private:
    struct State {
        // Whoever turns this from true to false, the stop report or release, is the one to fulfil
        // stopped.
        std::atomic<bool> armed{true};
        std::promise<void> stopped;
        std::shared_future<void> held;
    };
    std::shared_ptr<State> state_;
    // Used by the thread through the hold itself, which is why the join has to come before the
    // members go.
    std::promise<void> locked_;
    std::atomic<bool> release_{false};
    std::thread thread_;
};

// The user stops acquisition (the toolbar's Stop) while a save that stopped it runs: the user's
// stop stands whether the save then fails or works, as it does for any other write made around
// acquisition.
TEST_F(CameraSettingsTest, AStopAskedWhileASaveRunsStands) {
    libkelvane::Camera* camera = select("40001001");
    ASSERT_NE(camera, nullptr);
    libkelvane::AcquisitionController* controller = camera->getAcquisitionController();
    // Each round makes its own hold. The callback of the round before is disarmed by then and lets
    // later stops pass.
    for (const bool fails : {true, false}) {
        SCOPED_TRACE(fails ? "the save fails" : "the save works");
        NodeMapHold hold(remoteMap(camera), controller);  // the engine takes reports only while stopped
        controller->startAcquisition();
        ASSERT_TRUE(controller->isAcquisitionRunning());
        takeJournal();
        chosenName = folder.filePath(fails ? "failed.cset" : "saved.cset");
        useCase->saveCameraSettings();
        // From here on the save has stopped acquisition and cannot get at the node map, so the
        // steps below happen in the middle of it.
        hold.waitUntilHeld();
        ASSERT_FALSE(controller->isAcquisitionRunning());
        if (fails) {
            // Its temporary file becomes a folder: the write fails.
            for (const QString& name : QDir(folder.path()).entryList(QDir::Files | QDir::Hidden)) {
                // The save has already made its temporary file by now. If none were found, the
                // save would succeed and the check of the logged text below would fail.
                if (name.endsWith(".part")) {
                    ASSERT_TRUE(QFile::remove(folder.filePath(name)));
                    ASSERT_TRUE(QDir(folder.path()).mkdir(name));
                }
            }
        }
        // The user presses Stop meanwhile, as the toolbar does.
        ASSERT_TRUE(camera->setData("AcquisitionStop", QVariant(), libkelvane::Feature::ValueRole));
        // Leaves time for the stop to take effect before the save may go on.
        QTest::qWait(300);
        hold.release();
        ASSERT_TRUE(finished());
        const QStringList logged = entries("[40001001]");
        ASSERT_EQ(logged.size(), 1);
        // Both sides are booleans: the round that sabotages the file must log the error, the other
        // must not.
        EXPECT_EQ(logged.first().startsWith("3 Error while saving"), fails) << logged.first().toStdString();
        // A wrong restart could come shortly after the task's end, so the check waits for it to
        // show.
        QTest::qWait(300);
        EXPECT_FALSE(controller->isAcquisitionRunning()) << "the save started what the user stopped";
        controller->stopAcquisition();
    }
}

TEST_F(CameraSettingsTest, ASecondRequestWhileBusyIsRefusedAndLogged) {
    libkelvane::Camera* camera = select("40001001");
    ASSERT_NE(camera, nullptr);
    takeJournal();
    // The task is built by hand and given to runTask, so no dialog comes between the two requests.
    Task task;
    task.nodeMap = remoteMap(camera);
    // Pins the selected camera for as long as the task refers to it.
    task.camera = manager->pinSelectedCamera();
    task.serialNumber = "40001001";
    task.filePath = folder.filePath("a.cset").toStdString();
    task.type = Task::Save;
    EXPECT_TRUE(useCase->runTask(task));
    // The same task with only its type changed: the refusal does not depend on a different file or
    // camera, and it is logged as an error of loading.
    task.type = Task::Load;
    EXPECT_FALSE(useCase->runTask(task));
    ASSERT_TRUE(finished());
    QStringList logged = entries("[40001001]");
    logged.sort();  // the refusal and the end of the running task come from two threads
    // Sorting puts the entry starting with "1" before the one starting with "3", whichever was
    // written first.
    EXPECT_EQ(logged, QStringList({"1 Finished saving camera settings: " + folder.filePath("a.cset"),
                                   "3 Error while loading camera settings: Can't load/save in parallel."}));
    // A number outside the enumeration still gives a text.
    EXPECT_EQ(LoadStoreCameraSettingsUseCase::toString(static_cast<Task::TaskType>(7)), "Invalid");
}

TEST_F(CameraSettingsTest, ACameraRemovedDuringItsTaskGoesOnlyAfterIt) {
    libkelvane::Camera* camera = select("40001001");
    ASSERT_NE(camera, nullptr);
    bool deleted = false;
    QObject::connect(camera, &QObject::destroyed, [&deleted] { deleted = true; });
    camera->getAcquisitionController()->startAcquisition();
    takeJournal();
    chosenName = folder.filePath("while_removed.cset");
    useCase->saveCameraSettings();
    // Makes sure the removal below really falls into the running save.
    ASSERT_TRUE(useCase->isBusy());
    manager->removeCamera(keyOf("40001001"));
    ASSERT_TRUE(finished());
    // The camera object may go a little after the task has ended, so its deletion is waited for.
    // The save itself must still have succeeded.
    EXPECT_TRUE(waitFor([&] { return deleted; }));
    EXPECT_EQ(entries("[40001001]"), QStringList({"1 Finished saving camera settings: " + chosenName}));
}

TEST_F(CameraSettingsTest, AFailedSaveLeavesTheExistingFileAsItWas) {
    libkelvane::Camera* camera = select("40001002");
    ASSERT_NE(camera, nullptr);
    const QString file = folder.filePath("keep.cset");
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("the user's earlier settings\n");
    }
    takeJournal();
    chosenName = file;
    // Armed last, so that the failure is not spent on a read made before the save.
    failNextPortRead();
    useCase->saveCameraSettings();
    ASSERT_TRUE(finished());
    EXPECT_EQ(readFile(file), "the user's earlier settings\n");
    // Hidden files are listed as well, so a temporary file left behind by the failed save would
    // show.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"keep.cset"}));
    const QStringList logged = entries("[40001002]");
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged.first().startsWith("3 Error while saving camera settings: ")) << logged.first().toStdString();
    // The message must not show the user the name of the temporary file.
    EXPECT_FALSE(logged.first().contains(".part")) << logged.first().toStdString();
}

// The SDK adds its own 7 bytes to the temporary file's name: a name near the file system's limit
// still saves, and loads back.
TEST_F(CameraSettingsTest, ANameNearTheFileSystemLimitIsSaved) {
    // The support test turns this camera down for its firmware, yet saving works: the use case
    // leaves that question to its caller.
    ASSERT_NE(select("40001002"), nullptr);
    // 245 letters and the five characters of ".cset" make 250 bytes. Seven more would give 257,
    // above the 255 that common Linux file systems allow for a name.
    const QString file = folder.filePath(QString(250 - 5, QLatin1Char('n')) + ".cset");
    takeJournal();
    chosenName = file;
    useCase->saveCameraSettings();
    ASSERT_TRUE(finished());
    EXPECT_EQ(entries("[40001002]"), QStringList({"1 Finished saving camera settings: " + file}));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList({QFileInfo(file).fileName()}));
    useCase->loadCameraSettings();
    ASSERT_TRUE(finished());
    EXPECT_EQ(entries("[40001002]"), QStringList({"1 Finished loading camera settings: " + file}));
}

// A write that fails half-way, as on a full disk, while the camera streams: the file stays, the
// error names it, and the camera streams on once the save is over.
TEST_F(CameraSettingsTest, AWritePastTheFileSizeLimitKeepsTheFileAndTheStreamAndTheErrorNamesIt) {
    // The test body runs in two processes. The parent prepares the file and starts a child that
    // runs this same test under a file size limit; the child takes the branch below and returns
    // from it, and the parent then checks what the child left on disk.
    libkelvane::Camera* camera = select("40001002");
    ASSERT_NE(camera, nullptr);
    if (kelvane_test::inFileSizeLimitChild()) {
        libkelvane::AcquisitionController* controller = camera->getAcquisitionController();
        const auto frames = [controller] { return controller->getCaptureEngine()->GetStatistics().acquiredFrames; };
        controller->startAcquisition();
        // The save must meet a camera that is really streaming, not one that was only told to
        // start.
        ASSERT_TRUE(waitFor([&] { return frames() > 0; }));
        // The path of the parent's file, handed over when the child was started.
        chosenName = QString::fromStdString(kelvane_test::fileSizeLimitArgument());
        takeJournal();
        // The limit holds for the whole process, which is why this part has a child of its own.
        kelvane_test::limitFileSize();
        useCase->saveCameraSettings();
        ASSERT_TRUE(finished());
        const QStringList logged = entries("[40001002]");
        ASSERT_EQ(logged.size(), 1);
        EXPECT_TRUE(logged.first().startsWith("3 Error while saving camera settings: Couldn't write \"" + chosenName +
                                              "\": "))
            << logged.first().toStdString();
        // The error of a failed load ends with "acquisition stays stopped"; a failed save starts
        // acquisition again and must not say so.
        EXPECT_FALSE(logged.first().contains("stopped")) << logged.first().toStdString();
        EXPECT_TRUE(controller->isAcquisitionRunning());
        // Counted after the save is over, so only frames that arrive from now on can satisfy the
        // wait.
        const auto saved = frames();
        EXPECT_TRUE(waitFor([&] { return frames() > saved; })) << "no frame since the save";
        controller->stopAcquisition();
        return;
    }
    const QString file = folder.filePath("keep.cset");
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("the user's earlier settings\n");
    }
    // The existing text is 28 bytes long and lies below the limit of 64, while the settings do not
    // fit.
    EXPECT_TRUE(kelvane_test::runInFileSizeLimitChild(64, file.toStdString()));
    EXPECT_EQ(readFile(file), "the user's earlier settings\n");
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"keep.cset"}));

    // Without the limit the settings replace the file.
    chosenName = file;
    useCase->saveCameraSettings();
    ASSERT_TRUE(finished());
    // Also confirms the first half: settings of more than 64 bytes could not have been written
    // under the limit.
    EXPECT_GT(readFile(file).size(), 64u);
}

TEST_F(CameraSettingsTest, ASaveThroughALinkReplacesTheLinkedFileAndKeepsItsMode) {
    ASSERT_NE(select("40001001"), nullptr);
    ASSERT_TRUE(QDir(folder.path()).mkdir("shared"));
    const QString real = folder.filePath("shared/team.cset");
    {
        QFile out(real);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("old\n");
    }
    // Set explicitly after the file is made, so that the process's umask has no say in the mode
    // compared below.
    ASSERT_EQ(::chmod(real.toLocal8Bit().constData(), 0660), 0);
    const QString link = folder.filePath("mine.cset");
    // The target is relative and is resolved from the link's own folder, not from the working
    // directory.
    ASSERT_EQ(::symlink("shared/team.cset", link.toLocal8Bit().constData()), 0);
    takeJournal();
    chosenName = link;
    useCase->saveCameraSettings();
    ASSERT_TRUE(finished());
    EXPECT_EQ(entries("[40001001]"), QStringList({"1 Finished saving camera settings: " + link}));
    // Putting a new file in place under the link's own name would have turned the link into a
    // regular file and left the shared one as it was.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_NE(readFile(real), "old\n");
    struct stat info {};
    ASSERT_EQ(::stat(real.toLocal8Bit().constData(), &info), 0);
    // The mask keeps the permission bits and drops the file type that st_mode also holds.
    EXPECT_EQ(info.st_mode & 07777, 0660u);
    // No temporary file may stay in the linked file's folder either.
    EXPECT_EQ(QDir(folder.filePath("shared")).entryList(QDir::Files | QDir::Hidden), QStringList({"team.cset"}));
}

// A FIFO would block the task for ever, under a modal dialog, and the exit behind it.
TEST_F(CameraSettingsTest, AFifoOrAFolderIsRefusedAtOnceAndTheCameraGoesOn) {
    libkelvane::Camera* camera = select("40001001");
    ASSERT_NE(camera, nullptr);
    libkelvane::AcquisitionController* controller = camera->getAcquisitionController();
    controller->startAcquisition();
    const QString fifo = folder.filePath("pipe.cset");
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const QString directory = folder.filePath("folder.cset");
    ASSERT_TRUE(QDir(folder.path()).mkdir("folder.cset"));
    for (const QString& path : {fifo, directory}) {
        // Two paths with two actions each make four runs on one streaming camera, so a run that
        // left acquisition stopped would show in its own check.
        for (const bool save : {false, true}) {
            SCOPED_TRACE(path.toStdString() + (save ? " save" : " load"));
            takeJournal();
            chosenName = path;
            // Were the question about replacing asked, it would be answered with yes, so a refusal
            // can only come from the kind of file.
            allowOverwrite = true;
            if (save) {
                useCase->saveCameraSettings();
            } else {
                useCase->loadCameraSettings();
            }
            ASSERT_TRUE(finished());
            const QString verb = save ? "saving" : "loading";
            const QString action = save ? "write" : "read";
            EXPECT_EQ(entries("[40001001]"),
                      QStringList({"3 Error while " + verb + " camera settings: Couldn't " + action + " \"" + path +
                                   "\": it is not a regular file"}));
            EXPECT_TRUE(controller->isAcquisitionRunning());
        }
    }
    controller->stopAcquisition();
    // The FIFO still exists and is still no regular file, so the save did not put its own file in
    // its place.
    EXPECT_TRUE(QFileInfo(fifo).exists() && !QFileInfo(fifo).isFile());
    EXPECT_TRUE(QFileInfo(directory).isDir());
}

TEST_F(CameraSettingsTest, ACorruptFileIsAnErrorAndAcquisitionStaysStopped) {
    libkelvane::Camera* camera = select("40001001");
    ASSERT_NE(camera, nullptr);
    const QString file = folder.filePath("broken.cset");
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("this is no settings file\n");
    }
    libkelvane::AcquisitionController* controller = camera->getAcquisitionController();
    controller->startAcquisition();
    takeJournal();
    chosenName = file;
    useCase->loadCameraSettings();
    ASSERT_TRUE(finished());
    const QStringList logged = entries("[40001001]");
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged.first().startsWith("3 Error while loading camera settings: ")) << logged.first().toStdString();
    // After a failed load acquisition is not started again, and the message tells the user so; a
    // failed save does start it again.
    EXPECT_TRUE(logged.first().endsWith("; acquisition stays stopped")) << logged.first().toStdString();
    EXPECT_FALSE(controller->isAcquisitionRunning());
}

TEST_F(CameraSettingsTest, ASuffixAddedAfterTheDialogAsksBeforeReplacingAFile) {
    ASSERT_NE(select("40001001"), nullptr);
    const QString file = folder.filePath("shot.cset");
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("keep me\n");
    }
    chosenName = folder.filePath("shot");
    allowOverwrite = false;
    useCase->saveCameraSettings();
    // The dialog returned "shot", but the file to be written is "shot.cset", which the user has
    // not agreed to replace. The question therefore names the full path.
    EXPECT_EQ(overwriteAsked, QStringList({file}));
    // The refusal ends the request before any task starts, so there is nothing to wait for.
    EXPECT_FALSE(useCase->isBusy());
    EXPECT_EQ(readFile(file), "keep me\n");

    allowOverwrite = true;
    useCase->saveCameraSettings();
    ASSERT_TRUE(finished());
    EXPECT_NE(readFile(file), "keep me\n");
    // A name the dialog itself confirmed is not asked about again.
    overwriteAsked.clear();
    chosenName = file;
    useCase->saveCameraSettings();
    ASSERT_TRUE(finished());
    EXPECT_TRUE(overwriteAsked.isEmpty());
}

TEST_F(CameraSettingsTest, WithoutASelectedCameraNothingHappens) {
    ASSERT_NE(open("40001001"), nullptr);  // open, not selected
    chosenName = folder.filePath("x.cset");
    useCase->saveCameraSettings();
    useCase->loadCameraSettings();
    // The selection is checked before any dialog opens, for saving as well as for loading.
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_FALSE(useCase->isBusy());
}

}  // namespace
}  // namespace property_tree_test

namespace property_tree_test {
namespace {

// A producer whose system module does not say what transport layer it is.
class CameraSettingsWithoutTransportTypeTest : public SimCameraTest {
protected:
    // The configuration has to be in place before the library starts and loads the producer, hence
    // this hook and not SetUp.
    void beforeLibraryStart() override {
        // The base goes first, so that the variable set at the end of this function is the one
        // that stands.
        SimCameraTest::beforeLibraryStart();
        ASSERT_TRUE(folder.isValid());
        const QString config = folder.filePath("no_tl_type.ini");
        QFile out(config);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("[producer]\ntl_type_feature = no\n\n[interface]\nname = eth0\naddress = 192.168.10.1\n"
                  "netmask = 255.255.255.0\n\n[camera]\nvendor = Vyn\nvendor_name = VYN\nmodel = VG-1936C\n"
                  "serial = 40001001\nwidth = 640\nheight = 480\npixel_format = Mono8\naddress = 192.168.10.11\n");
        // Closing flushes the text to disk before the producer reads the file.
        out.close();
        ::setenv("KELVANE_SIM_GEV_CONFIG", config.toLocal8Bit().constData(), 1);
    }
    QTemporaryDir folder;
};

TEST_F(CameraSettingsWithoutTransportTypeTest, LoadAndSaveAreUnavailableAndTheReasonIsLogged) {
    ASSERT_NE(open("40001001"), nullptr);
    QWidget parent;
    LoadStoreCameraSettingsUseCase useCase(&parent);
    useCase.setCameraManager(manager);
    takeJournal();
    // Asked twice to show that the warning comes with each question and is not held back after the
    // first.
    for (int i = 0; i < 2; ++i) {
        std::string reason = "stale";
        EXPECT_FALSE(useCase.isSupportedForCamera(keyOf("40001001"), &reason));
        // The caller gets no reason to show; the explanation goes to the journal alone.
        EXPECT_TRUE(reason.empty());
    }
    int warnings = 0;
    for (const auto& entry : takeJournal()) {
        if (entry.message.rfind("Unable to determine node streaming support. ", 0) == 0) {
            EXPECT_EQ(entry.level, utilx::log::Level::Warning);
            EXPECT_EQ(entry.category, "");
            // A longer message means that a cause follows the fixed beginning; its wording is left
            // open.
            EXPECT_GT(entry.message.size(), std::string("Unable to determine node streaming support. ").size());
            ++warnings;
        }
    }
    EXPECT_EQ(warnings, 2);  // once per asking
}

}  // namespace
}  // namespace property_tree_test
