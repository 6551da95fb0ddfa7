#pragma once
// Opens the network configuration dialog for the camera of a device-tree row. One dialog serves
// every camera for the dock's whole life; each call re-targets it.

#include <QString>

#include <memory>

#include "libkelvane/widgets/use_case_controller.h"
#include "network_config_dialog.h"

namespace libkelvane {
class CameraManager;
}

class OpenNetworkConfigDialogUseCase : public libkelvane::UseCaseController {
    Q_OBJECT
public:
    // The dock is the parent of the use case, of the dialog and of the message boxes; the
    // dialog follows the found and lost devices of the manager's device manager and ends with
    // the use case.
    OpenNetworkConfigDialogUseCase(std::shared_ptr<libkelvane::CameraManager> const& cameraManager, QWidget* dock,
                                   NetworkConfigDialog::PauseUpdates pauseUpdates);
    ~OpenNetworkConfigDialogUseCase() override;

    NetworkConfigDialog* dialog() const { return dialog_; }
    // Waits for a running network operation; the dock calls it before its updater goes.
    void finishOperation();

public slots:
    // Shows the dialog for the device of key and returns at once; a failure is shown in a box.
    void openNetworkConfigDialog(QString key);

private:
    std::shared_ptr<libkelvane::CameraManager> cameraManager_;
    QWidget* dock_;
    NetworkConfigDialog* dialog_;
};
