#pragma once
// Leaves a task on Qt's global pool as it goes with the other plugins, as a device discovery
// whose producer call has not returned: the task sleeps for KELVANE_TEST_POOL_TASK_MS and then
// creates the file KELVANE_TEST_POOL_TASK_MARKER. A program that waited for it leaves the file.

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QThread>
#include <QThreadPool>

class PoolHolderPlugin : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.vyn.Kelvane.Test.PoolHolder")
public:
    ~PoolHolderPlugin() override {
        const int sleepMs = qEnvironmentVariableIntValue("KELVANE_TEST_POOL_TASK_MS");
        const QString marker = QString::fromLocal8Bit(qgetenv("KELVANE_TEST_POOL_TASK_MARKER"));
        QThreadPool::globalInstance()->start([sleepMs, marker] {
            QThread::msleep(static_cast<unsigned long>(sleepMs));
            QFile file(marker);
            file.open(QIODevice::WriteOnly);
        });
    }
};
