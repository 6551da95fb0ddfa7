#pragma once
// The program's command line: the help and version options only, single-dash words read as
// long options (-help means --help).

#include <QCommandLineParser>
#include <QString>

class CommandLineParser : public QCommandLineParser {
public:
    CommandLineParser();

    // 0 go on, 1 wrong command line (with the parser's message in *errorText), 2 version asked
    // for, 3 help asked for; the version wins over the help.
    int parseCommandLine(QString* errorText);

    // Qt's help text without the line of Qt's "--help-all": that line promises Qt's own options,
    // which this program does not print; the option itself still shows this help.
    QString helpText() const;

    // Writes the help to standard output and ends the process without running exit handlers:
    // plugins and their threads still exist at this point, and static objects they use must
    // not be destroyed under them.
    [[noreturn]] void showHelp(int exitCode);
};
