/*
 * Puts the toolbar in front of the settings dialog: an action first selects its page and then
 * shows the one shared dialog. Toolbar and dialog are created together, with the toolbar disabled.
 * setCameraProxy() binds the dialog to the proxy and subscribes to camera changes, and a camera
 * with a non-empty key enables the toolbar.
 */
#include "camera_settings_dialog_plugin.h"

#include <QAction>
#include <QCoreApplication>
#include <QIcon>
#include <QToolBar>

#include <libkelvane/cameras/camera_proxy.h>

#include "camera_settings_dialog.h"
#include "camera_settings_resources.h"

CameraSettingsDialogPlugin::CameraSettingsDialogPlugin(QObject* parent) : QObject(parent) {
    // The toolbar has no parent until the main window takes it over; the dialog goes with it.
    toolBar_ = new QToolBar(QStringLiteral("Camera settings"));
    dialog_ = new CameraSettingsDialog(toolBar_);
    // Must come before populateToolBar(), which loads icons from these resources. The dialog's
    // constructor has already made the same call; repeating it is harmless, as the registration
    // runs once.
    registerCameraSettingsResources();
    toolBar_->setObjectName(QStringLiteral("toolBarCameraSettings"));
    toolBar_->setMovable(false);
    toolBar_->setIconSize(QSize(32, 32));
    toolBar_->setEnabled(false);
    populateToolBar();
}

CameraSettingsDialogPlugin::~CameraSettingsDialogPlugin() {
    // The QPointer is null if a window has already deleted the toolbar, and a toolbar with a
    // parent is left to that parent; deleting it here as well would free it twice.
    if (toolBar_ && toolBar_->parent() == nullptr) {
        delete toolBar_.data();
    }
}

QToolBar* CameraSettingsDialogPlugin::getToolBar() const { return toolBar_; }

void CameraSettingsDialogPlugin::setCameraProxy(libkelvane::CameraProxy* proxy) {
    // With a direct connection the slot runs inside the emit, so the toolbar's state is up to date
    // when the emit returns.
    connect(proxy, &libkelvane::CameraProxy::cameraChanged, this, &CameraSettingsDialogPlugin::onCameraChanged,
            Qt::DirectConnection);
    dialog_->init(proxy);
}

void CameraSettingsDialogPlugin::populateToolBar() {
    struct Entry {
        const char* icon;
        const char* text;
        CameraSettingsDialog::PageIndex page;
    };
    // QT_TRANSLATE_NOOP merely marks the texts for extraction. The lookup happens in the loop
    // below and finds them only under the same context name.
    const Entry entries[] = {
        {":img/timingSettings.png", QT_TRANSLATE_NOOP("CameraSettingsDialogPlugin", "Speed & Brightness settings"),
         CameraSettingsDialog::SpeedBrightnessPageIndex},
        {":img/sizeSettings.png", QT_TRANSLATE_NOOP("CameraSettingsDialogPlugin", "Size settings"),
         CameraSettingsDialog::SizePageIndex},
        {":img/imageSettings.png", QT_TRANSLATE_NOOP("CameraSettingsDialogPlugin", "Color settings"),
         CameraSettingsDialog::ColorPageIndex},
        {":img/displaySettings.png", QT_TRANSLATE_NOOP("CameraSettingsDialogPlugin", "Display settings"),
         CameraSettingsDialog::DisplayPageIndex},
        {":img/triggerSettings.png", QT_TRANSLATE_NOOP("CameraSettingsDialogPlugin", "Trigger settings"),
         CameraSettingsDialog::TriggerPageIndex},
    };
    for (const Entry& entry : entries) {
        const QIcon icon(QString::fromLatin1(entry.icon));
        const QString text = QCoreApplication::translate("CameraSettingsDialogPlugin", entry.text);
        // The plugin owns the actions; the toolbar just displays them.
        auto* action = new QAction(icon, text, this);
        action->setToolTip(text);
        toolBar_->addAction(action);
        // Copied out of the loop's reference, since the lambda runs long after the local array is
        // gone.
        const CameraSettingsDialog::PageIndex page = entry.page;
        connect(action, &QAction::triggered, this, [this, page] {
            dialog_->setPageIndex(page);
            showDialog();
        });
    }
}

void CameraSettingsDialogPlugin::showDialog() {
    // Modeless: an open dialog is only brought to the front.
    dialog_->show();
    dialog_->raise();
    dialog_->activateWindow();
}

void CameraSettingsDialogPlugin::onCameraChanged(libkelvane::CameraInterface* camera) {
    toolBar_->setEnabled(!camera->getKey().isEmpty());
}
