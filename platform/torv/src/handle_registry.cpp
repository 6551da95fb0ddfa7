/*
 * Keeps the handed-out objects alive in one map keyed by their address, under a single mutex.
 * Lookups return shared ownership, so an object in use outlives its removal. Removal moves objects
 * out under the lock and drops them after it.
 */
#include "handle_registry.h"

#include <unordered_set>

namespace torv_impl {

HandleRegistry& HandleRegistry::Instance() {
    static HandleRegistry* instance = new HandleRegistry();
    return *instance;
}

void* HandleRegistry::Add(std::shared_ptr<HandleObject> object) {
    void* handle = object.get();
    std::lock_guard<std::mutex> lock(mutex_);
    objects_.emplace(handle, std::move(object));
    return handle;
}

std::uint64_t HandleRegistry::Generation() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return generation_;
}

// The generation is compared under the same lock that TakeAll holds to raise it, so no close can
// slip between check and insertion: an object begun at generation 4 is refused once TakeAll has
// made it 5.
void* HandleRegistry::AddIfStillOpen(std::shared_ptr<HandleObject> object, std::uint64_t generation) {
    void* handle = object.get();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (generation_ == generation) {
            objects_.emplace(handle, std::move(object));
            return handle;
        }
    }
    object.reset();  // its destructor may call into a producer: not under the lock
    throw c_boundary::Error(TORV_RETURN_CODE_NOT_INITIALIZED, "the library was closed meanwhile");
}

std::shared_ptr<HandleObject> HandleRegistry::FindAny(const void* handle) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = objects_.find(handle);
    return found == objects_.end() ? nullptr : found->second;
}

void HandleRegistry::RemoveTree(const HandleObject* root) {
    std::vector<std::shared_ptr<HandleObject>> removed;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Passes repeat because the map is unordered: if C (owned by B) is visited before B (owned
        // by root), the first pass takes B and only the second takes C. A null root would match
        // every ownerless object.
        std::unordered_set<const HandleObject*> gone{root};
        bool grew = true;
        while (grew) {
            grew = false;
            for (auto it = objects_.begin(); it != objects_.end();) {
                const HandleObject* object = it->second.get();
                if (gone.count(object) != 0 || gone.count(object->Owner()) != 0) {
                    grew = gone.insert(object).second || grew;
                    removed.push_back(std::move(it->second));
                    it = objects_.erase(it);
                } else {
                    ++it;
                }
            }
        }
    }
    // Children first, so a module's node maps go before the module closes its producer handle.
    while (!removed.empty()) {
        removed.pop_back();
    }
}

void HandleRegistry::Clear() { Release(TakeAll()); }

HandleRegistry::Objects HandleRegistry::TakeAll() {
    Objects removed;
    std::lock_guard<std::mutex> lock(mutex_);
    removed.swap(objects_);
    ++generation_;
    return removed;
}

void HandleRegistry::Release(Objects objects) {
    // All waits are ended before the map lets go of any object.
    for (auto& entry : objects) {
        entry.second->OnLibraryClosing();
    }
    objects.clear();
}

}  // namespace torv_impl
