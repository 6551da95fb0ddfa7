#pragma once
// State made once and never destroyed: a consumer's call may come or return while the process
// exits, after this library's static objects would have gone. A consumer that unloads the
// library leaves it behind; a leak check is told so, and keeps looking into what it holds.

#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace ksim {

template <typename T, typename... Args>
T& NeverDestroyed(Args&&... args) {
    T* const object = new T(std::forward<Args>(args)...);
#if defined(__SANITIZE_ADDRESS__)
    __lsan_ignore_object(object);
#endif
    return *object;
}

}  // namespace ksim
