#include "load_store_camera_settings_use_case.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QWindow>

#include <libkelvane/acquisition/acquisition_controller.h>
#include <libkelvane/cameras/camera_interface.h>
#include <libkelvane/cameras/camera_manager.h>
#include <libkelvane/concurrent/run_in_pool.h>
#include <libkelvane/devices/device.h>
#include <libkelvane/devices/device_manager.h>
#include <libkelvane/devices/device_node_maps.h>
#include <libkelvane/devices/node_map.h>
#include <libkelvane/features/feature.h>
#include <torv/core/node_map.h>
#include <torv/core/nodes/enumeration_entry_node.h>
#include <torv/core/nodes/enumeration_node.h>
#include <torv/core/nodes/node.h>
#include <torv_common/device_queries.h>
#include <utilx/file/user_file.h>
#include <utilx/log/logging_journal.h>

namespace {

void journal(const std::string& message, const std::string& category, utilx::log::Level level) {
    utilx::log::LoggingJournal::Instance().Log(message, category, "", "", level, utilx::StatusCode{});
}

std::string categoryOf(const std::string& serial) { return "[" + serial + "]"; }

// The SDK writes the settings into a new file beside the chosen one, which takes the chosen one's
// place only once it is complete: a failed save leaves an existing file as it was.
void storeReplacing(torv::core::NodeMap& nodeMap, utilx::file::ReplacingFile& file) {
    const std::string& path = file.path();
    file.closeForOtherWriter();
    try {
        auto lock = nodeMap.Lock();
        nodeMap.StoreToFile(file.temporaryPath());
    } catch (const std::exception& e) {
        // The journal names the user's file, never the temporary one.
        QString text = QString::fromStdString(e.what());
        text.replace(QString::fromStdString(file.temporaryPath()), QString::fromStdString(path));
        throw std::runtime_error("Couldn't write \"" + path + "\": " + text.toStdString());
    }
    file.commit();
}

}  // namespace

LoadStoreCameraSettingsUseCase::LoadStoreCameraSettingsUseCase(QWidget* parent)
    : UseCaseController(parent),
      parentWidget_(parent),
      fileFilter_(QStringLiteral("Camera Settings (*") + QLatin1String(kSuffix) + QStringLiteral(")")),
      saveFile_(file_dialogs::defaultSaveFile()),
      openFile_(file_dialogs::defaultOpenFile()),
      overwrite_(file_dialogs::defaultOverwrite()) {
    // A title bar without buttons: the dialog goes when the task ends, not before. It never takes
    // the keyboard. Under X11 a modal window asks for the activation itself, and Qt grants it at
    // once, before the window manager has shown the window; a task that ended before the window
    // manager's answer left the keyboard with a window that was gone, or with none, while the X
    // focus stayed on the main window. Load and Save are off meanwhile, and the task holds its
    // camera and locks its node map, so nothing done in the main window meanwhile can collide.
    progressDialog_ = new QDialog(parentWidget_, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint |
                                                     Qt::WindowDoesNotAcceptFocus);
    progressDialog_->setAttribute(Qt::WA_ShowWithoutActivating);
    // A window system that activates every window it shows (the offscreen one does) may do so
    // only once the dialog has gone.
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &LoadStoreCameraSettingsUseCase::giveBackKeyboard,
            Qt::QueuedConnection);
    auto* layout = new QVBoxLayout(progressDialog_);
    progressLabel_ = new QLabel(progressDialog_);
    layout->addWidget(progressLabel_);
    connect(&messageProvider_, &MessageSignalProvider::messageChanged, this,
            utilx::ReceiveThrough(messageProvider_.gate, this, &LoadStoreCameraSettingsUseCase::showProgressMessage));
    connect(&watcher_, &QFutureWatcher<void>::finished, this, &LoadStoreCameraSettingsUseCase::onTaskFinished);
    // Primed, so the watcher reports finished before the first real task.
    watcher_.setFuture(libkelvane::RunInPool(QThreadPool::globalInstance(), [] {}));
}

LoadStoreCameraSettingsUseCase::~LoadStoreCameraSettingsUseCase() { watcher_.waitForFinished(); }

void LoadStoreCameraSettingsUseCase::setCameraManager(std::shared_ptr<libkelvane::CameraManager> manager) {
    cameraManager_ = std::move(manager);
}

void LoadStoreCameraSettingsUseCase::setFileDialogs(file_dialogs::SaveFileFunction save,
                                                    file_dialogs::OpenFileFunction open,
                                                    file_dialogs::OverwriteFunction overwrite) {
    saveFile_ = std::move(save);
    openFile_ = std::move(open);
    overwrite_ = std::move(overwrite);
}

QString LoadStoreCameraSettingsUseCase::toString(Task::TaskType type) {
    switch (type) {
        case Task::Load: return QStringLiteral("loading");
        case Task::Save: return QStringLiteral("saving");
    }
    return QStringLiteral("Invalid");
}

bool LoadStoreCameraSettingsUseCase::buildTask(Task::TaskType type, Task& task) const {
    // Without a selected camera with an open device and a remote device there is nothing to do.
    if (!cameraManager_ || cameraManager_->deviceManager() == nullptr) {
        return false;
    }
    auto camera = cameraManager_->pinSelectedCamera();
    if (!camera) {
        return false;
    }
    auto device = cameraManager_->deviceManager()->getDevice(camera->getKey());
    if (!device || !device->getNodeMaps()) {
        return false;
    }
    auto remote = device->getNodeMaps()->getRemoteDeviceNodeMap();
    if (!remote || !remote->getSource()) {
        return false;
    }
    task.nodeMap = remote->getSource();
    task.camera = camera;
    task.serialNumber = torv_common::getSerialNumber(device->getModule());
    task.type = type;
    return true;
}

void LoadStoreCameraSettingsUseCase::saveCameraSettings() {
    Task task;
    if (running_ || !buildTask(Task::Save, task)) {
        return;
    }
    QString name = saveFile_(parentWidget_, QStringLiteral("Save current camera settings"),
                             QDir::cleanPath(file_dialogs::startFolder() + QDir::separator() +
                                             QStringLiteral("camera_settings") + QLatin1String(kSuffix)),
                             fileFilter_, nullptr);
    if (name.isEmpty()) {
        return;
    }
    if (!name.endsWith(QLatin1String(kSuffix))) {
        name += QLatin1String(kSuffix);
        // The dialog asked about the name without the suffix only.
        if (QFileInfo::exists(name) && !overwrite_(parentWidget_, name)) {
            return;
        }
    }
    task.filePath = name.toStdString();
    runTask(task);
}

void LoadStoreCameraSettingsUseCase::loadCameraSettings() {
    Task task;
    if (running_ || !buildTask(Task::Load, task)) {
        return;
    }
    QString name = openFile_(parentWidget_, QStringLiteral("Load camera settings"), file_dialogs::startFolder(),
                             fileFilter_, nullptr);
    if (name.isEmpty()) {
        return;
    }
    if (!name.endsWith(QLatin1String(kSuffix))) {
        name += QLatin1String(kSuffix);
    }
    task.filePath = name.toStdString();
    runTask(task);
}

bool LoadStoreCameraSettingsUseCase::runTask(const Task& task) {
    if (running_) {
        journal(QStringLiteral("Error while %1 camera settings: Can't load/save in parallel.")
                    .arg(toString(task.type))
                    .toStdString(),
                categoryOf(task.serialNumber), utilx::log::Level::Error);
        return false;
    }
    running_ = true;
    emit busyChanged(true);
    progressDialog_->show();
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    watcher_.setFuture(libkelvane::RunInPool(QThreadPool::globalInstance(), [this, task] { executeTask(task); }));
    return true;
}

void LoadStoreCameraSettingsUseCase::executeTask(Task task) {
    const std::string category = categoryOf(task.serialNumber);
    libkelvane::AcquisitionController* controller = nullptr;
    // A pause, not a stop: a stop the user asks for while the task runs voids the ticket, so the
    // restart after the task never undoes it.
    std::uint64_t ticket = 0;
    try {
        // What is not a file is refused before the camera is touched: a FIFO would block the
        // load for ever.
        std::unique_ptr<utilx::file::ReplacingFile> target;
        if (task.type == Task::Load) {
            utilx::file::requireRegularFile(task.filePath);
        } else if (task.type == Task::Save) {
            target = std::make_unique<utilx::file::ReplacingFile>(task.filePath);
        }
        controller = task.camera->getAcquisitionController();
        if (controller != nullptr && (ticket = controller->pauseAcquisition()) != 0) {
            controller->waitForStop();
        }
        if (task.type == Task::Save) {
            const QString message = QStringLiteral("Saving camera settings from camera [%1] to \"%2\"")
                                        .arg(QString::fromStdString(task.serialNumber),
                                             QString::fromStdString(task.filePath));
            messageProvider_.gate.send(true, [&] { emit messageProvider_.messageChanged(message); });
            storeReplacing(*task.nodeMap, *target);
        } else if (task.type == Task::Load) {
            const QString message = QStringLiteral("Loading camera settings from \"%1\" to camera [%2]")
                                        .arg(QString::fromStdString(task.filePath),
                                             QString::fromStdString(task.serialNumber));
            messageProvider_.gate.send(true, [&] { emit messageProvider_.messageChanged(message); });
            auto lock = task.nodeMap->Lock();
            task.nodeMap->LoadFromFile(task.filePath);
        }
        if (ticket != 0) {
            controller->resumeAcquisition(std::exchange(ticket, 0));
        }
        journal(QStringLiteral("Finished %1 camera settings: %2")
                    .arg(toString(task.type), QString::fromStdString(task.filePath))
                    .toStdString(),
                category, utilx::log::Level::Info);
    } catch (const std::exception& e) {
        // A failed save changed nothing on the camera, so it streams on; after a failed load its
        // state is unknown, and acquisition stays stopped.
        const bool keepStopped = ticket != 0 && task.type != Task::Save;
        journal(QStringLiteral("Error while %1 camera settings: %2%3")
                    .arg(toString(task.type), QString::fromStdString(e.what()),
                         keepStopped ? QStringLiteral("; acquisition stays stopped") : QString())
                    .toStdString(),
                category, utilx::log::Level::Error);
        if (ticket != 0 && !keepStopped) {
            controller->resumeAcquisition(ticket);
        }
    }
}

void LoadStoreCameraSettingsUseCase::showProgressMessage(const QString& message) { progressLabel_->setText(message); }

void LoadStoreCameraSettingsUseCase::onTaskFinished() {
    if (!running_) {
        return;  // the primed empty task
    }
    running_ = false;
    QGuiApplication::restoreOverrideCursor();
    progressDialog_->hide();
    giveBackKeyboard();
    emit busyChanged(false);
}

void LoadStoreCameraSettingsUseCase::giveBackKeyboard() {
    // Keys go to Qt's focus window, which the dialog can be though Qt never makes it the active one.
    QWindow* const dialog = progressDialog_->windowHandle();  // none until first shown
    QWidget* window = parentWidget_->window();
    if (dialog != nullptr && QGuiApplication::focusWindow() == dialog && !progressDialog_->isVisible() &&
        window->isVisible()) {
        window->activateWindow();
    }
}

bool LoadStoreCameraSettingsUseCase::isSupportedForCamera(const QString& key, std::string* reason) const {
    if (reason != nullptr) {
        reason->clear();
    }
    if (!cameraManager_ || cameraManager_->deviceManager() == nullptr) {
        return false;
    }
    libkelvane::CameraInterface* camera = cameraManager_->getCamera(key);
    if (camera == nullptr) {
        return false;
    }
    auto device = cameraManager_->deviceManager()->getDevice(key);
    if (!device || !device->getNodeMaps() || !device->getNodeMaps()->getRemoteDeviceNodeMap()) {
        return false;
    }
    try {
        const QString vendor = camera->data(QStringLiteral("DeviceVendorName"), libkelvane::Feature::ValueRole).toString();
        auto system = device->getNodeMaps()->getSystemNodeMap();
        if (!system || !system->getSource()) {
            throw std::runtime_error("The device has no system node map.");
        }
        auto type = system->getSource()->FindNode<torv::core::nodes::EnumerationNode>("TLType");
        const std::string transport = type->CurrentEntry(torv::core::nodes::NodeCacheUsePolicy::UseCache)->SymbolicValue();
        if (vendor.startsWith(QLatin1String("VYN")) && (transport == "GigEVision" || transport == "USB3Vision")) {
            const QString firmware =
                camera->data(QStringLiteral("DeviceFirmwareVersion"), libkelvane::Feature::ValueRole).toString();
            const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("(\\d+)\\.(\\d+)\\..*")).match(firmware);
            if (match.hasMatch()) {
                const int major = match.captured(1).toInt();
                const int minor = match.captured(2).toInt();
                if (major < 2 || (major == 2 && minor < 7)) {
                    if (reason != nullptr) {
                        *reason =
                            "Only available for firmware version 2.7 or above.\nPlease upgrade your camera firmware to "
                            "use this feature.";
                    }
                    return false;
                }
            }
        }
        for (const auto& node : device->getNodeMaps()->getRemoteDeviceNodeMap()->getNodes()) {
            if (node->IsStreamable()) {
                return true;
            }
        }
        if (reason != nullptr) {
            *reason = "This feature is not supported by the selected camera.";
        }
        return false;
    } catch (const std::exception& e) {
        journal(tr("Unable to determine node streaming support. ").toStdString() + e.what(), "",
                utilx::log::Level::Warning);
        return false;
    }
}
