#pragma once
// A performance monitor that also takes the camera proxy and manager: it records what the main
// window hands it, so a test can compare, and the first member of every JSON message it receives.

#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <QVariant>

#include "shell/plugin_interfaces.h"

class PerformanceMonitorPlugin : public JsonInterface, public CameraInterface, public CameraManagerInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID KELVANE_PERFORMANCE_MONITOR_PLUGIN_IID)
    Q_INTERFACES(JsonInterface CameraInterface CameraManagerInterface)
public:
    void setCameraProxy(libkelvane::CameraProxy* proxy) override {
        setProperty("proxyAddress", QVariant::fromValue(reinterpret_cast<quintptr>(proxy)));
    }
    void setCameraManager(std::shared_ptr<libkelvane::CameraManager> const& manager) override {
        setProperty("managerAddress", QVariant::fromValue(reinterpret_cast<quintptr>(manager.get())));
    }

public slots:
    void onDataChanged(QJsonObject const& json) override {
        QStringList messages = property("messages").toStringList();
        messages << (json.isEmpty() ? QString() : json.keys().first());
        setProperty("messages", messages);
    }
};
