#include "shell/application.h"

#include <cxxabi.h>

#include <QCoreApplication>
#include <QEvent>
#include <QIcon>
#include <QString>
#include <cstdlib>
#include <exception>
#include <memory>
#include <typeinfo>

#include "shell/product_texts.h"
#include "utilx/exception.h"
#include "utilx/log/logging_journal.h"

namespace {

// The dynamic type's name in its readable form; some platforms mark a name with a leading
// asterisk, which is not part of it.
QString typeName(std::type_info const& type) {
    char const* raw = type.name();
    if (*raw == '*') {
        ++raw;
    }
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(raw, nullptr, nullptr, &status),
                                                    &std::free);
    return QString::fromLatin1(status == 0 && readable ? readable.get() : raw);
}

void logError(QString const& message) {
    utilx::log::LoggingJournal::Instance().Log(message.toStdString(), std::string(), std::string(),
                                               std::string(), utilx::log::Level::Error,
                                               utilx::StatusCode::Success);
}

}  // namespace

void setApplicationInformation() {
    QCoreApplication::setOrganizationName(QString::fromLatin1(product::kOrganisationName));
    QCoreApplication::setApplicationName(QString::fromLatin1(product::kApplicationName));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(product::kApplicationVersion));
}

void initApplicationResources() { Q_INIT_RESOURCE(kelvane); }

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    initApplicationResources();
    // The SVG is the window icon; the bitmap serves where no SVG renderer is installed.
    QIcon icon(QStringLiteral(":icon/kelvane.svg"));
    icon.addFile(QStringLiteral(":icon/kelvane.png"));
    setWindowIcon(icon);
}

Application::~Application() = default;

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (utilx::CustomModuleException const& e) {
        logError(QStringLiteral("An error occured: %1").arg(QString::fromStdString(e.Text())));
    } catch (std::exception const& e) {
        // All placeholders in one pass, so a "%2" inside the exception's text stays as it is.
        logError(QStringLiteral("An error occured: Error %1 sending event %2 to object %3 (%4)")
                     .arg(QString::fromLocal8Bit(e.what()), typeName(typeid(*event)),
                          receiver->objectName(), typeName(typeid(*receiver))));
    } catch (...) {
        logError(QStringLiteral("An error occured: Error <unknown> sending event %1 to object %2 (%3)")
                     .arg(typeName(typeid(*event)), receiver->objectName(), typeName(typeid(*receiver))));
    }
    return false;
}
