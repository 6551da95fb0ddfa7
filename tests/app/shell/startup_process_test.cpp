// The built executable, run as a user runs it: offscreen, with a configuration folder of its
// own and the simulated producers.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include "damaged_producer.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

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

    // outputFile: where standard output goes instead of this test.
    Outcome run(QString const& program, QStringList const& arguments, int limitMs = 120000,
                QString const& outputFile = QString()) {
        QProcess process;
        if (!outputFile.isEmpty()) {
            process.setStandardOutputFile(outputFile);
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (withoutDisplay_) {
            for (char const* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "XDG_SESSION_TYPE"}) {
                environment.remove(name);
            }
        } else {
            environment.insert("QT_QPA_PLATFORM", "offscreen");
        }
        environment.insert("XDG_CONFIG_HOME", configHome_.path());
        environment.insert("XDG_RUNTIME_DIR", runtimeDir_.path());
        environment.insert("GENICAM_GENTL64_PATH", producerPath_);
        environment.insert("KELVANE_TEST_CLOSE_AFTER_MS", QString::number(closeAfterMs_));
        for (auto it = extraEnvironment_.cbegin(); it != extraEnvironment_.cend(); ++it) {
            environment.insert(it.key(), it.value());
        }
        process.setProcessEnvironment(environment);
        if (wrapper_.isEmpty()) {
            process.start(program, arguments);
        } else {
            process.start(wrapper_.first(), wrapper_.mid(1) + QStringList{program} + arguments);
        }
        EXPECT_TRUE(process.waitForFinished(limitMs)) << program.toStdString();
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

    QString producerPath_ = KELVANE_PRODUCER_DIR;
    QMap<QString, QString> extraEnvironment_;
    QStringList wrapper_;  // a program that runs the viewer, given the viewer's command line
    int closeAfterMs_ = 0;  // how long the viewer stays up before the plugin closes it
    bool withoutDisplay_ = false;  // run as over ssh or from a script: no display, no platform chosen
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

// Over ssh or in a script there is no display; the version and the help need none.
TEST_F(StartupProcessTest, VersionAndHelpNeedNoDisplay) {
    withoutDisplay_ = true;
    for (QString const option : {"--version", "-v"}) {
        Outcome const result = run(KELVANE_EXECUTABLE, {option});
        EXPECT_EQ(result.status, 0) << option.toStdString() << ": " << result.err.toStdString();
        EXPECT_EQ(result.out, "VYN Kelvane 1.4.4.10\n") << option.toStdString();
        EXPECT_EQ(result.err, "") << option.toStdString();
    }
    for (QString const option : {"--help", "-h", "--help-all"}) {
        Outcome const result = run(KELVANE_EXECUTABLE, {option});
        EXPECT_EQ(result.status, 0) << option.toStdString() << ": " << result.err.toStdString();
        EXPECT_TRUE(result.out.startsWith("Usage: ")) << result.out.toStdString();
        EXPECT_TRUE(result.out.contains("--version")) << result.out.toStdString();
        EXPECT_EQ(result.err, "") << option.toStdString();
    }
    // A version that cannot be written is still reported.
    Outcome const full = run(KELVANE_EXECUTABLE, {"--version"}, 120000, "/dev/full");
    EXPECT_EQ(full.status, 2);
    EXPECT_EQ(full.err, "VYN Kelvane: the version could not be written: No space left on device\n");
}

// Without a display a wrong command line gets its error and the help, not an abort; an option the
// application object would have taken is left to it, as with a display.
TEST_F(StartupProcessTest, AWrongCommandLineWithoutADisplayIsAnsweredNotAborted) {
    withoutDisplay_ = true;
    struct Case {
        QStringList arguments;
        char const* refused;
    };
    for (Case const& c : {Case{{"--bogus"}, "Unknown option 'bogus'."}, Case{{"image.png", "-x"}, "Unknown option 'x'."},
                          Case{{"--bogus", "--other"}, "Unknown options: bogus, other."}}) {
        Outcome const result = run(KELVANE_EXECUTABLE, c.arguments);
        EXPECT_EQ(result.status, 1) << c.refused << ": " << result.err.toStdString();
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(result.err.startsWith(QString(c.refused) + "\n\nUsage: ")) << result.err.toStdString();
    }
    // With a display, the same option of Qt's own runs the viewer; without one the program cannot
    // run at all, and the parser is not asked to judge Qt's option.
    Outcome const qtOption = run(KELVANE_EXECUTABLE, {"-style", "fusion", "--bogus"});
    EXPECT_NE(qtOption.status, 0);
    EXPECT_FALSE(qtOption.err.contains("Unknown option")) << qtOption.err.toStdString();
    // A display named by the X platform's own option, and a word that is the value of Qt's title
    // option, are Qt's to take: with that display the viewer runs. The display named is one no
    // server can answer, whatever displays this machine has: its transport ("nowhere/") is none
    // an X client speaks, so the viewer fails to start without asking anyone.
    for (QStringList const& arguments : {QStringList{"-display", "nowhere/:0", "-qwindowtitle", "--version=x"},
                                         QStringList{"-qwindowtitle", "--help=x"}}) {
        Outcome const result = run(KELVANE_EXECUTABLE, arguments);
        EXPECT_NE(result.status, 1) << arguments.join(' ').toStdString();
        EXPECT_FALSE(result.err.contains("Unexpected value")) << result.err.toStdString();
    }
}

TEST_F(StartupProcessTest, AHelpOrVersionThatCannotBeWrittenEndsWithOneLineAndStatusTwo) {
    struct Case {
        char const* option;
        char const* what;
    };
    for (Case const c : {Case{"--version", "the version"}, Case{"--help", "the help"}}) {
        Outcome const result = run(KELVANE_EXECUTABLE, {c.option}, 120000, "/dev/full");
        EXPECT_EQ(result.status, 2) << c.option;
        EXPECT_EQ(result.err, QString("VYN Kelvane: %1 could not be written: No space left on device\n").arg(c.what))
            << result.err.toStdString();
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

// What is left on Qt's pool once the window and the plugins are gone (a discovery whose producer
// call has not returned) is not waited for: the process ends without it, its settings written.
TEST_F(StartupProcessTest, TheEndDoesNotWaitForATaskLeftOnThePool) {
    QTemporaryDir markers;
    QString const marker = markers.filePath("task_finished");
    qputenv("KELVANE_TEST_POOL_TASK_MS", "60000");
    qputenv("KELVANE_TEST_POOL_TASK_MARKER", marker.toLocal8Bit());
    Outcome const result = run(viewerClosedByPlugin({KELVANE_POOL_HOLDER_PLUGIN}), {});
    qunsetenv("KELVANE_TEST_POOL_TASK_MS");
    qunsetenv("KELVANE_TEST_POOL_TASK_MARKER");
    EXPECT_EQ(result.status, 0) << result.err.toStdString();
    EXPECT_FALSE(QFile::exists(marker)) << "the process waited for the task";
    QSettings const saved(configHome_.path() + "/Vyn/kelvane.ini", QSettings::IniFormat);
    EXPECT_FALSE(saved.value("mainwindow/state").toByteArray().isEmpty());
    EXPECT_TRUE(saved.contains("Cameras/autoUpdate"));
}

TEST_F(StartupProcessTest, APluginFileTakingTheParsersIdentifierReplacesTheLinkedInParser) {
    // Without a command-line parser the command line is not examined and the viewer starts.
    Outcome const result = run(viewerClosedByPlugin({KELVANE_PARSER_REPLACEMENT_PLUGIN}), {"--bogus"});
    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(result.err.contains("Unknown option")) << result.err.toStdString();
}

// The GenTL folder is shared by every camera program of the machine: one damaged producer file
// in it (here one of each kind of damage) must not take the viewer down.
TEST_F(StartupProcessTest, TheViewerStartsBesideDamagedProducerFiles) {
    QTemporaryDir damagedFolder;
    std::string const original =
        damaged_producer::Read(QDir(KELVANE_PRODUCER_DIR).filePath("kelvane_sim_gev.cti").toStdString());
    int index = 0;
    for (damaged_producer::Damage const& damage : damaged_producer::DamagedCopies(original)) {
        ASSERT_TRUE(damaged_producer::Write(damagedFolder.filePath(QString("damaged_%1.cti").arg(index++)).toStdString(),
                                            damage.content));
    }
    producerPath_ = QString(KELVANE_PRODUCER_DIR) + ":" + damagedFolder.path();
    closeAfterMs_ = 3000;  // long enough for the first discoveries
    Outcome const result = run(viewerClosedByPlugin(), {});
    EXPECT_EQ(result.status, 0) << result.err.toStdString();
}

// The settings file is user input: a FIFO in its place is not opened (reading it would wait for
// a writer for ever) and stays a FIFO; the viewer starts with its defaults.
TEST_F(StartupProcessTest, ASettingsFileThatIsAFifoIsLeftAloneAndTheViewerStarts) {
    QDir(configHome_.path()).mkpath("Vyn");
    QString const path = configHome_.path() + "/Vyn/kelvane.ini";
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    Outcome const result = run(viewerClosedByPlugin(), {}, 60000);
    EXPECT_EQ(result.status, 0) << result.err.toStdString();
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the file was replaced";
}

// One stored value whose data claims 2^31 - 1 list entries made the reader allocate without
// bound and ended start-up; it is skipped, and the value beside it is restored: the module
// dock shows "Auto update" off, and saves it so on the way out, with the skipped value kept.
TEST_F(StartupProcessTest, ADamagedSettingsValueIsSkippedAndTheOthersAreRestored) {
    QDir(configHome_.path()).mkpath("Vyn");
    QString const path = configHome_.path() + "/Vyn/kelvane.ini";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Cameras]\n"
               "autoUpdate=false\n"
               "hugeList=@Variant(\\0\\0\\0\\v\\x7f\\xff\\xff\\xff)\n");
    file.close();
    Outcome const result = run(viewerClosedByPlugin(), {});
    EXPECT_EQ(result.status, 0) << result.err.toStdString();
    EXPECT_FALSE(result.err.contains("bad_alloc")) << result.err.toStdString();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QString const saved = QString::fromLatin1(file.readAll());
    EXPECT_TRUE(saved.contains("autoUpdate=false")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("hugeList=@Variant(")) << saved.toStdString();
}

// Values that can be read but are out of range, or are not of their kind, are skipped one by one:
// the viewer starts, and what it saves on the way out holds the default in place of each damaged
// value and every valid neighbour as it was.
TEST_F(StartupProcessTest, OutOfRangeSettingsValuesAreSkippedAndTheirNeighboursAreRestored) {
    QDir(configHome_.path()).mkpath("Vyn");
    QString const path = configHome_.path() + "/Vyn/kelvane.ini";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[AnnotationController]\n"
               "timestampPosition=9\n"
               "crosshairActive=true\n"
               "\n"
               "[Camera%20properties]\n"
               "visibility=7\n"
               "searchWildcard=true\n"
               "\n"
               "[Logger]\n"
               "logDebug=2\n"
               "logError=true\n"
               "\n"
               "[SaveImageSequenceUseCase]\n"
               "counter=-4\n"
               "fileTypeStr=png\n");
    file.close();
    Outcome const result = run(viewerClosedByPlugin(), {});
    EXPECT_EQ(result.status, 0) << result.err.toStdString();
    QSettings saved(path, QSettings::IniFormat);
    struct Expected {
        char const* key;
        char const* value;
    };
    for (Expected const e : {Expected{"AnnotationController/timestampPosition", "0"},
                             Expected{"AnnotationController/crosshairActive", "true"},
                             Expected{"Camera properties/visibility", "0"},
                             Expected{"Camera properties/searchWildcard", "true"},
                             Expected{"Logger/logDebug", "false"}, Expected{"Logger/logError", "true"},
                             Expected{"SaveImageSequenceUseCase/counter", "0"},
                             Expected{"SaveImageSequenceUseCase/fileTypeStr", "png"}}) {
        EXPECT_EQ(saved.value(e.key).toString(), e.value) << e.key;
    }
}

// The settings cases around a damaged value, each with the viewer itself: it starts and ends
// normally and shows the other settings restored (the bold pen checked in its menu); the damaged
// value stays in the file, which changes only where the viewer can save.
TEST_F(StartupProcessTest, TheViewerStartsInEachSettingsCaseWithTheOtherSettingsRestored) {
    QByteArray const others = "[AnnotationController]\n"
                              "color=@Variant(\\0\\0\\0\\x43\\x1\\xff\\xff\\0\\0\\xff\\xff\\0\\0\\0\\0)\n"
                              "crosshairActive=true\n"
                              "lineWidth=5\n";
    QByteArray const damaged = "[Cameras]\nhugeList=@Variant(\\0\\0\\0\\v\\x7f\\xff\\xff\\xff)\n";
    QByteArray const escaped = "[Cameras]\nhugeList=\\x40Variant(\\0\\0\\0\\v\\x7f\\xff\\xff\\xff)\n";
    QByteArray padding = "[padding]\n";
    while (padding.size() < 8192) {
        padding += "key" + QByteArray::number(padding.size()) + "=a value to fill\n";
    }
    QString const restored = "actionBoldLine=1\nactionNormalLine=0\n";
    QString const defaults = "actionBoldLine=0\nactionNormalLine=1\n";
    // Run as another user: sees the folders, cannot write in the configuration folder.
    QStringList const asNobody = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    enum class After { Unchanged, Saved };
    struct Case {
        char const* what;
        QByteArray file;
        QStringList wrapper;
        QMap<QString, QString> environment;
        QString shown;
        After after;
        bool readableByOwnerOnly = false;
        bool systemWide = false;
        bool usersOwnFolder = false;
    };
    std::vector<Case> const cases = {
        {"a damaged value written with an escape", others + escaped, {}, {}, restored, After::Saved},
        {"a folder the user cannot write", others + damaged, asNobody, {}, restored, After::Unchanged},
        // Below the file's size: the file is read, and the save at the end fails. The viewer is
        // not ended by the signal such a write raises, whether it was ignored before or not.
        {"a file-size limit", others + damaged + padding, {"sh", "-c", "trap '' XFSZ; ulimit -f 8; exec \"$@\"", "sh"},
         {}, restored, After::Unchanged},
        {"a file-size limit, its signal not ignored", others + padding, {"sh", "-c", "ulimit -f 8; exec \"$@\"", "sh"},
         {}, restored, After::Unchanged},
        {"a full file system", others + damaged, {"unshare", "-m", "sh", "-c",
          "mount -t tmpfs -o size=4k kelvane_test \"$KELVANE_TEST_HOME\" || exit 90\n"
          "mkdir \"$KELVANE_TEST_HOME/Vyn\" || exit 91\n"
          "cp \"$KELVANE_TEST_SEED\" \"$KELVANE_TEST_HOME/Vyn/kelvane.ini\" || exit 91\n"
          "\"$@\"; status=$?\n"
          "cmp -s \"$KELVANE_TEST_SEED\" \"$KELVANE_TEST_HOME/Vyn/kelvane.ini\" || exit 92\n"
          "exit $status", "sh"}, {}, restored, After::Unchanged},
        // A temporary folder only its owner may use; the configuration folder is the user's own.
        {"no usable temporary folder", others + damaged, asNobody, {}, restored, After::Saved, false, false, true},
        {"no usable temporary folder, no damage", others, asNobody, {}, restored, After::Saved, false, false, true},
        {"a file the user cannot read", others, asNobody, {}, defaults, After::Unchanged, true},
        {"a damaged system-wide file", others, {}, {}, restored, After::Saved, false, true},
        // Layout states whose counts claim more than their bytes: refused, the rest restored.
        {"a damaged header state and splitter state",
         others + "[Cameras]\nheaderState=@ByteArray(\\0\\0\\0\\xff\\0\\0\\0\\0\\0\\0\\0\\x1\\0\\0\\0\\0\\0\\0"
                  "\\0\\0\\0\\x7f\\0\\0\\0)\n\n[Camera%20properties]\nstate=@ByteArray(\\0\\0\\0\\xff\\0\\0\\0\\0"
                  "\\x7f\\0\\0\\0)\n",
         {}, {}, restored, After::Saved},
        {"a width the menu does not offer", QByteArray(others).replace("lineWidth=5", "lineWidth=2147483647"), {}, {},
         defaults, After::Saved},
    };
    for (Case const& row : cases) {
        QTemporaryDir home;
        QTemporaryDir system;
        QTemporaryDir runtime;
        QString const path = home.path() + "/Vyn/kelvane.ini";
        QDir(home.path()).mkpath("Vyn");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(row.file);
        file.close();
        if (row.readableByOwnerOnly) {
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        }
        if (row.usersOwnFolder) {
            for (QString const& owned : {home.path() + "/Vyn", path}) {
                ASSERT_EQ(::chown(QFile::encodeName(owned).constData(), 65534, 65534), 0);
            }
        }
        if (row.systemWide) {
            QDir(system.path()).mkpath("Vyn");
            QFile systemFile(system.path() + "/Vyn/kelvane.ini");
            ASSERT_TRUE(systemFile.open(QIODevice::WriteOnly));
            systemFile.write("[mainwindow]\ngeometry=@Variant(\\0\\0\\0\\v\\x7f\\xff\\xff\\xff)\n");
        }
        // Another user may look into the test's folders.
        for (QString const& folder : {home.path(), system.path(), copies_.path()}) {
            QFile::setPermissions(folder, QFile::permissions(folder) | QFile::ReadOther | QFile::ExeOther);
        }
        ASSERT_EQ(::chown(QFile::encodeName(runtime.path()).constData(), 65534, 65534), 0);
        // The full file system hides the folder's file: the wrapper copies it from here.
        QString const seed = system.path() + "/seed.ini";
        ASSERT_TRUE(QFile::copy(path, seed));
        wrapper_ = row.wrapper;
        extraEnvironment_ = row.environment;
        extraEnvironment_.insert("XDG_CONFIG_HOME", home.path());
        extraEnvironment_.insert("XDG_CONFIG_DIRS", system.path());
        extraEnvironment_.insert("TMPDIR", system.path());
        extraEnvironment_.insert("KELVANE_TEST_HOME", home.path());
        extraEnvironment_.insert("KELVANE_TEST_SEED", seed);
        extraEnvironment_.insert("KELVANE_TEST_REPORT_CHECKED", "actionBoldLine,actionNormalLine");
        if (row.wrapper == asNobody) {
            extraEnvironment_.insert("XDG_RUNTIME_DIR", runtime.path());
        }
        Outcome const result = run(viewerClosedByPlugin(), {}, 60000);
        EXPECT_EQ(result.status, 0) << row.what << "\n" << result.err.toStdString();
        EXPECT_EQ(result.out.toStdString(), row.shown.toStdString()) << row.what << "\n" << result.err.toStdString();
        QFile after(path);
        ASSERT_TRUE(after.open(QIODevice::ReadOnly)) << row.what;
        QByteArray const content = after.readAll();
        switch (row.after) {
            case After::Unchanged:
                EXPECT_EQ(content.toStdString(), row.file.toStdString()) << row.what;
                break;
            case After::Saved:
                // The viewer saved its settings on the way out, with the damaged value kept as the
                // Warning says and the pen as the menu offers it.
                EXPECT_TRUE(content.contains("crosshairActive=true")) << row.what << "\n" << content.toStdString();
                EXPECT_EQ(content.contains("hugeList"), row.file.contains("hugeList"))
                    << row.what << "\n" << content.toStdString();
                EXPECT_FALSE(content.contains("2147483647")) << row.what << "\n" << content.toStdString();
                break;
        }
    }
}

TEST_F(StartupProcessTest, ACameraSdkThatCannotStartEndsWithOneLineAndStatusTwo) {
    Outcome const result = run(KELVANE_SDK_FAILURE_PROBE, {});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "VYN Kelvane: the camera SDK could not be initialised: no producer could be loaded (code 2)\n");
}

}  // namespace
