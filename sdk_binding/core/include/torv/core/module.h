#pragma once
// A GenTL module of the SDK: something with node maps and one register port.

#include <memory>
#include <vector>

#include "torv/core/init_once.h"
#include "torv/torv_types.h"

namespace torv::core {

class NodeMap;
class Port;

class Module : public InitOnce {
public:
    ~Module() override;

    // The module's node maps in the SDK's index order, read on first use; a copy of the list.
    std::vector<std::shared_ptr<NodeMap>> NodeMaps() const;
    // The module's register port, read on first use.
    std::shared_ptr<torv::core::Port> Port() const;

    // The module's generic SDK handle, asked again on every call.
    virtual TORV_MODULE* ModuleHandle() const = 0;

protected:
    Module();

    // Reads the node maps and the port. A failure leaves the module uninitialised, so the next
    // access reads both again.
    void Initialize() const override;

private:
    mutable std::vector<std::shared_ptr<NodeMap>> nodeMaps_;
    mutable std::shared_ptr<torv::core::Port> port_;
};

}  // namespace torv::core
