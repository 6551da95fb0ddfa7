// Deliberate races for the ThreadSanitizer canary. In each, code of ours that Qt calls (a queued
// argument's copy or destructor, a task result's copy or destructor in a future's result store,
// an exception's clone or destructor in its exception store, a connected lambda's capture
// destroyed with its connection) touches a counter that another thread has written, and the
// only order between the two is kept inside Qt, where ThreadSanitizer cannot see it. With
// "gated" the same run orders them where it can see it, so nothing may be reported.
//
// Usage: tsan_canary_child <kind> [gated]. Exits 0 when the run has finished.

#include <QCoreApplication>
#include <QException>
#include <QFuture>
#include <QFutureInterface>
#include <QMetaType>
#include <QObject>
#include <QSemaphore>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>
#include <utility>

#include "utilx/hand_over.h"

namespace {

// Plain on purpose: the accesses to it are the race.
int g_touches = 0;
bool g_gated = false;
// Only the call the run is about touches the counter, and only in the thread that makes it.
thread_local bool t_armed = false;

void Touch() {
    if (t_armed) ++g_touches;
}

struct Armed {
    Armed() { t_armed = true; }
    ~Armed() { t_armed = false; }
    Armed(const Armed&) = delete;
    Armed& operator=(const Armed&) = delete;
};

// Runs call in this thread after another thread has written the counter and let this one go on
// through a Qt semaphore, which orders the two in time but not in ThreadSanitizer's eyes; gated,
// the write is also marked as handed over.
void CallAfterUnorderedWrite(const std::function<void()>& call) {
    QSemaphore written;
    std::thread writer([&] {
        g_touches = 10;
        if (g_gated) utilx::MarkHandedOver(&g_touches);
        written.release();
    });
    written.acquire();
    if (g_gated) utilx::MarkTakenOver(&g_touches);
    call();
    writer.join();
}

}  // namespace

struct CanaryValue {
    CanaryValue() = default;
    CanaryValue(const CanaryValue& other) : value(other.value) { Touch(); }
    CanaryValue& operator=(const CanaryValue&) = default;
    ~CanaryValue() { Touch(); }
    int value = 1;
};

Q_DECLARE_METATYPE(CanaryValue)

class CanaryException : public QException {
public:
    void raise() const override { throw *this; }
    CanaryException* clone() const override {
        Touch();
        return new CanaryException(*this);
    }
    ~CanaryException() override { Touch(); }
};

class CanarySender : public QObject {
    Q_OBJECT
signals:
    // By reference: the only copy is the one Qt makes while it queues the call.
    void sent(const CanaryValue& argument);
};

namespace {

// A queued signal sent from a thread of its own to an object of this one: Qt copies the argument
// in the sending thread while it queues the call (copy) and destroys its copy in this thread after
// the slot (destroy). The sending thread's own writes are the other side; gated, the signal goes
// through the project's hand-over gate.
int QueuedArgument(bool touchInCopy) {
    qRegisterMetaType<CanaryValue>();
    CanarySender sender;
    utilx::HandOverGate gate;
    QObject receiver;
    bool received = false;
    QObject::connect(&sender, &CanarySender::sent, &receiver, [&](const CanaryValue& argument) {
        if (g_gated) gate.receive();
        // After the copy in the sending thread; the destruction in this one follows the slot.
        received = touchInCopy ? g_touches > 0 && argument.value == 1 : true;
        t_armed = !touchInCopy;
        QCoreApplication::quit();
    });
    QTimer::singleShot(20000, QCoreApplication::instance(), [] { QCoreApplication::exit(3); });

    std::thread thread([&] {
        const auto send = [&] {
            // Before the hand-over; the receiving thread's destruction comes after it. The
            // sender's own argument goes inside the gate as well.
            if (!touchInCopy) g_touches = 10;
            const CanaryValue argument;
            std::optional<Armed> armed;
            if (touchInCopy) armed.emplace();
            emit sender.sent(argument);
        };
        if (g_gated) {
            gate.send(true, send);
        } else {
            send();
        }
    });
    const int status = QCoreApplication::exec();
    t_armed = false;
    thread.join();
    return status == 0 && received ? 0 : 4;
}

// The call of each kind, the part that touches the counter armed.
std::function<void()> CallFor(const char* kind) {
    if (std::strcmp(kind, "report") == 0) {
        return [] {
            QFutureInterface<CanaryValue> promise;
            promise.reportStarted();
            const CanaryValue result;
            {
                const Armed armed;
                promise.reportResult(result);
            }
            promise.reportFinished();
        };
    }
    if (std::strcmp(kind, "result") == 0) {
        return [] {
            QFutureInterface<CanaryValue> promise;
            promise.reportStarted();
            promise.reportResult(CanaryValue());
            promise.reportFinished();
            const QFuture<CanaryValue> future = promise.future();
            const Armed armed;
            const CanaryValue result = future.result();
        };
    }
    if (std::strcmp(kind, "result-destroy") == 0) {
        return [] {
            std::optional<QFutureInterface<CanaryValue>> promise(std::in_place);
            promise->reportStarted();
            promise->reportResult(CanaryValue());
            promise->reportFinished();
            const Armed armed;
            promise.reset();
        };
    }
    if (std::strcmp(kind, "clone") == 0) {
        return [] {
            QFutureInterface<void> promise;
            promise.reportStarted();
            const CanaryException failure;
            {
                const Armed armed;
                promise.reportException(failure);
            }
            promise.reportFinished();
        };
    }
    if (std::strcmp(kind, "exception-destroy") == 0) {
        return [] {
            std::optional<QFutureInterface<void>> promise(std::in_place);
            promise->reportStarted();
            promise->reportException(CanaryException());
            promise->reportFinished();
            const Armed armed;
            promise.reset();
        };
    }
    if (std::strcmp(kind, "orphan") == 0) {
        return [] {
            QObject sender;
            const auto connection =
                QObject::connect(&sender, &QObject::objectNameChanged, [capture = CanaryValue()] { (void)capture; });
            // No emission runs, so the connection and its slot go at once.
            const Armed armed;
            QObject::disconnect(connection);
        };
    }
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const char* kind = argc > 1 ? argv[1] : "";
    g_gated = argc > 2 && std::strcmp(argv[2], "gated") == 0;
    if (std::strcmp(kind, "copy") == 0 || std::strcmp(kind, "destroy") == 0) {
        const int status = QueuedArgument(std::strcmp(kind, "copy") == 0);
        if (status != 0) std::fprintf(stderr, "the slot did not run\n");
        return status;
    }
    const std::function<void()> call = CallFor(kind);
    if (!call) {
        std::fprintf(stderr,
                     "usage: %s copy|destroy|report|result|result-destroy|clone|exception-destroy|orphan [gated]\n",
                     argv[0]);
        return 2;
    }
    CallAfterUnorderedWrite(call);
    return 0;
}

#include "canary_child.moc"
