#pragma once
// The end of a QThread as a hand-over (see utilx/hand_over.h). A thread's finished signal comes
// before the objects it deletes later are deleted, so the mark is left in a thread-local store
// that Qt clears after those deletions and before QThread::wait returns; the thread that waited
// then calls utilx::MarkTakenOver(key).

#include <QThreadStorage>

#include "utilx/hand_over.h"

namespace libkelvane {

// Call in the thread, e.g. from a direct connection to QThread::started.
inline void MarkHandOverAtThreadEnd(const void* key) {
    struct EndMark {
        const void* key;
        ~EndMark() { utilx::MarkHandedOver(key); }
    };
    static QThreadStorage<EndMark*> marks;  // deletes each thread's mark as the thread ends
    marks.setLocalData(new EndMark{key});
}

}  // namespace libkelvane
