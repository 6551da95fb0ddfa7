#pragma once
// One node of a node map. Nodes are owned by their NodeMap and keep their address for the
// map's lifetime, so the SDK may hand out Node pointers as handles. Every operation takes
// the map's lock for its own duration. Operations that do not belong to the node's kind
// throw Error(WrongKind); reads of an unreadable node and writes of an unwritable one throw
// Error(AccessDenied); values outside the limits or off the increment throw Error(OutOfRange).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "genicam/types.h"

namespace genicam {

class NodeMap;
namespace detail {
struct NodeData;
class Engine;
}  // namespace detail

class Node {
public:
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    ~Node();

    // --- common to all kinds -------------------------------------------------------------
    const std::string& Name() const;
    std::size_t Index() const;  // position in NodeMap::GetNode
    NodeKind Kind() const;
    InterfaceType Type() const;
    NodeMap& Map() const;
    std::string DisplayName() const;  // the name when the description gives none (an entry's own Name)
    std::string Description() const;
    std::string ToolTip() const;      // the description when the description gives none
    Visibility GetVisibility() const;
    AccessStatus GetAccessStatus() const;  // evaluated live
    bool IsReadable() const;
    bool IsWritable() const;
    CachingMode GetCachingMode() const;
    std::int64_t PollingTime() const;  // milliseconds, 0 when not polled
    bool IsFeature() const;            // reachable from "Root" through category links
    bool IsStreamable() const;
    std::vector<Node*> SelectedNodes() const;   // pSelected, in description order
    std::vector<Node*> SelectingNodes() const;  // the selectors that select this node
    Node* Alias() const;      // pAlias, or null
    Node* CastAlias() const;  // pCastAlias, or null

    // --- Integer kinds (Integer, IntReg, MaskedIntReg, IntConverter, IntSwissKnife, StructEntry, ...)
    std::int64_t GetIntValue(CacheUse use = CacheUse::UseCache) const;
    void SetIntValue(std::int64_t value);
    std::int64_t GetIntMin() const;
    std::int64_t GetIntMax() const;
    std::int64_t GetIntInc() const;
    std::vector<std::int64_t> GetIntValidValues() const;  // empty unless the increment mode is List

    // --- Float kinds (Float, FloatReg, Converter, SwissKnife)
    double GetFloatValue(CacheUse use = CacheUse::UseCache) const;
    void SetFloatValue(double value);
    double GetFloatMin() const;
    double GetFloatMax() const;
    double GetFloatInc() const;  // 0 when the node has no increment
    std::vector<double> GetFloatValidValues() const;
    DisplayNotation GetDisplayNotation() const;
    std::int64_t DisplayPrecision() const;

    // --- shared by the Integer and Float kinds
    IncrementMode GetIncrementMode() const;
    Representation GetRepresentation() const;
    std::string Unit() const;

    // --- Boolean
    bool GetBoolValue(CacheUse use = CacheUse::UseCache) const;
    void SetBoolValue(bool value);
    std::int64_t OnValue() const;
    std::int64_t OffValue() const;

    // --- Command
    void Execute();                           // writes the command value, does not wait
    bool IsDone(CacheUse use = CacheUse::Bypass) const;
    void WaitUntilDone(std::uint64_t timeout_ms);  // Error(Timeout) when not done in time
    std::int64_t CommandValue() const;

    // --- String kinds (String, StringReg)
    std::string GetStringValue(CacheUse use = CacheUse::UseCache) const;
    void SetStringValue(const std::string& value);
    std::int64_t MaxLength() const;

    // --- Register kinds (Register, StructReg, and every node with an address)
    std::uint64_t Address() const;
    std::int64_t Length() const;
    // Reads the first length bytes (length may be below the register length).
    void ReadRegister(void* data, std::size_t length, CacheUse use = CacheUse::UseCache) const;
    void WriteRegister(const void* data, std::size_t length);
    Endianness GetEndianness() const;
    Sign GetSign() const;
    unsigned Lsb() const;  // bit field of a MaskedIntReg or StructEntry, in the numbering of the description
    unsigned Msb() const;

    // --- Category
    std::vector<Node*> Features() const;

    // --- Enumeration and its entries
    // Each entry is a node of its own, named "EnumEntry_<enumeration>_<entry Name attribute>";
    // its symbolic value is its Symbolic element, or else that Name attribute.
    std::vector<Node*> Entries() const;  // all entries, also those not implemented or not available
    Node* CurrentEntry(CacheUse use = CacheUse::UseCache) const;
    void SetCurrentEntry(const Node* entry);
    void SetCurrentEntryByValue(std::int64_t value);
    void SetCurrentEntryBySymbolic(const std::string& symbolic);
    std::int64_t EntryValue() const;      // on an EnumEntry
    std::string SymbolicValue() const;    // on an EnumEntry
    Node* ParentEnumeration() const;      // on an EnumEntry

    // --- change notification (delivered on the engine's dispatcher thread, never under the lock)
    // Drops what is cached of this node and of the nodes its value comes from, and notifies it
    // and every node that follows it: for a value the device changed by itself.
    void InvalidateNode();
    CallbackId RegisterChangedCallback(ChangedCallback callback);
    // After return, no invocation of that registration runs on another thread and none starts.
    // Safe from inside the callback itself and while holding the node map's lock.
    void UnregisterChangedCallback(CallbackId id);

private:
    friend class NodeMap;
    friend class detail::Engine;
    explicit Node(std::unique_ptr<detail::NodeData> data);
    std::unique_ptr<detail::NodeData> d_;
};

}  // namespace genicam
