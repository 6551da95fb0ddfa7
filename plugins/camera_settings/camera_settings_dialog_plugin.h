#pragma once
// The camera settings plugin: the "Camera settings" toolbar, whose five actions open the one
// camera settings dialog at one of its pages. The toolbar is enabled exactly while a camera is
// selected; the dialog is the toolbar's child, so it is disabled along with it.

#include <QObject>
#include <QPointer>
#include <QToolBar>

#include "shell/plugin_interfaces.h"

class CameraSettingsDialog;

namespace libkelvane {
class CameraInterface;
}

class CameraSettingsDialogPlugin : public QObject, public ToolBarInterface, public CameraInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID KELVANE_CAMERA_SETTINGS_DIALOG_PLUGIN_IID)
    Q_INTERFACES(ToolBarInterface CameraInterface)
public:
    explicit CameraSettingsDialogPlugin(QObject* parent = nullptr);
    // Deletes the toolbar, and the dialog with it, only when no window has taken it over.
    ~CameraSettingsDialogPlugin() override;

    QToolBar* getToolBar() const override;
    void setCameraProxy(libkelvane::CameraProxy* proxy) override;

public slots:
    void showDialog();

private slots:
    void onCameraChanged(libkelvane::CameraInterface* camera);

private:
    void populateToolBar();

    QPointer<QToolBar> toolBar_;
    CameraSettingsDialog* dialog_;
};
