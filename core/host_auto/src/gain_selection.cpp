#include "gain_selection.h"

#include <torv/core/node_map.h>
#include <torv/core/nodes/enumeration_node.h>

#include <exception>

namespace host_auto {

FoundGainEntries FindGainEntries(const std::vector<std::string>& symbolicNames) {
    FoundGainEntries found;
    for (const std::string& name : symbolicNames) {
        if (name == "AnalogAll") {
            found.analogAll = true;
        } else if (name == "DigitalAll") {
            found.digitalAll = true;
        } else if (name == "All") {
            found.all = true;
        } else if (name == "AnalogRed") {
            found.analogRed = true;
        } else if (name == "DigitalRed") {
            found.digitalRed = true;
        } else if (name == "Red") {
            found.red = true;
        }
    }
    return found;
}

GainType OverallGainType(const FoundGainEntries& found) {
    if (found.analogAll) return GainType::Analog;
    if (found.digitalAll) return GainType::Digital;
    if (found.all) return GainType::Generic;
    return GainType::NoEntry;
}

GainType ColourGainType(const FoundGainEntries& found) {
    if (found.analogRed) return GainType::Analog;
    if (found.digitalRed) return GainType::Digital;
    if (found.red) return GainType::Generic;
    return GainType::NoEntry;
}

std::string GainEntryName(GainType type, GainChannel channel) {
    std::string family;
    switch (type) {
        case GainType::Analog: family = "Analog"; break;
        case GainType::Digital: family = "Digital"; break;
        case GainType::Generic: break;
        default: return {};
    }
    switch (channel) {
        case GainChannel::All: return family + "All";
        case GainChannel::Red: return family + "Red";
        case GainChannel::Green: return family + "Green";
        case GainChannel::Blue: return family + "Blue";
    }
    return {};
}

GainSelectorRestorer::GainSelectorRestorer(const std::shared_ptr<torv::core::NodeMap>& nodeMap)
    : selector_(nodeMap->FindNode<torv::core::nodes::EnumerationNode>("GainSelector")),
      remembered_(selector_->CurrentEntry(torv::core::nodes::NodeCacheUsePolicy::UseCache)) {}

GainSelectorRestorer::~GainSelectorRestorer() {
    try {
        selector_->SetCurrentEntry(remembered_);
    } catch (const std::exception&) {
        // The selector stays where the failed step left it; nothing more can be done here.
    }
}

void GainSelectorRestorer::Select(GainType type, GainChannel channel) {
    const std::string entry = GainEntryName(type, channel);
    if (!entry.empty()) selector_->SetCurrentEntry(entry);
}

}  // namespace host_auto
