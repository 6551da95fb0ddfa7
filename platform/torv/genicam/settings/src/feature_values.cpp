#include "feature_values.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <functional>
#include <set>

#include "genicam/error.h"

namespace genicam::settings::detail {
namespace {

// Registers longer than this would not fit a line of a settings file.
constexpr std::int64_t kMaxRegisterBytes = 256 * 1024;
constexpr std::size_t kMaxSelectorDepth = 16;

std::int64_t ParseInteger(const std::string& text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        throw BadValue("'" + text + "' is not a decimal integer");
    return value;
}

double ParseFloat(const std::string& text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        throw BadValue("'" + text + "' is not a number");
    return value;
}

bool ParseBool(const std::string& text) {
    if (text == "true" || text == "1") return true;
    if (text == "false" || text == "0") return false;
    throw BadValue("'" + text + "' is not 'true' or 'false'");
}

std::string FormatFloat(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::int64_t RegisterLength(const Node& node) {
    const std::int64_t length = node.Length();
    if (length < 0 || length > kMaxRegisterBytes)
        throw Error(ErrorKind::OutOfRange, "register '" + node.Name() + "' of " + std::to_string(length) +
                                               " bytes is too long for a settings file");
    return length;
}

}  // namespace

bool IsStorable(const Node& node) {
    switch (node.Type()) {
        case InterfaceType::Integer:
        case InterfaceType::Float:
        case InterfaceType::Boolean:
        case InterfaceType::String:
        case InterfaceType::Enumeration:
        case InterfaceType::Register: return true;
        default: return false;
    }
}

std::string ReadValue(const Node& node) {
    switch (node.Type()) {
        case InterfaceType::Integer: return std::to_string(node.GetIntValue());
        case InterfaceType::Float: return FormatFloat(node.GetFloatValue());
        case InterfaceType::Boolean: return node.GetBoolValue() ? "true" : "false";
        case InterfaceType::String: return node.GetStringValue();
        case InterfaceType::Enumeration: {
            const Node* entry = node.CurrentEntry();
            if (!entry) throw Error(ErrorKind::Generic, "enumeration '" + node.Name() + "' has no current entry");
            return entry->SymbolicValue();
        }
        case InterfaceType::Register: {
            std::vector<unsigned char> bytes(std::size_t(RegisterLength(node)));
            node.ReadRegister(bytes.data(), bytes.size());
            std::string text;
            static const char hex[] = "0123456789abcdef";
            for (const unsigned char b : bytes) {
                text += hex[b >> 4];
                text += hex[b & 0xf];
            }
            return text;
        }
        default: throw Error(ErrorKind::WrongKind, "'" + node.Name() + "' has no value for a settings file");
    }
}

void WriteValue(Node& node, const std::string& text) {
    switch (node.Type()) {
        case InterfaceType::Integer: node.SetIntValue(ParseInteger(text)); return;
        case InterfaceType::Float: node.SetFloatValue(ParseFloat(text)); return;
        case InterfaceType::Boolean: node.SetBoolValue(ParseBool(text)); return;
        case InterfaceType::String: node.SetStringValue(text); return;
        case InterfaceType::Enumeration: {
            for (const Node* entry : node.Entries())
                if (entry->SymbolicValue() == text) {
                    node.SetCurrentEntry(entry);
                    return;
                }
            throw BadValue("'" + text + "' is not an entry of '" + node.Name() + "'");
        }
        case InterfaceType::Register: {
            if (text.size() % 2 != 0) throw BadValue("register value of odd length");
            std::vector<unsigned char> bytes(text.size() / 2);
            for (std::size_t i = 0; i < bytes.size(); ++i) {
                unsigned value = 0;
                const char* first = text.data() + 2 * i;
                const auto [end, error] = std::from_chars(first, first + 2, value, 16);
                if (error != std::errc() || end != first + 2) throw BadValue("register value is not hex");
                bytes[i] = static_cast<unsigned char>(value);
            }
            if (std::int64_t(bytes.size()) != RegisterLength(node))
                throw BadValue("register value of " + std::to_string(bytes.size()) + " bytes for a register of " +
                               std::to_string(node.Length()));
            node.WriteRegister(bytes.data(), bytes.size());
            return;
        }
        default: throw BadValue("'" + node.Name() + "' cannot be set from a settings file");
    }
}

std::vector<Node*> SelectorChain(const Node& feature) {
    std::vector<Node*> chain;
    std::set<const Node*> visiting;
    // Post-order over the selecting links puts the outer selectors first; descriptions with a
    // selector cycle or absurd depth end the walk instead of recursing forever.
    std::function<void(Node*, std::size_t)> visit = [&](Node* selector, std::size_t depth) {
        if (depth > kMaxSelectorDepth || !visiting.insert(selector).second) return;
        for (Node* outer : selector->SelectingNodes()) visit(outer, depth + 1);
        if (selector != &feature && std::find(chain.begin(), chain.end(), selector) == chain.end())
            chain.push_back(selector);
    };
    visiting.insert(&feature);
    for (Node* selector : feature.SelectingNodes()) visit(selector, 1);
    return chain;
}

bool IsIterableSelector(const Node& node) {
    const InterfaceType type = node.Type();
    return type == InterfaceType::Enumeration || type == InterfaceType::Integer || type == InterfaceType::Boolean;
}

std::vector<std::string> SelectorValues(const Node& selector, std::size_t max_values) {
    std::vector<std::string> values;
    auto too_many = [&] {
        return Error(ErrorKind::OutOfRange, "selector '" + selector.Name() + "' has more than " +
                                                std::to_string(max_values) + " values to store");
    };
    auto add = [&](std::string value) {
        if (values.size() >= max_values) throw too_many();
        values.push_back(std::move(value));
    };
    switch (selector.Type()) {
        case InterfaceType::Enumeration:
            for (const Node* entry : selector.Entries())
                if (entry->IsReadable()) add(entry->SymbolicValue());
            break;
        case InterfaceType::Boolean:
            add("false");
            add("true");
            break;
        case InterfaceType::Integer: {
            if (selector.GetIncrementMode() == IncrementMode::List) {
                for (const std::int64_t v : selector.GetIntValidValues()) add(std::to_string(v));
                break;
            }
            const std::int64_t min = selector.GetIntMin();
            const std::int64_t max = selector.GetIntMax();
            const std::int64_t inc = std::max<std::int64_t>(1, selector.GetIntInc());
            if (max < min) break;
            // Counting steps in unsigned arithmetic cannot overflow near the type's ends.
            const std::uint64_t steps = (std::uint64_t(max) - std::uint64_t(min)) / std::uint64_t(inc);
            if (steps >= max_values) throw too_many();
            for (std::uint64_t step = 0; step <= steps; ++step)
                add(std::to_string(std::int64_t(std::uint64_t(min) + step * std::uint64_t(inc))));
            break;
        }
        default: break;
    }
    return values;
}

}  // namespace genicam::settings::detail
