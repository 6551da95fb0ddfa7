#include "shell/startup.h"

#include <QCoreApplication>
#include <QPixmap>
#include <QSplashScreen>
#include <QString>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

#include "libkelvane/plugin_manager.h"
#include "shell/application.h"
#include "shell/main_window.h"
#include "shell/plugin_interfaces.h"
#include "shell/product_texts.h"

namespace {

void reportFailure(char const* what, char const* detail) {
    std::fprintf(stderr, "%s: %s: %s\n", product::kApplicationName, what, detail);
    std::fflush(stderr);
}

// Start-up steps after the SDK: everything made here goes again, in reverse order, when the
// function is left, normally or by an exception.
int runWithSdk(int& argc, char** argv) {
    setApplicationInformation();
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
                // A version that could not be written (a full disk, a closed pipe) is no success.
                if (std::printf("%s %s\n", QCoreApplication::applicationName().toLocal8Bit().constData(),
                                QCoreApplication::applicationVersion().toLocal8Bit().constData()) < 0 ||
                    std::fflush(stdout) != 0) {
                    reportFailure("the version could not be written", std::strerror(errno));
                    return kExitStartUpFailed;
                }
                return kExitSuccess;
            case CommandLineParserInterface::HelpRequested:
                parser->showHelp(kExitSuccess);
            default:
                break;
        }
    }

    MainWindow mainWindow(pluginManager, nullptr);
    mainWindow.show();
    splash.finish(&mainWindow);
    // Closed while the splash screen was still up: the event loop would wait for a window
    // that is gone.
    if (!mainWindow.isVisible()) {
        return kExitSuccess;
    }
    return QApplication::exec();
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
