#include "live_camera_plugin.h"

#include <QApplication>
#include <QFile>
#include <QGraphicsView>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPixmap>
#include <QTextStream>
#include <QDialog>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QTreeView>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "libkelvane/cameras/camera_manager.h"
#include "libkelvane/cameras/camera_proxy.h"
#include "libkelvane/devices/device_manager.h"
#include "libkelvane/features/feature.h"
#include "annotations/annotation_overlay_controller.h"
#include "torv/core/device_descriptor.h"
#include "windows/camera_sub_window.h"
#include "windows/image_view.h"

namespace {

constexpr qint64 kScenarioLimitMs = 120000;
constexpr qint64 kGrabDistanceMs = 300;
constexpr qint64 kChangeLimitMs = 30000;

// The part of a camera window's view that shows the image.
QImage grabImage(QMdiSubWindow* window) {
    auto* view = window->findChild<QGraphicsView*>();
    if (view == nullptr) {
        return {};
    }
    QRect const shown = view->mapFromScene(view->sceneRect()).boundingRect().intersected(view->viewport()->rect());
    if (shown.width() < 8 || shown.height() < 8) {
        return {};
    }
    // Off the border, where the image meets the background.
    return view->viewport()->grab(shown.adjusted(2, 2, -2, -2)).toImage().convertToFormat(QImage::Format_RGB32);
}

// What the verdict calls a live image: two grabs of one size that differ.
bool changed(QImage const& first, QImage const& second) {
    return !second.isNull() && first.size() == second.size() && first != second;
}

struct Means {
    double red = 0;
    double green = 0;
    double blue = 0;
};

Means meansOf(QImage const& image) {
    Means means;
    double const count = static_cast<double>(image.width()) * image.height();
    if (count == 0) {
        return means;
    }
    for (int y = 0; y < image.height(); ++y) {
        auto const* line = reinterpret_cast<QRgb const*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            means.red += qRed(line[x]);
            means.green += qGreen(line[x]);
            means.blue += qBlue(line[x]);
        }
    }
    means.red /= count;
    means.green /= count;
    means.blue /= count;
    return means;
}

}  // namespace

LiveCameraPlugin::LiveCameraPlugin() {
    serials_ = QString::fromLocal8Bit(qgetenv("KELVANE_TEST_LIVE_SERIALS")).split(',', Qt::SkipEmptyParts);
    QByteArray const then = qgetenv("KELVANE_TEST_LIVE_THEN");
    if (then == "hold") {
        steps_ = {[this] { return openCameras(); }, [this] { return holdOpen(); }};
    } else if (then == "exit") {
        steps_ = {[this] { return openCameras(); }, [this] { return exitAsALibraryWould(); }};
    } else if (then == "exit-from-thread") {
        steps_ = {[this] { return openCameras(); }, [this] { return exitFromAnotherThread(); }};
    } else if (then == "exit-in-dialog") {
        steps_ = {[this] { return openCameras(); }, [this] { return exitInsideADialog(); }};
    } else if (then == "plots") {
        steps_ = {[this] { return openPlots(); }, [this] { return reportPlotSizes(); },
                  [this] { return closeWindow(); }};
    } else if (then == "settings") {
        steps_ = {[this] { return changeSettings(); }, [this] { return holdOnceSettled(); }};
    } else if (then == "report") {
        steps_ = {[this] { return openCameras(); }, [this] { return reportLayout(); }};
    } else if (then == "exit-refreshing") {
        steps_ = {[this] { return openCameras(); }, [this] { return imagesShown(); },
                  [this] { return exitWhileRefreshing(); }};
    } else {
        steps_ = {[this] { return openCameras(); }, [this] { return imagesShown(); },
                  [this] { return firstGrabs(); }, [this] { return secondGrabs(); }, [this] { return closeWindow(); }};
    }
    connect(&timer_, &QTimer::timeout, this, &LiveCameraPlugin::tick);
    timer_.start(20);
    clock_.start();
}

LiveCameraPlugin::~LiveCameraPlugin() = default;

void LiveCameraPlugin::tick() {
    if (mainWindow_ == nullptr) {
        // Once the main window is the only window shown (the splash screen gone).
        QMainWindow* candidate = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (!widget->isVisible()) {
                continue;
            }
            candidate = qobject_cast<QMainWindow*>(widget);
            if (candidate == nullptr) {
                return;
            }
        }
        if (candidate == nullptr) {
            return;
        }
        mainWindow_ = candidate;
        stepClock_.start();
    }
    if (!failed_ && clock_.elapsed() > kScenarioLimitMs) {
        fail(QStringLiteral("timed out with %1 steps left").arg(steps_.size()));
    }
    while (!steps_.isEmpty()) {
        // A copy: a failing step replaces the list it came from.
        Step const step = steps_.first();
        if (!step()) {
            return;
        }
        steps_.removeFirst();
        stepClock_.start();
    }
}

void LiveCameraPlugin::fail(QString const& reason) {
    failed_ = true;
    verdict_ << QStringLiteral("error %1").arg(reason);
    // Straight to the end: write what is known and close the viewer.
    steps_ = {[this] { return closeWindow(); }};
}

bool LiveCameraPlugin::openCameras() {
    if (!manager_ || proxy_ == nullptr || manager_->deviceManager() == nullptr) {
        fail(QStringLiteral("no camera manager or proxy was handed over"));
        return false;
    }
    if (serials_.isEmpty()) {
        fail(QStringLiteral("no serial numbers given"));
        return false;
    }
    manager_->deviceManager()->forceUpdate(false, 300);
    auto const descriptors = manager_->deviceManager()->getVisibleModules().deviceDescriptors;
    for (QString const& serial : serials_) {
        QString key;
        for (auto const& descriptor : descriptors) {
            if (QString::fromStdString(descriptor->SerialNumber()) == serial) {
                key = QString::fromStdString(descriptor->Key());
            }
        }
        if (key.isEmpty()) {
            fail(QStringLiteral("no camera %1").arg(serial));
            return false;
        }
        // As the module tree opens a camera: add, select, then start it.
        if (!manager_->addCamera(key)) {
            fail(QStringLiteral("camera %1 did not open").arg(serial));
            return false;
        }
        proxy_->selectCamera(key);
        if (!proxy_->setData(QStringLiteral("AcquisitionMode"), QStringLiteral("Continuous"),
                             libkelvane::Feature::ValueRole)) {
            fail(QStringLiteral("camera %1 cannot acquire continuously").arg(serial));
            return false;
        }
        if (!proxy_->setData(QStringLiteral("AcquisitionStart"), QVariant(), libkelvane::Feature::ValueRole)) {
            fail(QStringLiteral("camera %1 did not start").arg(serial));
            return false;
        }
        keys_ << key;
    }
    if (keys_.size() > 1) {
        // Side by side, so that every window is drawn; then the first camera is selected again
        // while the others keep streaming.
        QMetaObject::invokeMethod(mainWindow_->findChild<QMdiArea*>(), "tileCameraSubWindows");
        proxy_->selectCamera(keys_.first());
    }
    return true;
}

QMdiSubWindow* LiveCameraPlugin::windowOf(QString const& key) const {
    for (QMdiSubWindow* window : mainWindow_->findChildren<QMdiSubWindow*>()) {
        if (window->inherits("CameraSubWindow") && static_cast<CameraSubWindow*>(window)->getKey() == key) {
            return window;
        }
    }
    return nullptr;
}

bool LiveCameraPlugin::imagesShown() {
    for (QString const& key : keys_) {
        QMdiSubWindow* window = windowOf(key);
        if (window == nullptr) {
            return false;
        }
        auto* view = window->findChild<QGraphicsView*>();
        if (view == nullptr || !view->inherits("ImageView") || static_cast<ImageView*>(view)->isImageEmpty()) {
            return false;
        }
    }
    return true;
}

bool LiveCameraPlugin::firstGrabs() {
    for (QString const& key : keys_) {
        firstGrabs_ << grabImage(windowOf(key));
    }
    return true;
}

bool LiveCameraPlugin::secondGrabs() {
    if (stepClock_.elapsed() < kGrabDistanceMs) {
        return false;
    }
    QList<QImage> seconds;
    bool allChanged = true;
    for (int i = 0; i < keys_.size(); ++i) {
        seconds << grabImage(windowOf(keys_[i]));
        QImage const& second = seconds.last();
        if (!second.isNull() && second.size() != firstGrabs_[i].size()) {
            // The window's layout was still settling (tiling, its status bar filling in): the
            // comparison starts again from this grab.
            firstGrabs_[i] = second;
        }
        allChanged = allChanged && changed(firstGrabs_[i], second);
    }
    // A slow machine may show fewer frames: grab again until every window has changed, or give up
    // and report what is seen.
    if (!allChanged && stepClock_.elapsed() < kChangeLimitMs) {
        return false;
    }
    for (int i = 0; i < keys_.size(); ++i) {
        QImage const& second = seconds[i];
        QImage const& first = firstGrabs_[i];
        Means const means = meansOf(second);
        verdict_ << QStringLiteral("camera %1 selected=%2 size=%3x%4 differs=%5 red=%6 green=%7 blue=%8")
                        .arg(serials_[i], proxy_->getKey() == keys_[i] ? "1" : "0")
                        .arg(second.width())
                        .arg(second.height())
                        .arg(changed(first, second) ? 1 : 0)
                        .arg(means.red, 0, 'f', 2)
                        .arg(means.green, 0, 'f', 2)
                        .arg(means.blue, 0, 'f', 2);
    }
    return true;
}

bool LiveCameraPlugin::holdOpen() {
    timer_.stop();
    verdict_ << QStringLiteral("opened");
    writeVerdict();
    return true;
}

bool LiveCameraPlugin::exitAsALibraryWould() {
    // A change the program has not written to its file yet, as the exit comes in the same pass of
    // the event loop.
    AnnotationOverlayController::instance()->setCrosshairActive(true);
    verdict_ << QStringLiteral("opened");
    writeVerdict();
    std::exit(1);
}

bool LiveCameraPlugin::exitWhileRefreshing() {
    // Every feature of the camera read again on the pool, as a refresh of the property tree
    // does, and the exit while those reads still run.
    for (QString const& key : keys_) {
        proxy_->selectCamera(key);
        proxy_->update(QStringLiteral("Root"), true);
    }
    return exitAsALibraryWould();
}

bool LiveCameraPlugin::exitFromAnotherThread() {
    timer_.stop();
    verdict_ << QStringLiteral("opened");
    writeVerdict();
    // The event loop goes on meanwhile, changing a setting on each pass.
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::exit(3);
    }).detach();
    auto* flip = new QTimer(this);
    connect(flip, &QTimer::timeout, this, [] {
        AnnotationOverlayController* c = AnnotationOverlayController::instance();
        c->setCrosshairActive(!c->isCrosshairActive());
    });
    flip->start(0);
    return true;
}

bool LiveCameraPlugin::exitInsideADialog() {
    timer_.stop();
    verdict_ << QStringLiteral("opened");
    writeVerdict();
    QDialog dialog(mainWindow_);
    QTimer::singleShot(100, &dialog, [] {
        AnnotationOverlayController::instance()->setTimestampActive(true);
        std::exit(1);
    });
    dialog.exec();
    return true;
}

bool LiveCameraPlugin::changeSettings() {
    auto* autoUpdate = mainWindow_->findChild<QCheckBox*>(QStringLiteral("checkBoxAutoUpdate"));
    auto* visibility = mainWindow_->findChild<QComboBox*>(QStringLiteral("visibilityComboBox"));
    auto* histogram = mainWindow_->findChild<QDockWidget*>(QStringLiteral("HistogramDockWidget"));
    QAction* logDebug = nullptr;
    QAction* autoScroll = nullptr;
    for (QAction* action : mainWindow_->findChildren<QAction*>()) {
        if (action->text() == QLatin1String("Log debug messages")) {
            logDebug = action;
        } else if (action->text() == QLatin1String("Autoscroll")) {
            autoScroll = action;
        }
    }
    if (autoUpdate == nullptr || !autoUpdate->isChecked() || visibility == nullptr || histogram == nullptr ||
        !histogram->isHidden() || logDebug == nullptr || logDebug->isChecked() || autoScroll == nullptr ||
        !autoScroll->isChecked()) {
        fail(QStringLiteral("the settings' widgets are not there or not at their defaults"));
        return false;
    }
    // As the user's clicks do: the check box's click, the list's choice, the tool buttons' actions.
    autoUpdate->click();
    visibility->setCurrentIndex(2);
    logDebug->trigger();
    autoScroll->trigger();
    histogram->toggleViewAction()->trigger();
    mainWindow_->resize(mainWindow_->width() - 40, mainWindow_->height() - 30);
    return true;
}

bool LiveCameraPlugin::holdOnceSettled() {
    // Settled: the same layout and geometry on two ticks half a second apart.
    if (stepClock_.elapsed() < 500) {
        return false;
    }
    QByteArray const now = mainWindow_->saveState(0).toHex() + ' ' + mainWindow_->saveGeometry().toHex();
    if (now != layout_) {
        layout_ = now;
        stepClock_.start();
        return false;
    }
    verdict_ << QStringLiteral("layout ") + QString::fromLatin1(now);
    return holdOpen();
}

namespace {

QStringList const kPlotDocks = {"HistogramDockWidget", "HorizontalLineViewDockWidget", "VerticalLineViewDockWidget"};

}  // namespace

bool LiveCameraPlugin::openPlots() {
    for (QString const& name : kPlotDocks) {
        auto* dock = mainWindow_->findChild<QDockWidget*>(name);
        if (dock == nullptr) {
            fail(QStringLiteral("no dock %1").arg(name));
            return false;
        }
        if (dock->isHidden()) {
            if (qEnvironmentVariableIsSet("KELVANE_TEST_MAXIMISE") && !mainWindow_->isMaximized()) {
                mainWindow_->showMaximized();
                QApplication::processEvents();
            }
            // As its toolbar button does.
            dock->toggleViewAction()->trigger();
        }
    }
    return true;
}

bool LiveCameraPlugin::reportPlotSizes() {
    if (stepClock_.elapsed() < 500) {
        return false;
    }
    QString sizes;
    for (QString const& name : kPlotDocks) {
        auto* dock = mainWindow_->findChild<QDockWidget*>(name);
        sizes += QStringLiteral(" %1x%2").arg(dock->width()).arg(dock->height());
    }
    sizes += QStringLiteral(" window %1x%2").arg(mainWindow_->width()).arg(mainWindow_->height());
    // Settled: the same sizes on two ticks half a second apart.
    if (sizes.toLatin1() != layout_) {
        layout_ = sizes.toLatin1();
        stepClock_.start();
        return false;
    }
    verdict_ << QStringLiteral("sizes") + sizes;
    return true;
}

bool LiveCameraPlugin::reportLayout() {
    auto* dock = mainWindow_->findChild<QDockWidget*>(QStringLiteral("PropertyDockWidget"));
    if (dock == nullptr || !dock->isVisible()) {
        return false;
    }
    auto* search = dock->findChild<QLineEdit*>(QStringLiteral("lineEdit"));
    QToolButton* load = nullptr;
    QToolButton* save = nullptr;
    for (QToolButton* button : dock->findChildren<QToolButton*>()) {
        QAction* action = button->defaultAction();
        if (action != nullptr && action->isEnabled() && action->text() == QLatin1String("Load camera settings")) {
            load = button;
        } else if (action != nullptr && action->isEnabled() &&
                   action->text() == QLatin1String("Save current camera settings")) {
            save = button;
        }
    }
    if (search == nullptr || load == nullptr || save == nullptr || !mainWindow_->isActiveWindow()) {
        return false;
    }
    auto centre = [](QWidget* widget) {
        QPoint const at = widget->mapToGlobal(widget->rect().center());
        return QStringLiteral("%1 %2").arg(at.x()).arg(at.y());
    };
    verdict_ << QStringLiteral("opened") << QStringLiteral("load at ") + centre(load)
             << QStringLiteral("save at ") + centre(save) << QStringLiteral("search at ") + centre(search);
    // The log, which reports each camera settings task's end, shown and taking information rows.
    auto* logDock = mainWindow_->findChild<QDockWidget*>(QStringLiteral("LoggerDockWidget"));
    auto* logView = logDock != nullptr ? logDock->findChild<QTreeView*>() : nullptr;
    if (logView == nullptr) {
        fail(QStringLiteral("no log view"));
        return false;
    }
    if (!logDock->isVisible()) {
        logDock->show();
        return false;
    }
    for (QAction* action : logDock->findChildren<QAction*>()) {
        if (action->text() == QLatin1String("Log info messages") && !action->isChecked()) {
            action->trigger();
        }
    }
    search_ = search;
    log_ = logView->model();
    qApp->installEventFilter(this);
    disconnect(&timer_, nullptr, this, nullptr);
    connect(&timer_, &QTimer::timeout, this, &LiveCameraPlugin::reportState);
    reportState();
    return true;
}

bool LiveCameraPlugin::eventFilter(QObject* watched, QEvent* event) {
    // The settings task's progress dialog is the viewer's only plain QDialog.
    if (event->type() == QEvent::Show && watched->isWidgetType() &&
        qstrcmp(watched->metaObject()->className(), "QDialog") == 0 && static_cast<QWidget*>(watched)->isWindow()) {
        ++progressShown_;
    }
    return QObject::eventFilter(watched, event);
}

void LiveCameraPlugin::reportState() {
    QString const verdictFile = QString::fromLocal8Bit(qgetenv("KELVANE_TEST_LIVE_VERDICT"));
    if (QFileInfo::exists(verdictFile + QStringLiteral(".quit"))) {
        // A driver that gave up may have left a dialog open.
        if (QWidget* modal = QApplication::activeModalWidget()) {
            modal->close();
            return;
        }
        closeWindow();
        return;
    }
    int ended = 0;
    for (int row = 0; log_ != nullptr && row < log_->rowCount(); ++row) {
        QString const text = log_->index(row, 2).data().toString();
        if (text.contains(QLatin1String("camera settings")) &&
            (text.contains(QLatin1String("Finished ")) || text.contains(QLatin1String("Error while ")))) {
            ++ended;
        }
    }
    QWidget* popup = QApplication::activePopupWidget();
    QWidget* active = QApplication::activeWindow();
    QWidget* focus = QApplication::focusWidget();
    QString const state =
        QStringLiteral("state busy=%1 finished=%2 shown=%3 popup=%4 active=%5 focus=%6 search=%7")
            .arg(QGuiApplication::overrideCursor() != nullptr ? 1 : 0)
            .arg(ended)
            .arg(progressShown_)
            .arg(popup != nullptr && !popup->objectName().isEmpty() ? popup->objectName() : QStringLiteral("-"))
            .arg(active == nullptr ? QStringLiteral("-")
                                   : active == mainWindow_ ? QStringLiteral("main")
                                                           : QStringLiteral("%1/%2").arg(QLatin1String(active->metaObject()->className())).arg(active->isVisible()))
            .arg(focus == nullptr ? QStringLiteral("-")
                                  : focus == search_ ? QStringLiteral("search")
                                                     : QLatin1String(focus->metaObject()->className()))
            .arg(search_ != nullptr ? search_->text() : QString());
    if (state == lastState_) {
        return;
    }
    lastState_ = state;
    // Whole or not at all for the reader: written beside it, then renamed over it.
    QStringList lines = verdict_;
    lines << state;
    QString const temporary = verdictFile + QStringLiteral(".new");
    {
        QFile file(temporary);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
            return;
        }
        QTextStream out(&file);
        for (QString const& line : lines) {
            out << line << '\n';
        }
    }
    std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(verdictFile).constData());
}

bool LiveCameraPlugin::closeWindow() {
    timer_.stop();
    writeVerdict();
    if (mainWindow_ != nullptr) {
        mainWindow_->close();
    }
    return true;
}

void LiveCameraPlugin::writeVerdict() {
    QFile file(QString::fromLocal8Bit(qgetenv("KELVANE_TEST_LIVE_VERDICT")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        return;
    }
    QTextStream out(&file);
    for (QString const& line : verdict_) {
        out << line << '\n';
    }
}
