#pragma once
// A linked-in plugin that takes the pipeline's JSON messages, as a performance monitor does.

#include <QJsonObject>
#include <QList>

#include "shell/plugin_interfaces.h"

class JsonStaticPlugin : public JsonInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.vyn.Kelvane.Test.Json")
    Q_INTERFACES(JsonInterface)
public:
    QList<QJsonObject> received;

public slots:
    void onDataChanged(QJsonObject const& json) override { received.append(json); }
};
