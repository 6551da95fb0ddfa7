/*
 * Turns one list of feature specs into both a GenICam XML description and the registers behind it,
 * so that addresses, lengths and byte order agree in the two. The factory functions fill in specs,
 * which a caller may adjust before passing them to BuildModule. That walks the list once:
 * XmlWriter appends the nodes of each feature, and each feature backed by a register of this
 * module also becomes a region in the RegisterSpace. Finish must come after the last feature,
 * because it hashes the collected nodes and adds a helper node only if some feature asked for it.
 */
#include "feature_table.h"

#include <cstdio>
#include <functional>
#include <sstream>

namespace ksim {

// The children are names of other features, written as references in the given order. A category
// has no register, so BuildModule adds no region for it.
FeatureSpec Category(std::string name, std::vector<std::string> children) {
    FeatureSpec f;
    f.kind = FeatureSpec::Kind::Category;
    f.name = std::move(name);
    f.children = std::move(children);
    return f;
}

// The length is not set here and keeps the default of FeatureSpec. The literal limits are written
// only while pMin and pMax are empty; a node name set there replaces them.
FeatureSpec IntegerFeature(std::string name, uint64_t address, Access access, int64_t min, int64_t max, int64_t inc) {
    FeatureSpec f;
    f.kind = FeatureSpec::Kind::Integer;
    f.name = std::move(name);
    f.address = address;
    f.access = access;
    f.min = min;
    f.max = max;
    f.inc = inc;
    return f;
}

FeatureSpec FloatFeature(std::string name, uint64_t address, Access access, double min, double max, std::string unit) {
    FeatureSpec f;
    f.kind = FeatureSpec::Kind::Float;
    f.name = std::move(name);
    f.address = address;
    // Eight bytes make the register hold a double.
    f.length = 8;
    f.access = access;
    f.floatMin = min;
    f.floatMax = max;
    f.unit = std::move(unit);
    return f;
}

FeatureSpec BooleanFeature(std::string name, uint64_t address, Access access) {
    FeatureSpec f;
    f.kind = FeatureSpec::Kind::Boolean;
    f.name = std::move(name);
    f.address = address;
    f.access = access;
    return f;
}

FeatureSpec EnumerationFeature(std::string name, uint64_t address, Access access, std::vector<EnumEntrySpec> entries) {
    FeatureSpec f;
    f.kind = FeatureSpec::Kind::Enumeration;
    f.name = std::move(name);
    f.address = address;
    f.access = access;
    f.entries = std::move(entries);
    return f;
}

FeatureSpec CommandFeature(std::string name, uint64_t address) {
    FeatureSpec f;
    f.kind = FeatureSpec::Kind::Command;
    f.name = std::move(name);
    f.address = address;
    // The access must not be RO, since BuildModule makes a region writable from it and a command
    // runs by a write to its register.
    f.access = Access::RW;
    return f;
}

FeatureSpec StringFeature(std::string name, uint64_t address, size_t length, Access access) {
    FeatureSpec f;
    f.kind = FeatureSpec::Kind::String;
    f.name = std::move(name);
    f.address = address;
    // Sizes both the Length element in the description and the region in the register space.
    f.length = length;
    f.access = access;
    return f;
}

FeatureSpec RegisterFeature(std::string name, uint64_t address, size_t length, Access access) {
    FeatureSpec f;
    f.kind = FeatureSpec::Kind::Register;
    f.name = std::move(name);
    f.address = address;
    f.length = length;
    f.access = access;
    return f;
}

FeatureSpec ConstInteger(std::string name, int64_t value) {
    FeatureSpec f;
    f.kind = FeatureSpec::Kind::ConstInteger;
    f.name = std::move(name);
    // The value travels in min, which is what Feature writes; there is no register behind it.
    f.min = value;
    f.max = value;
    return f;
}

namespace {
// Eight uppercase digits without a prefix, so 0x1A becomes "0000001A". This is the form used for
// both chunk and event IDs.
std::string HexText(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}
}  // namespace

FeatureSpec ChunkPort(std::string name, uint32_t chunkId) {
    FeatureSpec f;
    f.kind = FeatureSpec::Kind::PortNode;
    f.name = std::move(name);
    // A non-empty chunkId is what makes Feature write the ChunkID element; EventPort does the same
    // with eventId.
    f.chunkId = HexText(chunkId);
    return f;
}

FeatureSpec EventPort(std::string name, uint32_t eventId) {
    FeatureSpec f;
    f.kind = FeatureSpec::Kind::PortNode;
    f.name = std::move(name);
    f.eventId = HexText(eventId);
    return f;
}

// Works on its own copy and moves the feature to another port. BuildModule adds no region for a
// feature with a port name, so the callbacks would never be attached and are cleared, and the
// access becomes read-only.
FeatureSpec OnPort(FeatureSpec f, const std::string& port) {
    f.port = port;
    f.access = Access::RO;
    f.onRead = nullptr;
    f.onWrite = nullptr;
    return f;
}

FeatureSpec SwissKnife(std::string name, std::string formula, std::vector<std::pair<std::string, std::string>> variables) {
    FeatureSpec f;
    f.kind = FeatureSpec::Kind::IntSwissKnife;
    f.name = std::move(name);
    f.formula = std::move(formula);
    // Each pair is a symbol used in the formula and the name of the node that supplies its value.
    f.variables = std::move(variables);
    return f;
}

namespace {

// Looks at each source character once, so the ampersand of an entity it has just inserted is not
// escaped again. The apostrophe needs no entity because attributes here are written in double
// quotes.
std::string Escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// Lowercase with a prefix, unlike HexText: 4096 becomes "0x1000".
std::string Hex(uint64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

const char* AccessText(Access access) {
    switch (access) {
        case Access::RO: return "RO";
        case Access::WO: return "WO";
        case Access::RW: return "RW";
    }
    // Reached only by a value outside the three enumerators.
    return "RW";
}

// The schema's name pattern (a letter, then letters, digits and underscores) for the model and
// vendor attributes; names as shown, with their dashes and blanks, stay in free text (the
// description's ToolTip, the device's DeviceModelName and DeviceVendorName).
std::string SchemaName(const std::string& text) {
    std::string name;
    for (char c : text) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        // One underscore for each refused byte, so the length stays the same: "Cam-2 X" becomes
        // "Cam_2_X".
        name += allowed ? c : '_';
    }
    const bool letter = !name.empty() && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
    // A first character that is a digit or an underscore gets the letter in front, so "3D" becomes
    // "N3D"; an empty text becomes "N".
    if (!letter) name.insert(0, "N");
    return name;
}

// Deterministic GUIDs: the same description always carries the same identity.
std::string Guid(const std::string& seed) {
    const size_t h1 = std::hash<std::string>{}(seed);
    // A second hash over a changed seed, because the GUID takes 128 bits: 64 from h1 and 64 from
    // h2. The shifts rely on a 64-bit size_t.
    const size_t h2 = std::hash<std::string>{}(seed + "#");
    // The text is 36 characters, 32 digits and 4 dashes, plus the terminator.
    char text[40];
    std::snprintf(text, sizeof text, "%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(h1 & 0xffffffffu),
                  static_cast<unsigned>((h1 >> 32) & 0xffff), static_cast<unsigned>((h1 >> 48) & 0xffff),
                  static_cast<unsigned>(h2 & 0xffff), static_cast<unsigned long long>((h2 >> 16) & 0xffffffffffffull));
    return text;
}

// Collects feature nodes in out_ through Feature, then wraps them in the root element in Finish.
// The order of the elements inside a node follows the schema, so lines in Feature cannot be
// swapped freely.
class XmlWriter {
public:
    XmlWriter(const DescriptionInfo& info) : port_(info.portName) {}

    void Feature(const FeatureSpec& f) {
        using Kind = FeatureSpec::Kind;
        // Value kinds are written as two nodes, the feature and its register: "Gain" points to
        // "GainReg". No other feature may take the name with the suffix.
        const std::string reg = f.name + "Reg";
        switch (f.kind) {
            case Kind::Category:
                Open("Category", f);
                for (const auto& child : f.children) Line("pFeature", child);
                Close("Category");
                break;
            case Kind::Integer:
                Open("Integer", f);
                Common(f);
                Line("pValue", reg);
                // A limit is either a literal or a reference to another node, never both; the
                // reference wins when it is set.
                if (f.pMin.empty()) Line("Min", std::to_string(f.min)); else Line("pMin", f.pMin);
                if (f.pMax.empty()) Line("Max", std::to_string(f.max)); else Line("pMax", f.pMax);
                Line("Inc", std::to_string(f.inc));
                if (!f.unit.empty()) Line("Unit", Escape(f.unit));
                if (!f.representation.empty()) Line("Representation", f.representation);
                Selected(f);
                Close("Integer");
                IntReg(reg, f);
                break;
            case Kind::Float: {
                Open("Float", f);
                Common(f);
                Line("pValue", reg);
                if (f.pMin.empty()) Line("Min", Number(f.floatMin)); else Line("pMin", f.pMin);
                if (f.pMax.empty()) Line("Max", Number(f.floatMax)); else Line("pMax", f.pMax);
                if (!f.unit.empty()) Line("Unit", Escape(f.unit));
                if (!f.displayNotation.empty()) Line("DisplayNotation", f.displayNotation);
                // A negative precision means it was not set; zero is a real value and is written.
                if (f.displayPrecision >= 0) Line("DisplayPrecision", std::to_string(f.displayPrecision));
                Close("Float");
                // Written here and not through IntReg because a float register has its own element
                // and takes no Sign.
                out_ << "  <FloatReg Name=\"" << reg << "\">\n";
                RegisterBody(f);
                Line("Endianess", f.endian == Endian::Little ? "LittleEndian" : "BigEndian");
                Close("FloatReg");
                break;
            }
            case Kind::Boolean:
                Open("Boolean", f);
                Common(f);
                Line("pValue", reg);
                // These are the register values for true and false, so an onRead callback has to
                // supply 1 or 0.
                Line("OnValue", "1");
                Line("OffValue", "0");
                Selected(f);
                Close("Boolean");
                IntReg(reg, f);
                break;
            case Kind::Enumeration:
                Open("Enumeration", f);
                Common(f);
                for (const auto& entry : f.entries) {
                    out_ << "    <EnumEntry Name=\"" << Escape(entry.name) << "\">\n";
                    if (!entry.toolTip.empty()) {
                        out_ << "      <ToolTip>" << Escape(entry.toolTip) << "</ToolTip>\n";
                    }
                    if (!entry.description.empty()) {
                        out_ << "      <Description>" << Escape(entry.description) << "</Description>\n";
                    }
                    if (!entry.displayName.empty()) {
                        out_ << "      <DisplayName>" << Escape(entry.displayName) << "</DisplayName>\n";
                    }
                    // An unavailable entry stays listed but points to a node whose value is always
                    // 0, so a consumer sees it and cannot select it.
                    if (!entry.available) {
                        out_ << "      <pIsAvailable>" << kNeverAvailable << "</pIsAvailable>\n";
                        // Many entries can share the helper node; the flag lets Finish write it
                        // once, and only when it is referred to.
                        needsNeverAvailable_ = true;
                    }
                    out_ << "      <Value>" << entry.value << "</Value>\n    </EnumEntry>\n";
                }
                Line("pValue", reg);
                Selected(f);
                Close("Enumeration");
                IntReg(reg, f);
                break;
            case Kind::Command:
                Open("Command", f);
                Common(f);
                Line("pValue", reg);
                // Executing the command writes 1 to its register, which is the value an onWrite
                // callback sees.
                Line("CommandValue", "1");
                Close("Command");
                IntReg(reg, f);
                break;
            case Kind::String:
                // A string node is its own register, so it carries the address and length itself
                // and has no second node with the suffix. The Register kind below works the same
                // way.
                Open("StringReg", f);
                Common(f);
                RegisterBody(f);
                Close("StringReg");
                break;
            case Kind::ConstInteger:
                Open("Integer", f);
                Line("Value", std::to_string(f.min));
                Close("Integer");
                break;
            case Kind::PortNode:
                Open("Port", f);
                if (!f.chunkId.empty()) Line("ChunkID", f.chunkId);
                if (!f.eventId.empty()) Line("EventID", f.eventId);
                Close("Port");
                break;
            case Kind::Register:
                Open("Register", f);
                Common(f);
                RegisterBody(f);
                Close("Register");
                break;
            case Kind::IntSwissKnife:
                Open("IntSwissKnife", f);
                for (const auto& [symbol, node] : f.variables) {
                    out_ << "    <pVariable Name=\"" << symbol << "\">" << node << "</pVariable>\n";
                }
                // Escaped because a formula may hold operators such as & and <, which would break
                // the XML.
                Line("Formula", Escape(f.formula));
                Close("IntSwissKnife");
                break;
        }
    }

    std::string Finish(const DescriptionInfo& info) {
        std::ostringstream doc;
        // The product GUID comes from vendor and model alone, while the version GUID comes from
        // the collected nodes. Changing one feature therefore gives a new version of the same
        // product; changing only the tooltip alters neither.
        doc << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
            << "<RegisterDescription ModelName=\"" << SchemaName(info.modelName) << "\" VendorName=\""
            << SchemaName(info.vendorName) << "\" ToolTip=\"" << Escape(info.toolTip)
            << "\" StandardNameSpace=\"None\" SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\""
            << " SchemaSubMinorVersion=\"0\" MajorVersion=\"1\" MinorVersion=\"0\" SubMinorVersion=\"0\""
            << " ProductGuid=\"" << Guid(info.vendorName + info.modelName) << "\" VersionGuid=\""
            << Guid(out_.str()) << "\""
            << " xmlns=\"http://www.genicam.org/GenApi/Version_1_1\""
            << " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
            << " xsi:schemaLocation=\"http://www.genicam.org/GenApi/Version_1_1"
            << " http://www.genicam.org/GenApi/GenApiSchema_Version_1_1.xsd\">\n"
            << out_.str();
        if (needsNeverAvailable_) {
            doc << "  <Integer Name=\"" << kNeverAvailable << "\">\n    <Value>0</Value>\n  </Integer>\n";
        }
        // Defines the port that RegisterBody names for each feature without a port of its own;
        // without this node those references would lead nowhere.
        doc << "  <Port Name=\"" << port_ << "\"/>\n"
            << "</RegisterDescription>\n";
        return doc.str();
    }

private:
    static std::string Number(double value) {
        std::ostringstream text;
        // 17 significant digits are enough to read back exactly the same double; 0.1 is written as
        // 0.10000000000000001.
        text.precision(17);
        text << value;
        return text.str();
    }
    // Writes the start tag and the descriptive elements; each call needs a Close with the same
    // element name. The feature's name goes in unescaped, so it must already be a valid node name.
    void Open(const char* element, const FeatureSpec& f) {
        out_ << "  <" << element << " Name=\"" << f.name << "\">\n";
        if (!f.toolTip.empty()) Line("ToolTip", Escape(f.toolTip));
        if (!f.description.empty()) Line("Description", Escape(f.description));
        if (!f.displayName.empty()) Line("DisplayName", Escape(f.displayName));
        if (!f.visibility.empty()) Line("Visibility", f.visibility);
    }
    // The elements every node kind shares, in the schema's order, then Streamable, which
    // each value kind (and every register kind) takes right after them.
    void Common(const FeatureSpec& f) {
        // These three hold names of other nodes that decide the state, not the state itself.
        if (!f.isImplemented.empty()) Line("pIsImplemented", f.isImplemented);
        if (!f.isAvailable.empty()) Line("pIsAvailable", f.isAvailable);
        if (!f.lockedBy.empty()) Line("pIsLocked", f.lockedBy);
        if (f.streamable) Line("Streamable", "Yes");
    }
    // The schema puts pSelected last in the kinds that have it.
    void Selected(const FeatureSpec& f) {
        for (const auto& node : f.selected) Line("pSelected", node);
    }
    void Close(const char* element) { out_ << "  </" << element << ">\n"; }
    // Does not escape its value, so callers must pass free text through Escape first; node names,
    // numbers and keywords go in as they are.
    void Line(const char* element, const std::string& value) {
        out_ << "    <" << element << ">" << value << "</" << element << ">\n";
    }
    void RegisterBody(const FeatureSpec& f) {
        Line("Address", Hex(f.address));
        Line("Length", std::to_string(f.length));
        Line("AccessMode", AccessText(f.access));
        // An empty port name means the module's own port; OnPort fills it in to point a register
        // elsewhere.
        Line("pPort", f.port.empty() ? port_ : f.port);
        // Values change behind the consumer's back (counters, payload size, locks), so
        // nothing is cached; invalidators still tell a consumer what to re-read.
        Line("Cachable", "NoCache");
        // A value the camera changes by itself is polled at its register: the value kinds
        // (Integer, Float, Boolean) have no polling time of their own in the schema.
        if (f.pollingTimeMs > 0) Line("PollingTime", std::to_string(f.pollingTimeMs));
        // Names of nodes whose change makes this register's value stale.
        for (const auto& node : f.invalidators) Line("pInvalidator", node);
    }
    void IntReg(const std::string& reg, const FeatureSpec& f) {
        out_ << "  <IntReg Name=\"" << reg << "\">\n";
        RegisterBody(f);
        Line("Sign", f.isSigned ? "Signed" : "Unsigned");
        // Comes from the same field as the region's byte order in BuildModule, so the description
        // and the stored bytes match.
        Line("Endianess", f.endian == Endian::Little ? "LittleEndian" : "BigEndian");
        Close("IntReg");
    }

    // Target of the entries' pIsAvailable that are never selectable.
    static constexpr const char* kNeverAvailable = "EntryNeverAvailable";

    // Taken from the DescriptionInfo given to the constructor; Finish uses this copy and not the
    // portName of its own argument.
    std::string port_;
    std::ostringstream out_;
    bool needsNeverAvailable_ = false;
};

}  // namespace

// Returns the XML and fills the space as a side effect. Regions are added while the list is
// walked, so those added before an exception stay in the space.
std::string BuildModule(const DescriptionInfo& info, const std::vector<FeatureSpec>& features, RegisterSpace& space) {
    XmlWriter writer(info);
    for (const auto& f : features) {
        writer.Feature(f);
        // Skips what has no register in this module: the kinds without an address, and features
        // that OnPort moved to another port, whose addresses belong to that port.
        if (f.kind == FeatureSpec::Kind::Category || f.kind == FeatureSpec::Kind::IntSwissKnife ||
            f.kind == FeatureSpec::Kind::ConstInteger || f.kind == FeatureSpec::Kind::PortNode || !f.port.empty()) {
            continue;
        }
        RegisterSpace::RegionSpec region;
        region.address = f.address;
        region.length = f.length;
        // Both WO and RW give a writable region; a region has no flag here for write-only.
        region.writable = f.access != Access::RO;
        region.endian = f.endian;
        // The callbacks exist only on the register side and leave no trace in the XML.
        region.onRead = f.onRead;
        region.onWrite = f.onWrite;
        space.AddRegion(std::move(region));
    }
    return writer.Finish(info);
}

}  // namespace ksim
