#include "open_network_config_dialog_use_case.h"

#include <QCoreApplication>

#include <exception>
#include <stdexcept>
#include <utility>

#include "libkelvane/cameras/camera_manager.h"
#include "libkelvane/devices/device_manager.h"
#include "torv/core/device_descriptor.h"
#include "utilx/exception.h"

OpenNetworkConfigDialogUseCase::OpenNetworkConfigDialogUseCase(
    std::shared_ptr<libkelvane::CameraManager> const& cameraManager, QWidget* dock,
    NetworkConfigDialog::PauseUpdates pauseUpdates)
    : libkelvane::UseCaseController(dock), cameraManager_(cameraManager), dock_(dock),
      dialog_(new NetworkConfigDialog(dock, std::move(pauseUpdates))) {
    if (cameraManager_ && cameraManager_->deviceManager() != nullptr) {
        libkelvane::DeviceManager* devices = cameraManager_->deviceManager();
        connect(devices, &libkelvane::DeviceManager::deviceLost, dialog_,
                utilx::ReceiveThrough(devices->deviceFoundGate(), dialog_, &NetworkConfigDialog::onDeviceLost));
        connect(devices, &libkelvane::DeviceManager::deviceFound, dialog_,
                [devices, dialog = dialog_](const std::shared_ptr<torv::core::DeviceDescriptor>& found) {
                    devices->deviceFoundGate().receive();
                    dialog->onDeviceFound(found);
                });
    }
    dialog_->setModal(true);
}

OpenNetworkConfigDialogUseCase::~OpenNetworkConfigDialogUseCase() {
    // A found or lost device still queued to the dialog is dropped with its posted events, its
    // arguments destroyed by the dialog's end. The signals are cut inside the gate before that
    // end begins: every event queued was queued inside the gate before the cut, and none can
    // follow it, however late a discovery on a pool thread still runs.
    if (cameraManager_ && cameraManager_->deviceManager() != nullptr) {
        libkelvane::DeviceManager* devices = cameraManager_->deviceManager();
        devices->deviceFoundGate().receive([devices, this] { disconnect(devices, nullptr, dialog_, nullptr); });
    }
    delete dialog_;
    cameraManager_.reset();
}

void OpenNetworkConfigDialogUseCase::finishOperation() { dialog_->finishOperation(); }

void OpenNetworkConfigDialogUseCase::openNetworkConfigDialog(QString key) {
    const auto inform = [this](QString const& text) {
        NetworkConfigDialog::showMessage(dock_, QMessageBox::Information, tr("Information"), text);
    };
    try {
        std::shared_ptr<torv::core::DeviceDescriptor> descriptor;
        if (cameraManager_ && cameraManager_->deviceManager() != nullptr) {
            descriptor = cameraManager_->deviceManager()->getDeviceDescriptor(key);
        }
        dialog_->show(descriptor);
    } catch (utilx::CustomModuleException const&) {
        inform(tr("Device not found or not accessible."));
    } catch (std::invalid_argument const& error) {
        inform(tr(error.what()));
    } catch (std::exception const&) {
        inform(tr("The TL doesn't support network configuration."));
    }
}
