#pragma once
// Marks for a hand-over of data from one thread to another through a library whose locks
// ThreadSanitizer cannot see. Qt's locks wait on futexes it does not watch, so a posted event,
// a thread pool's queue or a thread's end orders nothing in its eyes, and every object handed
// over that way looks raced for. A thread marks an object handed over once it has finished
// with it, and the thread that takes it marks it taken over before touching it; under
// ThreadSanitizer the pair orders the two, in any other build the marks do nothing.

#if defined(__SANITIZE_THREAD__)
#define KELVANE_MARK_HAND_OVERS 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KELVANE_MARK_HAND_OVERS 1
#endif
#endif

#if defined(KELVANE_MARK_HAND_OVERS)
#include <sanitizer/tsan_interface.h>

#include <mutex>
#endif

#include <type_traits>
#include <utility>

namespace utilx {

// A null object is no hand-over.
inline void MarkHandedOver(const void* object) {
#if defined(KELVANE_MARK_HAND_OVERS)
    if (object != nullptr) __tsan_release(const_cast<void*>(object));
#else
    (void)object;
#endif
}

inline void MarkTakenOver(const void* object) {
#if defined(KELVANE_MARK_HAND_OVERS)
    if (object != nullptr) __tsan_acquire(const_cast<void*>(object));
#else
    (void)object;
#endif
}

// For a queued signal whose arguments are this project's types: Qt copies them into the event
// in the sending thread while it queues it, after anything the sender can mark, so under
// ThreadSanitizer the sender queues inside the gate and the receiving slot, which takes its
// arguments by reference, passes the gate before it touches them. Only a signal sent to another
// thread is sent inside the gate: one delivered at once runs its slots in the sender's thread,
// which must not run inside a lock. In any other build the gate does nothing.
class HandOverGate {
public:
    template <typename Send>
    void send(bool toAnotherThread, Send&& sendSignal) {
#if defined(KELVANE_MARK_HAND_OVERS)
        if (toAnotherThread) {
            std::lock_guard<std::recursive_mutex> lock(mutex_);
            std::forward<Send>(sendSignal)();
            return;
        }
#else
        (void)toAnotherThread;
#endif
        std::forward<Send>(sendSignal)();
    }

    void receive() {
#if defined(KELVANE_MARK_HAND_OVERS)
        std::lock_guard<std::recursive_mutex> lock(mutex_);
#endif
    }

    // For arguments of an implicitly shared type whose share the sender keeps until after the
    // signal is queued (a local QString): Qt drops the event's share where ThreadSanitizer cannot
    // see it, so the sender's drop may be the one that frees the data after the slot has read it.
    // The sender lets go of its share inside the send, and the slot reads the arguments inside
    // read, which runs in the gate, so whichever frees them is ordered after the other's use.
    template <typename Read>
    void receive(Read&& read) {
#if defined(KELVANE_MARK_HAND_OVERS)
        std::lock_guard<std::recursive_mutex> lock(mutex_);
#endif
        std::forward<Read>(read)();
    }

private:
#if defined(KELVANE_MARK_HAND_OVERS)
    // Recursive: a slot of the same thread may be connected directly beside the queued ones.
    std::recursive_mutex mutex_;
#endif
};

// A capture for a functor connected to a signal of an object of another thread. Qt may destroy
// the functor in the sender's thread, with the sender, after the receiver's thread has called
// it, ordered only by reference counts inside Qt. Each call marks its end once the functor has
// read its captures, and the functor's destruction takes those marks over.
class CallsHandOver {
public:
    CallsHandOver() = default;
    CallsHandOver(const CallsHandOver&) {}
    CallsHandOver& operator=(const CallsHandOver&) { return *this; }
    ~CallsHandOver() { MarkTakenOver(this); }

    void callEnded() const { MarkHandedOver(this); }
};

// The slot of a queued connection from a sender that sends through gate: it passes the gate
// before it touches the arguments, then hands them to slot (a member function or a signal) of
// receiver. The gate must outlive the connection, e.g. as a member of the sender.
template <typename Receiver, typename Object, typename... Args>
auto ReceiveThrough(HandOverGate& gate, Receiver* receiver, void (Object::*slot)(Args...)) {
    return [&gate, receiver, slot, calls = CallsHandOver()](const std::decay_t<Args>&... args) {
        gate.receive();
        (receiver->*slot)(args...);
        calls.callEnded();
    };
}

}  // namespace utilx
