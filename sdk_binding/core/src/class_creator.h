#pragma once
// Creation of binding objects through std::make_shared, whose constructors are protected.

#include <memory>
#include <utility>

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

}  // namespace
