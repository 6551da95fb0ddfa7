#pragma once
// The found and lost reports of the modules an owner lists (a system's interfaces, an interface's
// devices): the SDK callbacks, the cache of descriptors they keep, and the update that fires them.

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "class_creator.h"
#include "sdk_calls.h"
#include "torv/core/callback_manager.h"
#include "torv/core/init_once.h"
#include "torv/core/timeout.h"
#include "torv/torv_types.h"

namespace torv::core::detail {

// Specialised next to each owner. Gives:
//   Descriptor, Handle (the owner's C type), CDescriptor (the descriptor's C type), FoundContainer
//   (an aggregate of the owner, weakly, and the user's callback), the SDK functions
//   RegisterFound, UnregisterFound, RegisterLost, UnregisterLost, Update and DescriptorKey, and
//   static ModuleDiscovery<Owner>& Of(Owner&).
template <typename Owner>
struct DiscoveryCalls;

template <typename Owner>
class ModuleDiscovery {
    using Calls = DiscoveryCalls<Owner>;

public:
    using Descriptor = typename Calls::Descriptor;
    using CDescriptor = typename Calls::CDescriptor;
    using FoundContainer = typename Calls::FoundContainer;
    using FoundCallback = std::function<void(const std::shared_ptr<Descriptor>&)>;
    using LostCallback = std::function<void(const std::string&)>;
    using CFoundCallback = void (*)(CDescriptor*, void*);
    using FoundCallbackHandle = CFoundCallback*;
    using LostCallbackHandle = TORV_MODULE_LOST_CALLBACK*;

    // Makes no SDK call; owner must outlive this object, handle must stay open while it lives.
    ModuleDiscovery(Owner& owner, typename Calls::Handle* handle)
        : owner_(owner),
          handle_(handle),
          foundRegistry_(MakeCallbackRegistry<FoundContainer>(handle, Calls::RegisterFound, Calls::UnregisterFound,
                                                              &ModuleDiscovery::FoundCallbackCWrapper)),
          lostRegistry_(MakeCallbackRegistry<LostCallback>(handle, Calls::RegisterLost, Calls::UnregisterLost,
                                                           &ModuleDiscovery::LostCallbackCWrapper)) {}

    ModuleDiscovery(const ModuleDiscovery&) = delete;
    ModuleDiscovery& operator=(const ModuleDiscovery&) = delete;

    // Swallows refusals: for the owner's destructor, before it closes the handle.
    void UnregisterAllCallbacks() noexcept {
        // Each registry on its own: a refusal of one must not free the other's containers while
        // the SDK may still call them.
        try {
            foundRegistry_->UnregisterAllCallbacks();
        } catch (...) {
        }
        try {
            lostRegistry_->UnregisterAllCallbacks();
        } catch (...) {
        }
    }

    FoundCallbackHandle RegisterFoundCallback(const FoundCallback& callback) {
        return foundRegistry_->RegisterCallback(FoundContainer{owner_.shared_from_this(), callback});
    }

    LostCallbackHandle RegisterLostCallback(const LostCallback& callback) {
        // An exception of the user's callback is carried out of the update that reported the loss.
        std::weak_ptr<Owner> owner = owner_.weak_from_this();
        return lostRegistry_->RegisterCallback([owner, callback](const std::string& id) {
            try {
                callback(id);
            } catch (...) {
                if (std::shared_ptr<Owner> locked = owner.lock()) {
                    Calls::Of(*locked).KeepReportFailure(std::current_exception());
                }
            }
        });
    }

    void UnregisterFoundCallback(FoundCallbackHandle handle) {
        foundRegistry_->UnregisterCallback(handle);
    }

    void UnregisterLostCallback(LostCallbackHandle handle) {
        lostRegistry_->UnregisterCallback(handle);
    }

    // Has the SDK update the list; rethrows the first exception raised while a report was handled,
    // after the SDK's call has returned.
    void Update(Timeout timeout) {
        InitializeUpdateMechanismIfNecessary();
        {
            std::lock_guard<std::mutex> lock(reportFailureMutex_);
            reportFailure_ = nullptr;
        }
        auto* const handle = handle_;
        ExecuteCInterfaceFunction([handle, timeout] { return Calls::Update(handle, timeout); });
        std::exception_ptr failure;
        {
            std::lock_guard<std::mutex> lock(reportFailureMutex_);
            std::swap(failure, reportFailure_);
        }
        if (failure) {
            std::rethrow_exception(failure);
        }
    }

    std::vector<std::shared_ptr<Descriptor>> Descriptors() const {
        std::lock_guard<std::mutex> lock(descriptorMutex_);
        return descriptors_;
    }

private:
    static void FoundCallbackCWrapper(CDescriptor* descriptor, void* context) {
        // Runs inside the SDK's C code: nothing may leave it.
        auto& [owner, callback] = *static_cast<FoundContainer*>(context);
        try {
            std::shared_ptr<Descriptor> found;
            {
                std::shared_ptr<Owner> locked = owner.lock();
                if (!locked) {
                    return;  // the owner is being destroyed; nobody waits for this report
                }
                found = Calls::Of(*locked).GetOrAddFound(descriptor);
            }
            callback(found);
        } catch (...) {
            if (std::shared_ptr<Owner> locked = owner.lock()) {
                Calls::Of(*locked).KeepReportFailure(std::current_exception());
            }
        }
    }

    static void LostCallbackCWrapper(const char* id, size_t idSize, void* context) {
        // Runs inside the SDK's C code: nothing may leave it. The size counts the terminating zero.
        try {
            const std::string lostId = (id == nullptr || idSize == 0) ? std::string() : std::string(id, idSize - 1);
            (*static_cast<LostCallback*>(context))(lostId);
        } catch (...) {
        }
    }

    // Keeps the first exception raised while a report was handled, for Update.
    void KeepReportFailure(std::exception_ptr failure) {
        std::lock_guard<std::mutex> lock(reportFailureMutex_);
        if (!reportFailure_) {
            reportFailure_ = std::move(failure);
        }
    }

    std::shared_ptr<Descriptor> GetOrAddFound(CDescriptor* descriptor) {
        std::lock_guard<std::mutex> lock(descriptorMutex_);
        const std::string key = ReadText(Calls::DescriptorKey, descriptor);
        const auto known = descriptorsByKey_.find(key);
        if (known != descriptorsByKey_.end()) {
            return known->second;
        }
        std::weak_ptr<Owner> owner = owner_.shared_from_this();
        std::shared_ptr<Descriptor> created = Create<Descriptor>(descriptor, owner);
        descriptors_.push_back(created);
        descriptorsByKey_.emplace(key, created);
        keysById_.emplace(created->ID(), key);
        return created;
    }

    void RemoveLost(const std::string& id) {
        std::lock_guard<std::mutex> lock(descriptorMutex_);
        const auto entry = keysById_.find(id);
        if (entry == keysById_.end()) {
            return;  // never cached here: nothing to forget
        }
        const std::string key = entry->second;
        descriptors_.erase(
            std::remove_if(descriptors_.begin(), descriptors_.end(),
                           [&key](const std::shared_ptr<Descriptor>& known) { return known->Key() == key; }),
            descriptors_.end());
        descriptorsByKey_.erase(key);
        keysById_.erase(id);
    }

    void InitializeUpdateMechanismIfNecessary() {
        updateMechanism_.Run([this] {
            // Every report passes through the cache, whether or not a user listens.
            RegisterFoundCallback([](const std::shared_ptr<Descriptor>&) {});
            lostRegistry_->RegisterCallback([this](const std::string& id) { RemoveLost(id); });
        });
    }

    Owner& owner_;
    typename Calls::Handle* handle_;
    std::unique_ptr<TCallbackManager<FoundCallbackHandle, FoundContainer>> foundRegistry_;
    std::unique_ptr<TCallbackManager<LostCallbackHandle, LostCallback>> lostRegistry_;
    std::vector<std::shared_ptr<Descriptor>> descriptors_;
    std::unordered_map<std::string, std::shared_ptr<Descriptor>> descriptorsByKey_;
    std::unordered_map<std::string, std::string> keysById_;
    mutable std::mutex descriptorMutex_;
    RetryingOnce updateMechanism_;
    std::mutex reportFailureMutex_;
    std::exception_ptr reportFailure_;
};

}  // namespace torv::core::detail
