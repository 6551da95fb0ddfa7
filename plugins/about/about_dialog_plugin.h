#pragma once
// The about dialog plugin: gives the main window's Help menu its "About..." action.

#include <QObject>
#include <QPointer>

#include "shell/plugin_interfaces.h"

class AboutDialogPlugin : public QObject, public DialogInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID KELVANE_ABOUT_DIALOG_PLUGIN_IID)
    Q_INTERFACES(DialogInterface)
public:
    explicit AboutDialogPlugin(QObject* parent = nullptr);

    QAction* createAction(QWidget* parent) override;

public slots:
    // Builds a fresh dialog over the widget given to createAction, runs it modally, destroys it.
    void showAboutDialog();

private:
    QPointer<QWidget> dialogParent_;
};
