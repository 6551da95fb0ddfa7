/*
 * Routes the derived class's Initialize through initialized_, whose Run receives it as a callback.
 */
#include "torv/core/init_once.h"

namespace torv::core {

InitOnce::InitOnce() = default;
InitOnce::~InitOnce() = default;

void InitOnce::InitializeIfNecessary() const {
    initialized_.Run([this] { Initialize(); });
}

}  // namespace torv::core
