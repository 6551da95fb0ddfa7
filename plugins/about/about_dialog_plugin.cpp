#include "about_dialog_plugin.h"

#include <QAction>
#include <QIcon>
#include <memory>

#include "about_dialog.h"

AboutDialogPlugin::AboutDialogPlugin(QObject* parent) : QObject(parent) { Q_INIT_RESOURCE(aboutdialog); }

QAction* AboutDialogPlugin::createAction(QWidget* parent) {
    dialogParent_ = parent;
    auto* action = new QAction(QIcon(QStringLiteral(":img/helpAbout.png")), tr("About..."), this);
    connect(action, &QAction::triggered, action, [this] { showAboutDialog(); });
    return action;
}

void AboutDialogPlugin::showAboutDialog() {
    // Owned here rather than by the parent, so the dialog is gone as soon as it closes.
    auto const dialog = std::make_unique<AboutDialog>(dialogParent_.data());
    dialog->exec();
}
