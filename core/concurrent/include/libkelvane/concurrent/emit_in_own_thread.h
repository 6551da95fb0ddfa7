#pragma once
// A signal of an object reported from another thread is emitted in the object's own thread: it
// then reaches the receivers of that thread directly, and only the queued call that carries it
// there is a hand-over, one ThreadSanitizer can see (see utilx/hand_over.h).

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <utility>

#include "utilx/hand_over.h"

namespace libkelvane {

// The gate of every such hand-over. The queued call is made in the sending thread, so the
// receiving side passes the gate before it reads anything of the call's own.
inline utilx::HandOverGate& OwnThreadGate() {
    static utilx::HandOverGate gate;
    return gate;
}

// Calls emitSignal, which emits a signal of owner, at once when called in owner's thread, else
// later in owner's thread unless owner has gone by then.
template <typename Emit>
void EmitInOwnThread(QObject* owner, Emit emitSignal) {
    if (QThread::currentThread() == owner->thread()) {
        emitSignal();
        return;
    }
    OwnThreadGate().send(true, [&] {
        QMetaObject::invokeMethod(
            owner,
            [emitSignal = std::move(emitSignal)] {
                OwnThreadGate().receive();
                emitSignal();
            },
            Qt::QueuedConnection);
    });
}

}  // namespace libkelvane
