#pragma once
// Enables the save toolbar only while a camera window is the active sub-window.

#include <QObject>

#include "shell/main_window_bundles.h"

class QMdiSubWindow;

class SaveToolBar : public QObject {
    Q_OBJECT
public:
    SaveToolBar(const SaveToolBarUi& ui, QObject* parent);
    ~SaveToolBar() override;

private:
    void onSubWindowActivated(QMdiSubWindow* window);

    QToolBar* saveToolBar_;
    QAction* actionSaveImage_;
    CameraWindowArea* cameraWindowArea_;
};
