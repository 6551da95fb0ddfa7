#pragma once
// Weak callback registrations: a registration lives exactly as long as the handle returned
// for it, so listeners never have to tell the registry that they went away.

#include <functional>
#include <list>
#include <memory>
#include <utility>

namespace utilx {

// The shared object of one registration, owned strongly by its handle alone (and, for the
// length of a call, by the call pass that runs it).
template <typename... TArgs>
class CallbackRef {
public:
    using Callable = std::function<void(TArgs...)>;

    explicit CallbackRef(Callable callable) : callable_(std::move(callable)) {}

    // Runs the callable; an empty one throws std::bad_function_call.
    void Call(TArgs... args) const { callable_(std::forward<TArgs>(args)...); }

private:
    Callable callable_;
};

// Common base of every handle, so owners of handles of different kinds can keep them together.
class CallbackHandle {
public:
    virtual ~CallbackHandle() = default;
};

template <typename... TArgs>
class TCallbackHandle : public CallbackHandle {
public:
    explicit TCallbackHandle(std::shared_ptr<CallbackRef<TArgs...>> ref) : ref_(std::move(ref)) {}
    TCallbackHandle(const TCallbackHandle&) = delete;
    TCallbackHandle& operator=(const TCallbackHandle&) = delete;

    // Ends the registration. Does not wait for a call under way on another thread.
    ~TCallbackHandle() override = default;

    // Ends the registration now and leaves the handle empty; a second call does nothing.
    // Does not wait for a call under way on another thread.
    virtual void Unregister() { ref_.reset(); }

private:
    std::shared_ptr<CallbackRef<TArgs...>> ref_;
};

// The list of registrations, in registration order. It has no lock: its owner serialises
// every use.
template <typename... TArgs>
class CallbackManager {
public:
    using Callable = typename CallbackRef<TArgs...>::Callable;

    // Registers a copy of callable and returns the handle that alone keeps it registered.
    std::unique_ptr<TCallbackHandle<TArgs...>> RegisterCallback(const Callable& callable) {
        auto ref = std::make_shared<CallbackRef<TArgs...>>(callable);
        registrations_.push_back(ref);
        return std::make_unique<TCallbackHandle<TArgs...>>(std::move(ref));
    }

    // One call pass: drops the registrations whose handle is gone, then calls the live ones in
    // registration order. A call that throws (an empty callable included) is ignored and the
    // pass goes on; a handle destroyed during the pass is skipped from then on.
    template <typename... TCallArgs>
    void CallAll(TCallArgs&&... args) {
        registrations_.remove_if([](const auto& weak) { return weak.expired(); });
        for (const auto& weak : registrations_) {
            if (auto ref = weak.lock()) {
                try {
                    ref->Call(args...);
                } catch (...) {
                    // A failing listener must not stop delivery to the others.
                }
            }
        }
    }

    // The number of registrations kept, expired ones not yet dropped included.
    std::size_t Size() const noexcept { return registrations_.size(); }

private:
    std::list<std::weak_ptr<CallbackRef<TArgs...>>> registrations_;
};

}  // namespace utilx
