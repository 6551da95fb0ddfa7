#include "torv/core/module.h"

#include "class_creator.h"
#include "sdk_calls.h"
#include "torv/core/node_map.h"
#include "torv/core/port.h"
#include "torv/torv_module.h"


namespace torv::core {

Module::Module() = default;
Module::~Module() = default;

std::vector<std::shared_ptr<NodeMap>> Module::NodeMaps() const {
    InitializeIfNecessary();
    return nodeMaps_;
}

std::shared_ptr<Port> Module::Port() const {
    InitializeIfNecessary();
    return port_;
}

void Module::Initialize() const {
    TORV_MODULE* const module = ModuleHandle();
    const size_t count = QueryNumericFromCInterfaceFunction<size_t>(
        [module](size_t* value) { return TORV_Module_GetNumNodeMaps(module, value); });
    std::vector<std::shared_ptr<NodeMap>> nodeMaps;
    nodeMaps.reserve(count);
    for (size_t index = 0; index < count; ++index) {
        TORV_NODE_MAP* const nodeMap = QueryNumericFromCInterfaceFunction<TORV_NODE_MAP*>(
            [module, index](TORV_NODE_MAP** value) { return TORV_Module_GetNodeMap(module, index, value); });
        nodeMaps.push_back(Create<NodeMap>(nodeMap));
    }
    nodeMaps_ = std::move(nodeMaps);

    TORV_PORT* const port =
        QueryNumericFromCInterfaceFunction<TORV_PORT*>([module](TORV_PORT** value) { return TORV_Module_GetPort(module, value); });
    port_ = Create<torv::core::Port>(port);
}

}  // namespace torv::core
