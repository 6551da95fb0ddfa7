#pragma once
// The description a module gets when its producer offers none: its GenTL facts as read-only
// features under "Root", served by a port that asks the producer on every read.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "genicam/port.h"

namespace torv_impl {

struct BuiltInFeature {
    std::string name;
    // Exactly one of these answers the feature's value.
    std::function<std::string()> text;
    std::function<std::int64_t()> number;
    // For an enumeration over a text fact: the entries' names; the value is the index of the
    // entry equal to the text, or of the last entry when none is.
    std::vector<std::string> entries;
};

struct BuiltInDescription {
    std::string modelName;  // names the kind of module, e.g. "System"
    std::vector<BuiltInFeature> features;

    // The GenICam description of the features.
    std::string Xml() const;
    // The port serving the features' values.
    std::shared_ptr<genicam::Port> MakePort() const;
};

}  // namespace torv_impl
