#include "shell/application.h"

#include <gtest/gtest.h>

#include <QIcon>
#include <QMetaObject>
#include <stdexcept>

#include "utilx/exception.h"
#include "utilx/log/logging_journal.h"

// Slots that throw what escapes event handlers in the application.
class Thrower : public QObject {
    Q_OBJECT
public:
    int calls = 0;

public slots:
    void throwModuleException() {
        ++calls;
        throw utilx::CustomModuleException(utilx::StatusCode::Error, 42, "somewhere", "the plain text");
    }
    void throwStandardException() {
        ++calls;
        // A placeholder inside the text must come through untouched.
        throw std::runtime_error("bad value %2 at %1");
    }
    void throwInt() {
        ++calls;
        throw 7;
    }
    void work() { ++calls; }
};

namespace {

Application& application() {
    static int argc = 1;
    static char name[] = "application_notify_test";
    static char* argv[] = {name, nullptr};
    static Application app(argc, argv);
    return app;
}

TEST(ApplicationNotify, AnExceptionLeavingASlotBecomesOneErrorEntryAndTheProgramGoesOn) {
    application();
    Thrower thrower;
    thrower.setObjectName("thrower");
    struct Case {
        char const* slot;
        std::string message;
    };
    Case const cases[] = {
        {"throwModuleException", "An error occured: the plain text"},
        {"throwStandardException",
         "An error occured: Error bad value %2 at %1 sending event QMetaCallEvent to object thrower (Thrower)"},
        {"throwInt", "An error occured: Error <unknown> sending event QMetaCallEvent to object thrower (Thrower)"},
    };
    utilx::log::LoggingJournal::Instance().FetchEntries();
    for (Case const& c : cases) {
        // A queued call is an event delivered through notify.
        QMetaObject::invokeMethod(&thrower, c.slot, Qt::QueuedConnection);
        QMetaObject::invokeMethod(&thrower, "work", Qt::QueuedConnection);
        QCoreApplication::processEvents();
        auto entries = utilx::log::LoggingJournal::Instance().FetchEntries();
        ASSERT_EQ(entries.size(), 1u) << c.slot;
        EXPECT_EQ(entries.front().message, c.message);
        EXPECT_EQ(entries.front().level, utilx::log::Level::Error);
        EXPECT_EQ(entries.front().status, utilx::StatusCode::Success);
        EXPECT_TRUE(entries.front().category.empty());
    }
    // Every throwing call and every call after it ran.
    EXPECT_EQ(thrower.calls, 6);
}

TEST(ApplicationNotify, EventsThatThrowNothingAreDeliveredAsUsual) {
    application();
    Thrower thrower;
    utilx::log::LoggingJournal::Instance().FetchEntries();
    QMetaObject::invokeMethod(&thrower, "work", Qt::QueuedConnection);
    QCoreApplication::processEvents();
    EXPECT_EQ(thrower.calls, 1);
    EXPECT_TRUE(utilx::log::LoggingJournal::Instance().FetchEntries().empty());
    EXPECT_FALSE(QApplication::windowIcon().isNull());
}

}  // namespace

#include "application_notify_test.moc"
