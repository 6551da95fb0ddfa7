#pragma once
// Creation of binding objects through std::make_shared, whose constructors are protected.

#include <memory>
#include <utility>

#include "sdk_calls.h"

namespace {

template <typename T>
class ClassCreator : public T {
public:
    template <typename... Arguments>
    explicit ClassCreator(Arguments&&... arguments) : T(std::forward<Arguments>(arguments)...) {}
};

// One allocation of object and count; the result is handed out as a pointer to T.
template <typename T, typename... Arguments>
std::shared_ptr<T> Create(Arguments&&... arguments) {
    return std::make_shared<ClassCreator<T>>(std::forward<Arguments>(arguments)...);
}

// Opens the module a descriptor stands for: the SDK's new handle, owned by a new object whose
// parent is parent. what names the module in the error for a missing handle.
template <typename Module, typename Descriptor, typename ModuleHandle, typename Parent>
std::shared_ptr<Module> OpenModule(int (*open)(Descriptor*, ModuleHandle**), Descriptor* descriptor,
                                   const std::weak_ptr<Parent>& parent, const char* what) {
    ModuleHandle* const handle = torv::core::detail::ReadNewHandle<ModuleHandle>(
        [open, descriptor](ModuleHandle** value) { return open(descriptor, value); }, what);
    return Create<Module>(handle, parent);
}

}  // namespace
