#pragma once
// Drives the real viewer as a user with the module tree would: opens the simulated cameras
// named in KELVANE_TEST_LIVE_SERIALS (comma separated) through the camera manager it is handed,
// starts them with "AcquisitionStart" through the proxy, grabs each camera window's view twice,
// writes its verdict to the file named in KELVANE_TEST_LIVE_VERDICT and closes the main window.
// With KELVANE_TEST_LIVE_THEN "hold" it writes "opened" once the cameras acquire and leaves the
// viewer running; with "exit" it then turns the crosshair on and ends the program with exit(1) from the
// event loop, as a library may; with "exit-refreshing" it does so once the images show, just after
// asking every feature of the cameras to be read again. With "settings" it opens no camera but
// changes a setting of every dock, the logger's auto-scroll and the window's layout and geometry
// through their widgets and actions, writes "opened" and the window's layout and geometry (as hex)
// once they have settled, and leaves the viewer running. With "plots" it opens the plot docks that
// are not open, writes "sizes" and their sizes once the layout has settled, and closes the window.
// With "report" it writes "opened" and where the camera properties' Load and Save buttons and
// search field are on the screen, then rewrites the file with what the viewer shows whenever that
// changes (the search text, whether a task holds the wait cursor, how many camera settings tasks
// the log reports ended, the open menu, the active window), for a driver that works the viewer
// through the window system; it closes the viewer once a file named as the verdict file with
// ".quit" appended exists.

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

#include "shell/plugin_interfaces.h"

class QAbstractItemModel;
class QLineEdit;
class QMainWindow;
class QMdiSubWindow;

class LiveCameraPlugin : public QObject, public CameraInterface, public CameraManagerInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.vyn.Kelvane.Test.LiveCamera")
    Q_INTERFACES(CameraInterface CameraManagerInterface)
public:
    LiveCameraPlugin();
    ~LiveCameraPlugin() override;

    void setCameraProxy(libkelvane::CameraProxy* proxy) override { proxy_ = proxy; }
    void setCameraManager(std::shared_ptr<libkelvane::CameraManager> const& manager) override { manager_ = manager; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // One step of the scenario; true when it is done and the next one may run.
    using Step = std::function<bool()>;

    void tick();
    bool openCameras();
    bool imagesShown();
    bool firstGrabs();
    bool secondGrabs();
    bool closeWindow();
    bool holdOpen();
    bool exitAsALibraryWould();
    bool exitWhileRefreshing();
    bool exitFromAnotherThread();
    bool exitInsideADialog();
    bool changeSettings();
    bool holdOnceSettled();
    bool openPlots();
    bool reportPlotSizes();
    bool reportLayout();
    void reportState();
    void fail(QString const& reason);
    void writeVerdict();
    QMdiSubWindow* windowOf(QString const& key) const;

    std::shared_ptr<libkelvane::CameraManager> manager_;
    libkelvane::CameraProxy* proxy_ = nullptr;
    QMainWindow* mainWindow_ = nullptr;
    QTimer timer_;
    QElapsedTimer clock_;
    QElapsedTimer stepClock_;
    QList<Step> steps_;
    QStringList serials_;
    QStringList keys_;
    QList<QImage> firstGrabs_;
    QByteArray layout_;  // the window's layout and geometry last seen, to tell when they settle
    QStringList verdict_;
    QString lastState_;
    QPointer<QLineEdit> search_;
    QPointer<QAbstractItemModel> log_;
    int progressShown_ = 0;  // how often a camera settings task's progress dialog was shown
    bool failed_ = false;
};
