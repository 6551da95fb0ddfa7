#pragma once
// One table of features per module: each entry names a GenICam feature and, where it has a
// value, the register that holds it. The table yields both the module's GenICam description
// and its register regions, so adding a feature is adding one entry.

#include "register_space.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ksim {

enum class Access { RO, WO, RW };

struct EnumEntrySpec {
    EnumEntrySpec(std::string n, int64_t v, std::string display = {}, bool isAvailable = true)
        : name(std::move(n)), value(v), displayName(std::move(display)), available(isAvailable) {}
    std::string name;
    int64_t value;
    std::string displayName;  // empty: the name
    bool available = true;    // false: listed, never selectable
    std::string toolTip;
    std::string description;
};

struct FeatureSpec {
    enum class Kind {
        Category, Integer, Float, Boolean, Enumeration, Command, String, IntSwissKnife, Register,
        ConstInteger,  // an Integer with a fixed value (min)
        PortNode       // a port of chunk or event data (chunkId / eventId)
    };

    Kind kind = Kind::Integer;
    std::string name;
    std::string toolTip;

    // Register (all kinds but Category and IntSwissKnife).
    uint64_t address = 0;
    size_t length = 4;
    Access access = Access::RW;
    Endian endian = Endian::Little;
    RegisterSpace::ReadHook onRead;
    RegisterSpace::WriteHook onWrite;

    // Integer limits (a node name in pMin/pMax wins over the constant).
    int64_t min = 0;
    int64_t max = 0;
    int64_t inc = 1;
    std::string pMin;
    std::string pMax;
    // Float limits (pMin/pMax above apply to floats too).
    double floatMin = 0;
    double floatMax = 0;
    std::string unit;
    std::string representation;  // Integer: e.g. "IPV4Address", "MACAddress"
    bool isSigned = false;       // Integer: the register holds a signed number
    std::string displayNotation;  // Float: "Automatic", "Fixed" or "Scientific"
    int64_t displayPrecision = -1;  // Float: decimals shown; < 0: none given

    std::vector<EnumEntrySpec> entries;     // Enumeration
    std::vector<std::string> children;      // Category
    std::string lockedBy;                   // node whose non-zero value locks this feature
    bool streamable = false;                // kept in camera settings files
    std::vector<std::string> invalidators;  // features whose change changes this value
    std::vector<std::string> selected;      // features this one selects (pSelected)
    int64_t pollingTimeMs = 0;              // > 0: the value changes on its own (polled at its register)
    std::string displayName;
    std::string description;
    std::string visibility;                 // "Beginner" (none given), "Expert", "Guru", "Invisible"
    std::string isImplemented;              // node whose zero value makes this feature not implemented
    std::string isAvailable;                // node whose zero value makes this feature not available
    std::string port;                       // registers on another port than the module's
    std::string chunkId;                    // PortNode: hex, without 0x
    std::string eventId;                    // PortNode: hex, without 0x
    std::string formula;                    // IntSwissKnife
    std::vector<std::pair<std::string, std::string>> variables;  // IntSwissKnife: symbol, node
};

// Fluent helpers keep the tables short and readable.
FeatureSpec Category(std::string name, std::vector<std::string> children);
FeatureSpec IntegerFeature(std::string name, uint64_t address, Access access, int64_t min, int64_t max, int64_t inc = 1);
FeatureSpec FloatFeature(std::string name, uint64_t address, Access access, double min, double max, std::string unit = {});
FeatureSpec BooleanFeature(std::string name, uint64_t address, Access access);
FeatureSpec EnumerationFeature(std::string name, uint64_t address, Access access, std::vector<EnumEntrySpec> entries);
FeatureSpec CommandFeature(std::string name, uint64_t address);
FeatureSpec StringFeature(std::string name, uint64_t address, size_t length, Access access);
FeatureSpec RegisterFeature(std::string name, uint64_t address, size_t length, Access access);
FeatureSpec ConstInteger(std::string name, int64_t value);
FeatureSpec ChunkPort(std::string name, uint32_t chunkId);
FeatureSpec EventPort(std::string name, uint32_t eventId);
// The same feature with its register on a chunk or event port (no register in the module).
FeatureSpec OnPort(FeatureSpec f, const std::string& port);
FeatureSpec SwissKnife(std::string name, std::string formula, std::vector<std::pair<std::string, std::string>> variables);

struct DescriptionInfo {
    std::string vendorName;
    std::string modelName;
    std::string toolTip;
    std::string portName = "Device";
};

// Creates every feature's register in space (values zero) and returns the description XML.
std::string BuildModule(const DescriptionInfo& info, const std::vector<FeatureSpec>& features, RegisterSpace& space);

}  // namespace ksim
