#pragma once
// The producer-library paths of the environment.

#include <string>
#include <vector>

namespace torv::core {

class EnvironmentInspector {
public:
    EnvironmentInspector() = delete;

    // Has the SDK read its producer paths again and returns them in the SDK's order.
    static std::vector<std::string> CollectCTIPaths();
};

}  // namespace torv::core
