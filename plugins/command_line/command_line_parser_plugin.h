#pragma once
// The command-line plugin: start-up asks it whether the program runs at all; other plugins
// may read the options through it.

#include <QObject>

#include "command_line_parser.h"
#include "shell/plugin_interfaces.h"

class CommandLineParserPlugin : public QObject, public CommandLineInterface, public CommandLineParserInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID KELVANE_COMMAND_LINE_PARSER_PLUGIN_IID)
    Q_INTERFACES(CommandLineInterface CommandLineParserInterface)
public:
    explicit CommandLineParserPlugin(QObject* parent = nullptr);

    int parseCommandLine(QString* errorText) override;
    QStringList optionNames() const override;
    bool isSet(QString const& name) const override;
    QString value(QString const& name) const override;
    QStringList values(QString const& name) const override;
    QString helpText() const override;
    [[noreturn]] void showHelp(int exitCode) override;

private:
    CommandLineParser parser_;
};
