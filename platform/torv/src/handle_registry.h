#pragma once
// Every object the C interface hands out as a handle is registered here. A handle is the
// object's address, but it is only ever dereferenced after the registry has found it, so a
// stale or foreign handle is reported instead of crashing.

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <string>

#include "c_boundary/last_error.h"
#include "torv/torv_types.h"

namespace torv_impl {

// Base of every object behind a handle. The owner is the object whose removal takes this
// one with it (a module's node maps with the module, say); null for objects handed out alone.
class HandleObject {
public:
    virtual ~HandleObject() = default;
    const HandleObject* Owner() const { return owner_; }
    // Called when the library closes with this object still handed out: ends waits that
    // would otherwise keep it alive.
    virtual void OnLibraryClosing() noexcept {}

protected:
    explicit HandleObject(const HandleObject* owner) : owner_(owner) {}

private:
    const HandleObject* owner_;
};

class HandleRegistry {
public:
    // Never destroyed, so handles may still be checked while the process exits.
    static HandleRegistry& Instance();

    // Registers object; returns its handle.
    void* Add(std::shared_ptr<HandleObject> object);

    // Counts the library's last closes (each takes everything away).
    std::uint64_t Generation() const;
    // Registers object unless the library closed since Generation() gave generation: an object
    // made by a call that outlasted a close is let go (outside the registry's lock) and code 2
    // thrown, so that it neither lives on unseen nor joins a later start.
    void* AddIfStillOpen(std::shared_ptr<HandleObject> object, std::uint64_t generation);

    // Finds the object behind handle and checks it is a T. Throws code 8 for a null
    // handle and code 10 for an unknown handle or one of another class.
    template <typename T>
    std::shared_ptr<T> Find(const void* handle, const char* name) const {
        if (handle == nullptr) {
            throw c_boundary::Error(TORV_RETURN_CODE_INVALID_ARGUMENT, std::string("handle '") + name + "' is null");
        }
        std::shared_ptr<T> typed = std::dynamic_pointer_cast<T>(FindAny(handle));
        if (!typed) {
            throw c_boundary::Error(TORV_RETURN_CODE_INVALID_HANDLE, std::string("'") + name + "' is not a valid handle");
        }
        return typed;
    }

    // Unregisters the object and, transitively, every object it owns. Their destruction
    // happens after the registry's lock is released, as destructors call into producers.
    void RemoveTree(const HandleObject* root);

    // Unregisters everything (the library's last close).
    void Clear();
    // Clear in two steps: unregisters everything and hands it over; then ends the objects'
    // waits and lets them go, where the caller chooses.
    using Objects = std::unordered_map<const void*, std::shared_ptr<HandleObject>>;
    Objects TakeAll();
    static void Release(Objects objects);

private:
    HandleRegistry() = default;
    std::shared_ptr<HandleObject> FindAny(const void* handle) const;

    mutable std::mutex mutex_;
    std::unordered_map<const void*, std::shared_ptr<HandleObject>> objects_;
    std::uint64_t generation_ = 0;
};

// The handle of a registered object, typed as the C interface names it.
template <typename Handle>
Handle* HandleOf(const HandleObject* object) {
    return reinterpret_cast<Handle*>(const_cast<HandleObject*>(object));
}

}  // namespace torv_impl
