#pragma once
// The register access the engine reads and writes through. The SDK implements it over its
// transport-layer ports; tests use testing::MemoryPort.

#include <cstddef>
#include <cstdint>

namespace genicam {

class Port {
public:
    virtual ~Port() = default;
    // Both throw on failure (preferably genicam::Error with a fitting kind; any other
    // exception is reported as ErrorKind::Generic). Called with the node map's lock held.
    virtual void Read(std::uint64_t address, void* data, std::size_t length) = 0;
    virtual void Write(std::uint64_t address, const void* data, std::size_t length) = 0;
};

}  // namespace genicam
