/*
 * Refreshes the C library's list of CTI paths, then copies it out through a count call and an
 * indexed getter.
 */
#include "torv/core/environment_inspector.h"

#include "torv/torv_environment.h"
#include "torv_call_wrappers/call_wrappers.h"

namespace torv::core {

std::vector<std::string> EnvironmentInspector::CollectCTIPaths() {
    // Must run before the query, which would otherwise read the list as it stood before this
    // update.
    ExecuteCInterfaceFunction(TORV_EnvironmentInspector_UpdateCTIPaths);
    return QueryStringArrayFromCInterfaceFunction(TORV_EnvironmentInspector_GetNumCTIPaths,
                                                  TORV_EnvironmentInspector_GetCTIPath);
}

}  // namespace torv::core
