// The built executable, run as a user runs it: offscreen, with a configuration folder of its
// own and the simulated producers.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace {

struct Outcome {
    int status = -1;
    QString out;
    QString err;
};

class StartupProcessTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "startup_process_test";
        static char* argv[] = {name, nullptr};
        static QCoreApplication application(argc, argv);
    }

    Outcome run(QString const& program, QStringList const& arguments) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("XDG_CONFIG_HOME", configHome_.path());
        environment.insert("XDG_RUNTIME_DIR", runtimeDir_.path());
        environment.insert("GENICAM_GENTL64_PATH", KELVANE_PRODUCER_DIR);
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        EXPECT_TRUE(process.waitForFinished(120000)) << program.toStdString();
        Outcome result;
        result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
        result.err = QString::fromLocal8Bit(process.readAllStandardError());
        return result;
    }

    // A copy of the executable with a plugin folder that holds the plugin closing the window,
    // and the further plugins given.
    QString viewerClosedByPlugin(QStringList const& morePlugins = {}) {
        QString const folder = copies_.path() + QString("/copy%1").arg(++copyCount_);
        QDir().mkpath(folder + "/plugins");
        QString const program = folder + "/kelvane";
        EXPECT_TRUE(QFile::copy(KELVANE_EXECUTABLE, program));
        for (QString const& plugin : QStringList{KELVANE_CLOSER_PLUGIN} + morePlugins) {
            EXPECT_TRUE(QFile::copy(plugin, folder + "/plugins/" + QFileInfo(plugin).fileName()));
        }
        return program;
    }

    QTemporaryDir configHome_;
    QTemporaryDir runtimeDir_;
    QTemporaryDir copies_;
    int copyCount_ = 0;
};

TEST_F(StartupProcessTest, VersionOptionsPrintNameAndVersion) {
    for (QString const option : {"--version", "-version", "-v"}) {
        Outcome const result = run(KELVANE_EXECUTABLE, {option});
        EXPECT_EQ(result.status, 0) << option.toStdString();
        EXPECT_EQ(result.out, "VYN Kelvane 1.4.4.10\n") << option.toStdString();
        EXPECT_EQ(result.err, "") << option.toStdString();
    }
    // The version wins over the help.
    Outcome const both = run(KELVANE_EXECUTABLE, {"--help", "--version"});
    EXPECT_EQ(both.status, 0);
    EXPECT_EQ(both.out, "VYN Kelvane 1.4.4.10\n");
}

TEST_F(StartupProcessTest, HelpOptionsPrintTheHelp) {
    for (QString const option : {"--help", "-help", "-h", "--help-all"}) {
        Outcome const result = run(KELVANE_EXECUTABLE, {option});
        EXPECT_EQ(result.status, 0) << option.toStdString();
        EXPECT_TRUE(result.out.startsWith("Usage: ")) << result.out.toStdString();
        EXPECT_TRUE(result.out.contains("VYN Kelvane configures GenICam cameras.\n")) << result.out.toStdString();
        EXPECT_TRUE(result.out.contains("--version")) << result.out.toStdString();
        EXPECT_FALSE(result.out.contains("Qt specific")) << result.out.toStdString();
        EXPECT_EQ(result.err, "") << option.toStdString();
    }
}

TEST_F(StartupProcessTest, AnUnknownOptionPrintsTheErrorAnEmptyLineAndTheHelp) {
    for (QString const option : {"--bogus", "-hv"}) {
        Outcome const result = run(KELVANE_EXECUTABLE, {option});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        QString const name = option.mid(option.lastIndexOf('-') + 1);
        EXPECT_TRUE(result.err.startsWith(QString("Unknown option '%1'.\n\nUsage: ").arg(name)))
            << result.err.toStdString();
        EXPECT_TRUE(result.err.contains("VYN Kelvane configures GenICam cameras.")) << result.err.toStdString();
    }
}

TEST_F(StartupProcessTest, ClosingTheViewerEndsWithStatusZero) {
    QString const program = viewerClosedByPlugin();
    for (QStringList const& arguments : {QStringList{}, QStringList{"image.png"}}) {
        Outcome const result = run(program, arguments);
        EXPECT_EQ(result.status, 0) << result.err.toStdString();
        EXPECT_EQ(result.out, "") << result.out.toStdString();
    }
    // The window saved its settings on the way out.
    EXPECT_TRUE(QFile::exists(configHome_.path() + "/Vyn/kelvane.ini"));
}

TEST_F(StartupProcessTest, APluginFileTakingTheParsersIdentifierReplacesTheLinkedInParser) {
    // Without a command-line parser the command line is not examined and the viewer starts.
    Outcome const result = run(viewerClosedByPlugin({KELVANE_PARSER_REPLACEMENT_PLUGIN}), {"--bogus"});
    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(result.err.contains("Unknown option")) << result.err.toStdString();
}

TEST_F(StartupProcessTest, ACameraSdkThatCannotStartEndsWithOneLineAndStatusTwo) {
    Outcome const result = run(KELVANE_SDK_FAILURE_PROBE, {});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "VYN Kelvane: the camera SDK could not be initialised: no producer could be loaded (code 2)\n");
}

}  // namespace
