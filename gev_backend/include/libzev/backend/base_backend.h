#pragma once
// The common base of the network backend's objects: the output they trace to.

#include "libzev/io/output.h"

namespace libzev::backend {

class BaseBackend {
public:
    // Keeps a reference: the output must outlive this object.
    explicit BaseBackend(const io::IOutput& output) : output_(output) {}

protected:
    const io::IOutput& output_;
};

}  // namespace libzev::backend
