// The viewer end to end: a copy of the built executable, offscreen, with a configuration folder
// of its own, the simulated producers and a test plugin that opens cameras as the module tree
// does, grabs the camera windows' views and closes the viewer.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QPoint>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <functional>

namespace {

struct Measurement {
    bool selected = false;
    bool differs = false;
    int width = 0;
    int height = 0;
    double red = 0;
    double green = 0;
    double blue = 0;
};

struct Viewing {
    int status = -1;    // the exit code; -1 when the viewer crashed
    QString err;
    bool opened = false;                    // the plugin's "opened" (its hold and exit scenarios)
    QString settings;                       // the settings file the viewer left
    QString settingsPath;                   // where it was (gone with the test's folder)
    QMap<QString, QVariant> saved;          // its values, as Qt's reader gives them
    QString layout;                         // the plugin's "layout" (its settings scenario)
    QString sizes;                          // the plugin's "sizes" (its plots scenario)
    QStringList errors;                     // what the plugin could not do
    QMap<QString, Measurement> cameras;     // by serial number
    bool foreignProducerLoaded = false;     // the marker producer beside the copy ran
    QMap<QString, QPoint> places;           // the plugin's "report": where its widgets are on the screen
};

// What the plugin's "report" scenario writes while the viewer runs.
struct Report {
    QMap<QString, QPoint> places;
    QMap<QString, QString> state;  // busy, finished, shown, popup, active, focus, search
};

Report readReport(QString const& path) {
    Report report;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return report;
    }
    QRegularExpression const place("^(\\w+) at (-?\\d+) (-?\\d+)$");
    for (QString const& text : QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)) {
        QRegularExpressionMatch const match = place.match(text);
        if (match.hasMatch()) {
            report.places[match.captured(1)] = QPoint(match.captured(2).toInt(), match.captured(3).toInt());
        } else if (text.startsWith("state ")) {
            // The search text comes last and may hold spaces.
            QString const rest = text.mid(6);
            int const search = rest.indexOf("search=");
            for (QString const& pair : rest.left(search).split(' ', Qt::SkipEmptyParts)) {
                report.state[pair.section('=', 0, 0)] = pair.section('=', 1);
            }
            report.state["search"] = rest.mid(search + 7);
        }
    }
    return report;
}

// Waits until the condition holds, at most the given time.
bool waitUntil(std::function<bool()> const& condition, int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += 10) {
        if (condition()) {
            return true;
        }
        QThread::msleep(10);
    }
    return condition();
}

// An X server of Xvfb's on a free display with openbox managing its windows: activation, focus
// and grabs as on a user's desktop, which the offscreen platform has none of. Keys and clicks
// reach the programs on it through the X server, from xdotool.
class Desktop {
public:
    ~Desktop() {
        for (QProcess* process : {&manager_, &server_}) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(30000);
            }
        }
    }
    // Empty when the display runs (with a window manager where asked), otherwise why it does not.
    QString start(bool managed = true, QString const& screen = "1280x1024x24") {
        QStringList tools = {"Xvfb"};
        if (managed) {
            tools << "openbox" << "xdotool";
        }
        for (QString const& tool : tools) {
            if (QStandardPaths::findExecutable(tool).isEmpty()) {
                return QString("%1 is not installed").arg(tool);
            }
        }
        // The server picks a free display and writes its number.
        server_.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", screen});
        if (!server_.waitForReadyRead(30000)) {
            return "Xvfb did not start: " + QString::fromLocal8Bit(server_.readAllStandardError());
        }
        display_ = ":" + QString::fromLatin1(server_.readLine()).trimmed();
        if (!managed) {
            return QString();
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", display_);
        environment.insert("XDG_CONFIG_HOME", folder_.path());
        manager_.setProcessEnvironment(environment);
        // Once openbox manages the screen it runs its start-up command.
        QString const ready = folder_.filePath("managing");
        manager_.start("openbox", {"--sm-disable", "--startup", "touch " + ready});
        if (!waitUntil([&] { return QFileInfo::exists(ready); }, 30000)) {
            return "openbox does not manage the screen: " + QString::fromLocal8Bit(manager_.readAllStandardError());
        }
        return QString();
    }
    // Ends the X server at once, as a display that goes away does.
    void endServer() {
        server_.kill();
        server_.waitForFinished(30000);
    }
    QString display() const { return display_; }
    // Runs xdotool on the display; true when it ends with status 0 within the time.
    bool run(QStringList const& arguments, int timeoutMs = 20000) const {
        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", display_);
        tool.setProcessEnvironment(environment);
        tool.start("xdotool", arguments);
        if (!tool.waitForFinished(timeoutMs)) {
            tool.kill();
            tool.waitForFinished(30000);
            return false;
        }
        return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    }
    bool click(QPoint const& at) const {
        return run({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
    }

private:
    QTemporaryDir folder_;
    QProcess server_;
    QProcess manager_;
    QString display_;
};


class ViewerEndToEndTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "viewer_end_to_end_test";
        static char* argv[] = {name, nullptr};
        static QCoreApplication application(argc, argv);
    }

    // Starts the viewer on the given cameras and reads the plugin's verdict. `extra`
    // adds to or replaces the viewer's; `meanwhile`, given the verdict file's path, runs once the
    // viewer has started.
    // Where the viewer finds its producers: through GENICAM_GENTL64_PATH, or, with the variable
    // unset, the copy laid out as a build tree (the executable in app/) with a producers/ folder
    // beside it that holds someone else's .cti files, under the simulated producers' names too.
    enum class Producers { Variable, ForeignFolderBesideWithoutVariable };

    Viewing run(QString const& serials, QMap<QString, QString> const& extra = {},
                std::function<void(QString const&)> const& meanwhile = {}, Producers producers = Producers::Variable) {
        QTemporaryDir folder;
        QTemporaryDir configHome;
        QString settingsHome = configHome.path();
        QTemporaryDir runtimeDir;
        QString const programFolder =
            producers == Producers::Variable ? folder.path() : folder.path() + "/app";
        QDir().mkpath(programFolder + "/plugins");
        QString const program = programFolder + "/kelvane";
        EXPECT_TRUE(QFile::copy(KELVANE_EXECUTABLE, program));
        EXPECT_TRUE(QFile::copy(KELVANE_LIVE_CAMERA_PLUGIN,
                                programFolder + "/plugins/" + QFileInfo(KELVANE_LIVE_CAMERA_PLUGIN).fileName()));
        QString const verdictFile = folder.path() + "/verdict.txt";

        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("XDG_CONFIG_HOME", configHome.path());
        if (extra.contains("XDG_CONFIG_HOME")) {
            settingsHome = extra.value("XDG_CONFIG_HOME");
        }
        environment.insert("XDG_RUNTIME_DIR", runtimeDir.path());
        if (producers == Producers::Variable) {
            environment.insert("GENICAM_GENTL64_PATH", KELVANE_PRODUCER_DIR);
        } else {
            QDir().mkpath(folder.path() + "/producers");
            for (char const* name : {"kelvane_sim_gev.cti", "other.cti"}) {
                EXPECT_TRUE(QFile::copy(KELVANE_MARKER_PRODUCER, folder.path() + "/producers/" + name));
            }
            environment.insert("KELVANE_TEST_MARKER", folder.path() + "/marker");
            environment.remove("GENICAM_GENTL64_PATH");
        }
        environment.insert("KELVANE_TEST_LIVE_SERIALS", serials);
        environment.insert("KELVANE_TEST_LIVE_VERDICT", verdictFile);
        for (auto it = extra.cbegin(); it != extra.cend(); ++it) {
            environment.insert(it.key(), it.value());
        }
        process.setProcessEnvironment(environment);
        process.start(program, QStringList());
        if (meanwhile) {
            meanwhile(verdictFile);
        }
        EXPECT_TRUE(process.waitForFinished(240000));

        Viewing result;
        result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.err = QString::fromLocal8Bit(process.readAllStandardError());
        result.foreignProducerLoaded = QFile::exists(folder.path() + "/marker");
        QFile settings(settingsHome + "/Vyn/kelvane.ini");
        if (settings.open(QIODevice::ReadOnly | QIODevice::Text)) {
            result.settings = QString::fromUtf8(settings.readAll());
            QSettings reader(settings.fileName(), QSettings::IniFormat);
            for (QString const& key : reader.allKeys()) {
                result.saved.insert(key, reader.value(key));
            }
        }
        QFile verdict(verdictFile);
        EXPECT_TRUE(verdict.open(QIODevice::ReadOnly | QIODevice::Text)) << "no verdict";
        QRegularExpression const line(
            "^camera (\\S+) selected=(\\d) size=(\\d+)x(\\d+) differs=(\\d) red=(\\S+) green=(\\S+) blue=(\\S+)$");
        for (QString const& text : QString::fromUtf8(verdict.readAll()).split('\n', Qt::SkipEmptyParts)) {
            if (text == "opened") {
                result.opened = true;
                continue;
            }
            if (text.startsWith("layout ")) {
                result.layout = text.mid(7);
                continue;
            }
            if (text.startsWith("sizes ")) {
                result.sizes = text.mid(6);
                continue;
            }
            if (text.contains(" at ")) {
                continue;  // the plugin's "report" places, read by readReport
            }
            QRegularExpressionMatch const match = line.match(text);
            if (!match.hasMatch()) {
                result.errors << text;
                continue;
            }
            Measurement& m = result.cameras[match.captured(1)];
            m.selected = match.captured(2) == "1";
            m.width = match.captured(3).toInt();
            m.height = match.captured(4).toInt();
            m.differs = match.captured(5) == "1";
            m.red = match.captured(6).toDouble();
            m.green = match.captured(7).toDouble();
            m.blue = match.captured(8).toDouble();
        }
        return result;
    }

    static void expectCleanExit(Viewing const& result, int status = 0) {
        EXPECT_EQ(result.status, status) << result.err.toStdString();
        EXPECT_TRUE(result.errors.isEmpty()) << result.errors.join('\n').toStdString();
        for (char const* report : {"AddressSanitizer", "LeakSanitizer", "runtime error:", "ThreadSanitizer"}) {
            EXPECT_FALSE(result.err.contains(report)) << result.err.toStdString();
        }
    }

    // A live image: it changed between the grabs, and its green lies within the scene's bands
    // (10 to 50 % of full scale).
    static void expectLive(Viewing const& result, QString const& serial) {
        ASSERT_TRUE(result.cameras.contains(serial)) << serial.toStdString();
        Measurement const& m = result.cameras[serial];
        EXPECT_GT(m.width, 16) << serial.toStdString();
        EXPECT_GT(m.height, 16) << serial.toStdString();
        EXPECT_TRUE(m.differs) << serial.toStdString() << ": the image did not change";
        EXPECT_GT(m.green, 0.1 * 255) << serial.toStdString();
        EXPECT_LT(m.green, 0.5 * 255) << serial.toStdString();
    }

    // The colour scene at unit gains: red 0.9 and blue 0.7 of green.
    static void expectColourScene(Measurement const& m) {
        EXPECT_GT(m.green, m.red);
        EXPECT_GT(m.red, m.blue);
        EXPECT_NEAR(m.red / m.green, 0.9, 0.05);
        EXPECT_NEAR(m.blue / m.green, 0.7, 0.05);
    }
};

TEST_F(ViewerEndToEndTest, ALiveImageOfTheSimulatedColourCameraReachesItsWindowAndTheViewerEndsWithStatusZero) {
    Viewing const result = run("40001001");
    expectCleanExit(result);
    expectLive(result, "40001001");
    expectColourScene(result.cameras["40001001"]);
    EXPECT_TRUE(result.cameras["40001001"].selected);
}

// Started without GENICAM_GENTL64_PATH (not through scripts/run.sh), the viewer uses the
// simulated producers of the build it came from, and never producers found beside its executable.
TEST_F(ViewerEndToEndTest, WithoutTheVariableTheViewerUsesOnlyTheSimulatedProducersOfItsBuild) {
    Viewing const result = run("40001001", {}, {}, Producers::ForeignFolderBesideWithoutVariable);
    expectCleanExit(result);
    expectLive(result, "40001001");
    EXPECT_FALSE(result.foreignProducerLoaded);
}

TEST_F(ViewerEndToEndTest, EachOfTwoCamerasKeepsItsOwnLiveImageWhileTheOtherIsSelected) {
    Viewing const result = run("40001001,40001002");
    expectCleanExit(result);
    ASSERT_EQ(result.cameras.size(), 2);
    expectLive(result, "40001001");
    expectLive(result, "40001002");
    EXPECT_TRUE(result.cameras["40001001"].selected);
    EXPECT_FALSE(result.cameras["40001002"].selected);
    expectColourScene(result.cameras["40001001"]);
    Measurement const mono = result.cameras["40001002"];
    EXPECT_NEAR(mono.red, mono.green, 1.0);
    EXPECT_NEAR(mono.blue, mono.green, 1.0);
}

// Qt ends the program with exit(1) from its event loop when the X server goes away. Just after a
// camera opened, that exit's clean-up of Qt's global objects met the camera's property updates
// still running on the pool, and the viewer crashed in most runs. Each delay is how long after the
// camera acquires the X server is stopped.
TEST_F(ViewerEndToEndTest, TheViewerEndsWithStatusOneWhenTheXServerGoesAwayJustAfterACameraOpens) {
    for (int const delayMs : {0, 20, 40, 70, 100, 150}) {
        SCOPED_TRACE(delayMs);
        Desktop display;
        QString const why = display.start(false);
        if (!why.isEmpty()) {
            GTEST_SKIP() << why.toStdString();
        }
        Viewing const result =
            run("40001001", {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", display.display()}, {"KELVANE_TEST_LIVE_THEN", "hold"}},
                [&](QString const& verdictFile) {
                    for (int waited = 0; !QFileInfo::exists(verdictFile) && waited < 120000; waited += 5) {
                        QThread::msleep(5);
                    }
                    QThread::msleep(static_cast<unsigned long>(delayMs));
                    display.endServer();
                });
        EXPECT_TRUE(result.opened) << result.errors.join('\n').toStdString();
        expectCleanExit(result, 1);
    }
}

// Every setting reaches the store as it changes: when the X server goes away the program ends
// with exit(1) from its event loop and no destructor runs, yet a setting of each dock, the
// logger's auto-scroll and the window's layout and geometry, changed just before, are in the file.
TEST_F(ViewerEndToEndTest, SettingsChangedJustBeforeTheXServerGoesAwayAreSaved) {
    Desktop display;
    QString const why = display.start(false);
    if (!why.isEmpty()) {
        GTEST_SKIP() << why.toStdString();
    }
    Viewing const result =
        run("", {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", display.display()}, {"KELVANE_TEST_LIVE_THEN", "settings"}},
            [&](QString const& verdictFile) {
                for (int waited = 0; !QFileInfo::exists(verdictFile) && waited < 120000; waited += 5) {
                    QThread::msleep(5);
                }
                display.endServer();
            });
    EXPECT_TRUE(result.opened) << result.errors.join('\n').toStdString();
    expectCleanExit(result, 1);
    struct Expected {
        char const* key;
        char const* value;
    };
    for (Expected const e : {Expected{"Cameras/autoUpdate", "false"}, Expected{"Camera properties/visibility", "2"},
                             Expected{"Logger/logDebug", "true"},
                             Expected{"AutoScrollLogUseCase/autoscroll", "false"}}) {
        EXPECT_EQ(result.saved.value(e.key).toString().toStdString(), e.value) << e.key << "\n"
                                                                                << result.settings.toStdString();
    }
    QStringList const layout = result.layout.split(' ');
    ASSERT_EQ(layout.size(), 2) << result.layout.toStdString();
    EXPECT_EQ(result.saved.value("mainwindow/state").toByteArray().toHex(), layout[0].toLatin1());
    EXPECT_EQ(result.saved.value("mainwindow/geometry").toByteArray().toHex(), layout[1].toLatin1());
}

// The plot docks opened on the first start (no saved layout) in a maximised window keep their
// sizes on every start after it, under a real X server with a window manager: a maximised window
// is shown at its normal size first, and the line profiles' row laid out at that size came back
// at 99 pixels instead of 219.
TEST_F(ViewerEndToEndTest, ThePlotDocksKeepTheirSizesAcrossRestarts) {
    Desktop desktop;
    QString const why = desktop.start(true, "1920x1080x24");
    if (!why.isEmpty()) {
        GTEST_SKIP() << why.toStdString();
    }
    QTemporaryDir configHome;
    QStringList sizes;
    for (int start = 0; start < 3; ++start) {
        Viewing const result = run("", {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", desktop.display()},
                                        {"KELVANE_TEST_LIVE_THEN", "plots"}, {"KELVANE_TEST_MAXIMISE", "1"},
                                        {"XDG_CONFIG_HOME", configHome.path()}});
        expectCleanExit(result);
        sizes << result.sizes;
    }
    EXPECT_TRUE(sizes.value(0).contains("window 1920x")) << "not maximised: " << sizes.value(0).toStdString();
    EXPECT_EQ(sizes.value(1).toStdString(), sizes.value(0).toStdString());
    EXPECT_EQ(sizes.value(2).toStdString(), sizes.value(0).toStdString());
}

// The same end by any library's exit() outside the program's own end. Each case runs the plugin's
// scenario `then` on the cameras `serials`, `runs` times; the viewer must end with `status`, and
// the settings file hold `saved` where one is given.
struct ExitCase {
    char const* what;
    char const* then;
    char const* serials;
    int runs;
    int status;
    char const* saved;
};

TEST_F(ViewerEndToEndTest, AnExitOutsideTheProgramsOwnEndEndsWithItsStatusAndKeepsTheSettings) {
    ExitCase const cases[] = {
        // The crosshair, turned on in that pass of the event loop and not written out yet.
        {"from the event loop", "exit", "40001001", 1, 1, "crosshairActive=true"},
        // A modal dialog's own event loop is the event loop too.
        {"inside a modal dialog", "exit-in-dialog", "40001001", 1, 1, "timestampActive=true"},
        // From a thread of a library's own while the event loop goes on changing a setting on every
        // pass: at once, and the store, the event loop's alone, is not written by that thread.
        {"from another thread", "exit-from-thread", "40001001", 3, 3, nullptr},
        // While the cameras' features are read again on the pool: those reads compare values through
        // a registry of Qt's made on its first use. Made by the first such comparison, after the exit
        // handler was registered, it was cleaned up before the handler ran, under reads still comparing.
        {"while the features are read again", "exit-refreshing", "40001001,40001002", 5, 1, nullptr},
    };
    for (ExitCase const& c : cases) {
        for (int run = 0; run < c.runs; ++run) {
            SCOPED_TRACE(std::string(c.what) + ", run " + std::to_string(run));
            Viewing const result = this->run(c.serials, {{"KELVANE_TEST_LIVE_THEN", c.then}});
            EXPECT_TRUE(result.opened) << result.errors.join('\n').toStdString();
            expectCleanExit(result, c.status);
            if (c.saved != nullptr) {
                EXPECT_TRUE(result.settings.contains(c.saved)) << result.settings.toStdString();
            }
        }
    }
}

// A camera whose producer takes 3 s to close it, longer than the close waits, and the viewer
// closed through its main window: every setting is written, as when the close returns at once.
TEST_F(ViewerEndToEndTest, EverySettingIsSavedWhenTheCamerasCloseOutlastsItsWait) {
    QMap<int, QStringList> keys;
    for (int const closeMs : {0, 3000}) {
        SCOPED_TRACE(closeMs);
        Viewing const result = run("40001001", {{"GENICAM_GENTL64_PATH", KELVANE_SLOW_CLOSE_PRODUCER},
                                                {"KELVANE_TEST_DEVICE_CLOSE_MS", QString::number(closeMs)}});
        expectCleanExit(result);
        expectLive(result, "40001001");
        keys[closeMs] = result.saved.keys();
    }
    // The sections the window and its docks write as they go.
    for (char const* section : {"Logger/", "AutoScrollLogUseCase/", "AnnotationController/", "SaveImageSequenceUseCase/",
                                "Camera properties/", "Cameras/", "mainwindow/"}) {
        EXPECT_FALSE(keys[0].filter(QRegularExpression(QString("^") + section)).isEmpty()) << section;
    }
    EXPECT_EQ(keys[3000].join(' ').toStdString(), keys[0].join(' ').toStdString());
}

// Camera settings saved and loaded through the file dialogs, on an X server with a window manager,
// each followed by a click into the search field and typing, twenty rounds. The keys typed and the
// menu bar's mnemonic must reach the viewer after every one. Each key or click is sent once the
// viewer reports the state the one before it led to: the X server routes input by the grabs and
// focus it holds when the input comes, not by what the viewer has done with the input before.
TEST_F(ViewerEndToEndTest, TheKeyboardWorksAfterEachSaveAndLoadOfCameraSettingsOnADesktop) {
    Desktop desktop;
    QString const why = desktop.start();
    if (!why.isEmpty()) {
        GTEST_SKIP() << why.toStdString();
    }
    QTemporaryDir home;
    QString const files = home.filePath("settings");
    ASSERT_TRUE(QDir().mkpath(files));
    constexpr int kRounds = 20;
    // How long the viewer may take to answer a key or click. The lost keyboard never came back,
    // and a build under ThreadSanitizer on a loaded machine answers within a few seconds.
    constexpr int kSettle = 10000;
    QStringList lost;       // the steps after which typing did not arrive
    QStringList noMenu;     // the steps after which Alt+L did not open the File menu
    QStringList unshown;    // the steps whose task showed no progress dialog
    QString stuck;          // where the driving could not go on
    auto drive = [&](QString const& verdictFile) {
        Report report;
        auto stateIs = [&](QString const& key, QString const& value, int timeoutMs) {
            return waitUntil([&] {
                report = readReport(verdictFile);
                return report.state.value(key) == value;
            }, timeoutMs);
        };
        if (!waitUntil([&] { return readReport(verdictFile).places.size() == 3; }, 120000)) {
            stuck = "the viewer did not report its layout";
            return;
        }
        QMap<QString, QPoint> const places = readReport(verdictFile).places;
        int finished = 0;
        for (int round = 0; round < kRounds; ++round) {
            for (QString const what : {"save", "load"}) {
                QString const step = QString("%1 %2").arg(what).arg(round);
                QString const title = what == "save" ? "Save current camera settings" : "Load camera settings";
                if (!desktop.click(places[what]) ||
                    !desktop.run({"search", "--sync", "--onlyvisible", "--name", "^" + title + "$"})) {
                    stuck = "no file dialog for " + step;
                    return;
                }
                // The window manager gives the dialog the keyboard after it is shown; keys typed
                // before that go to the window that still has it.
                if (!stateIs("active", "QFileDialog/1", kSettle)) {
                    stuck = "the file dialog for " + step + " did not become active (active: " +
                            report.state.value("active") + ")";
                    return;
                }
                QString const path = QString("%1/r%2.cset").arg(files).arg(round);
                desktop.run({"key", "ctrl+a"});
                desktop.run({"type", "--delay", "2", path});
                // Return takes the dialog's completion of the name where it offers one, then the name.
                for (int press = 0; press < 3 && desktop.run({"search", "--onlyvisible", "--name", "^" + title + "$"});
                     ++press) {
                    desktop.run({"key", "Return"});
                    waitUntil([&] { return !desktop.run({"search", "--onlyvisible", "--name", "^" + title + "$"}); },
                              1000);
                }
                ++finished;
                if (!waitUntil([&] {
                        report = readReport(verdictFile);
                        return report.state.value("finished").toInt() == finished && report.state.value("busy") == "0";
                    }, 20000)) {
                    stuck = QString("%1 did not finish: %2 ended, busy %3")
                                .arg(step, report.state.value("finished"), report.state.value("busy"));
                    return;
                }
                // Each task shows its progress dialog and takes it away again right after the
                // file dialog: the window manager's focus moves of both are under way together.
                if (report.state.value("shown").toInt() != finished) {
                    unshown << step;
                }
                auto where = [&] {
                    return " (popup: " + report.state.value("popup") + ", active: " + report.state.value("active") +
                           ", focus: " + report.state.value("focus") + ", search: \"" +
                           report.state.value("search") + "\")";
                };
                // The keyboard back: the main window active again, the clicked field taking it and
                // the typed text arriving. A few losses tell enough; each costs the whole wait, and
                // the rounds left would run past the test's time limit with nothing reported.
                auto focused = [&] {
                    desktop.click(places["search"]);
                    return stateIs("focus", "search", kSettle);
                };
                auto typed = [&] {
                    desktop.run({"type", "--delay", "2", "gain"});
                    return stateIs("search", "gain", kSettle);
                };
                bool const back = stateIs("active", "main", kSettle) && focused() && typed();
                if (!back) {
                    lost << step + where();
                    if (lost.size() >= 3) {
                        return;
                    }
                    continue;
                }
                desktop.run({"key", "alt+l"});
                if (!stateIs("popup", "menuFile", kSettle)) {
                    noMenu << step;
                }
                // Out of the menu, then out of the menu bar, one key at a time: while the menu is
                // open it holds the keyboard and pointer grabs, and the X server gives every key
                // and click sent before the viewer has let them go to the menu, which is closing.
                desktop.run({"key", "Escape"});
                if (!stateIs("popup", "-", kSettle)) {
                    stuck = "the menu was not closed after " + step + where();
                    return;
                }
                desktop.run({"key", "Escape"});
                if (!stateIs("focus", "search", kSettle)) {
                    stuck = "the menu bar kept the keyboard after " + step + where();
                    return;
                }
                // The search field emptied for the next step.
                desktop.run({"key", "ctrl+a", "BackSpace"});
                if (!stateIs("search", "", kSettle)) {
                    stuck = "the search field was not emptied after " + step + where();
                    return;
                }
            }
        }
    };
    Viewing const result = run("40001001",
                               {{"QT_QPA_PLATFORM", "xcb"},
                                {"DISPLAY", desktop.display()},
                                {"HOME", home.path()},
                                {"KELVANE_TEST_LIVE_THEN", "report"}},
                               [&](QString const& verdictFile) {
                                   drive(verdictFile);
                                   QFile quit(verdictFile + ".quit");
                                   EXPECT_TRUE(quit.open(QIODevice::WriteOnly));
                               });
    EXPECT_TRUE(stuck.isEmpty()) << stuck.toStdString();
    EXPECT_TRUE(lost.isEmpty()) << "typing lost after " << lost.join(", ").toStdString();
    EXPECT_TRUE(noMenu.isEmpty()) << "no menu after " << noMenu.join(", ").toStdString();
    EXPECT_TRUE(unshown.isEmpty()) << "no progress dialog for " << unshown.join(", ").toStdString();
    EXPECT_TRUE(result.opened);
    expectCleanExit(result);
}

}  // namespace
