#pragma once
// A feature's value as the text of a settings file, and back. The text is taken literally:
// numbers are parsed, never evaluated.

#include <stdexcept>
#include <string>
#include <vector>

#include "genicam/node.h"

namespace genicam::settings::detail {

// A value text that can never apply to its feature, whatever the camera's state: retrying it
// in a later pass is pointless.
class BadValue : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Integer, Float, Boolean, String, Enumeration and Register features carry a value worth keeping.
bool IsStorable(const Node& node);

std::string ReadValue(const Node& node);
// Throws BadValue for a text that does not parse for the node's type, genicam::Error when the
// node map refuses the value.
void WriteValue(Node& node, const std::string& text);

// Every selector of a feature, direct or through other selectors, outermost first.
std::vector<Node*> SelectorChain(const Node& feature);

// The values a selector is stepped through when its selected features are stored. Throws
// genicam::Error when there are more than max_values of them.
std::vector<std::string> SelectorValues(const Node& selector, std::size_t max_values);
bool IsIterableSelector(const Node& node);

}  // namespace genicam::settings::detail
