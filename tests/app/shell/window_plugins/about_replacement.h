#pragma once
// Takes the about plugin's identifier without offering its dialog interface.

#include <QObject>

#include "shell/plugin_interfaces.h"

class AboutReplacement : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID KELVANE_ABOUT_DIALOG_PLUGIN_IID)
};
