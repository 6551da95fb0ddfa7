#pragma once
// The "Logger" dock: the log of the running system as time, type and message, narrowed by a
// wildcard filter and by five kind switches, with export, clearing and automatic scrolling.
// Entries are let in only while the dock is visible.

#include <QDockWidget>
#include <QMessageBox>
#include <QString>
#include <functional>

#include "utilx/log/level.h"

class QAction;
class QEvent;
class AutoScrollLogUseCase;
class ClearLogUseCase;
class LoggerTreeModel;
class Ui_LoggerDockWidget;

namespace libkelvane {
class CameraProxy;
}

class LoggerDockWidget : public QDockWidget {
    Q_OBJECT
public:
    // Asks a yes/no question over parent; tests replace it, the default is a question box.
    using Question = std::function<QMessageBox::StandardButton(QWidget* parent, QString const& title,
                                                               QString const& text)>;
    // An empty function restores the question box.
    static void setQuestion(Question const& question);

    explicit LoggerDockWidget(QWidget* parent = nullptr);
    ~LoggerDockWidget() override;

    // Hands the entry on when its level is one the view shows (not the caught-exception level).
    void log(QString const& message, utilx::log::Level level);
    bool insertRow(QString const& type, QString message);
    // With automatic scrolling on, shows the last row once the events at hand are handled.
    void scrollToBottom();
    void restoreSettings();
    void saveSettings();
    // Kept only; the log view shows entries of every camera.
    void setCameraProxy(libkelvane::CameraProxy* proxy);

signals:
    void writeEntry(QString type, QString message);

protected:
    void changeEvent(QEvent* event) override;

private slots:
    void addEntry(QString const& type, QString const& message);
    void onClearTriggered();

private:
    void createToolBar();
    void createUseCases();
    QAction* addSwitch(QString const& icon, QString const& text, bool* kind);

    Ui_LoggerDockWidget* ui_;
    libkelvane::CameraProxy* proxy_ = nullptr;
    LoggerTreeModel* model_;
    QAction* clearAction_ = nullptr;
    QAction* autoScrollAction_ = nullptr;
    ClearLogUseCase* clearLogUseCase_ = nullptr;
    AutoScrollLogUseCase* autoScrollLogUseCase_ = nullptr;
    bool scrollPending_ = false;
    bool logDebug = false;
    bool logInfo = false;
    bool logWarning = false;
    bool logError = false;
    bool logRemoteDeviceEvents = false;
};
