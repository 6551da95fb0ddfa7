#include "windows/save_tool_bar.h"

#include <QToolBar>

#include "windows/camera_sub_window.h"
#include "windows/camera_window_area.h"

SaveToolBar::SaveToolBar(const SaveToolBarUi& ui, QObject* parent)
    : QObject(parent),
      saveToolBar_(ui.saveToolBar),
      actionSaveImage_(ui.actionSaveImage),
      cameraWindowArea_(ui.cameraWindowArea) {
    connect(cameraWindowArea_, &QMdiArea::subWindowActivated, this, &SaveToolBar::onSubWindowActivated);
}

SaveToolBar::~SaveToolBar() = default;

void SaveToolBar::onSubWindowActivated(QMdiSubWindow* window) {
    saveToolBar_->setEnabled(qobject_cast<CameraSubWindow*>(window) != nullptr);
}
