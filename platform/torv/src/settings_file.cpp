/*
 * Turns the values of a genicam node map into lines of text and applies such lines back to a map.
 * For storing, Writer walks the categories from Root and collects the whole text under the map's
 * lock, and the file is written after the lock is released. For loading, the whole file is parsed
 * before the lock is taken, so a malformed line stops the load before any node is touched.
 * ValueText and ApplyValue are each other's inverse and have to change together.
 */
#include "settings_file.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "c_call.h"

namespace torv_impl {
namespace {

using genicam::InterfaceType;
using genicam::Node;

// LoadSettings compares the whole first line with this text, so any change to it makes files
// stored earlier unreadable.
const char* const kHeader = "# Kelvane camera settings 1";
// 16u << 20 is 16,777,216 bytes; a file of exactly that size still passes.
constexpr std::size_t kMaxFileBytes = 16u << 20;
constexpr std::size_t kMaxLineBytes = 64u << 10;

// Holds the map's lock for a sequence of operations.
class MapLock {
public:
    explicit MapLock(genicam::NodeMap& map) : map_(map) { map_.Lock(); }
    ~MapLock() {
        // A destructor is noexcept by default, so an exception leaving Unlock would end the
        // process, even while another error is already on its way to the caller.
        try {
            map_.Unlock();
        } catch (...) {
        }
    }

private:
    genicam::NodeMap& map_;
};

// These are the kinds that ValueText and ApplyValue have a case for; a kind added here needs a
// case in both.
bool IsValueKind(InterfaceType type) {
    return type == InterfaceType::Integer || type == InterfaceType::Float || type == InterfaceType::Boolean ||
           type == InterfaceType::String || type == InterfaceType::Enumeration;
}

// The access status holds for the moment of asking, so WriteSelector asks again after each switch
// of the selector.
bool IsSetting(const Node& node) {
    return IsValueKind(node.Type()) && node.IsStreamable() &&
           node.GetAccessStatus() == genicam::AccessStatus::ReadWrite;
}

// Keeps a value on one line. The backslash is escaped too, so that a text holding a backslash
// followed by the letter n does not come back as a line break. The carriage return matters because
// LoadSettings drops one at a line's end.
std::string Escaped(const std::string& text) {
    std::string result;
    for (const char c : text) {
        switch (c) {
            case '\\': result += "\\\\"; break;
            case '\t': result += "\\t"; break;
            case '\n': result += "\\n"; break;
            case '\r': result += "\\r"; break;
            default: result.push_back(c);
        }
    }
    return result;
}

std::string Unescaped(const std::string& text) {
    std::string result;
    for (size_t i = 0; i < text.size(); ++i) {
        // A backslash that ends the text has nothing to escape and is kept as it is.
        if (text[i] != '\\' || i + 1 == text.size()) {
            result.push_back(text[i]);
            continue;
        }
        const char next = text[++i];
        // Any character other than t, n and r stands for itself, which also turns a doubled
        // backslash into a single one. The index has already moved past the pair, so the second
        // backslash cannot start another escape.
        result.push_back(next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next);
    }
    return result;
}

std::string ValueText(const Node& node) {
    switch (node.Type()) {
        case InterfaceType::Integer: return std::to_string(node.GetIntValue());
        case InterfaceType::Boolean: return node.GetBoolValue() ? "1" : "0";
        case InterfaceType::Enumeration: return node.CurrentEntry()->SymbolicValue();
        case InterfaceType::String: return Escaped(node.GetStringValue());
        case InterfaceType::Float: {
            char text[64];
            // Seventeen significant digits are enough for a double to read back as the same value:
            // 0.1 is written as 0.10000000000000001.
            std::snprintf(text, sizeof text, "%.17g", node.GetFloatValue());
            return text;
        }
        default: break;
    }
    throw Error(TORV_RETURN_CODE_ERROR, "'" + node.Name() + "' holds no value");
}

void ApplyValue(Node& node, const std::string& text) {
    switch (node.Type()) {
        case InterfaceType::Integer: {
            size_t used = 0;
            const long long value = std::stoll(text, &used);
            // stoll stops at the first character that is no digit: for "12abc" it returns 12 with
            // used at 2, and the length of 5 exposes the rest. Text without a number, or with one
            // out of range, makes stoll throw by itself.
            if (used != text.size()) throw std::invalid_argument("not a whole number");
            node.SetIntValue(value);
            return;
        }
        case InterfaceType::Boolean:
            if (text != "0" && text != "1") throw std::invalid_argument("not 0 or 1");
            node.SetBoolValue(text == "1");
            return;
        case InterfaceType::Enumeration: node.SetCurrentEntryBySymbolic(text); return;
        case InterfaceType::String: node.SetStringValue(Unescaped(text)); return;
        case InterfaceType::Float: {
            size_t used = 0;
            const double value = std::stod(text, &used);
            // stod also accepts "inf" and "nan", hence the separate test for a finite value.
            if (used != text.size() || !std::isfinite(value)) throw std::invalid_argument("not a finite number");
            node.SetFloatValue(value);
            return;
        }
        default: break;
    }
    throw std::invalid_argument("the node holds no value");
}

// Good for one Run, since the text and the set of visited nodes build up in the object. The caller
// holds the map's lock, because the walk switches selectors in the live map.
class Writer {
public:
    explicit Writer(genicam::NodeMap& map) : map_(map) {}

    std::string Run() {
        text_ << kHeader << "\n# model: " << map_.ModelName() << "\n";
        if (Node* root = map_.TryFindNode("Root")) {
            Visit(*root);
        }
        return text_.str();
    }

private:
    void Visit(Node& node) {
        // A feature listed in several categories is written at its first place only, and
        // categories that refer to each other cannot make the walk endless.
        if (!visited_.insert(&node).second) {
            return;
        }
        if (node.Type() == InterfaceType::Category) {
            for (Node* feature : node.Features()) {
                Visit(*feature);
            }
            return;
        }
        if (!node.SelectingNodes().empty()) {
            return;  // written with its selector
        }
        if (node.Type() == InterfaceType::Enumeration && !node.SelectedNodes().empty() &&
            node.GetAccessStatus() == genicam::AccessStatus::ReadWrite) {
            WriteSelector(node);
        }
        // For a selector this line comes after its entries, so that loading ends on the value it
        // had when stored. With entries A and B and A current, the file selects A, gives A's
        // values, selects B, gives B's values, and selects A again.
        if (IsSetting(node)) {
            Line(node);
        }
    }

    // Each entry of the selector, followed by the values it selects; the selector ends at
    // its own value again (written by the caller).
    void WriteSelector(Node& selector) {
        Node* original = selector.CurrentEntry();
        for (Node* entry : selector.Entries()) {
            const genicam::AccessStatus access = entry->GetAccessStatus();
            if (access == genicam::AccessStatus::NotImplemented || access == genicam::AccessStatus::NotAvailable) {
                continue;
            }
            // The switch comes before any output, so an entry that refuses it leaves no line
            // behind and no values under the wrong entry.
            try {
                selector.SetCurrentEntry(entry);
            } catch (const genicam::Error&) {
                continue;
            }
            text_ << selector.Name() << '\t' << entry->SymbolicValue() << '\n';
            for (Node* selected : selector.SelectedNodes()) {
                if (IsSetting(*selected)) {
                    Line(*selected);
                }
            }
        }
        selector.SetCurrentEntry(original);
    }

    void Line(const Node& node) {
        try {
            text_ << node.Name() << '\t' << ValueText(node) << '\n';
        } catch (const genicam::Error&) {
            // A value that cannot be read now is left out rather than failing the whole file.
        }
    }

    genicam::NodeMap& map_;
    std::ostringstream text_;
    std::set<const Node*> visited_;
};

}  // namespace

void StoreSettings(genicam::NodeMap& map, const std::string& path) {
    std::string text;
    {
        // The inner block ends the lock before the disk is touched. As the text is complete by
        // then, a failure while collecting it leaves an existing file at this path unchanged.
        MapLock lock(map);
        text = Writer(map).Run();
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    // Pushes out the buffered bytes so that a full disk shows in the stream's state below; a
    // failure during the destructor's close would go unnoticed.
    file.flush();
    if (!file) {
        throw Error(TORV_RETURN_CODE_ERROR, "cannot write the settings file '" + path + "'");
    }
}

void LoadSettings(genicam::NodeMap& map, const std::string& path) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) {
        throw Error(TORV_RETURN_CODE_NOT_FOUND, "cannot open the settings file '" + path + "'");
    }
    // The file was opened at its end, so the position is its size; tellg gives -1 on failure.
    const std::streamoff size = file.tellg();
    if (size < 0 || static_cast<std::uint64_t>(size) > kMaxFileBytes) {
        throw Error(TORV_RETURN_CODE_ERROR, "the settings file '" + path + "' is too large");
    }
    file.seekg(0);
    struct Setting {
        std::string name;
        std::string value;
        size_t line;
    };
    std::vector<Setting> settings;
    std::string line;
    size_t number = 0;
    while (std::getline(file, line)) {
        ++number;
        // Accepts files whose lines end in CR LF, for instance after editing on Windows.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (number == 1) {
            if (line != kHeader) {
                throw Error(TORV_RETURN_CODE_ERROR, "'" + path + "' is not a settings file of this SDK");
            }
            continue;
        }
        if (line.empty() || line[0] == '#') continue;
        const size_t tab = line.find('\t');
        // A tab at position 0 means an empty name. Nothing after the tab is allowed, as that is
        // how an empty string value looks.
        if (line.size() > kMaxLineBytes || tab == std::string::npos || tab == 0) {
            throw Error(TORV_RETURN_CODE_ERROR, "line " + std::to_string(number) + " of '" + path + "' is malformed");
        }
        settings.push_back({line.substr(0, tab), line.substr(tab + 1), number});
    }
    // The loop counted no line at all; any first line, even a blank one, has already been compared
    // with the header.
    if (number == 0) {
        throw Error(TORV_RETURN_CODE_ERROR, "'" + path + "' is empty");
    }

    MapLock lock(map);
    std::string failures;
    // File order must be kept: a selector's line decides which entry the lines after it write to.
    for (const Setting& setting : settings) {
        Node* node = map.TryFindNode(setting.name);
        try {
            if (node == nullptr) throw std::invalid_argument("no such feature");
            ApplyValue(*node, setting.value);
        } catch (const std::exception& e) {
            failures += (failures.empty() ? "" : "; ") + setting.name + " (line " + std::to_string(setting.line) +
                        "): " + e.what();
        }
    }
    if (!failures.empty()) {
        throw Error(TORV_RETURN_CODE_ERROR, "some settings could not be applied: " + failures);
    }
}

}  // namespace torv_impl
