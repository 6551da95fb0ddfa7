#include "torv/core/init_once.h"

namespace torv::core {

InitOnce::InitOnce() = default;
InitOnce::~InitOnce() = default;

void InitOnce::InitializeIfNecessary() const {
    std::call_once(initialized_, [this] { Initialize(); });
}

}  // namespace torv::core
