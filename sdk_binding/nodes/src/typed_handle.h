#pragma once
// The untyped node handle behind a typed one, which the Node base is built from.

#include "torv/torv_types.h"
#include "torv_call_wrappers/numeric_query.h"

namespace torv::core::nodes::detail {

template <typename TypedHandle>
TORV_NODE* BaseHandleOf(TypedHandle* typed, int (*toNode)(TypedHandle*, TORV_NODE**)) {
    return QueryNumericFromCInterfaceFunction<TORV_NODE*>([typed, toNode](TORV_NODE** node) { return toNode(typed, node); });
}

}  // namespace torv::core::nodes::detail
