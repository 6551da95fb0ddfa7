#include "logger_dock_widget.h"

#include <QAction>
#include <QEvent>
#include <QHeaderView>
#include <QSortFilterProxyModel>
#include <QTime>
#include <QToolBar>

#include "auto_scroll_log_use_case.h"
#include "clear_log_use_case.h"
#include "log_exporter.h"
#include "logger_tree_model.h"
#include "shell/restored_settings.h"
#include "shell/settings.h"
#include "ui_logger_dock_widget.h"

namespace {

// The type texts are the system's own and stay untranslated: the switches match on them.
QString const kDebug = QStringLiteral("Debug");
QString const kInfo = QStringLiteral("Info");
QString const kWarning = QStringLiteral("Warning");
QString const kError = QStringLiteral("Error");
QString const kRemoteDeviceEvent = QStringLiteral("RemoteDeviceEvent");

QString const kLogDebugKey = QStringLiteral("logDebug");
QString const kLogInfoKey = QStringLiteral("logInfo");
QString const kLogWarningKey = QStringLiteral("logWarning");
QString const kLogErrorKey = QStringLiteral("logError");
QString const kLogRemoteDeviceEventsKey = QStringLiteral("logRemoteDeviceEvents");

LoggerDockWidget::Question defaultQuestion() {
    return [](QWidget* parent, QString const& title, QString const& text) {
        return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No);
    };
}

LoggerDockWidget::Question& question() {
    static LoggerDockWidget::Question current = defaultQuestion();
    return current;
}

}  // namespace

void LoggerDockWidget::setQuestion(Question const& replacement) {
    question() = replacement ? replacement : defaultQuestion();
}

LoggerDockWidget::LoggerDockWidget(QWidget* parent) : QDockWidget(parent), ui_(new Ui_LoggerDockWidget) {
    // Also the settings group, so it stays the same in every language.
    setWindowTitle(QStringLiteral("Logger"));
    ui_->setupUi(this);
    ui_->treeView->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    ui_->treeView->header()->setStretchLastSection(false);
    model_ = new LoggerTreeModel(this);
    auto* proxy = new QSortFilterProxyModel(this);
    proxy->setSourceModel(model_);
    proxy->setFilterKeyColumn(-1);
    connect(ui_->lineEdit, &QLineEdit::textChanged, proxy, &QSortFilterProxyModel::setFilterWildcard);
    ui_->treeView->setModel(proxy);
    connect(this, &LoggerDockWidget::writeEntry, this, &LoggerDockWidget::addEntry);
    restoreSettings();
    createToolBar();
    createUseCases();
    hide();
}

LoggerDockWidget::~LoggerDockWidget() {
    saveSettings();
    delete ui_;
}

void LoggerDockWidget::log(QString const& message, utilx::log::Level level) {
    QString type;
    switch (level) {
        case utilx::log::Level::Debug:
            type = kDebug;
            break;
        case utilx::log::Level::Info:
            type = kInfo;
            break;
        case utilx::log::Level::Warning:
            type = kWarning;
            break;
        case utilx::log::Level::Error:
            type = kError;
            break;
        case utilx::log::Level::RemoteDeviceEvent:
            type = kRemoteDeviceEvent;
            break;
        default:
            return;
    }
    emit writeEntry(type, message);
}

void LoggerDockWidget::addEntry(QString const& type, QString const& message) {
    if (!isVisible()) {
        return;
    }
    bool const admitted = (type == kDebug && logDebug) || (type == kInfo && logInfo) ||
                          (type == kWarning && logWarning) || (type == kError && logError) ||
                          (type == kRemoteDeviceEvent && logRemoteDeviceEvents);
    if (!admitted) {
        return;
    }
    if (insertRow(type, message)) {
        scrollToBottom();
    }
}

bool LoggerDockWidget::insertRow(QString const& type, QString message) {
    int const row = model_->rowCount(QModelIndex());
    if (!model_->insertRows(row, 1, QModelIndex())) {
        return false;
    }
    model_->setData(model_->index(row, 0), QTime::currentTime().toString(QStringLiteral("hh:mm:ss:zzz")));
    model_->setData(model_->index(row, 1), type);
    model_->setData(model_->index(row, 2), message);
    return true;
}

void LoggerDockWidget::scrollToBottom() {
    if (autoScrollLogUseCase_ == nullptr || !autoScrollLogUseCase_->getAutoScrollLog() || scrollPending_) {
        return;
    }
    // Scrolling lays the list out at once, which sizes the columns over all rows; done per row,
    // a burst of entries would freeze the window. One scroll after the burst ends the same.
    scrollPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            scrollPending_ = false;
            if (autoScrollLogUseCase_->getAutoScrollLog()) {
                ui_->treeView->scrollToBottom();
            }
        },
        Qt::QueuedConnection);
}

void LoggerDockWidget::restoreSettings() {
    // A kind whose switch is missing or unusable stays off.
    RestoredSettings const stored(windowTitle());
    logDebug = stored.boolean(kLogDebugKey).value_or(false);
    logInfo = stored.boolean(kLogInfoKey).value_or(false);
    logWarning = stored.boolean(kLogWarningKey).value_or(false);
    logError = stored.boolean(kLogErrorKey).value_or(false);
    logRemoteDeviceEvents = stored.boolean(kLogRemoteDeviceEventsKey).value_or(false);
}

void LoggerDockWidget::saveSettings() {
    Settings::instance()->setValues(windowTitle(), {{kLogDebugKey, logDebug},
                                                    {kLogInfoKey, logInfo},
                                                    {kLogWarningKey, logWarning},
                                                    {kLogErrorKey, logError},
                                                    {kLogRemoteDeviceEventsKey, logRemoteDeviceEvents}});
}

void LoggerDockWidget::setCameraProxy(libkelvane::CameraProxy* proxy) { proxy_ = proxy; }

void LoggerDockWidget::changeEvent(QEvent* event) {
    QDockWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui_->retranslateUi(this);
    }
}

QAction* LoggerDockWidget::addSwitch(QString const& icon, QString const& text, bool* kind) {
    auto* action = new QAction(QIcon(icon), text, this);
    action->setToolTip(text);
    action->setCheckable(true);
    // Saved as it changes: a program that ends otherwise than by its own end runs no destructor.
    connect(action, &QAction::toggled, this, [this, kind](bool on) {
        *kind = on;
        saveSettings();
    });
    action->setChecked(*kind);
    return action;
}

void LoggerDockWidget::createToolBar() {
    auto* toolBar = new QToolBar(this);
    toolBar->setObjectName(QStringLiteral("toolBarLogger"));
    toolBar->setMovable(false);
    ui_->verticalLayout->insertWidget(0, toolBar);

    auto* exportAction = new QAction(QIcon(QStringLiteral(":img/export.png")), tr("Export to file"), this);
    exportAction->setToolTip(tr("Export to file"));
    connect(exportAction, &QAction::triggered, this, [this] { LogExporter(model_).showExportDialog(); });
    toolBar->addAction(exportAction);

    clearAction_ = new QAction(QIcon(QStringLiteral(":img/clear.png")), tr("Clear"), this);
    clearAction_->setToolTip(tr("Clear"));
    toolBar->addAction(clearAction_);

    autoScrollAction_ = new QAction(QIcon(QStringLiteral(":img/autoscroll.png")), tr("Autoscroll"), this);
    autoScrollAction_->setToolTip(tr("Autoscroll"));
    autoScrollAction_->setCheckable(true);
    autoScrollAction_->setChecked(true);
    toolBar->addAction(autoScrollAction_);

    toolBar->addAction(addSwitch(QStringLiteral(":img/debug.png"), tr("Log debug messages"), &logDebug));
    toolBar->addAction(addSwitch(QStringLiteral(":img/info.png"), tr("Log info messages"), &logInfo));
    toolBar->addAction(addSwitch(QStringLiteral(":img/warning.png"), tr("Log warning messages"), &logWarning));
    toolBar->addAction(addSwitch(QStringLiteral(":img/error.png"), tr("Log error messages"), &logError));
    toolBar->addAction(addSwitch(QStringLiteral(":img/subwindowCamera.png"), tr("Log RemoteDeviceEvents messages"),
                                 &logRemoteDeviceEvents));
}

void LoggerDockWidget::createUseCases() {
    clearLogUseCase_ = new ClearLogUseCase(model_, this);
    connect(clearAction_, &QAction::triggered, this, &LoggerDockWidget::onClearTriggered);
    autoScrollLogUseCase_ = new AutoScrollLogUseCase(this);
    autoScrollAction_->setChecked(autoScrollLogUseCase_->getAutoScrollLog());
    // Only the user's clicks reach the use case.
    connect(autoScrollAction_, &QAction::triggered, autoScrollLogUseCase_, &AutoScrollLogUseCase::setAutoScrollLog);
}

void LoggerDockWidget::onClearTriggered() {
    if (question()(this, tr("Question"), tr("Do you really want to clear the log?")) == QMessageBox::Yes) {
        clearLogUseCase_->clearLog();
    }
}
