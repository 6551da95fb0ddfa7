#include "shell/main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QApplication>
#include <QDockWidget>
#include <QMenu>
#include <QMenuBar>
#include <QThread>
#include <QToolBar>

#include <algorithm>
#include <memory>

#include "libkelvane/cameras/camera_manager.h"
#include "libkelvane/devices/device_manager.h"
#include "libkelvane/cameras/camera_proxy.h"
#include "libkelvane/plugin_manager.h"
#include "shell/plugin_interfaces.h"
#include "shell/restored_settings.h"
#include "shell/settings.h"
#include "annotations/annotation_overlay.h"
#include "annotations/annotation_tool_bars.h"
#include "annotations/annotation_tool_buttons.h"
#include "libkelvane/acquisition/acquisition_controller.h"
#include "shell/main_window_bundles.h"
#include "ui_main_window.h"
#include "use_cases/annotation_storage_use_case.h"
#include "use_cases/file_access_use_case.h"
#include "use_cases/no_display_use_case.h"
#include "use_cases/save_image_sequence_use_case.h"
#include "use_cases/save_image_use_case.h"
#include "windows/acquisition_tool_button.h"
#include "windows/camera_sub_window.h"
#include "windows/camera_window_area.h"
#include "windows/save_tool_bar.h"
#include "windows/zoom_tool_bar.h"

namespace {

const QString kSettingsGroup = QStringLiteral("mainwindow");
const QString kGeometryKey = QStringLiteral("geometry");
const QString kStateKey = QStringLiteral("state");
const QString kPropertyDockName = QStringLiteral("PropertyDockWidget");
const QString kModuleDockName = QStringLiteral("ModuleDockWidget");

}  // namespace

MainWindow::MainWindow(std::shared_ptr<libkelvane::PluginManager> const& pluginManager, QWidget* parent)
    : QMainWindow(parent),
      ui_(new Ui_MainWindow),
      pluginManager_(pluginManager),
      // The manager's last holder may be a discovery still running on the pool after the window
      // has gone: a QObject whose signals reach the window's objects goes in its own thread.
      cameraManager_(new libkelvane::CameraManager(),
                     [](libkelvane::CameraManager* manager) {
                         if (QThread::currentThread() == manager->thread()) {
                             delete manager;
                         } else {
                             manager->deleteLater();
                         }
                     }),
      cameraProxy_(new libkelvane::CameraProxy(cameraManager_, this)),
      cameraWindowArea_(nullptr) {
    ui_->setupUi(this);
    cameraWindowArea_ = new CameraWindowArea(ui_->menuCameraWindows, cameraProxy_, cameraManager_, this);
    // A window that cannot be built leaves its device closed, so that the camera can be opened again.
    std::weak_ptr<libkelvane::CameraManager> const manager = cameraManager_;
    cameraWindowArea_->setDeviceCloser([manager](QString const& key) {
        if (auto const owner = manager.lock()) {
            if (libkelvane::DeviceManager* devices = owner->deviceManager()) {
                devices->closeDevice(key);
            }
        }
    });
    connect(ui_->actionCascade, &QAction::triggered, cameraWindowArea_, &CameraWindowArea::cascadeCameraSubWindows);
    connect(ui_->actionTile, &QAction::triggered, cameraWindowArea_, &CameraWindowArea::tileCameraSubWindows);
    connect(ui_->actionTab, &QAction::triggered, cameraWindowArea_, &CameraWindowArea::tabCameraSubWindows);
    setCentralWidget(cameraWindowArea_);
    // After the proxy and the area: on a selection the proxy has switched and the area has
    // made the camera's window when onCameraSelected runs.
    connect(cameraManager_.get(), &libkelvane::CameraManager::cameraAdded, this, &MainWindow::onCameraCountChanged);
    connect(cameraManager_.get(), &libkelvane::CameraManager::cameraRemoved, this, &MainWindow::onCameraCountChanged);
    connect(cameraProxy_, &libkelvane::CameraProxy::cameraChanged, this, &MainWindow::onCameraChanged);
    connect(cameraManager_.get(), &libkelvane::CameraManager::cameraSelected, this, &MainWindow::onCameraSelected);
    populateToolBars();
    createUseCases();
    addPlugins();
    initializePlugins();
    // Last: the saved layout places toolbars and docks by their object names, so every one of
    // them, the plugins' included, must exist by now.
    restoreSettings();
    updateWindowTitle();
    // The layout changes with every dock and toolbar moved, shown, hidden or resized: each such
    // change hands the geometry and layout to the store, which saves once a pass of the event loop.
    for (QWidget* part : findChildren<QDockWidget*>()) {
        part->installEventFilter(this);
    }
    for (QWidget* part : findChildren<QToolBar*>()) {
        part->installEventFilter(this);
    }
    savingLayout_ = true;
}

MainWindow::~MainWindow() {
    // What the window's end does to its parts is no change of the user's.
    savingLayout_ = false;
    // The cameras go while the form still exists, and their removal reaches no half-destroyed window.
    disconnect(cameraManager_.get(), nullptr, this, nullptr);
    disconnect(cameraProxy_, nullptr, this, nullptr);
    disconnect(imageEmptyConnection_);
    cameraManager_->removeAllCameras();
    // The area goes with the window's children, after the form and the toolbar objects that
    // follow its active window: nothing may reach them from it any more.
    disconnect(cameraWindowArea_, &QMdiArea::subWindowActivated, nullptr, nullptr);
    delete ui_;
}

void MainWindow::populateToolBars() {
    auto* acquisitionButton = new AcquisitionToolButton(
        AcquisitionActions{ui_->actionContinuous, ui_->actionSingleFrame, ui_->actionMultiFrame}, cameraProxy_, nullptr);
    ui_->mainToolBar->insertWidget(ui_->actionNoDisplay, acquisitionButton);
    zoomToolBar_ = new ZoomToolBar(ZoomToolBarUi{ui_->zoomToolBar, ui_->actionZoomIn, ui_->actionZoomOut,
                                                 ui_->actionZoomNormalSize, ui_->actionZoomToFit, ui_->menuZoom,
                                                 cameraWindowArea_},
                                   cameraProxy_, this);

    auto* moduleTreeToolBar =
        pluginManager_->getInterface<ToolBarInterface*>(QStringLiteral(KELVANE_MODULE_TREE_PLUGIN_IID));
    for (ToolBarInterface* plugin : pluginManager_->getInterfaces<ToolBarInterface*>()) {
        QToolBar* toolBar = plugin->getToolBar();
        if (toolBar == nullptr) {
            continue;
        }
        if (plugin == moduleTreeToolBar) {
            prependToolBar(toolBar);
        } else {
            addToolBar(plugin->getToolBarArea(), toolBar);
        }
    }
    // Adding a toolbar the window already holds moves it to the end of the top area, behind
    // the plugins' toolbars.
    saveToolBar_ = new SaveToolBar(SaveToolBarUi{ui_->saveToolBar, ui_->actionSaveImage, cameraWindowArea_}, this);
    addToolBar(ui_->saveToolBar);

    // The buttons before the two toolbar objects: their handlers of a window activation must
    // run first.
    auto* annotationButton = new AnnotationToolButton(
        AnnotationActions{ui_->actionDrawFreeHandLine, ui_->actionDrawLine, ui_->actionDrawRectangle,
                          ui_->actionDrawCircle, ui_->actionSelectLineWidth, ui_->actionThinLine,
                          ui_->actionNormalLine, ui_->actionBoldLine, cameraWindowArea_},
        cameraProxy_, nullptr);
    ui_->annotationToolBar->insertWidget(ui_->actionSelectColor, annotationButton);
    auto* textButton = new AnnotationTextToolButton(
        AnnotationTextActions{ui_->actionDrawText, ui_->actionSelectFont, cameraWindowArea_}, cameraProxy_, nullptr);
    ui_->annotationToolBar->insertWidget(ui_->actionSelectColor, textButton);
    auto* measurementButton = new AnnotationMeasurementToolButton(
        AnnotationMeasurementActions{ui_->actionDrawMeasurement, ui_->actionSetConversionFactor, cameraWindowArea_},
        cameraProxy_, nullptr);
    ui_->annotationToolBar->insertWidget(ui_->actionSelectColor, measurementButton);
    auto* timestampButton = new AnnotationTimestampToolButton(
        AnnotationTimestampActions{ui_->actionShowTimestamp, ui_->actionTimestampPositionUpperLeft,
                                   ui_->actionTimestampPositionUpperRight, ui_->actionTimestampPositionLowerLeft,
                                   ui_->actionTimestampPositionLowerRight, cameraWindowArea_},
        cameraProxy_, nullptr);
    ui_->crosshairTimestampToolBar->insertWidget(ui_->actionShowCrosshair, timestampButton);

    crosshairTimestampToolBar_ = new CrosshairTimestampToolBar(
        CrosshairTimestampToolBarUi{ui_->crosshairTimestampToolBar, timestampButton, ui_->actionShowCrosshair,
                                    cameraWindowArea_},
        cameraProxy_, this);
    addToolBar(ui_->crosshairTimestampToolBar);
    annotationToolBar_ = new AnnotationToolBar(
        AnnotationToolBarUi{ui_->annotationToolBar, annotationButton, textButton, measurementButton,
                            ui_->actionDeleteAllAnnotations, ui_->actionSelectColor, cameraWindowArea_},
        this);
    addToolBar(ui_->annotationToolBar);
}

void MainWindow::createUseCases() {
    saveImageSequenceUseCase_ = std::make_unique<SaveImageSequenceUseCase>(this);
    connect(ui_->actionSaveImageSequence, &QAction::triggered, this, &MainWindow::onSaveImageSequenceTriggered);
    // Plain images take automatic names when they are on; images with annotations always ask.
    saveImageUseCase_ = std::make_unique<SaveImageUseCase>(SaveImageType::Image, this);
    saveImageUseCase_->setSaveImageSequenceUseCase(saveImageSequenceUseCase_.get());
    connect(ui_->actionSaveImage, &QAction::triggered, this, &MainWindow::onImageSaveTriggered);
    saveImageWithAnnotationsUseCase_ = std::make_unique<SaveImageUseCase>(SaveImageType::ImageWithAnnotations, this);
    connect(ui_->actionSaveImageWithAnnotations, &QAction::triggered, this,
            &MainWindow::onImageSaveWithOverlayTriggered);
    annotationStorageUseCase_ = std::make_unique<AnnotationStorageUseCase>(this);
    // Its dialogs' parent is the window; as a Qt child it is found like the other use cases.
    annotationStorageUseCase_->setParent(this);
    connect(ui_->actionSaveAnnotations, &QAction::triggered, this, &MainWindow::onAnnotationSaveTriggered);
    connect(ui_->actionLoadAnnotations, &QAction::triggered, this, &MainWindow::onAnnotationLoadTriggered);
    fileAccessUseCase_ = std::make_unique<FileAccessUseCase>(cameraProxy_, this);
    connect(ui_->actionDeviceFileAccess, &QAction::triggered, this, &MainWindow::onDeviceFileAccessTriggered);
    // A checked "No display" means that frames are not displayed.
    noDisplayUseCase_ = std::make_unique<NoDisplayUseCase>(cameraProxy_, this);
    connect(ui_->actionNoDisplay, &QAction::toggled, noDisplayUseCase_.get(), &NoDisplayUseCase::setDisplayFrames);
    // After onCameraChanged, so that the use cases have the last word on their actions.
    connect(cameraProxy_, &libkelvane::CameraProxy::cameraChanged, this, &MainWindow::updateCameraDependentUseCases);
}

void MainWindow::addPlugins() {
    for (MenuInterface* plugin : pluginManager_->getInterfaces<MenuInterface*>()) {
        if (QMenu* menu = plugin->getMenu()) {
            addPluginMenu(menu);
        }
    }
    for (DockWidgetInterface* plugin : pluginManager_->getInterfaces<DockWidgetInterface*>()) {
        QMap<QDockWidget*, Qt::DockWidgetArea> const docks = plugin->getDockWidgets();
        for (auto it = docks.cbegin(); it != docks.cend(); ++it) {
            addDockWidget(it.value(), it.key());
            addDockWidgetMenuAction(it.key());
        }
    }
}

void MainWindow::initializePlugins() {
    for (CameraInterface* plugin : pluginManager_->getInterfaces<CameraInterface*>()) {
        plugin->setCameraProxy(cameraProxy_);
    }
    for (CameraManagerInterface* plugin : pluginManager_->getInterfaces<CameraManagerInterface*>()) {
        plugin->setCameraManager(cameraManager_);
    }
    if (auto* about =
            pluginManager_->getInterface<DialogInterface*>(QStringLiteral(KELVANE_ABOUT_DIALOG_PLUGIN_IID))) {
        if (QAction* action = about->createAction(this)) {
            ui_->menuHelp->addAction(action);
        }
    }
    if (auto* monitor = pluginManager_->getInterface<JsonInterface*>(
            QStringLiteral(KELVANE_PERFORMANCE_MONITOR_PLUGIN_IID))) {
        connect(cameraProxy_, QOverload<QJsonObject>::of(&libkelvane::CameraProxy::dataChanged), monitor,
                &JsonInterface::onDataChanged);
    }
}

void MainWindow::restoreSettings() {
    // Qt leaves the window as it is when it refuses a saved geometry or layout, but trusts the
    // counts and area numbers in them: each is checked whole before Qt reads it.
    RestoredSettings const stored(kSettingsGroup);
    stored.restore(kGeometryKey, QStringLiteral("window geometry"), [this](QByteArray const& bytes) {
        return RestoredSettings::geometryFits(bytes) && restoreGeometry(bytes);
    });
    bool layoutRestored = false;
    stored.restore(kStateKey, QStringLiteral("window layout"), [this, &layoutRestored](QByteArray const& bytes) {
        layoutRestored = RestoredSettings::mainWindowStateFits(bytes) && restoreState(bytes, 0);
        if (layoutRestored) {
            layoutToSettle_ = bytes;
        }
        return layoutRestored;
    });
    if (!layoutRestored) {
        sizeDocksForFirstStart();
        return;
    }
    // Until the user's first key or click, any input in the application is watched for it.
    qApp->installEventFilter(this);
}

void MainWindow::sizeDocksForFirstStart() {
    // A dock opened later takes whatever share of its area the docks already there leave it:
    // a plot a few dozen pixels high or wide. Without a saved layout, a plugin's dock that
    // starts hidden opens the first time at its own size hint along the way its area is split;
    // a saved layout's sizes win over this.
    for (DockWidgetInterface* plugin : pluginManager_->getInterfaces<DockWidgetInterface*>()) {
        QMap<QDockWidget*, Qt::DockWidgetArea> const docks = plugin->getDockWidgets();
        for (auto it = docks.cbegin(); it != docks.cend(); ++it) {
            QDockWidget* dock = it.key();
            if (!dock->isHidden()) {
                continue;
            }
            Qt::Orientation const split = it.value() == Qt::LeftDockWidgetArea || it.value() == Qt::RightDockWidgetArea
                                              ? Qt::Vertical
                                              : Qt::Horizontal;
            auto connection = std::make_shared<QMetaObject::Connection>();
            *connection = connect(dock, &QDockWidget::visibilityChanged, this,
                                  [this, dock, split, connection](bool visible) {
                                      if (!visible || dock->isFloating()) {
                                          return;
                                      }
                                      disconnect(*connection);
                                      openAtSizeHint(dock, split);
                                  });
        }
    }
}

void MainWindow::openAtSizeHint(QDockWidget* dock, Qt::Orientation split) {
    auto const length = [split](QWidget const* widget) {
        return split == Qt::Vertical ? widget->height() : widget->width();
    };
    // The docks it shares the area with give up room in proportion to what they have, up to
    // half of the whole.
    QList<QDockWidget*> docks{dock};
    int total = length(dock);
    int others = 0;
    for (QDockWidget* other : findChildren<QDockWidget*>()) {
        if (other != dock && other->isVisible() && !other->isFloating() &&
            dockWidgetArea(other) == dockWidgetArea(dock)) {
            docks << other;
            total += length(other);
            others += length(other);
        }
    }
    QSize const hint = dock->sizeHint();
    int const wanted = std::min(split == Qt::Vertical ? hint.height() : hint.width(), total / 2);
    if (wanted <= length(dock) || others <= 0) {
        return;
    }
    QList<int> sizes{wanted};
    for (int i = 1; i < docks.size(); ++i) {
        sizes << std::max(1, static_cast<int>(static_cast<long long>(length(docks[i])) * (total - wanted) / others));
    }
    resizeDocks(docks, sizes, split);
}

void MainWindow::saveSettings() {
    Settings::instance()->setValues(kSettingsGroup,
                                    {{kGeometryKey, saveGeometry()}, {kStateKey, saveState(0)}});
}

void MainWindow::prependToolBar(QToolBar* toolBar) { insertToolBar(ui_->mainToolBar, toolBar); }

void MainWindow::addPluginMenu(QMenu* menu) { menuBar()->insertMenu(ui_->menuView->menuAction(), menu); }

void MainWindow::addDockWidgetMenuAction(QDockWidget* dockWidget) {
    ui_->menuDockedWindows->addAction(dockWidget->toggleViewAction());
}

void MainWindow::updateWindowTitle() {
    setWindowTitle(QCoreApplication::applicationName() +
                   QStringLiteral(" -- DEPRECATED -- will be removed with the next version"));
}

void MainWindow::onCameraCountChanged() { toggleCameraWindowAreaActionsAndMenus(); }

void MainWindow::toggleCameraWindowAreaActionsAndMenus() {
    bool const several = cameraManager_->count() > 1;
    ui_->actionCascade->setEnabled(several);
    ui_->actionTile->setEnabled(several);
    ui_->actionTab->setEnabled(several);
    ui_->menuCameraWindows->setEnabled(several);
}

void MainWindow::onCameraChanged(libkelvane::CameraInterface* camera) {
    bool const selected = !camera->getKey().isEmpty();
    ui_->menuAcquisitionMode->setEnabled(selected);
    ui_->actionDeviceFileAccess->setEnabled(selected);
    ui_->actionNoDisplay->setEnabled(selected);
    if (!selected) {
        enableImageActions(false);
    }
}

void MainWindow::onCameraSelected(QString const& key) {
    disconnect(imageEmptyConnection_);
    CameraSubWindow* window = cameraWindowArea_->getCameraSubWindow(key);
    if (window == nullptr) {
        return;
    }
    imageEmptyConnection_ =
        connect(window, &CameraSubWindow::imageEmptyChanged, this, &MainWindow::onImageEmptyChanged);
    enableImageActions(!window->isImageEmpty());
}

void MainWindow::onImageEmptyChanged(bool empty) { enableImageActions(!empty); }

void MainWindow::enableImageActions(bool enabled) {
    ui_->actionSaveImage->setEnabled(enabled);
    ui_->actionSaveImageWithAnnotations->setEnabled(enabled);
    ui_->actionSaveAnnotations->setEnabled(enabled);
    ui_->actionLoadAnnotations->setEnabled(enabled);
}

void MainWindow::updateCameraDependentUseCases(libkelvane::CameraInterface* camera) {
    if (camera->getKey().isEmpty()) {
        ui_->actionNoDisplay->setChecked(false);
        return;
    }
    ui_->actionNoDisplay->setChecked(!noDisplayUseCase_->getDisplayFrames());
    ui_->actionDeviceFileAccess->setEnabled(camera->hasFeature(QStringLiteral("FileAccessControl")));
}

// The image and annotation actions act on the selected camera and its window; without either
// they do nothing.
void MainWindow::onImageSaveTriggered() {
    if (libkelvane::AcquisitionController* controller = cameraProxy_->getAcquisitionController()) {
        saveImageUseCase_->saveImage(controller->getCurrentImage());
    }
}

void MainWindow::onImageSaveWithOverlayTriggered() {
    if (CameraSubWindow* window = cameraWindowArea_->getCameraSubWindow(cameraProxy_->getKey())) {
        saveImageWithAnnotationsUseCase_->saveImage(window->getImageWithAnnotations());
    }
}

void MainWindow::onAnnotationSaveTriggered() {
    if (CameraSubWindow* window = cameraWindowArea_->getCameraSubWindow(cameraProxy_->getKey())) {
        if (AnnotationOverlay* overlay = window->getAnnotationOverlay()) {
            annotationStorageUseCase_->saveAnnotations(overlay->getAnnotations());
        }
    }
}

void MainWindow::onAnnotationLoadTriggered() {
    if (CameraSubWindow* window = cameraWindowArea_->getCameraSubWindow(cameraProxy_->getKey())) {
        if (AnnotationOverlay* overlay = window->getAnnotationOverlay()) {
            annotationStorageUseCase_->loadAnnotations(overlay);
        }
    }
}

void MainWindow::onSaveImageSequenceTriggered() { saveImageSequenceUseCase_->openSaveImageSequenceSettings(); }

void MainWindow::onDeviceFileAccessTriggered() { fileAccessUseCase_->showDialog(); }

void MainWindow::on_actionResetDockedWindows_triggered() {
    for (DockWidgetInterface* plugin : pluginManager_->getInterfaces<DockWidgetInterface*>()) {
        QMap<QDockWidget*, Qt::DockWidgetArea> const docks = plugin->getDockWidgets();
        for (auto it = docks.cbegin(); it != docks.cend(); ++it) {
            QDockWidget* dock = it.key();
            QString const name = dock->objectName();
            removeDockWidget(dock);
            addDockWidget(it.value(), dock);
            dock->setFloating(false);
            if (name == kPropertyDockName || name == kModuleDockName) {
                dock->setVisible(true);
            }
        }
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    saveSettings();
    // Closed, the window may still be resized on its way out (a window manager restores a
    // maximised window's normal size): no layout of the user's.
    savingLayout_ = false;
    layoutToSettle_.clear();
    cameraManager_->removeAllCameras();
    QMainWindow::closeEvent(event);
}

bool MainWindow::event(QEvent* event) {
    bool const handled = QMainWindow::event(event);
    switch (event->type()) {
        case QEvent::Show:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowStateChange:
            // Laid out again at each size the window passes through, however late the window
            // manager gives it its last one, until the user has touched anything.
            if (event->type() == QEvent::Resize && !layoutToSettle_.isEmpty() && isVisible()) {
                restoreState(layoutToSettle_, 0);
            }
            if (savingLayout_) {
                saveSettings();
            }
            break;
        default:
            break;
    }
    return handled;
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::KeyPress:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
            // The user's first input ends the laying out again: what follows is the user's.
            if (!layoutToSettle_.isEmpty()) {
                layoutToSettle_.clear();
                qApp->removeEventFilter(this);
            }
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            if (savingLayout_ && (qobject_cast<QDockWidget*>(watched) != nullptr ||
                                  qobject_cast<QToolBar*>(watched) != nullptr)) {
                saveSettings();
            }
            break;
        default:
            break;
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui_->retranslateUi(this);
        updateWindowTitle();
    }
}
