#pragma once
// The facts of GenICam nodes as the SDK numbers them. Values read from the SDK are taken over
// unchanged, so a variable may hold a number without an enumerator.

#include <string>

namespace torv::core::nodes {

// The node kinds with a typed class; any other number is a plain node (a port, say).
enum class NodeType : int {
    Integer = 0,
    Boolean = 1,
    Command = 2,
    Float = 3,
    String = 4,
    Register = 5,
    Category = 6,
    Enumeration = 7,
    EnumerationEntry = 8
};

enum class NodeAccessStatus : int {
    NotImplemented = 0,
    NotAvailable = 1,
    WriteOnly = 2,
    ReadOnly = 3,
    ReadWrite = 4
};

// Ordered: a node is shown at a chosen level when the level is at least the node's visibility.
enum class NodeVisibility : int {
    Beginner = 0,
    Expert = 1,
    Guru = 2,
    Invisible = 3
};

// NoCache: the value is read anew each time (its polling time says how often it changes).
enum class NodeCachingMode : int {
    NoCache = 0,
    WriteThrough = 1,
    WriteAround = 2
};

enum class NodeRepresentation : int {
    Linear = 0,
    Logarithmic = 1,
    Boolean = 2,
    PureNumber = 3,
    HexNumber = 4,
    IPV4Address = 5,
    MACAddress = 6
};

enum class NodeDisplayNotation : int {
    Automatic = 0,
    Fixed = 1,
    Scientific = 2
};

// Increment() has a meaning only for Fixed.
enum class NodeIncrementType : int {
    None = 0,
    Fixed = 1,
    List = 2
};

// Whether a read may be answered from the SDK's cache (0) or must ask the device (1).
enum class NodeCacheUsePolicy : int {
    UseCache = 0,
    BypassCache = 1
};

// "Integer", "Boolean", "Command", "Float", "String", "Register", "Category", "Enumeration" or
// "EnumerationEntry"; an empty text for any other value.
std::string ToString(NodeType type);

}  // namespace torv::core::nodes
