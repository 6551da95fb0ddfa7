/*
 * Checks the command line parser from argument list to result code, error text and help text, then
 * the same parser reached as a static Qt plugin through its two interfaces. The parser is handed
 * no arguments; it reads those of the running application object, so each test builds a
 * QCoreApplication from its own argv before parsing. Only one such object may exist at a time,
 * which is why each is a local that dies with the test or with one call of parse().
 */
#include "command_line_parser.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPluginLoader>
#include <QtPlugin>
#include <vector>

#include "shell/plugin_interfaces.h"

// Registers the statically linked plugin. Without this line QPluginLoader::staticPlugins() would
// not list it and the last test would find nothing.
Q_IMPORT_PLUGIN(CommandLineParserPlugin)

namespace {

// Parses the arguments as the program's command line: an application object is made for them.
int parse(QStringList const& arguments, QString* error) {
    std::vector<QByteArray> storage{QByteArray("kelvane")};
    for (QString const& argument : arguments) {
        storage.push_back(argument.toLocal8Bit());
    }
    // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so
    // storage, argv and argc are declared before it and destroyed after it.
    std::vector<char*> argv;
    for (QByteArray& argument : storage) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    int argc = static_cast<int>(storage.size());
    QCoreApplication application(argc, argv.data());
    QCoreApplication::setApplicationVersion("1.4.4.10");
    CommandLineParser parser;
    return parser.parseCommandLine(error);
}

TEST(CommandLineParser, ResultsFollowTheOptionsGiven) {
    struct Case {
        QStringList arguments;
        int result;
    };
    // Version wins when help is asked for too. A word after a single dash is read as one long
    // name: -help gives 3, but -hv is not split into -h and -v and fails with 1.
    Case const cases[] = {
        {{}, 0},
        {{"image.png"}, 0},
        {{"--version"}, 2},
        {{"-version"}, 2},
        {{"-v"}, 2},
        {{"--help"}, 3},
        {{"-help"}, 3},
        {{"-h"}, 3},
        {{"--help-all"}, 3},
        {{"--help", "--version"}, 2},
        {{"--bogus"}, 1},
        {{"-hv"}, 1},
        {{"--version=3"}, 1},
    };
    for (Case const& c : cases) {
        // The marker text shows whether the parser wrote to the error: only result 1 may replace
        // it.
        QString error = "untouched";
        EXPECT_EQ(parse(c.arguments, &error), c.result) << c.arguments.join(' ').toStdString();
        if (c.result == 1) {
            EXPECT_FALSE(error.isEmpty());
            EXPECT_NE(error, "untouched");
        } else {
            EXPECT_EQ(error, "untouched") << c.arguments.join(' ').toStdString();
        }
    }
}

TEST(CommandLineParser, TheHelpDescribesTheProduct) {
    int argc = 1;
    char name[] = "kelvane";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    CommandLineParser parser;
    QString error;
    parser.parseCommandLine(&error);
    EXPECT_TRUE(parser.helpText().contains("VYN Kelvane configures GenICam cameras.\n"));
    // Qt's own options are not printed, so the help promises none; the help and version
    // options stay described.
    EXPECT_FALSE(parser.helpText().contains("help-all")) << parser.helpText().toStdString();
    EXPECT_FALSE(parser.helpText().contains("Qt specific")) << parser.helpText().toStdString();
    EXPECT_TRUE(parser.helpText().contains("--help ")) << parser.helpText().toStdString();
    EXPECT_TRUE(parser.helpText().contains("--version")) << parser.helpText().toStdString();
}

TEST(CommandLineParserPlugin, IsLinkedInUnderItsIdentifierWithBothInterfaces) {
    int argc = 2;
    char name[] = "kelvane";
    char option[] = "--version";
    char* argv[] = {name, option, nullptr};
    QCoreApplication application(argc, argv);
    bool found = false;
    for (QStaticPlugin const& plugin : QPluginLoader::staticPlugins()) {
        if (plugin.metaData().value("className").toString() != "CommandLineParserPlugin") {
            continue;
        }
        found = true;
        EXPECT_EQ(plugin.metaData().value("IID").toString(), KELVANE_COMMAND_LINE_PARSER_PLUGIN_IID);
        auto* parser = qobject_cast<CommandLineParserInterface*>(plugin.instance());
        auto* options = qobject_cast<CommandLineInterface*>(plugin.instance());
        ASSERT_NE(parser, nullptr);
        ASSERT_NE(options, nullptr);
        EXPECT_EQ(parser->parseCommandLine(nullptr), CommandLineParserInterface::VersionRequested);
        // The options interface must report what was parsed through the parser interface, so both
        // have to share one state.
        EXPECT_TRUE(options->isSet("version"));
        EXPECT_EQ(options->optionNames(), QStringList{"version"});
        delete plugin.instance();
    }
    EXPECT_TRUE(found);
}

}  // namespace
