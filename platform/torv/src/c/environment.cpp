// TORV_EnvironmentInspector_* functions.
#include "c_call.h"
#include "environment.h"
#include "torv/torv_environment.h"

using namespace torv_impl;

extern "C" {

int TORV_EnvironmentInspector_UpdateCTIPaths(void) {
    return CCallStarted(__func__, [] { Environment::Instance().Update(); });
}

int TORV_EnvironmentInspector_GetNumCTIPaths(size_t* count) {
    return CCallStarted(__func__, [&] { WriteOut(count, "count", Environment::Instance().Paths().size()); });
}

int TORV_EnvironmentInspector_GetCTIPath(size_t index, char* path, size_t* size) {
    return CCallStarted(__func__, [&] {
        const std::vector<std::string> paths = Environment::Instance().Paths();
        if (index >= paths.size()) {
            throw Error(TORV_RETURN_CODE_OUT_OF_RANGE, "there are " + std::to_string(paths.size()) +
                                                           " producer paths, index " + std::to_string(index) +
                                                           " is past the end");
        }
        WriteText(paths[index], path, size);
    });
}

}  // extern "C"
