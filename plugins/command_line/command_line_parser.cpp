#include "command_line_parser.h"

#include <QCoreApplication>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shell/plugin_interfaces.h"
#include "shell/product_texts.h"
#include "shell/startup.h"

namespace {

// Qt's help option also declares this one; it asks for help as well.
const QString kHelpAllOption = QStringLiteral("help-all");

}  // namespace

CommandLineParser::CommandLineParser() {
    setApplicationDescription(QString::fromLatin1(product::kApplicationName) +
                              QStringLiteral(" configures GenICam cameras."));
}

int CommandLineParser::parseCommandLine(QString* errorText) {
    setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    QCommandLineOption const help = addHelpOption();
    QCommandLineOption const version = addVersionOption();
    if (!parse(QCoreApplication::arguments())) {
        if (errorText != nullptr) {
            *errorText = QCommandLineParser::errorText();
        }
        return CommandLineParserInterface::ParseError;
    }
    if (isSet(version)) {
        return CommandLineParserInterface::VersionRequested;
    }
    if (isSet(help) || optionNames().contains(kHelpAllOption)) {
        return CommandLineParserInterface::HelpRequested;
    }
    return CommandLineParserInterface::Proceed;
}

QString CommandLineParser::helpText() const {
    QStringList lines = QCommandLineParser::helpText().split(QLatin1Char('\n'));
    QString const helpAll = QStringLiteral("--") + kHelpAllOption;
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [&helpAll](QString const& line) { return line.trimmed().startsWith(helpAll); }),
                lines.end());
    return lines.join(QLatin1Char('\n'));
}

void CommandLineParser::showHelp(int exitCode) {
    // A help that could not be written (a full disk, a closed pipe) is no success.
    bool const written = std::fputs(helpText().toLocal8Bit().constData(), stdout) >= 0 && std::fflush(stdout) == 0;
    if (!written) {
        std::fprintf(stderr, "%s: the help could not be written: %s\n", product::kApplicationName,
                     std::strerror(errno));
        exitCode = kExitStartUpFailed;
    }
    std::fflush(stderr);
    std::_Exit(exitCode);
}
