// The main window's toolbars, tool buttons and use cases on simulated cameras: the no-display
// switch per camera, the save and annotation actions on the selected camera's window, the device
// file dialog, and the toolbars following the active window.

#include <gtest/gtest.h>
#include <zlib.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QToolBar>
#include <QtEndian>
#include <chrono>
#include <functional>

#include "main_window_test.h"
#include "annotations/annotation_items.h"
#include "annotations/annotation_overlay.h"
#include "annotations/annotation_overlay_controller.h"
#include "libkelvane/acquisition/acquisition_controller.h"
#include "libkelvane/cameras/camera_manager.h"
#include "libkelvane/cameras/camera_proxy.h"
#include "libkelvane/features/feature.h"
#include "libkelvane/plugin_manager.h"
#include "shell/application.h"
#include "shell/main_window.h"
#include "shell/settings.h"
#include "torv/core/device_descriptor.h"
#include "torv/core/device_manager.h"
#include "torv/core/library.h"
#include "use_cases/annotation_storage_use_case.h"
#include "use_cases/save_image_sequence_use_case.h"
#include "use_cases/save_image_use_case.h"
#include "windows/acquisition_tool_button.h"
#include "windows/camera_sub_window.h"
#include "windows/camera_window_area.h"

namespace {

// Returns true as soon as the condition holds and false after 30 seconds. Deferred deletions are
// sent by hand in each round, because closed windows delete themselves that way and
// processEvents() alone, outside a running event loop, would leave them alive.
bool processEventsUntil(std::function<bool()> const& done) {
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// Gives each test a shown window with the simulated cameras already listed, and keeps the window's
// camera manager, proxy and window area at hand. The annotation controller and the settings are
// shared by the whole process, so SetUp() puts them into a known state first.
class MainWindowTools : public ::testing::Test {
protected:
    static void SetUpTestSuite() { kelvane_test::StartKelvaneApplication("main_window_tools_test"); }

    static void TearDownTestSuite() { kelvane_test::CloseKelvaneSdk(); }

    void SetUp() override {
        // A fatal failure in SetUp() keeps the test body from running, which would otherwise write
        // its files to an invalid directory.
        ASSERT_TRUE(files.isValid());
        // One controller serves all windows and keeps its tool and drawing switch from test to
        // test, so both are set back here.
        AnnotationOverlayController* controller = AnnotationOverlayController::instance();
        controller->setAnnotationType(AnnotationType::None);
        controller->setDrawingEnabled(false);
        // Automatic names on: the plain image takes them, the image with annotations never does.
        Settings::instance()->setValues(
            "SaveImageSequenceUseCase",
            {{"active", true},
             {"counter", 7},
             {"fileTypeStr", "png"},
             {"fileNameShortStr", files.filePath("auto")},
             {"appendixSequence", QVariantList{static_cast<int>(SaveImageSequenceAppendix::Counter)}}});
        // Built after the settings above are written, so that the window and its use cases find
        // the automatic names switched on.
        plugins = std::make_shared<libkelvane::PluginManager>();
        window = std::make_unique<MainWindow>(plugins, nullptr);
        window->show();
        manager = window->cameraManager();
        proxy = window->cameraProxy();
        area = window->cameraWindowArea();
        manager->deviceManager()->forceUpdate(false, 300);
    }

    void TearDown() override {
        // The window goes before the plugins, whose widgets it holds.
        window.reset();
        plugins.reset();
        Settings::instance()->remove("SaveImageSequenceUseCase");
    }

    // Opens the camera and makes it the selected one, so later calls through the proxy reach it. A
    // serial number that is not found leaves the key empty, and the failure is then reported at
    // addCamera().
    QString open(std::string const& serial) {
        QString key;
        for (auto const& descriptor : manager->deviceManager()->getVisibleModules().deviceDescriptors) {
            if (descriptor->SerialNumber() == serial) {
                key = QString::fromStdString(descriptor->Key());
            }
        }
        EXPECT_TRUE(manager->addCamera(key)) << serial;
        proxy->selectCamera(key);
        return key;
    }
    // Starts the selected camera and waits for its first image in its window.
    void startAndWaitForImage(QString const& key) {
        // The proxy acts on the selected camera while the wait below looks at the window of the
        // given key, so that camera must be the selected one. A failed ASSERT ends only this
        // helper, not the calling test.
        ASSERT_TRUE(proxy->setData("AcquisitionMode", "Continuous", libkelvane::Feature::ValueRole));
        proxy->getAcquisitionController()->startAcquisition();
        ASSERT_TRUE(processEventsUntil([&] { return !area->getCameraSubWindow(key)->isImageEmpty(); }));
    }
    template <typename T>
    T* child(char const* name) {
        T* object = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(object, nullptr) << name;
        return object;
    }

    // Declared first and so destroyed last: the directory is still there while the window and its
    // use cases go.
    QTemporaryDir files;
    std::shared_ptr<libkelvane::PluginManager> plugins;
    std::unique_ptr<MainWindow> window;
    // A share of its own, so the camera manager lives until the fixture object goes, after the
    // window has been destroyed in TearDown().
    std::shared_ptr<libkelvane::CameraManager> manager;
    // The proxy and the area are borrowed from the window and are not deleted here; they must not
    // be used once the window is gone.
    libkelvane::CameraProxy* proxy = nullptr;
    CameraWindowArea* area = nullptr;
};

TEST_F(MainWindowTools, TheToolbarsFollowTheActiveCameraWindow) {
    auto* acquisition = window->findChild<AcquisitionToolButton*>();
    ASSERT_NE(acquisition, nullptr);
    EXPECT_FALSE(acquisition->isEnabled());
    QStringList const toolBars{"zoomToolBar", "saveToolBar", "crosshairTimestampToolBar", "annotationToolBar"};
    // Lists the enabled bars in the order of toolBars, so that the result can be compared with the
    // whole list.
    auto enabledToolBars = [&] {
        QStringList enabled;
        for (QString const& name : toolBars) {
            if (child<QToolBar>(name.toLatin1().constData())->isEnabled()) {
                enabled << name;
            }
        }
        return enabled;
    };
    EXPECT_EQ(enabledToolBars(), QStringList{});

    QString const key = open("40001002");
    EXPECT_TRUE(acquisition->isEnabled());
    // A window without an image yet: zoom and save, but nothing to annotate.
    EXPECT_EQ(enabledToolBars(), (QStringList{"zoomToolBar", "saveToolBar"}));
    startAndWaitForImage(key);
    // Only the first image turns on the crosshair and annotation bars, and the bars may follow the
    // image a little later, hence the wait.
    EXPECT_TRUE(processEventsUntil([&] { return enabledToolBars() == toolBars; }));
    EXPECT_TRUE(acquisition->isChecked());

    area->getCameraSubWindow(key)->close();
    // Closing the window removes its camera only after some events, so the bars are checked once
    // the camera is gone.
    ASSERT_TRUE(processEventsUntil([&] { return !manager->hasCamera(key); }));
    EXPECT_EQ(enabledToolBars(), QStringList{});
    EXPECT_FALSE(acquisition->isEnabled());
}

TEST_F(MainWindowTools, NoDisplayIsKeptPerCameraAndBlanksTheWindow) {
    auto* noDisplay = child<QAction>("actionNoDisplay");
    QString const first = open("40001001");
    startAndWaitForImage(first);
    QString const second = open("40001002");
    proxy->selectCamera(first);
    // The second camera has no image, so the annotation bar comes on only when the window of the
    // first one is active again.
    ASSERT_TRUE(processEventsUntil([&] { return child<QToolBar>("annotationToolBar")->isEnabled(); }));

    noDisplay->trigger();
    EXPECT_TRUE(noDisplay->isChecked());
    EXPECT_FALSE(proxy->getAcquisitionController()->getDisplayFrames());
    ASSERT_TRUE(processEventsUntil([&] { return area->getCameraSubWindow(first)->isImageEmpty(); }));
    EXPECT_FALSE(child<QToolBar>("annotationToolBar")->isEnabled());
    EXPECT_FALSE(child<QToolBar>("crosshairTimestampToolBar")->isEnabled());
    EXPECT_FALSE(child<QAction>("actionSaveImage")->isEnabled());
    // Frames are still acquired while they are not shown.
    EXPECT_TRUE(proxy->getAcquisitionController()->isAcquisitionRunning());

    // The switch must show the setting of the camera that is selected now: off for the second one,
    // and on again when the first one comes back.
    proxy->selectCamera(second);
    EXPECT_FALSE(noDisplay->isChecked());
    EXPECT_TRUE(proxy->getAcquisitionController()->getDisplayFrames());
    proxy->selectCamera(first);
    EXPECT_TRUE(noDisplay->isChecked());
    EXPECT_FALSE(proxy->getAcquisitionController()->getDisplayFrames());

    noDisplay->trigger();
    EXPECT_TRUE(proxy->getAcquisitionController()->getDisplayFrames());
    // The acquisition was not restarted, so the next frame of the running camera has to fill the
    // window again.
    EXPECT_TRUE(processEventsUntil([&] { return !area->getCameraSubWindow(first)->isImageEmpty(); }));
    proxy->getAcquisitionController()->stopAcquisition();
}

TEST_F(MainWindowTools, SaveAndAnnotationActionsActOnTheSelectedCamerasWindow) {
    QList<SaveImageUseCase*> const savers = window->findChildren<SaveImageUseCase*>();
    // The order counts below: the first one saves the plain image, the second the image with
    // annotations.
    ASSERT_EQ(savers.size(), 2);
    auto* storage = window->findChild<AnnotationStorageUseCase*>();
    ASSERT_NE(storage, nullptr);
    QStringList asked;
    // A dialog that answers with a name and the filter of its type.
    auto answer = [&](QString const& name, QString const& filter) {
        // Name and filter are copied, since the function runs long after answer() has returned.
        // The list of titles is shared by reference, so it records each dialog that any of the use
        // cases asks for.
        return [&asked, name, filter](QWidget*, QString const& title, QString const&, QString const&,
                                      QString* selected) {
            asked << title;
            if (selected != nullptr) {
                *selected = filter;
            }
            return name;
        };
    };
    // The plain image's saver gets the function too, so that a dialog it should not open would be
    // noticed in the list instead of blocking the test.
    for (SaveImageUseCase* saver : savers) {
        saver->setSaveFileFunction(answer(files.filePath("annotated.png"), "png-Format (*.png)"));
    }
    storage->setSaveFileFunction(answer(files.filePath("layer.kovl"), "Kelvane Overlay (*.kovl)"));
    storage->setOpenFileFunction(answer(files.filePath("layer.kovl"), "Kelvane Overlay (*.kovl)"));

    QString const key = open("40001002");
    startAndWaitForImage(key);
    CameraSubWindow* camera = area->getCameraSubWindow(key);
    ASSERT_TRUE(processEventsUntil([&] { return child<QAction>("actionSaveImage")->isEnabled(); }));
    proxy->getAcquisitionController()->stopAcquisition();

    // The plain image takes the automatic name without a dialog.
    child<QAction>("actionSaveImage")->trigger();
    // The file is written in the background and must be complete before it is read.
    savers[0]->waitForIdle();
    EXPECT_TRUE(asked.isEmpty());
    // The name comes from the settings in SetUp(): the short name "auto", the counter 7 and the
    // type png give auto_7.png.
    QImage const plain(files.filePath("auto_7.png"));
    EXPECT_EQ(plain.size(), QSize(1280, 1024));

    // An annotation on the window, then the image with it: always through the dialog.
    AnnotationOverlayController* controller = AnnotationOverlayController::instance();
    controller->setAnnotationType(AnnotationType::Rectangle);
    controller->setDrawingEnabled(true);
    AnnotationOverlay* overlay = camera->getAnnotationOverlay();
    // A drag from (100, 100) to (400, 300) draws one rectangle, and with it exactly one item in
    // the overlay's group.
    overlay->onMousePressed(QPointF(100, 100), Qt::LeftButton);
    overlay->onMouseMoved(QPointF(400, 300));
    overlay->onMouseReleased(QPointF(400, 300), Qt::LeftButton);
    ASSERT_EQ(overlay->getAnnotationGroup()->childItems().size(), 1);
    child<QAction>("actionSaveImageWithAnnotations")->trigger();
    savers[1]->waitForIdle();
    EXPECT_EQ(asked, QStringList{"Save Image With Annotations"});
    EXPECT_EQ(QImage(files.filePath("annotated.png")).size(), QSize(1280, 1024));

    // The layer goes to a file and comes back onto the window.
    child<QAction>("actionSaveAnnotations")->trigger();
    storage->waitForIdle();
    QFile layer(files.filePath("layer.kovl"));
    ASSERT_TRUE(layer.open(QIODevice::ReadOnly));
    EXPECT_EQ(layer.read(4), QByteArray::fromHex("00000001"));
    layer.close();
    // The layer is emptied first, so that the one item found afterwards can only come from the
    // file.
    controller->deleteAnnotations();
    ASSERT_EQ(overlay->getAnnotationGroup()->childItems().size(), 0);
    child<QAction>("actionLoadAnnotations")->trigger();
    EXPECT_TRUE(processEventsUntil([&] { return overlay->getAnnotationGroup()->childItems().size() == 1; }));
    // Three dialogs: the image with annotations, saving the layer and loading it. The plain image
    // asked for none.
    EXPECT_EQ(asked.size(), 3);
}

// One PNG chunk: length, type, data, CRC.
QByteArray pngChunk(QByteArray const& type, QByteArray const& data) {
    QByteArray bytes(4, '\0');
    qToBigEndian(quint32(data.size()), bytes.data());
    QByteArray const body = type + data;
    QByteArray crc(4, '\0');
    // The checksum covers type and data but not the length, as PNG requires. A chunk without data
    // is therefore 4 + 4 + 0 + 4 = 12 bytes long.
    qToBigEndian(quint32(crc32(0, reinterpret_cast<Bytef const*>(body.constData()), uInt(body.size()))), crc.data());
    return bytes + body + crc;
}

// File > Exit while a layer of 5 million empty chunks (60 MB, 4096 x 4096 RGBA pixels claimed)
// is being read: the viewer ends at once instead of waiting for the file to be walked (21 s).
TEST_F(MainWindowTools, ExitWhileALayerOfEmptyChunksLoadsEndsAtOnce) {
    // Width and height take four bytes each and the two fields below one each; the last three
    // bytes stay zero.
    QByteArray header(13, '\0');
    qToBigEndian(quint32(4096), header.data());
    qToBigEndian(quint32(4096), header.data() + 4);
    header[8] = 8;  // bits per sample
    header[9] = 6;  // RGBA
    QString const name = files.filePath("empty_chunks.kovl");
    {
        // The inner block closes the file, so that everything is written out before the viewer
        // opens it.
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Four bytes as at the start of a saved layer, then the eight bytes of the PNG signature.
        // The length 12 has to be given because the literal begins with zero bytes.
        file.write(QByteArray("\0\0\0\1\x89PNG\r\n\x1a\n", 12) + pngChunk("IHDR", header));
        // 12 bytes repeated 5,000,000 times make the 60 MB.
        file.write(pngChunk("IDAT", {}).repeated(5 * 1000 * 1000));
        file.write(pngChunk("IEND", {}));
    }
    auto* storage = window->findChild<AnnotationStorageUseCase*>();
    ASSERT_NE(storage, nullptr);
    storage->setOpenFileFunction([name](QWidget*, QString const&, QString const&, QString const&, QString* selected) {
        if (selected != nullptr) {
            *selected = "Kelvane Overlay (*.kovl)";
        }
        return name;
    });
    QString const key = open("40001002");
    startAndWaitForImage(key);
    proxy->getAcquisitionController()->stopAcquisition();
    ASSERT_TRUE(processEventsUntil([&] { return child<QAction>("actionLoadAnnotations")->isEnabled(); }));

    child<QAction>("actionLoadAnnotations")->trigger();
    // Exit once the layer is being read (a load refused soon enough may never be seen at it).
    auto reading = [&name] {
        // On Linux this directory has one link for each file the process holds open, so a link to
        // the layer means that it is being read.
        QDir const fds(QStringLiteral("/proc/self/fd"));
        for (QString const& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            if (QFile::symLinkTarget(fds.filePath(fd)) == name) {
                return true;
            }
        }
        return false;
    };
    auto const seen = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!reading() && std::chrono::steady_clock::now() < seen) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // The clock starts before the exit and stops after the window is destroyed, because a wait for
    // the reader could sit in either.
    auto const start = std::chrono::steady_clock::now();
    child<QAction>("actionExit")->trigger();
    EXPECT_FALSE(window->isVisible());
    window.reset();
    auto const took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // The limit of 10 seconds lies well below the 21 seconds of a full walk, but leaves room for a
    // slow machine.
    EXPECT_LT(took.count(), 10 * 1000) << "ms to end";
}

TEST_F(MainWindowTools, DeviceFileAccessOpensTheDialogOnTheSelectedCamera) {
    auto* action = child<QAction>("actionDeviceFileAccess");
    open("40001001");
    ASSERT_TRUE(action->isEnabled());
    QDialog* dialog = nullptr;
    // The window may have several dialogs, so the right one is picked by its title. It exists
    // before the action is triggered, only hidden.
    for (QDialog* candidate : window->findChildren<QDialog*>()) {
        if (candidate->windowTitle() == "Device File Access") {
            dialog = candidate;
        }
    }
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->isVisible());

    action->trigger();
    EXPECT_TRUE(dialog->isVisible());
    // Not modal, so the user can go on working with the camera windows while it is open.
    EXPECT_FALSE(dialog->isModal());
    EXPECT_TRUE(dialog->isEnabled());
    auto* files = dialog->findChild<QComboBox*>("deviceFileComboBox");
    ASSERT_NE(files, nullptr);
    // findText() returns -1 when no entry matches, so 0 or more means that the entry is there.
    EXPECT_GE(files->findText("User data"), 0);

    dialog->close();
    EXPECT_FALSE(dialog->isVisible());
    // A camera without device files leaves the action off and the dialog disabled.
    open("HO0042");
    // The dialog follows the selection even while it is closed.
    EXPECT_FALSE(action->isEnabled());
    EXPECT_FALSE(dialog->isEnabled());
}

}  // namespace
