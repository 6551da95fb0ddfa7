#pragma once
// Which "GainSelector" entries the host functions use, and a guard that puts the selector back
// on the entry it showed before a law or the binding switched it.

#include "host_auto/auto_features_manager.h"

#include <memory>
#include <string>
#include <vector>

namespace torv::core {
class NodeMap;
namespace nodes {
class EnumerationNode;
class EnumerationEntryNode;
}  // namespace nodes
}  // namespace torv::core

namespace host_auto {

using GainType = AutoFeaturesManager::GainType;

enum class GainChannel { All, Red, Green, Blue };

// The entries of interest found among a selector's entries.
struct FoundGainEntries {
    bool analogAll = false;
    bool digitalAll = false;
    bool all = false;
    bool analogRed = false;
    bool digitalRed = false;
    bool red = false;
};

// Marks the names of interest among the symbolic names of a selector's entries.
FoundGainEntries FindGainEntries(const std::vector<std::string>& symbolicNames);

// The type of the overall gain: Analog before Digital before Generic; NoEntry without any.
GainType OverallGainType(const FoundGainEntries& found);
// The type of the colour gains, chosen by the red entries in the same order.
GainType ColourGainType(const FoundGainEntries& found);

// The entry of channel for a gain type ("AnalogGreen", "All", ...); empty for NoEntry and
// Unavailable.
std::string GainEntryName(GainType type, GainChannel channel);

// Remembers the current entry of "GainSelector" and sets it back on destruction, ignoring a
// failure to do so. Throws what finding the selector or reading its entry throws.
class GainSelectorRestorer {
public:
    explicit GainSelectorRestorer(const std::shared_ptr<torv::core::NodeMap>& nodeMap);
    ~GainSelectorRestorer();

    GainSelectorRestorer(const GainSelectorRestorer&) = delete;
    GainSelectorRestorer& operator=(const GainSelectorRestorer&) = delete;

    // Switches the selector to the entry of channel; NoEntry leaves it alone.
    void Select(GainType type, GainChannel channel);
    const std::shared_ptr<torv::core::nodes::EnumerationNode>& Selector() const { return selector_; }

private:
    std::shared_ptr<torv::core::nodes::EnumerationNode> selector_;
    std::shared_ptr<torv::core::nodes::EnumerationEntryNode> remembered_;
};

}  // namespace host_auto
