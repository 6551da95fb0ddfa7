#include "shell/startup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QMetaType>
#include <QPixmap>
#include <QPluginLoader>
#include <QSplashScreen>
#include <QString>
#include <QThreadPool>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "libkelvane/plugin_manager.h"
#include "shell/application.h"
#include "shell/main_window.h"
#include "shell/plugin_interfaces.h"
#include "shell/product_texts.h"
#include "shell/settings.h"
#include "utilx/log/logging_journal.h"

namespace {

void reportFailure(char const* what, char const* detail) {
    std::fprintf(stderr, "%s: %s: %s\n", product::kApplicationName, what, detail);
    std::fflush(stderr);
}

QString const kParserIid = QStringLiteral(KELVANE_COMMAND_LINE_PARSER_PLUGIN_IID);

// Whether a file of the plugin folder takes the command-line parser's identifier; the plugin
// manager will then use it in place of the linked-in parser. Only the files' metadata is read.
bool parserReplacedByPluginFile() {
    QDir directory(QCoreApplication::applicationDirPath());
    if (!directory.cd(QStringLiteral("plugins"))) {
        return false;
    }
    for (QFileInfo const& entry : directory.entryInfoList(QDir::Files, QDir::NoSort)) {
        QPluginLoader const loader(entry.absoluteFilePath());
        if (loader.metaData().value(QStringLiteral("IID")).toString() == kParserIid) {
            return true;
        }
    }
    return false;
}

bool printVersion() {
    // A version that could not be written (a full disk, a closed pipe) is no success.
    if (std::printf("%s %s\n", QCoreApplication::applicationName().toLocal8Bit().constData(),
                    QCoreApplication::applicationVersion().toLocal8Bit().constData()) < 0 ||
        std::fflush(stdout) != 0) {
        reportFailure("the version could not be written", std::strerror(errno));
        return false;
    }
    return true;
}

// True when the application object could not be made for want of a display: no platform is
// chosen, by the environment or on the command line (the word anywhere, even as another option's
// value), and there is no X or Wayland display to reach. Then the program could only abort.
bool noDisplayCanBeHad(int argc, char** argv) {
    for (char const* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET"}) {
        if (!qEnvironmentVariableIsEmpty(name)) {
            return false;
        }
    }
    // A Wayland session reaches its display through the runtime folder's default socket.
    if (qEnvironmentVariable("XDG_SESSION_TYPE").compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0) {
        return false;
    }
    // The X platform's own option names a display too.
    for (int i = 1; i < argc; ++i) {
        for (char const* option : {"-platform", "--platform", "-display", "--display"}) {
            if (std::strcmp(argv[i], option) == 0) {
                return false;
            }
        }
    }
    return true;
}

// Whether the parser's error may come from an option of the application object's own, which it
// takes off the command line, with its value, before the parser sees it (the options of Qt 5.15).
// Only an unknown option is judged: any other error (a value after an option that takes none,
// say) may be about a word that is the value of one of Qt's options.
bool mayComeFromAnOptionOfQt(QString const& errorText) {
    if (!errorText.startsWith(QLatin1String("Unknown option"))) {
        return true;
    }
    static char const* const kQtOptions[] = {
        "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowtitle",
        "qwindowicon", "reverse", "session", "style", "stylesheet", "widgetcount", "testability",
        "qmljsdebugger", "qdevel", "qdebug", "display", "name", "title", "geometry", "icon", "visual",
        "nograb", "dograb"};
    for (char const* option : kQtOptions) {
        QString const name = QString::fromLatin1(option);
        if (errorText.contains(QLatin1Char('\'') + name + QLatin1Char('\'')) ||
            errorText.contains(QLatin1Char(' ') + name + QLatin1Char(',')) ||
            errorText.contains(QLatin1Char(' ') + name + QLatin1Char('.'))) {
            return true;
        }
    }
    return false;
}

// The version and the help need no window, and the application object cannot be made without a
// display: the linked-in parser answers them before it, from a bare core application. A wrong
// command line is decided after the plugins have loaded (the application object takes its own
// options off the command line first), except where no display can be had and the option the
// parser refuses is none of the application object's: the program would only abort then.
// Returns the exit status when the program ends here.
std::optional<int> answerWithoutDisplay(int& argc, char** argv) {
    QCoreApplication core(argc, argv);
    if (parserReplacedByPluginFile()) {
        return std::nullopt;
    }
    for (QStaticPlugin const& plugin : QPluginLoader::staticPlugins()) {
        if (plugin.metaData().value(QStringLiteral("IID")).toString() != kParserIid) {
            continue;
        }
        QObject* const instance = plugin.instance();
        auto* parser = qobject_cast<CommandLineParserInterface*>(instance);
        QString errorText;
        int const result =
            parser != nullptr ? parser->parseCommandLine(&errorText) : CommandLineParserInterface::Proceed;
        if (result == CommandLineParserInterface::HelpRequested) {
            parser->showHelp(kExitSuccess);
        }
        if (result == CommandLineParserInterface::ParseError && noDisplayCanBeHad(argc, argv) &&
            !mayComeFromAnOptionOfQt(errorText)) {
            std::fputs(errorText.toLocal8Bit().constData(), stderr);
            std::fputs("\n\n", stderr);
            std::fputs(parser->helpText().toLocal8Bit().constData(), stderr);
            std::fflush(stderr);
            delete instance;
            return kExitWrongCommandLine;
        }
        // The plugin manager makes the plugin afresh, with nothing parsed yet.
        delete instance;
        if (result == CommandLineParserInterface::VersionRequested) {
            return printVersion() ? kExitSuccess : kExitStartUpFailed;
        }
    }
    return std::nullopt;
}

// Called once the window and the plugins are gone and the settings written out. Whatever still
// runs on Qt's pool then belongs to none of them: a device discovery whose producer call has not
// returned yet, which nothing waits for any more. Waiting for it here (the application object's
// end waits for the pool) and closing the camera SDK under it would hold the end of the program
// for as long as that call takes; the process ends at once instead.
void endWithoutWaitingForProducerCalls(int status) {
    constexpr int kGraceMs = 100;
    if (QThreadPool::globalInstance()->waitForDone(kGraceMs)) {
        return;
    }
    std::fflush(nullptr);
    std::_Exit(status);
}

// True while the event loop runs: an exit() then is not the program's own end but a library's,
// Qt's above all when the X server goes away.
std::atomic<bool> eventLoopRunning{false};
std::thread::id eventLoopThread;

// Runs first of the exit-time clean-up for such an exit (registered just before the event loop,
// after Qt's global objects and the settings store were made). That clean-up would destroy Qt's
// global objects while pool tasks still use them, a camera's property updates among them, and
// crash the program at its end. The process ends at once instead, with the status asked for.
// Every part hands its settings to the store as they change; the store's last save, which the
// skipped clean-up would make, is made first when the exit comes from the event loop's own thread
// (the store is that thread's alone), and says so when the session's changes are lost.
void endAtOnceOnAnExitFromTheEventLoop(int status, void*) {
    if (!eventLoopRunning.exchange(false)) {
        return;
    }
    if (std::this_thread::get_id() == eventLoopThread) {
        Settings::instance()->saveLast();
    }
    std::fflush(nullptr);
    std::_Exit(status);
}

// Qt makes its registries of the types' comparisons, conversions and debug output on first use,
// and destroys them at exit in the reverse order of making. Pool tasks use them (a property
// cache compares the values it read), the first time often after the event loop has started: a
// registry made then is destroyed before the exit handler runs, under those tasks still running.
// Made here, before the handler is registered, they are destroyed only after it, that is never.
void makeTypeRegistriesBeforeTheExitHandler() {
    QMetaType::hasRegisteredComparators(QMetaType::UnknownType);
    QMetaType::hasRegisteredConverterFunction(QMetaType::UnknownType, QMetaType::UnknownType);
    QMetaType::hasRegisteredDebugStreamOperator(QMetaType::UnknownType);
}

// Start-up steps after the SDK: everything made here goes again, in reverse order, when the
// function is left, normally or by an exception.
int runWithSdk(int& argc, char** argv) {
    setApplicationInformation();
    if (std::optional<int> const status = answerWithoutDisplay(argc, argv)) {
        return *status;
    }
    Application application(argc, argv);
    QPixmap splashPixmap(QStringLiteral(":img/splashScreen.png"));
    QSplashScreen splash(splashPixmap);
    splash.show();
    // Paints the splash screen before the plugins take their time to load.
    QCoreApplication::processEvents(QEventLoop::AllEvents);

    QString errorText;
    auto pluginManager = std::make_shared<libkelvane::PluginManager>();

    if (auto* parser = pluginManager->getInterface<CommandLineParserInterface*>(
            QStringLiteral(KELVANE_COMMAND_LINE_PARSER_PLUGIN_IID))) {
        switch (parser->parseCommandLine(&errorText)) {
            case CommandLineParserInterface::ParseError:
                std::fputs(errorText.toLocal8Bit().constData(), stderr);
                std::fputs("\n\n", stderr);
                std::fputs(parser->helpText().toLocal8Bit().constData(), stderr);
                std::fflush(stderr);
                return kExitWrongCommandLine;
            case CommandLineParserInterface::VersionRequested:
                return printVersion() ? kExitSuccess : kExitStartUpFailed;
            case CommandLineParserInterface::HelpRequested:
                parser->showHelp(kExitSuccess);
            default:
                break;
        }
    }

    int status = kExitSuccess;
    {
        MainWindow mainWindow(pluginManager, nullptr);
        mainWindow.show();
        splash.finish(&mainWindow);
        // Closed while the splash screen was still up: the event loop would wait for a window
        // that is gone.
        if (!mainWindow.isVisible()) {
            return kExitSuccess;
        }
        static std::once_flag registered;
        std::call_once(registered, [] {
            makeTypeRegistriesBeforeTheExitHandler();
            ::on_exit(&endAtOnceOnAnExitFromTheEventLoop, nullptr);
        });
        eventLoopThread = std::this_thread::get_id();
        eventLoopRunning = true;
        status = QApplication::exec();
        eventLoopRunning = false;
    }
    pluginManager.reset();
    // The window and the plugins have handed in their last settings: written out here, before
    // the camera SDK closes and the program ends, whatever happens at its end.
    Settings::instance()->saveLast();
    endWithoutWaitingForProducerCalls(status);
    return status;
}

// A producer is code the viewer runs: one in a place others could write to, or owned by someone
// other than the user or root, is not taken.
bool isTrusted(std::filesystem::path const& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || (status.st_mode & S_IWOTH) != 0) {
        return false;
    }
    return status.st_uid == 0 || status.st_uid == ::getuid();
}

// Without GENICAM_GENTL64_PATH the viewer uses the two simulated producers of the build it came
// from (that build's producer folder, fixed when it was built, never a folder found beside the
// executable), so a viewer started without scripts/run.sh still has the simulated cameras the
// README promises. A variable that is set, whatever it holds, stays the user's.
void useTheBuildsProducersWhenNoneAreConfigured() {
    char const* const variable = "GENICAM_GENTL64_PATH";
    if (!qEnvironmentVariableIsEmpty(variable)) {
        return;
    }
    std::filesystem::path const folder = KELVANE_BUILD_PRODUCER_DIR;
    if (!isTrusted(folder)) {
        return;
    }
    std::string producers;
    for (char const* name : {"kelvane_sim_gev.cti", "kelvane_sim_u3v.cti"}) {
        std::filesystem::path const file = folder / name;
        std::error_code error;
        if (std::filesystem::is_regular_file(std::filesystem::symlink_status(file, error)) && isTrusted(file)) {
            producers += (producers.empty() ? "" : ":") + file.string();
        }
    }
    if (producers.empty()) {
        return;
    }
    ::setenv(variable, producers.c_str(), 1);
    utilx::log::LoggingJournal::Instance().Log(
        std::string(variable) + " is not set: the simulated producers " + producers + " are used.", {}, {}, {},
        utilx::log::Level::Info, utilx::StatusCode::Success);
}

}  // namespace

int runApplication(int& argc, char** argv, SdkLifecycle const& sdk) {
    useTheBuildsProducersWhenNoneAreConfigured();
    // Under a limit on the size of files a write past it fails, and is reported as any failed
    // write, instead of ending the viewer.
    std::signal(SIGXFSZ, SIG_IGN);
    try {
        sdk.initialize();
    } catch (std::exception const& e) {
        reportFailure("the camera SDK could not be initialised", e.what());
        return kExitStartUpFailed;
    } catch (...) {
        reportFailure("the camera SDK could not be initialised", "unknown error");
        return kExitStartUpFailed;
    }

    int status = kExitSuccess;
    try {
        status = runWithSdk(argc, argv);
    } catch (std::exception const& e) {
        reportFailure("start-up failed", e.what());
        status = kExitStartUpFailed;
    } catch (...) {
        reportFailure("start-up failed", "unknown error");
        status = kExitStartUpFailed;
    }

    // Last of all, after the application object and with it Qt's thread pool are gone.
    try {
        sdk.close();
    } catch (std::exception const& e) {
        reportFailure("the camera SDK could not be closed", e.what());
        status = kExitStartUpFailed;
    }
    return status;
}
