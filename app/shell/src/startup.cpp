#include "shell/startup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QPixmap>
#include <QPluginLoader>
#include <QSplashScreen>
#include <QString>
#include <QThreadPool>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "libkelvane/plugin_manager.h"
#include "shell/application.h"
#include "shell/main_window.h"
#include "shell/plugin_interfaces.h"
#include "shell/product_texts.h"
#include "shell/settings.h"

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

// Qt's own options, which the application object and its platform plugin take off the command
// line before the parser sees it. Qt takes them in passes, each over what the earlier ones left
// and in this order, and an option takes the argument after it as its value even where that
// argument looks like an option. Each is accepted with one dash or two. The lists, their passes
// and their forms follow Qt 5.15, as its objects were seen to take them.
enum class QtPass { Platform, XcbPlugin, QmlDebugger, GuiApplication, Application };
enum class QtValue {
    None,               // a flag
    Next,               // the argument after it; last on the line, the option stays
    NextOrGone,         // the argument after it; last on the line, the option goes all the same
    NextOrAfterEquals,  // the argument after it or its text after "="; last, the option stays
};
struct QtOption {
    char const* name;
    QtPass pass;
    QtValue value;
};
constexpr QtOption kQtOptions[] = {
    {"platform", QtPass::Platform, QtValue::NextOrGone},
    {"platformpluginpath", QtPass::Platform, QtValue::NextOrGone},
    {"platformtheme", QtPass::Platform, QtValue::NextOrGone},
    {"qwindowgeometry", QtPass::Platform, QtValue::NextOrGone},
    {"qwindowtitle", QtPass::Platform, QtValue::NextOrGone},
    {"qwindowicon", QtPass::Platform, QtValue::NextOrGone},
    // Taken only by the xcb platform plugin.
    {"display", QtPass::XcbPlugin, QtValue::Next},
    {"name", QtPass::XcbPlugin, QtValue::Next},
    {"visual", QtPass::XcbPlugin, QtValue::Next},
    {"nograb", QtPass::XcbPlugin, QtValue::None},
    {"dograb", QtPass::XcbPlugin, QtValue::None},
    {"qmljsdebugger", QtPass::QmlDebugger, QtValue::NextOrAfterEquals},
    {"plugin", QtPass::GuiApplication, QtValue::NextOrGone},
    {"session", QtPass::GuiApplication, QtValue::Next},
    {"style", QtPass::GuiApplication, QtValue::NextOrAfterEquals},
    {"reverse", QtPass::GuiApplication, QtValue::None},
    {"testability", QtPass::GuiApplication, QtValue::None},
    {"stylesheet", QtPass::Application, QtValue::NextOrAfterEquals},
    {"widgetcount", QtPass::Application, QtValue::None},
    {"qdevel", QtPass::Application, QtValue::None},
    {"qdebug", QtPass::Application, QtValue::None},
};
// The platform pass takes these too, like their "qwindow" forms, while the platform chosen so
// far (by the environment or an earlier -platform) starts with "xcb".
constexpr char const* kXcbWindowOptions[] = {"title", "geometry", "icon"};

// Whether `name` (without its dashes) starts with the option and goes on with `next` there.
bool isOption(char const* name, char const* option, char next) {
    std::size_t const length = std::strlen(option);
    return std::strncmp(name, option, length) == 0 && name[length] == next;
}

// Takes one pass's options and their values off `arguments` (the program first). `platform`
// is the platform chosen so far, which the platform pass follows and updates.
std::vector<char*> takeQtPass(std::vector<char*> const& arguments, QtPass pass, std::string& platform) {
    std::vector<char*> kept;
    std::size_t const count = arguments.size();
    for (std::size_t i = 0; i < count; ++i) {
        char const* name = arguments[i];
        if (i == 0 || name[0] != '-') {
            kept.push_back(arguments[i]);
            continue;
        }
        name += name[1] == '-' ? 2 : 1;
        std::optional<QtValue> value;
        for (QtOption const& option : kQtOptions) {
            if (option.pass == pass && isOption(name, option.name, '\0')) {
                value = option.value;
            } else if (option.pass == pass && option.value == QtValue::NextOrAfterEquals &&
                       isOption(name, option.name, '=')) {
                value = QtValue::None;
            }
        }
        if (pass == QtPass::Platform && platform.rfind("xcb", 0) == 0) {
            for (char const* option : kXcbWindowOptions) {
                if (isOption(name, option, '\0')) {
                    value = QtValue::NextOrGone;
                }
            }
        }
        if (!value) {
            kept.push_back(arguments[i]);
        } else if (*value == QtValue::None) {
            continue;
        } else if (i + 1 < count) {
            ++i;
            if (pass == QtPass::Platform && isOption(name, "platform", '\0')) {
                platform = arguments[i];
            }
        } else if (*value != QtValue::NextOrGone) {
            kept.push_back(arguments[i]);
        }
    }
    return kept;
}

// The command line without Qt's own options and their values, null-terminated like argv: what
// the parser will see once the application object has taken its options. The xcb plugin's
// options are taken only where its platform is: where the platform may load either xcb or
// another plugin ("xcb;offscreen", whichever starts), both readings are given.
std::vector<std::vector<char*>> withoutQtOptions(int argc, char** argv) {
    // The environment's platform, else xcb, this Qt's own choice.
    char const* const environment = std::getenv("QT_QPA_PLATFORM");
    std::string platform = environment != nullptr && environment[0] != '\0' ? environment : "xcb";
    std::vector<char*> arguments = takeQtPass(std::vector<char*>(argv, argv + argc), QtPass::Platform, platform);
    // Each plugin the platform names, in its order, without its own options after ":".
    bool someXcb = false;
    bool someOther = false;
    for (std::size_t start = 0; start <= platform.size();) {
        std::size_t end = platform.find(';', start);
        end = end == std::string::npos ? platform.size() : end;
        std::string const entry = platform.substr(start, end - start);
        (entry.substr(0, entry.find(':')) == "xcb" ? someXcb : someOther) = true;
        start = end + 1;
    }
    std::vector<std::vector<char*>> readings;
    for (bool const xcb : {true, false}) {
        if (xcb ? !someXcb : !someOther) {
            continue;
        }
        std::vector<char*> reading = arguments;
        for (QtPass const pass : {QtPass::XcbPlugin, QtPass::QmlDebugger, QtPass::GuiApplication, QtPass::Application}) {
            if (pass != QtPass::XcbPlugin || xcb) {
                reading = takeQtPass(reading, pass, platform);
            }
        }
        reading.push_back(nullptr);
        readings.push_back(std::move(reading));
    }
    return readings;
}

int reportWrongCommandLine(CommandLineParserInterface* parser, QString const& errorText) {
    std::fputs(errorText.toLocal8Bit().constData(), stderr);
    std::fputs("\n\n", stderr);
    std::fputs(parser->helpText().toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    return kExitWrongCommandLine;
}

// The version, the help and a wrong command line need no window, and the application object
// cannot be made without a display: the linked-in parser answers them before it, from a bare
// core application that sees the command line without Qt's own options. Returns the exit status
// when the program ends here.
std::optional<int> answerWithoutDisplay(int argc, char** argv) {
    std::vector<std::vector<char*>> readings = withoutQtOptions(argc, argv);
    int answered = CommandLineParserInterface::Proceed;
    QString answeredText;
    for (std::size_t reading = 0; reading < readings.size(); ++reading) {
        std::vector<char*>& arguments = readings[reading];
        int count = static_cast<int>(arguments.size()) - 1;
        QCoreApplication core(count, arguments.data());
        if (parserReplacedByPluginFile()) {
            return std::nullopt;
        }
        QObject* instance = nullptr;
        for (QStaticPlugin const& plugin : QPluginLoader::staticPlugins()) {
            if (plugin.metaData().value(QStringLiteral("IID")).toString() == kParserIid) {
                instance = plugin.instance();
                break;
            }
        }
        auto* parser = qobject_cast<CommandLineParserInterface*>(instance);
        QString errorText;
        int const result =
            parser != nullptr ? parser->parseCommandLine(&errorText) : CommandLineParserInterface::Proceed;
        // Where the readings differ, only the real start knows which one Qt leaves.
        if (reading > 0 && (result != answered || errorText != answeredText)) {
            delete instance;
            return std::nullopt;
        }
        answered = result;
        answeredText = errorText;
        if (reading + 1 < readings.size()) {
            delete instance;
            continue;
        }
        if (result == CommandLineParserInterface::HelpRequested) {
            parser->showHelp(kExitSuccess);
        }
        std::optional<int> status;
        if (result == CommandLineParserInterface::ParseError) {
            status = reportWrongCommandLine(parser, errorText);
        }
        // The plugin manager makes the plugin afresh, with nothing parsed yet.
        delete instance;
        if (result == CommandLineParserInterface::VersionRequested) {
            return printVersion() ? kExitSuccess : kExitStartUpFailed;
        }
        return status;
    }
    return std::nullopt;
}

// Called once the window and the plugins are gone, their settings saved. Whatever still runs on
// Qt's pool then belongs to none of them: a device discovery whose producer call has not returned
// yet, which nothing waits for any more. Waiting for it here (the application object's end waits
// for the pool) and closing the camera SDK under it would hold the end of the program for as long
// as that call takes; the settings are written out and the process ends at once instead.
void endWithoutWaitingForProducerCalls(int status) {
    constexpr int kGraceMs = 100;
    if (QThreadPool::globalInstance()->waitForDone(kGraceMs)) {
        return;
    }
    Settings::instance()->sync();
    std::fflush(nullptr);
    std::_Exit(status);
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
                return reportWrongCommandLine(parser, errorText);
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
        status = QApplication::exec();
    }
    pluginManager.reset();
    endWithoutWaitingForProducerCalls(status);
    return status;
}

}  // namespace

int runApplication(int& argc, char** argv, SdkLifecycle const& sdk) {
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
