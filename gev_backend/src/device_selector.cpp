#include "device_selector.h"

#include "libzev/backend/gev_descriptors.h"
#include "torv/core/interface.h"
#include "torv/core/nodes.h"

namespace libzev::backend::detail {

using torv::core::nodes::IntegerNode;
using torv::core::nodes::NodeCacheUsePolicy;
using torv::core::nodes::StringNode;

std::shared_ptr<torv::core::NodeMap> InterfaceNodeMap(const torv::core::Interface& itf) { return itf.NodeMaps().at(0); }

void SelectDeviceEntry(const torv::core::NodeMap& map, const std::function<std::string()>& deviceId) {
    const auto selector = map.FindNode<IntegerNode>("DeviceSelector");
    const auto entryId = map.FindNode<StringNode>("DeviceID");
    for (int64_t index = 0; index <= selector->Maximum(); ++index) {
        selector->SetValue(index);
        if (entryId->Value(NodeCacheUsePolicy::UseCache) == deviceId()) {
            return;
        }
    }
    throw DeviceNotListedError();
}

}  // namespace libzev::backend::detail
