// Device files through the "Device File Access" dialog on the simulated cameras: availability
// per camera, the status texts of every operation and failure, progress, the dialog during a
// transfer, and a transfer that stays on the camera of the press.

#include <chrono>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QProgressBar>
#include <QPushButton>
#include <QSemaphore>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QThreadPool>
#include <QTimer>

#include <libkelvane/cameras/camera_manager.h>
#include <libkelvane/cameras/camera_proxy.h>
#include <libkelvane/concurrent/run_in_pool.h>
#include <libkelvane/features/feature.h>

#include "sim_camera_test.h"
#include "sim_producer/sim_control.h"
#include "use_cases/file_access_use_case.h"

namespace {

using libkelvane::CameraProxy;

using kelvane_test::ProcessEventsUntil;

// Drives FileAccessUseCase through its dialog against simulated cameras and checks what the user
// sees, what the device file holds and what lands on disk. Stub functions stand in for the open
// and save dialogs: they log the title and return chosenPath, so a test sets that path first,
// presses a button and then waits for idle. Local files live in a temporary folder, and deviceFile
// reads the camera directly to confirm the result independently of the dialog. Later tests swap
// the stubs for functions that change the selection or remove the camera while the file dialog
// would be open.
class FileAccess : public kelvane_test::SimCameraTest {
protected:
    void SetUp() override {
        kelvane_test::EnsureApplication("app_use_cases_file_access_test", kelvane_test::AppKind::Widgets);
        SimCameraTest::SetUp();
        // The use case gets only a raw pointer to this proxy, so the proxy has to exist first and
        // outlive it.
        proxy = std::make_unique<CameraProxy>(manager);
        useCase = std::make_unique<FileAccessUseCase>(proxy.get(), nullptr);
        // Captures this rather than a path, so the value of chosenPath at the moment of the press
        // counts. An empty path stands for a cancelled dialog.
        useCase->setOpenFileFunction([this](QWidget*, const QString& title, const QString&, const QString&, QString*) {
            titles << title;
            return chosenPath;
        });
        useCase->setSaveFileFunction([this](QWidget*, const QString& title, const QString&, const QString&, QString*) {
            titles << title;
            return chosenPath;
        });
        // The widgets are looked up by object name, so renaming one in the dialog leaves a null
        // pointer here and the assertion below stops the test.
        combo = useCase->dialog()->findChild<QComboBox*>("deviceFileComboBox");
        progress = useCase->dialog()->findChild<QProgressBar*>("progressBar");
        status = useCase->dialog()->findChild<QTextEdit*>("statusText");
        ASSERT_TRUE(combo && progress && status);
    }
    // The use case goes before the base class tears down, because it still points at the proxy.
    void TearDown() override {
        useCase.reset();
        SimCameraTest::TearDown();
    }
    // Selects by the text the user sees, not by the device's own name. A failed assertion leaves
    // only this helper; the calling test runs on.
    void choose(const QString& displayName) {
        const int index = combo->findText(displayName);
        ASSERT_GE(index, 0) << displayName.toStdString();
        combo->setCurrentIndex(index);
    }
    QString local(const QString& name) const { return folder.filePath(name); }
    // The QFile closes when the helper returns, so the content is flushed to disk before a
    // transfer opens the file.
    void writeLocal(const QString& name, const QByteArray& content) {
        QFile file(local(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // A file that cannot be opened also reads as empty, so a test that must tell missing from
    // empty has to check for existence itself.
    QByteArray readLocal(const QString& name) const {
        QFile file(local(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The content of a device file, read past the dialog; empty for an empty file.
    std::string deviceFile(const std::string& serial, const QString& file) const {
        // The result is used without a null check, so the serial must belong to a camera the
        // manager currently holds.
        auto* camera = manager->getCamera(keyOf(serial));
        if (camera->getFileSize(file) == 0) {
            return {};
        }
        std::ostringstream out;
        camera->readFileFromDevice(file, out, {});
        return out.str();
    }
    // Keeps the event loop turning while it waits, and returns at once if nothing is running.
    // Running out of time fails the test but does not end the calling test body.
    void waitForIdle() { ASSERT_TRUE(ProcessEventsUntil([this] { return !useCase->isRunning(); })); }

    QTemporaryDir folder;
    QString chosenPath;
    // Titles in the order the stubs were called, which also shows how many file dialogs a test
    // opened.
    QStringList titles;
    std::unique_ptr<FileAccessUseCase> useCase;
    // These three belong to the dialog and must not be used once the use case is reset.
    QComboBox* combo = nullptr;
    QProgressBar* progress = nullptr;
    QTextEdit* status = nullptr;
};

TEST_F(FileAccess, TheDialogFollowsWhetherTheSelectedCameraHasFileAccess) {
    EXPECT_EQ(useCase->dialog()->windowTitle(), "Device File Access");
    EXPECT_FALSE(useCase->dialog()->windowFlags() & Qt::WindowContextHelpButtonHint);
    EXPECT_EQ(status->toPlainText(), "Ready");

    // This camera offers no file access: the dialog is disabled, the list of files is emptied and
    // the status says why.
    select("HO0042");
    EXPECT_FALSE(useCase->dialog()->isEnabled());
    EXPECT_EQ(combo->count(), 0);
    EXPECT_EQ(status->toPlainText(), "Feature is not supported.");

    select("40001001");
    EXPECT_TRUE(useCase->dialog()->isEnabled());
    EXPECT_EQ(status->toPlainText(), "Ready");
    for (const char* file : {"User data", "User set 1", "Luminance lookup table"}) {
        EXPECT_GE(combo->findText(file), 0) << file;
    }
    // "Firmware" is listed but cannot be chosen.
    const int firmware = combo->findText("Firmware image");
    ASSERT_GE(firmware, 0);
    // The enabled flag of a single entry lives in the item model, not in the combo box, so the
    // test relies on the combo using a QStandardItemModel.
    auto* model = qobject_cast<QStandardItemModel*>(combo->model());
    EXPECT_FALSE(model->item(firmware)->isEnabled());
    // Maps the displayed text back to the symbolic name of the enumeration entry; an unknown text
    // gives an empty string instead of an error.
    EXPECT_EQ(useCase->getNameFromDisplayNameEnumerationEntry("FileSelector", "User set 1"), "UserSet1");
    EXPECT_EQ(useCase->getNameFromDisplayNameEnumerationEntry("FileSelector", "NoSuchFile"), "");

    // Without a selected camera the dialog is disabled and keeps its status.
    manager->removeCamera(keyOf("40001001"));
    EXPECT_FALSE(useCase->dialog()->isEnabled());
}

TEST_F(FileAccess, UploadDownloadAndDeleteReportTheirOutcome) {
    select("40001001");
    choose("User set 1");
    writeLocal("settings.bin", QByteArray(700, 'k'));
    chosenPath = local("settings.bin");
    useCase->onFromDiskButtonPressed();
    // Checked before the event loop runs again, so the press itself must set the status and
    // disable the dialog.
    EXPECT_EQ(status->toPlainText(), "Uploading '" + chosenPath + "' to 'User set 1' is in progress.");
    EXPECT_FALSE(useCase->dialog()->isEnabled());
    waitForIdle();
    EXPECT_EQ(status->toPlainText(), "Uploading '" + chosenPath + "' to 'User set 1' successful.");
    EXPECT_EQ(progress->value(), 100);
    EXPECT_TRUE(useCase->dialog()->isEnabled());
    // Read from the camera under its symbolic name, so a success message without written data
    // would not pass.
    EXPECT_EQ(deviceFile("40001001", "UserSet1"), std::string(700, 'k'));

    chosenPath = local("back.bin");
    useCase->onToDiskButtonPressed();
    EXPECT_EQ(status->toPlainText(), "Downloading 'User set 1' to '" + chosenPath + "' is in progress.");
    waitForIdle();
    EXPECT_EQ(status->toPlainText(), "Downloading 'User set 1' to '" + chosenPath + "' successful.");
    EXPECT_EQ(readLocal("back.bin"), QByteArray(700, 'k'));
    // Comparing the whole list proves that each of the two presses opened exactly one dialog, with
    // the right title.
    EXPECT_EQ(titles, QStringList({"Device-File From Disk", "Device-File To Disk"}));

    // Choosing another file while idle resets progress and status.
    choose("User data");
    EXPECT_EQ(status->toPlainText(), "Ready");
    EXPECT_EQ(progress->value(), 0);
    // Goes back to the file that the upload filled. The change also leaves progress at 0, so the
    // 100 expected later can only come from the clearing.
    choose("User set 1");

    // Clearing starts at once; progress jumps to 100 on success only.
    useCase->onDeleteButtonPressed();
    EXPECT_EQ(status->toPlainText(), "Clearing 'User set 1' is in progress.");
    EXPECT_EQ(progress->value(), 0);
    waitForIdle();
    EXPECT_EQ(status->toPlainText(), "Clearing 'User set 1' successful.");
    EXPECT_EQ(progress->value(), 100);

    // A cancelled file dialog starts nothing.
    chosenPath.clear();
    useCase->onFromDiskButtonPressed();
    EXPECT_FALSE(useCase->isRunning());
    EXPECT_EQ(status->toPlainText(), "Clearing 'User set 1' successful.");
}

// One row of the failure table: the state to set up, the direction of the transfer and the error
// expected in the status text.
struct Failure {
    // Becomes the suffix of the generated test name, so it must be unique and made of characters
    // GoogleTest accepts there.
    const char* name;
    const char* file;  // the device file chosen
    int localBytes;    // -1: the local file does not exist
    const char* failNext;  // a simulated failure of the next operation of this kind, or null
    bool upload;
    // The text expected after "Error: ". The marker %path is replaced when the test runs, because
    // the temporary folder is not known when the table is built.
    QString reason;
};

class FileAccessFailures : public FileAccess, public ::testing::WithParamInterface<Failure> {};

TEST_P(FileAccessFailures, EndInTheStatusTextWithTheReason) {
    const Failure f = GetParam();
    select("40001001");
    choose(f.file);
    if (f.localBytes >= 0) {
        writeLocal("local.bin", QByteArray(f.localBytes, 'x'));
    }
    if (f.failNext != nullptr) {
        // The simulator exports this control function; it returns 0 once the failure is armed.
        // Arming comes last before the press because it hits the next operation of that kind.
        const auto fail = sim<PKelvaneSim_FailFileOperation>("GEV", "KelvaneSim_FailFileOperation");
        ASSERT_NE(fail, nullptr);
        ASSERT_EQ(fail("40001001", f.failNext), 0);
    }
    chosenPath = local("local.bin");
    if (f.upload) {
        useCase->onFromDiskButtonPressed();
    } else {
        useCase->onToDiskButtonPressed();
    }
    waitForIdle();
    // The wording depends on direction: an upload names the local path first, a download names the
    // device file first.
    const QString stem = f.upload ? "Uploading '" + chosenPath + "' to '" + f.file + "'"
                                  : "Downloading '" + QString(f.file) + "' to '" + chosenPath + "'";
    QString reason = f.reason;
    reason.replace("%path", chosenPath);
    EXPECT_EQ(status->toPlainText(), stem + " failed! [Error: " + reason + "]");
    EXPECT_TRUE(useCase->dialog()->isEnabled());
}

// Each row isolates one cause. The 1500 bytes exceed the 1024 that "User set 1" holds, while the
// 100 bytes of WriteFails easily fit "User data", which takes 4000 in another test, so only the
// armed failure can stop them. EmptyDeviceFile relies on the lookup table having no content on the
// simulated camera.
INSTANTIATE_TEST_SUITE_P(
    Table, FileAccessFailures,
    ::testing::Values(Failure{"MissingLocalFile", "User set 1", -1, nullptr, true, "Couldn't open file: %path"},
                      Failure{"EmptyLocalFile", "User set 1", 0, nullptr, true, "No data to write."},
                      Failure{"TooLarge", "User set 1", 1500, nullptr, true,
                              "File size (1500 byte) is larger than device memory (1024 byte)."},
                      Failure{"WriteFails", "User data", 100, "Write", true, "Write operation failure."},
                      Failure{"EmptyDeviceFile", "Luminance lookup table", -1, nullptr, false, "No data to read."}),
    [](const ::testing::TestParamInfo<Failure>& info) { return info.param.name; });

TEST_F(FileAccess, ATransferStaysOnTheCameraOfThePressAndKeepsTheDialogDisabled) {
    select("50002001");
    select("40001001");
    choose("User data");
    writeLocal("data.bin", QByteArray(4000, 'q'));
    chosenPath = local("data.bin");
    // The transfer waits on the pool behind a gate until the other camera is selected.
    QThreadPool* pool = QThreadPool::globalInstance();
    // The global pool is shared by the whole process, so its limit is remembered here and put back
    // at the end.
    const int threads = pool->maxThreadCount();
    // With a single worker the blocker occupies the only thread and the transfer has to queue
    // behind it. A second thread would let the transfer finish before the selection changes.
    pool->setMaxThreadCount(1);
    QSemaphore gate;
    QFuture<void> blocker = libkelvane::RunInPool(pool, [&gate] { gate.acquire(); });
    useCase->onFromDiskButtonPressed();
    select("50002001");
    // The newly selected camera does have file access, so only the pending transfer can be keeping
    // the dialog disabled.
    EXPECT_FALSE(useCase->dialog()->isEnabled());
    gate.release();
    // The blocker refers to the semaphore on this stack frame, so it must have finished before the
    // test returns.
    libkelvane::WaitForOutcome(blocker);
    waitForIdle();
    pool->setMaxThreadCount(threads);
    EXPECT_TRUE(useCase->dialog()->isEnabled());
    EXPECT_EQ(status->toPlainText(), "Uploading '" + chosenPath + "' to 'User data' successful.");
    EXPECT_EQ(deviceFile("40001001", "UserData"), std::string(4000, 'q'));
    // The second camera must not hold the data, which rules out a transfer that followed the
    // selection.
    EXPECT_NE(deviceFile("50002001", "UserData"), std::string(4000, 'q'));
}

// The file dialog runs an event loop of its own, in which the selection may move to another
// camera; the transfer is still the one asked for on the camera of the press.
TEST_F(FileAccess, ASelectionMovedUnderTheFileDialogLeavesTheTransferOnTheCameraOfThePress) {
    select("50002001");
    select("40001001");
    choose("User data");
    writeLocal("data.bin", QByteArray(3000, 'w'));
    chosenPath = local("data.bin");
    // Changes the selection from inside the file dialog call, after the press but before the use
    // case has a path.
    useCase->setOpenFileFunction([this](QWidget*, const QString&, const QString&, const QString&, QString*) {
        select("50002001");
        return chosenPath;
    });
    useCase->onFromDiskButtonPressed();
    waitForIdle();
    EXPECT_EQ(status->toPlainText(), "Uploading '" + chosenPath + "' to 'User data' successful.");
    EXPECT_EQ(deviceFile("40001001", "UserData"), std::string(3000, 'w'));
    EXPECT_NE(deviceFile("50002001", "UserData"), std::string(3000, 'w'));

    // The upload left the other camera selected, so the download has to start from the first one
    // again.
    select("40001001");
    choose("User data");
    chosenPath = local("back.bin");
    useCase->setSaveFileFunction([this](QWidget*, const QString&, const QString&, const QString&, QString*) {
        select("50002001");
        return chosenPath;
    });
    useCase->onToDiskButtonPressed();
    waitForIdle();
    // Only the first camera holds these 3000 bytes, so matching content proves which device was
    // read.
    EXPECT_EQ(readLocal("back.bin"), QByteArray(3000, 'w'));
}

// After a transfer the dialog is enabled only as far as the selection then allows: the file dialog's
// event loop may have moved it to a camera without device files, or to none.
TEST_F(FileAccess, AfterATransferTheDialogFollowsTheSelectionMadeUnderTheFileDialog) {
    open("50002001");
    select("40001001");
    choose("User data");
    writeLocal("data.bin", QByteArray(500, 'u'));
    chosenPath = local("data.bin");
    useCase->showDialog();
    auto* fromDisk = useCase->dialog()->findChild<QPushButton*>("fromDiskButton");
    ASSERT_NE(fromDisk, nullptr);
    // What happens to the selection while the file dialog is open, and whether the dialog should
    // be enabled after the transfer.
    struct Case {
        const char* name;
        std::function<void()> underTheDialog;
        bool enabled;
    };
    const std::vector<Case> cases = {
        {"camera without device files", [this] { select("HO0042"); }, false},
        {"no camera", [this] { select("50002001"); manager->removeCamera(keyOf("50002001")); }, false},
        {"camera with device files", [this] { select("50002001"); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Selecting a camera with file access enables the dialog again after a round that left it
        // disabled; a click on a disabled button would do nothing.
        select("40001001");
        choose("User data");
        // Refers to the current case, so it is installed anew in each round.
        useCase->setOpenFileFunction([&](QWidget*, const QString&, const QString&, const QString&, QString*) {
            c.underTheDialog();
            return chosenPath;
        });
        QTest::mouseClick(fromDisk, Qt::LeftButton);
        waitForIdle();
        EXPECT_EQ(status->toPlainText(), "Uploading '" + chosenPath + "' to 'User data' successful.");
        EXPECT_EQ(deviceFile("40001001", "UserData"), std::string(500, 'u'));
        // The upload succeeds in every round; only the enabled state differs, and it follows the
        // camera selected now, not the one that received the file.
        EXPECT_EQ(useCase->dialog()->isEnabled(), c.enabled);
    }
}

// A camera removed while the file dialog runs gets nothing, though the press pinned it.
TEST_F(FileAccess, ACameraRemovedUnderTheFileDialogGetsNothing) {
    select("40001001");
    choose("User data");
    writeLocal("data.bin", QByteArray(600, 'r'));
    const std::string before = deviceFile("40001001", "UserData");
    // The old content must differ from the upload, or finding it unchanged later would prove
    // nothing.
    ASSERT_NE(before, std::string(600, 'r'));
    useCase->showDialog();
    const auto removeUnderTheDialog = [this](QWidget*, const QString&, const QString&, const QString&, QString*) {
        manager->removeCamera(keyOf("40001001"));
        return chosenPath;
    };
    useCase->setOpenFileFunction(removeUnderTheDialog);
    useCase->setSaveFileFunction(removeUnderTheDialog);

    chosenPath = local("data.bin");
    QTest::mouseClick(useCase->dialog()->findChild<QPushButton*>("fromDiskButton"), Qt::LeftButton);
    // There is no wait before this check: the failure is reported within the click and no transfer
    // is started.
    EXPECT_FALSE(useCase->isRunning());
    EXPECT_EQ(status->toPlainText(),
              "Uploading '" + chosenPath + "' to 'User data' failed! [Error: The camera was removed]");
    EXPECT_FALSE(useCase->dialog()->isEnabled());
    // Selecting the camera again after its removal makes its device file readable, so the content
    // can be compared with the earlier copy.
    select("40001001");
    EXPECT_EQ(deviceFile("40001001", "UserData"), before);

    choose("User data");
    chosenPath = local("back.bin");
    QTest::mouseClick(useCase->dialog()->findChild<QPushButton*>("toDiskButton"), Qt::LeftButton);
    EXPECT_FALSE(useCase->isRunning());
    EXPECT_EQ(status->toPlainText(),
              "Downloading 'User data' to '" + chosenPath + "' failed! [Error: The camera was removed]");
    // The download must fail before it creates the local file, so not even an empty one may
    // remain.
    EXPECT_FALSE(QFile::exists(chosenPath));
    EXPECT_FALSE(useCase->dialog()->isEnabled());
}

TEST_F(FileAccess, WithoutACameraAnOperationFailsAndStatusTextsAreNeverMarkup) {
    // The name contains tags and an entity. If the status were set as rich text, the tags would
    // vanish and the entity would shrink to a bare ampersand, so the plain text would no longer
    // match the path.
    writeLocal("<b>bold<b> &amp;.bin", QByteArray(10, 'b'));
    chosenPath = local("<b>bold<b> &amp;.bin");
    // Nothing was selected, so there is no device file either and its name appears as an empty
    // pair of quotes in the message.
    useCase->onFromDiskButtonPressed();
    waitForIdle();
    EXPECT_EQ(status->toPlainText(),
              "Uploading '" + chosenPath + "' to '' failed! [Error: No camera selected]");
}

TEST_F(FileAccess, ProgressIsRoundedToTheNearestPercent) {
    // Halves go up: 49.5 shows 50 and 0.5 shows 1, where cutting off the fraction would give 49
    // and 0.
    for (const auto& [percentage, shown] : std::vector<std::pair<float, int>>{{49.5F, 50}, {49.4F, 49}, {0.5F, 1},
                                                                              {100.0F, 100}}) {
        // Emits the signal directly, without a transfer. The value is read right afterwards, so
        // the bar has to be updated during the emit.
        emit useCase->fileOperationProgressChanged(percentage);
        EXPECT_EQ(progress->value(), shown) << percentage;
    }
}

TEST_F(FileAccess, TheRealOpenFileDialogCancelledStartsNothing) {
    select("40001001");
    useCase->setOpenFileFunction(file_dialogs::defaultOpenFile());
    // Queued before the press because the modal dialog blocks inside it. The callback runs in the
    // dialog's own event loop, waits up to ten seconds for it to appear and rejects it.
    QTimer::singleShot(0, [] {
        ProcessEventsUntil([] { return QApplication::activeModalWidget() != nullptr; }, std::chrono::seconds(10));
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            EXPECT_EQ(dialog->windowTitle(), "Device-File From Disk");
            dialog->reject();
        }
    });
    // Returns only after the dialog has closed, so the checks below see the final state without
    // waiting.
    useCase->onFromDiskButtonPressed();
    EXPECT_FALSE(useCase->isRunning());
    EXPECT_EQ(status->toPlainText(), "Ready");
}

}  // namespace
