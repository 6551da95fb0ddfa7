// A deliberate race in a queued signal's argument, for the ThreadSanitizer canary: a thread of its
// own emits a signal with a CanaryArgument to an object of the main thread, and the argument's
// copy constructor (Qt copies it while it queues the call) or its destructor (Qt destroys it after
// the slot) touches a counter that the other thread touches as well, unordered. With "gated" the
// same emission goes through the project's hand-over gate, which orders the two.
//
// Usage: tsan_canary_child copy|destroy [gated]. Exits 0 when the slot has run.

#include <QCoreApplication>
#include <QMetaType>
#include <QObject>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <thread>

#include "utilx/hand_over.h"

namespace {

// Plain on purpose: the accesses to it are the race.
int g_touches = 0;
bool g_touchInCopy = true;

}  // namespace

struct CanaryArgument {
    CanaryArgument() = default;
    CanaryArgument(const CanaryArgument& other) : value(other.value) {
        if (g_touchInCopy) ++g_touches;
    }
    CanaryArgument& operator=(const CanaryArgument&) = default;
    ~CanaryArgument() {
        if (!g_touchInCopy) ++g_touches;
    }
    int value = 1;
};

Q_DECLARE_METATYPE(CanaryArgument)

class CanarySender : public QObject {
    Q_OBJECT
signals:
    // By reference: the only copy is the one Qt makes while it queues the call.
    void sent(const CanaryArgument& argument);
};

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc < 2 || (std::strcmp(argv[1], "copy") != 0 && std::strcmp(argv[1], "destroy") != 0)) {
        std::fprintf(stderr, "usage: %s copy|destroy [gated]\n", argv[0]);
        return 2;
    }
    g_touchInCopy = std::strcmp(argv[1], "copy") == 0;
    const bool gated = argc > 2 && std::strcmp(argv[2], "gated") == 0;
    qRegisterMetaType<CanaryArgument>();

    CanarySender sender;
    utilx::HandOverGate gate;
    QObject receiver;
    bool received = false;
    QObject::connect(&sender, &CanarySender::sent, &receiver, [&](const CanaryArgument& argument) {
        if (gated) gate.receive();
        // After the copy in the sending thread; the destruction in this one follows the slot.
        received = g_touchInCopy ? g_touches > 0 && argument.value == 1 : true;
        QCoreApplication::quit();
    });
    QTimer::singleShot(20000, &application, [] { QCoreApplication::exit(3); });

    std::thread thread([&] {
        const auto send = [&] {
            // Before the hand-over; the receiving thread's destruction comes after it. The
            // sender's own argument goes inside the gate as well.
            if (!g_touchInCopy) g_touches = 10;
            const CanaryArgument argument;
            emit sender.sent(argument);
        };
        if (gated) {
            gate.send(true, send);
        } else {
            send();
        }
    });
    const int status = QCoreApplication::exec();
    thread.join();
    if (status != 0 || !received) {
        std::fprintf(stderr, "the slot did not run\n");
        return 4;
    }
    return 0;
}

#include "canary_child.moc"
