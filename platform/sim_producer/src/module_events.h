#pragma once
// Registered events. A new-buffer event of a data stream waits on the stream's output queue;
// every other type has a queue of its own on its module, which the consumer waits on, kills
// and flushes the same way.

#include "producer.h"

#include <condition_variable>
#include <deque>

namespace ksim {

class StreamModule;

// Largest data of one event of the module queues.
constexpr size_t kEventDataMax = 1024;

struct EventObject : Object {
    EventObject(EVENT_TYPE t, const void* sourceModule, std::shared_ptr<StreamModule> s)
        : Object(Kind::Event), type(t), source(sourceModule), stream(std::move(s)) {}

    const EVENT_TYPE type;
    const void* const source;
    // New-buffer events only; their kill latch is guarded by the stream's mutex.
    const std::shared_ptr<StreamModule> stream;
    bool killPending = false;

    // Events of the other types: waits end with data, a kill, the module's closing, or the
    // time-out. Data larger than the caller's buffer stays queued.
    void Wait(void* buffer, size_t* size, uint64_t timeoutMs);
    void Push(std::vector<uint8_t> data);  // ignored once closed
    void Kill();
    void Flush();
    void Close();
    size_t Queued();
    uint64_t Fired();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<uint8_t>> queue_;
    bool closed_ = false;
    uint64_t fired_ = 0;
};

// The custom event type the device module fires when its device is lost or back (raw data:
// non-zero u32 at 0, u16 state at 4: 0 lost, 1 back), while customReconnectEnable is set.
constexpr EVENT_TYPE kReconnectEvent = static_cast<EVENT_TYPE>(1000);

// Firing without the state lock (from acquisition threads): a registered event is also
// listed here until unregistered or closed, and firing at a source nobody listens to is a no-op.
void ListenForFiring(const std::shared_ptr<EventObject>& event);
void FireEvent(const void* source, EVENT_TYPE type, std::vector<uint8_t> data);

// Whether a module of this kind fires events of this type.
bool ModuleFiresEvent(Kind kind, EVENT_TYPE type);

// Under the state lock: the registration of a type on a module, and the end of it (waits
// pending on it return GC_ERR_ABORT).
std::shared_ptr<EventObject> FindEvent(const void* source, EVENT_TYPE type);
void CloseEvents(const void* source);  // every type, when the module closes
void CloseEvent(const void* source, EVENT_TYPE type);

}  // namespace ksim
