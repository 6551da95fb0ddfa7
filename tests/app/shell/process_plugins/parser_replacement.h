#pragma once
// Takes the command-line plugin's identifier without its interfaces: the program then ignores
// its command line.

#include <QObject>

#include "shell/plugin_interfaces.h"

class ParserReplacement : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID KELVANE_COMMAND_LINE_PARSER_PLUGIN_IID)
};
