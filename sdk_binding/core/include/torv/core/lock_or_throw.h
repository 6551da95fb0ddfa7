#pragma once
// Turning a weak parent link back into an owning pointer.

#include <memory>

#include "torv_call_wrappers/exceptions.h"

namespace torv::core {

// Returns the parent behind link; InternalErrorException "Pointer has expired!" when it is gone.
template <typename T>
std::shared_ptr<T> LockOrThrow(const std::weak_ptr<T>& link) {
    std::shared_ptr<T> locked = link.lock();
    if (!locked) {
        throw InternalErrorException("Pointer has expired!");
    }
    return locked;
}

}  // namespace torv::core
