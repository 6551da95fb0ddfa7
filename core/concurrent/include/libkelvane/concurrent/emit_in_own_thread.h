#pragma once
// A signal emitted from another thread than its object's, moved into the object's thread with a
// hand-over ThreadSanitizer can see (see utilx/hand_over.h). Queued to receivers, such a signal's
// arguments are copied and destroyed inside Qt, where no mark can order them; emitted in the
// object's own thread, it reaches the receivers of that thread directly.

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <utility>

#include "utilx/hand_over.h"

namespace libkelvane {

// Calls emitSignal, which emits a signal of owner, at once when called in owner's thread, else
// later in owner's thread unless owner has gone by then. What emitSignal captures is copied in
// the calling thread inside gate and read in owner's thread after passing it.
template <typename Emit>
void EmitInOwnThread(QObject* owner, utilx::HandOverGate& gate, Emit emitSignal) {
    if (QThread::currentThread() == owner->thread()) {
        emitSignal();
        return;
    }
    gate.send(true, [&] {
        QMetaObject::invokeMethod(
            owner,
            [&gate, emitSignal = std::move(emitSignal)] {
                gate.receive();
                emitSignal();
            },
            Qt::QueuedConnection);
    });
}

}  // namespace libkelvane
