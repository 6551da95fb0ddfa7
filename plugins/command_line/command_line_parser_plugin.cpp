#include "command_line_parser_plugin.h"

CommandLineParserPlugin::CommandLineParserPlugin(QObject* parent) : QObject(parent) {}

int CommandLineParserPlugin::parseCommandLine(QString* errorText) { return parser_.parseCommandLine(errorText); }

QStringList CommandLineParserPlugin::optionNames() const { return parser_.optionNames(); }

bool CommandLineParserPlugin::isSet(QString const& name) const { return parser_.isSet(name); }

QString CommandLineParserPlugin::value(QString const& name) const { return parser_.value(name); }

QStringList CommandLineParserPlugin::values(QString const& name) const { return parser_.values(name); }

QString CommandLineParserPlugin::helpText() const { return parser_.helpText(); }

void CommandLineParserPlugin::showHelp(int exitCode) { parser_.showHelp(exitCode); }
