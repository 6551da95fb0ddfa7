#pragma once
// A module's register port: raw register access and the URLs of its description files.

#include <cstdint>
#include <memory>
#include <vector>

#include "torv/core/init_once.h"
#include "torv/torv_types.h"

namespace torv::core {

class PortURL;

class Port : public InitOnce, public std::enable_shared_from_this<Port> {
public:
    ~Port() override;

    // The URL entries in the SDK's order, read on first use; a copy of the list.
    std::vector<std::shared_ptr<PortURL>> URLs() const;

    // Reads size bytes at address, in the order the SDK delivers them.
    std::vector<unsigned char> Read(std::uint64_t address, std::uint32_t size) const;
    // Writes bytes at address, unchanged.
    void Write(std::uint64_t address, const std::vector<unsigned char>& bytes) const;

protected:
    explicit Port(TORV_PORT* handle);

    void Initialize() const override;

private:
    TORV_PORT* handle_;
    mutable std::vector<std::shared_ptr<PortURL>> urls_;
};

}  // namespace torv::core
