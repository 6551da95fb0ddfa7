#pragma once
// Value types shared by the engine's public classes. Enumerations that cross the SDK's C
// boundary carry the SDK's numbering, so the SDK can pass them on unchanged.

#include <cstddef>
#include <cstdint>
#include <functional>

namespace genicam {

// The SDK's node type: what the node offers to callers.
enum class InterfaceType : int {
    Integer = 0,
    Boolean = 1,
    Command = 2,
    Float = 3,
    String = 4,
    Register = 5,
    Category = 6,
    Enumeration = 7,
    EnumEntry = 8,
    Other = 100,  // ports, plain nodes, groups
};

// The element the node was described with.
enum class NodeKind {
    Node, Category, Integer, IntReg, MaskedIntReg, IntConverter, IntSwissKnife,
    Float, FloatReg, Converter, SwissKnife, Boolean, Command, Enumeration, EnumEntry,
    String, StringReg, Register, StructEntry, Port,
    ConfRom, TextDesc, IntKey, AdvFeatureLock, SmartFeature, Group,
};

enum class AccessStatus : int { NotImplemented = 0, NotAvailable = 1, WriteOnly = 2, ReadOnly = 3, ReadWrite = 4 };
enum class Visibility : int { Beginner = 0, Expert = 1, Guru = 2, Invisible = 3 };
enum class CachingMode : int { NoCache = 0, WriteThrough = 1, WriteAround = 2 };
enum class Representation : int {
    Linear = 0, Logarithmic = 1, Boolean = 2, PureNumber = 3, HexNumber = 4, IPV4Address = 5, MACAddress = 6,
};
enum class DisplayNotation : int { Automatic = 0, Fixed = 1, Scientific = 2 };
enum class IncrementMode : int { None = 0, Fixed = 1, List = 2 };
enum class Endianness : int { Little = 0, Big = 1 };
enum class Sign : int { Unsigned = 0, Signed = 1 };

// Whether a read may be answered from the engine's cache.
enum class CacheUse : int { UseCache = 0, Bypass = 1 };

class Node;
using ChangedCallback = std::function<void(Node&)>;
using CallbackId = std::uint64_t;

// One chunk of a buffer, for NodeMap::UpdateChunks. The engine copies the bytes.
struct ChunkData {
    std::uint64_t id = 0;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

// Caps applied while loading a description, against hostile or broken input.
struct LoadLimits {
    std::size_t max_input_bytes = 64u << 20;      // the XML text or the zip archive as given
    std::size_t max_inflated_bytes = 256u << 20;  // the XML inside a zip
    std::size_t max_inflate_ratio = 200;          // inflated size / compressed size
    std::size_t max_nodes = 500000;
    std::size_t max_depth = 64;                   // element nesting
    std::size_t max_formula_length = 16384;
};

}  // namespace genicam
