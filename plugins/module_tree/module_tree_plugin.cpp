#include "module_tree_plugin.h"

#include <QAction>
#include <QIcon>
#include <QToolBar>

#include "module_dock_widget.h"

// Outside every namespace, as Qt requires.
static void initModuleTreeResources() { Q_INIT_RESOURCE(module_tree); }

ModuleTreePlugin::ModuleTreePlugin(QObject* parent) : QObject(parent) {
    dock_ = new ModuleDockWidget(nullptr);
    toolBar_ = new QToolBar(QStringLiteral("Devices"), nullptr);
    initModuleTreeResources();
    toolBar_->setObjectName(QStringLiteral("toolBarModuleTree"));
    toolBar_->setMovable(false);
    toolBar_->setIconSize(QSize(32, 32));
    populateToolBar();
}

ModuleTreePlugin::~ModuleTreePlugin() {
    if (toolBar_ && toolBar_->parent() == nullptr) {
        delete toolBar_.data();
    }
    if (dock_ && dock_->parent() == nullptr) {
        delete dock_.data();
    }
}

QMap<QDockWidget*, Qt::DockWidgetArea> ModuleTreePlugin::getDockWidgets() const {
    QMap<QDockWidget*, Qt::DockWidgetArea> docks;
    if (dock_) {
        docks.insert(dock_.data(), Qt::LeftDockWidgetArea);
    }
    return docks;
}

QToolBar* ModuleTreePlugin::getToolBar() const { return toolBar_.data(); }

void ModuleTreePlugin::setCameraManager(std::shared_ptr<libkelvane::CameraManager> const& manager) {
    if (dock_) {
        dock_->setCameraManager(manager);
    }
}

void ModuleTreePlugin::setCameraProxy(libkelvane::CameraProxy* proxy) {
    if (dock_) {
        dock_->setCameraProxy(proxy);
    }
}

void ModuleTreePlugin::populateToolBar() {
    struct Entry {
        char const* icon;
        char const* text;
        void (ModuleDockWidget::*slot)();
        void (ModuleDockWidget::*enabledBy)(bool);
    };
    Entry const entries[] = {
        {":img/deviceOpenFreerun.png", QT_TRANSLATE_NOOP("ModuleTreePlugin", "Open selected camera and start acquisition"),
         &ModuleDockWidget::openSelectedDeviceFreerun, &ModuleDockWidget::disableOpenButtons},
        {":img/deviceOpen.png", QT_TRANSLATE_NOOP("ModuleTreePlugin", "Open selected camera"),
         &ModuleDockWidget::openSelectedDevice, &ModuleDockWidget::disableOpenButtons},
        {":img/deviceClose.png", QT_TRANSLATE_NOOP("ModuleTreePlugin", "Close selected camera"),
         &ModuleDockWidget::closeSelectedDevice, &ModuleDockWidget::disableCloseButton},
    };
    for (Entry const& entry : entries) {
        auto* action = new QAction(QIcon(QString::fromLatin1(entry.icon)), tr(entry.text), this);
        action->setDisabled(true);
        toolBar_->addAction(action);
        connect(action, &QAction::triggered, dock_.data(), entry.slot);
        connect(dock_.data(), entry.enabledBy, action, &QAction::setDisabled);
    }
}
