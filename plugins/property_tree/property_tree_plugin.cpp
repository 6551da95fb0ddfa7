#include "property_tree_plugin.h"

#include "property_dock_widget.h"

// Outside every namespace, as Qt requires.
static void initPropertyTreeResources() { Q_INIT_RESOURCE(property_tree); }

PropertyTreePlugin::PropertyTreePlugin(QObject* parent) : QObject(parent) {
    dockWidget_ = new PropertyDockWidget(QStringLiteral("Camera properties"), nullptr);
    initPropertyTreeResources();
}

PropertyTreePlugin::~PropertyTreePlugin() {
    if (dockWidget_ && dockWidget_->parent() == nullptr) {
        delete dockWidget_.data();
    }
}

QMap<QDockWidget*, Qt::DockWidgetArea> PropertyTreePlugin::getDockWidgets() const {
    QMap<QDockWidget*, Qt::DockWidgetArea> docks;
    if (dockWidget_) {
        docks.insert(dockWidget_.data(), Qt::LeftDockWidgetArea);
    }
    return docks;
}

void PropertyTreePlugin::setCameraProxy(libkelvane::CameraProxy* proxy) {
    if (dockWidget_) {
        dockWidget_->setCameraProxy(proxy);
    }
}

void PropertyTreePlugin::setCameraManager(std::shared_ptr<libkelvane::CameraManager> const& manager) {
    if (dockWidget_) {
        dockWidget_->setCameraManager(manager);
    }
}
