#pragma once
// The walk over an interface's "DeviceSelector" to the entry of one device. The selected
// features follow the selector, so whoever reads or writes them holds the interface node map's
// lock from the walk to the last access: another walk, or a write of the selector through any
// feature tree, would otherwise switch the entry in between.

#include <functional>
#include <memory>
#include <string>

#include "torv/core/node_map.h"

namespace torv::core {
class Interface;
}

namespace libzev::backend::detail {

// The first node map of the interface; std::out_of_range when it has none.
std::shared_ptr<torv::core::NodeMap> InterfaceNodeMap(const torv::core::Interface& itf);

// Sets "DeviceSelector" to the entry whose "DeviceID" equals deviceId() (asked again for each
// entry, the maximum too) and leaves it there; DeviceNotListedError when no entry matches. Call
// with the map's lock held.
void SelectDeviceEntry(const torv::core::NodeMap& map, const std::function<std::string()>& deviceId);

}  // namespace libzev::backend::detail
