#pragma once
// The program's one top-level window: the form's menus, actions and toolbars, the plugins'
// toolbars, menus, docks and about action, and the saved geometry and layout.

#include <QMainWindow>
#include <QByteArray>
#include <QMetaObject>
#include <QString>
#include <memory>

class QCloseEvent;
class QDockWidget;
class QEvent;
class QMenu;
class QToolBar;
class AnnotationStorageUseCase;
class AnnotationToolBar;
class CameraWindowArea;
class CrosshairTimestampToolBar;
class FileAccessUseCase;
class NoDisplayUseCase;
class SaveImageSequenceUseCase;
class SaveImageUseCase;
class SaveToolBar;
class Ui_MainWindow;
class ZoomToolBar;

namespace libkelvane {
class CameraInterface;
class CameraManager;
class CameraProxy;
class PluginManager;
}

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(std::shared_ptr<libkelvane::PluginManager> const& pluginManager, QWidget* parent);
    ~MainWindow() override;

    std::shared_ptr<libkelvane::CameraManager> cameraManager() const { return cameraManager_; }
    libkelvane::CameraProxy* cameraProxy() const { return cameraProxy_; }
    CameraWindowArea* cameraWindowArea() const { return cameraWindowArea_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void onCameraCountChanged();
    void onCameraChanged(libkelvane::CameraInterface* camera);
    void onCameraSelected(QString const& key);
    void onImageEmptyChanged(bool empty);
    void onImageSaveTriggered();
    void onImageSaveWithOverlayTriggered();
    void onAnnotationSaveTriggered();
    void onAnnotationLoadTriggered();
    void onSaveImageSequenceTriggered();
    void onDeviceFileAccessTriggered();
    void on_actionResetDockedWindows_triggered();

private:
    void populateToolBars();
    void createUseCases();
    void addPlugins();
    void initializePlugins();
    void restoreSettings();
    // First start, no saved layout: each plugin's dock gets its own size hint along its area.
    void sizeDocksForFirstStart();
    // Gives the dock its size hint along split, taken from the docks of its area.
    void openAtSizeHint(QDockWidget* dock, Qt::Orientation split);
    void saveSettings();
    void prependToolBar(QToolBar* toolBar);
    void addPluginMenu(QMenu* menu);
    void addDockWidgetMenuAction(QDockWidget* dockWidget);
    void updateWindowTitle();
    void toggleCameraWindowAreaActionsAndMenus();
    void updateCameraDependentUseCases(libkelvane::CameraInterface* camera);
    void enableImageActions(bool enabled);

    Ui_MainWindow* ui_;
    std::shared_ptr<libkelvane::PluginManager> pluginManager_;
    std::shared_ptr<libkelvane::CameraManager> cameraManager_;
    libkelvane::CameraProxy* cameraProxy_;
    CameraWindowArea* cameraWindowArea_;
    // The use cases, deleted in the reverse of this order; each waits for its background work.
    std::unique_ptr<SaveImageUseCase> saveImageUseCase_;
    std::unique_ptr<SaveImageSequenceUseCase> saveImageSequenceUseCase_;
    std::unique_ptr<SaveImageUseCase> saveImageWithAnnotationsUseCase_;
    std::unique_ptr<AnnotationStorageUseCase> annotationStorageUseCase_;
    std::unique_ptr<FileAccessUseCase> fileAccessUseCase_;
    std::unique_ptr<NoDisplayUseCase> noDisplayUseCase_;
    ZoomToolBar* zoomToolBar_ = nullptr;
    SaveToolBar* saveToolBar_ = nullptr;
    AnnotationToolBar* annotationToolBar_ = nullptr;
    CrosshairTimestampToolBar* crosshairTimestampToolBar_ = nullptr;
    // From the selected camera's window to onImageEmptyChanged; moves with the selection.
    QMetaObject::Connection imageEmptyConnection_;
    // From the saved layout's restoring to the window's end: the geometry and layout reach the
    // store as they change.
    bool savingLayout_ = false;
    // The saved layout, until the user's first key or click: laid out at the size the window is
    // first shown at (a maximised window's normal size, before the window manager maximises it),
    // the docks shrink and never grow back, so it is applied again at each resize till then.
    QByteArray layoutToSettle_;
};
