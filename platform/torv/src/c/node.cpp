// TORV_Node_* and the typed node functions (TORV_IntegerNode_* ... TORV_EnumerationEntryNode_*).
#include "c_call.h"
#include "node_map.h"
#include "torv/torv_node.h"

using namespace torv_impl;
using genicam::InterfaceType;

namespace {

// Turns C calls on node handles into calls on genicam::Node. OnNode resolves a handle to its
// NodeObject and gives the body both that object and the genicam node behind it, while OnTyped
// first asks the object for a particular InterfaceType. Plain and typed handles carry the same
// pointer under different C types, so converting between them is a type check and a cast. Results
// leave through the caller's pointers, and node lists are read with a count call followed by calls
// by index.
template <typename Handle, typename Body>
int OnNode(const char* function, Handle* node, Body&& body) {
    return CCallOn<NodeObject>(function, node, "node", [&](NodeObject& object) { body(object, object.Get()); });
}

// The same, for a typed handle: the node must offer that type.
template <typename Handle, typename Body>
int OnTyped(const char* function, Handle* typed, InterfaceType type, Body&& body) {
    // As(type) is evaluated before the body is entered, and its result is the node the body gets.
    // The integer, float, command and other accessors all sit on the one class genicam::Node, so
    // the compiler will not notice a wrong InterfaceType. The constant a function passes must fit
    // the accessors its body calls.
    return CCallOn<NodeObject>(function, typed, "typed", [&](NodeObject& object) { body(object, object.As(type)); });
}

// The typed handle is the incoming pointer under another C type. No second object is created, so
// both handles refer to the same NodeObject.
template <typename Typed>
int ToTyped(const char* function, TORV_NODE* node, InterfaceType type, Typed** typed) {
    return OnNode(function, node, [&](NodeObject& object, genicam::Node&) {
        // Called only for its check, which is why the result is unused. Without this line any node
        // could be cast to any typed handle.
        object.As(type);
        WriteOut(typed, "typed", reinterpret_cast<Typed*>(node));
    });
}

// The way back also goes through OnTyped, so the typed handle is resolved and its type checked
// again before the plain handle is written.
template <typename Typed>
int ToNode(const char* function, Typed* typed, InterfaceType type, TORV_NODE** node) {
    return OnTyped(function, typed, type,
                   [&](NodeObject&, genicam::Node&) { WriteOut(node, "node", reinterpret_cast<TORV_NODE*>(typed)); });
}

// The policy arrives from C as a plain int and can hold a value that matches neither constant.
// Such a value throws INVALID_ARGUMENT; falling back to one of the policies would hide the
// caller's mistake.
genicam::CacheUse CacheUseOf(int policy) {
    switch (policy) {
        case TORV_NODE_CACHE_USE_POLICY_USE_CACHE: return genicam::CacheUse::UseCache;
        case TORV_NODE_CACHE_USE_POLICY_BYPASS_CACHE: return genicam::CacheUse::Bypass;
        default:
            throw Error(TORV_RETURN_CODE_INVALID_ARGUMENT, "cache use policy " + std::to_string(policy) + " is unknown");
    }
}

// Writes the node at index of list, as handles of the node's map.
void WriteListEntry(const NodeObject& object, const std::vector<genicam::Node*>& list, size_t index, TORV_NODE** out) {
    // Checked before the index, so a null output is what gets reported when both arguments are
    // wrong.
    RequireArgument(out, "node");
    // For a list of three nodes, indexes 0 to 2 pass, while 3 gives 3 >= 3 and throws
    // OUT_OF_RANGE. An empty list refuses every index, including 0.
    if (index >= list.size()) {
        throw Error(TORV_RETURN_CODE_OUT_OF_RANGE, "the list has " + std::to_string(list.size()) + " nodes, index " +
                                                       std::to_string(index) + " is past the end");
    }
    *out = object.HandleOf(list[index]);
}

}  // namespace

extern "C" {

/* ---- Every node ---- */

int TORV_Node_GetName(TORV_NODE* node, char* text, size_t* size) {
    return OnNode(__func__, node, [&](NodeObject&, genicam::Node& n) { WriteText(n.Name(), text, size); });
}

int TORV_Node_GetDisplayName(TORV_NODE* node, char* text, size_t* size) {
    return OnNode(__func__, node, [&](NodeObject&, genicam::Node& n) { WriteText(n.DisplayName(), text, size); });
}

int TORV_Node_GetDescription(TORV_NODE* node, char* text, size_t* size) {
    return OnNode(__func__, node, [&](NodeObject&, genicam::Node& n) { WriteText(n.Description(), text, size); });
}

int TORV_Node_GetToolTip(TORV_NODE* node, char* text, size_t* size) {
    return OnNode(__func__, node, [&](NodeObject&, genicam::Node& n) { WriteText(n.ToolTip(), text, size); });
}

// The enum's number is handed to C unchanged, as in the other getters here that cast to int.
// Renumbering the genicam enum would therefore change what C callers receive.
int TORV_Node_GetType(TORV_NODE* node, int* type) {
    return OnNode(__func__, node, [&](NodeObject&, genicam::Node& n) { WriteOut(type, "type", static_cast<int>(n.Type())); });
}

int TORV_Node_GetAccessStatus(TORV_NODE* node, int* accessStatus) {
    return OnNode(__func__, node, [&](NodeObject&, genicam::Node& n) {
        WriteOut(accessStatus, "accessStatus", static_cast<int>(n.GetAccessStatus()));
    });
}

int TORV_Node_GetVisibility(TORV_NODE* node, int* visibility) {
    return OnNode(__func__, node, [&](NodeObject&, genicam::Node& n) {
        WriteOut(visibility, "visibility", static_cast<int>(n.GetVisibility()));
    });
}

int TORV_Node_GetCachingMode(TORV_NODE* node, int* cachingMode) {
    return OnNode(__func__, node, [&](NodeObject&, genicam::Node& n) {
        WriteOut(cachingMode, "cachingMode", static_cast<int>(n.GetCachingMode()));
    });
}

// The getter is an argument of WriteOut, so it runs before WriteOut looks at the pointer. The
// integer, float and boolean value readers further down check the pointer first instead, so they
// do not start a read whose result has nowhere to go.
int TORV_Node_GetPollingTime(TORV_NODE* node, long long* pollingTime) {
    return OnNode(__func__, node,
                  [&](NodeObject&, genicam::Node& n) { WriteOut(pollingTime, "pollingTime", n.PollingTime()); });
}

// The flag is written as exactly 1 or 0, so C code can compare it with either.
int TORV_Node_GetIsFeature(TORV_NODE* node, TORV_BOOL8* isFeature) {
    return OnNode(__func__, node,
                  [&](NodeObject&, genicam::Node& n) { WriteOut(isFeature, "isFeature", n.IsFeature() ? 1 : 0); });
}

int TORV_Node_GetIsStreamable(TORV_NODE* node, TORV_BOOL8* isStreamable) {
    return OnNode(__func__, node, [&](NodeObject&, genicam::Node& n) {
        WriteOut(isStreamable, "isStreamable", n.IsStreamable() ? 1 : 0);
    });
}

// The list is fetched only for its size. This call and a later TORV_Node_GetSelectedNode each ask
// the node for the list, so an index is checked against the list returned at that moment, not
// against this count.
int TORV_Node_GetNumSelectedNodes(TORV_NODE* node, size_t* count) {
    return OnNode(__func__, node,
                  [&](NodeObject&, genicam::Node& n) { WriteOut(count, "count", n.SelectedNodes().size()); });
}

// The body needs the NodeObject as well as the genicam node here: the node supplies the list, and
// the object turns the chosen entry into a handle.
int TORV_Node_GetSelectedNode(TORV_NODE* node, size_t index, TORV_NODE** selected) {
    return OnNode(__func__, node,
                  [&](NodeObject& o, genicam::Node& n) { WriteListEntry(o, n.SelectedNodes(), index, selected); });
}

// Counts SelectingNodes, a different list from SelectedNodes. Use this count only with
// TORV_Node_GetSelectingNode, since an index that is valid in one list can be past the end of the
// other.
int TORV_Node_GetNumSelectingNodes(TORV_NODE* node, size_t* count) {
    return OnNode(__func__, node,
                  [&](NodeObject&, genicam::Node& n) { WriteOut(count, "count", n.SelectingNodes().size()); });
}

int TORV_Node_GetSelectingNode(TORV_NODE* node, size_t index, TORV_NODE** selecting) {
    return OnNode(__func__, node,
                  [&](NodeObject& o, genicam::Node& n) { WriteListEntry(o, n.SelectingNodes(), index, selecting); });
}

int TORV_Node_RegisterChangedCallback(TORV_NODE* node, TORV_NODE_CHANGED_CALLBACK callback, void* context,
                                      TORV_NODE_CHANGED_CALLBACK** handle) {
    return OnNode(__func__, node, [&](NodeObject& o, genicam::Node&) {
        // This must come before RegisterChanged. Registering first and then failing on a null
        // pointer would leave a callback in place whose handle the caller never received and so
        // could not unregister.
        RequireArgument(handle, "handle");
        *handle = o.RegisterChanged(callback, context);
    });
}

// The handle is passed to the NodeObject of the node given here, so callers should pass the node
// they registered the callback on.
int TORV_Node_UnregisterChangedCallback(TORV_NODE* node, TORV_NODE_CHANGED_CALLBACK* handle) {
    return OnNode(__func__, node, [&](NodeObject& o, genicam::Node&) { o.UnregisterChanged(handle); });
}

// The C handle type is deduced from the typed parameter, but the InterfaceType is written by hand.
// The two must be kept in step in each of these conversions, because a mismatched pair would still
// compile.
int TORV_Node_ToIntegerNode(TORV_NODE* node, TORV_INTEGER_NODE** typed) {
    return ToTyped(__func__, node, InterfaceType::Integer, typed);
}
int TORV_Node_ToBooleanNode(TORV_NODE* node, TORV_BOOLEAN_NODE** typed) {
    return ToTyped(__func__, node, InterfaceType::Boolean, typed);
}
int TORV_Node_ToCommandNode(TORV_NODE* node, TORV_COMMAND_NODE** typed) {
    return ToTyped(__func__, node, InterfaceType::Command, typed);
}
int TORV_Node_ToFloatNode(TORV_NODE* node, TORV_FLOAT_NODE** typed) {
    return ToTyped(__func__, node, InterfaceType::Float, typed);
}
int TORV_Node_ToStringNode(TORV_NODE* node, TORV_STRING_NODE** typed) {
    return ToTyped(__func__, node, InterfaceType::String, typed);
}
int TORV_Node_ToRegisterNode(TORV_NODE* node, TORV_REGISTER_NODE** typed) {
    return ToTyped(__func__, node, InterfaceType::Register, typed);
}
int TORV_Node_ToCategoryNode(TORV_NODE* node, TORV_CATEGORY_NODE** typed) {
    return ToTyped(__func__, node, InterfaceType::Category, typed);
}
int TORV_Node_ToEnumerationNode(TORV_NODE* node, TORV_ENUMERATION_NODE** typed) {
    return ToTyped(__func__, node, InterfaceType::Enumeration, typed);
}
// The constant is spelled EnumEntry although the C type says enumeration entry. The entry
// functions at the end and TORV_EnumerationNode_SetCurrentEntry ask for the same constant.
int TORV_Node_ToEnumerationEntryNode(TORV_NODE* node, TORV_ENUMERATION_ENTRY_NODE** typed) {
    return ToTyped(__func__, node, InterfaceType::EnumEntry, typed);
}

/* ---- Integer nodes ---- */

int TORV_IntegerNode_ToNode(TORV_INTEGER_NODE* typed, TORV_NODE** node) {
    return ToNode(__func__, typed, InterfaceType::Integer, node);
}

int TORV_IntegerNode_GetValue(TORV_INTEGER_NODE* typed, int cacheUsePolicy, long long* value) {
    return OnTyped(__func__, typed, InterfaceType::Integer, [&](NodeObject&, genicam::Node& n) {
        // The order is pointer, policy, read. A null pointer or an unknown policy stops the call
        // before GetIntValue runs.
        RequireArgument(value, "value");
        *value = n.GetIntValue(CacheUseOf(cacheUsePolicy));
    });
}

int TORV_IntegerNode_SetValue(TORV_INTEGER_NODE* typed, long long value) {
    return OnTyped(__func__, typed, InterfaceType::Integer, [&](NodeObject&, genicam::Node& n) { n.SetIntValue(value); });
}

// Limits and increment take no cache policy, unlike the value itself, so the caller cannot choose
// here how they are obtained.
int TORV_IntegerNode_GetMinimum(TORV_INTEGER_NODE* typed, long long* minimum) {
    return OnTyped(__func__, typed, InterfaceType::Integer,
                   [&](NodeObject&, genicam::Node& n) { WriteOut(minimum, "minimum", n.GetIntMin()); });
}

int TORV_IntegerNode_GetMaximum(TORV_INTEGER_NODE* typed, long long* maximum) {
    return OnTyped(__func__, typed, InterfaceType::Integer,
                   [&](NodeObject&, genicam::Node& n) { WriteOut(maximum, "maximum", n.GetIntMax()); });
}

int TORV_IntegerNode_GetIncrement(TORV_INTEGER_NODE* typed, long long* increment) {
    return OnTyped(__func__, typed, InterfaceType::Integer,
                   [&](NodeObject&, genicam::Node& n) { WriteOut(increment, "increment", n.GetIntInc()); });
}

// Integer and float nodes share GetIncrementMode, GetRepresentation and Unit on genicam::Node.
// Only the InterfaceType passed to OnTyped keeps the two sets of C functions apart.
int TORV_IntegerNode_GetIncrementType(TORV_INTEGER_NODE* typed, int* incrementType) {
    return OnTyped(__func__, typed, InterfaceType::Integer, [&](NodeObject&, genicam::Node& n) {
        WriteOut(incrementType, "incrementType", static_cast<int>(n.GetIncrementMode()));
    });
}

int TORV_IntegerNode_GetRepresentation(TORV_INTEGER_NODE* typed, int* representation) {
    return OnTyped(__func__, typed, InterfaceType::Integer, [&](NodeObject&, genicam::Node& n) {
        WriteOut(representation, "representation", static_cast<int>(n.GetRepresentation()));
    });
}

int TORV_IntegerNode_GetUnit(TORV_INTEGER_NODE* typed, char* unit, size_t* size) {
    return OnTyped(__func__, typed, InterfaceType::Integer,
                   [&](NodeObject&, genicam::Node& n) { WriteText(n.Unit(), unit, size); });
}

/* ---- Float nodes ---- */

int TORV_FloatNode_ToNode(TORV_FLOAT_NODE* typed, TORV_NODE** node) {
    return ToNode(__func__, typed, InterfaceType::Float, node);
}

int TORV_FloatNode_GetValue(TORV_FLOAT_NODE* typed, int cacheUsePolicy, double* value) {
    return OnTyped(__func__, typed, InterfaceType::Float, [&](NodeObject&, genicam::Node& n) {
        // As for integers, the pointer and the policy are both checked before the value is read.
        RequireArgument(value, "value");
        *value = n.GetFloatValue(CacheUseOf(cacheUsePolicy));
    });
}

int TORV_FloatNode_SetValue(TORV_FLOAT_NODE* typed, double value) {
    return OnTyped(__func__, typed, InterfaceType::Float, [&](NodeObject&, genicam::Node& n) { n.SetFloatValue(value); });
}

int TORV_FloatNode_GetMinimum(TORV_FLOAT_NODE* typed, double* minimum) {
    return OnTyped(__func__, typed, InterfaceType::Float,
                   [&](NodeObject&, genicam::Node& n) { WriteOut(minimum, "minimum", n.GetFloatMin()); });
}

int TORV_FloatNode_GetMaximum(TORV_FLOAT_NODE* typed, double* maximum) {
    return OnTyped(__func__, typed, InterfaceType::Float,
                   [&](NodeObject&, genicam::Node& n) { WriteOut(maximum, "maximum", n.GetFloatMax()); });
}

int TORV_FloatNode_GetIncrement(TORV_FLOAT_NODE* typed, double* increment) {
    return OnTyped(__func__, typed, InterfaceType::Float,
                   [&](NodeObject&, genicam::Node& n) { WriteOut(increment, "increment", n.GetFloatInc()); });
}

int TORV_FloatNode_GetIncrementType(TORV_FLOAT_NODE* typed, int* incrementType) {
    return OnTyped(__func__, typed, InterfaceType::Float, [&](NodeObject&, genicam::Node& n) {
        WriteOut(incrementType, "incrementType", static_cast<int>(n.GetIncrementMode()));
    });
}

int TORV_FloatNode_GetRepresentation(TORV_FLOAT_NODE* typed, int* representation) {
    return OnTyped(__func__, typed, InterfaceType::Float, [&](NodeObject&, genicam::Node& n) {
        WriteOut(representation, "representation", static_cast<int>(n.GetRepresentation()));
    });
}

int TORV_FloatNode_GetDisplayNotation(TORV_FLOAT_NODE* typed, int* displayNotation) {
    return OnTyped(__func__, typed, InterfaceType::Float, [&](NodeObject&, genicam::Node& n) {
        WriteOut(displayNotation, "displayNotation", static_cast<int>(n.GetDisplayNotation()));
    });
}

// The precision is a number rather than an enum, so it is written without the cast to int used for
// the notation.
int TORV_FloatNode_GetDisplayPrecision(TORV_FLOAT_NODE* typed, long long* displayPrecision) {
    return OnTyped(__func__, typed, InterfaceType::Float, [&](NodeObject&, genicam::Node& n) {
        WriteOut(displayPrecision, "displayPrecision", n.DisplayPrecision());
    });
}

int TORV_FloatNode_GetUnit(TORV_FLOAT_NODE* typed, char* unit, size_t* size) {
    return OnTyped(__func__, typed, InterfaceType::Float,
                   [&](NodeObject&, genicam::Node& n) { WriteText(n.Unit(), unit, size); });
}

/* ---- Boolean nodes ---- */

int TORV_BooleanNode_ToNode(TORV_BOOLEAN_NODE* typed, TORV_NODE** node) {
    return ToNode(__func__, typed, InterfaceType::Boolean, node);
}

int TORV_BooleanNode_GetValue(TORV_BOOLEAN_NODE* typed, int cacheUsePolicy, TORV_BOOL8* value) {
    return OnTyped(__func__, typed, InterfaceType::Boolean, [&](NodeObject&, genicam::Node& n) {
        // Checked ahead of the read; the bool that comes back is then written as exactly 1 or 0.
        RequireArgument(value, "value");
        *value = n.GetBoolValue(CacheUseOf(cacheUsePolicy)) ? 1 : 0;
    });
}

// Any value above zero counts as true: 1 and 2 both set true, and 0 sets false. The node receives
// a bool, so the number itself is not kept.
int TORV_BooleanNode_SetValue(TORV_BOOLEAN_NODE* typed, TORV_BOOL8 value) {
    return OnTyped(__func__, typed, InterfaceType::Boolean,
                   [&](NodeObject&, genicam::Node& n) { n.SetBoolValue(value > 0); });
}

/* ---- Command nodes ---- */

int TORV_CommandNode_ToNode(TORV_COMMAND_NODE* typed, TORV_NODE** node) {
    return ToNode(__func__, typed, InterfaceType::Command, node);
}

// Calls Execute and does not wait afterwards; a caller that needs the command to be finished
// follows up with TORV_CommandNode_WaitUntilDone.
int TORV_CommandNode_Execute(TORV_COMMAND_NODE* typed) {
    return OnTyped(__func__, typed, InterfaceType::Command, [&](NodeObject&, genicam::Node& n) {
        try {
            // Only genicam::Error is caught below, so an exception of another type passes on to
            // the wrapper unchanged.
            n.Execute();
        } catch (const genicam::Error& e) {
            // Only a refused access keeps its own code; any other failure of the command is 1.
            if (e.Kind() == genicam::ErrorKind::AccessDenied) {
                // A bare throw passes on the original exception with its kind intact. Wrapping it
                // like the others would make a refused access look like a general failure.
                throw;
            }
            // The new Error drops the genicam kind, so the node name and the original text go into
            // the message to preserve the cause. For a node named Start the message is "executing
            // 'Start' failed: " followed by that text.
            throw Error(TORV_RETURN_CODE_ERROR, std::string("executing '") + n.Name() + "' failed: " + e.what());
        }
    });
}

// Errors are not translated here, so a genicam::Error raised while waiting keeps its own kind,
// unlike most of those raised by Execute.
int TORV_CommandNode_WaitUntilDone(TORV_COMMAND_NODE* typed, TORV_TIMEOUT timeout) {
    return OnTyped(__func__, typed, InterfaceType::Command,
                   [&](NodeObject&, genicam::Node& n) { n.WaitUntilDone(timeout); });
}

/* ---- String nodes ---- */

int TORV_StringNode_ToNode(TORV_STRING_NODE* typed, TORV_NODE** node) {
    return ToNode(__func__, typed, InterfaceType::String, node);
}

int TORV_StringNode_GetValue(TORV_STRING_NODE* typed, int cacheUsePolicy, char* value, size_t* size) {
    return OnTyped(__func__, typed, InterfaceType::String, [&](NodeObject&, genicam::Node& n) {
        // GetStringValue is evaluated before WriteText looks at the buffer, so every call asks the
        // node for the value under the given policy. A caller that calls again with a larger
        // buffer causes a second read, and the text may have a different length by then.
        WriteText(n.GetStringValue(CacheUseOf(cacheUsePolicy)), value, size);
    });
}

int TORV_StringNode_SetValue(TORV_STRING_NODE* typed, const char* value, size_t valueSize) {
    // ReadText builds the string from pointer and length before SetStringValue is entered, so
    // input it rejects does not reach the node.
    return OnTyped(__func__, typed, InterfaceType::String,
                   [&](NodeObject&, genicam::Node& n) { n.SetStringValue(ReadText(value, valueSize, "value")); });
}

int TORV_StringNode_GetMaximumLength(TORV_STRING_NODE* typed, long long* maximumLength) {
    return OnTyped(__func__, typed, InterfaceType::String,
                   [&](NodeObject&, genicam::Node& n) { WriteOut(maximumLength, "maximumLength", n.MaxLength()); });
}

/* ---- Register nodes ---- */

int TORV_RegisterNode_ToNode(TORV_REGISTER_NODE* typed, TORV_NODE** node) {
    return ToNode(__func__, typed, InterfaceType::Register, node);
}

int TORV_RegisterNode_GetAddress(TORV_REGISTER_NODE* typed, unsigned long long* address) {
    return OnTyped(__func__, typed, InterfaceType::Register,
                   [&](NodeObject&, genicam::Node& n) { WriteOut(address, "address", n.Address()); });
}

int TORV_RegisterNode_GetLength(TORV_REGISTER_NODE* typed, size_t* length) {
    return OnTyped(__func__, typed, InterfaceType::Register,
                   [&](NodeObject&, genicam::Node& n) { WriteOut(length, "length", n.Length()); });
}

int TORV_RegisterNode_Read(TORV_REGISTER_NODE* typed, int cacheUsePolicy, unsigned char* data, size_t length) {
    return OnTyped(__func__, typed, InterfaceType::Register, [&](NodeObject&, genicam::Node& n) {
        // A null buffer is accepted only when no bytes are asked for. Length 0 with null data goes
        // on, while length 4 with null data is refused here.
        if (length > 0) {
            RequireArgument(data, "data");
        }
        // This also runs for length 0, so an unknown policy is still reported and ReadRegister
        // decides what an empty request means.
        n.ReadRegister(data, length, CacheUseOf(cacheUsePolicy));
    });
}

int TORV_RegisterNode_Write(TORV_REGISTER_NODE* typed, const unsigned char* data, size_t length) {
    return OnTyped(__func__, typed, InterfaceType::Register, [&](NodeObject&, genicam::Node& n) {
        // The same rule as for reading: data may be null only when length is 0.
        if (length > 0) {
            RequireArgument(data, "data");
        }
        // Writing has no cache policy argument, so there is no policy to convert. An empty write
        // is still passed on to the node.
        n.WriteRegister(data, length);
    });
}

/* ---- Category nodes ---- */

int TORV_CategoryNode_ToNode(TORV_CATEGORY_NODE* typed, TORV_NODE** node) {
    return ToNode(__func__, typed, InterfaceType::Category, node);
}

// The sub nodes are the nodes in Features(). TORV_CategoryNode_GetSubNode indexes the same list,
// so a count of 5 means indexes 0 to 4.
int TORV_CategoryNode_GetNumSubNodes(TORV_CATEGORY_NODE* typed, size_t* count) {
    return OnTyped(__func__, typed, InterfaceType::Category,
                   [&](NodeObject&, genicam::Node& n) { WriteOut(count, "count", n.Features().size()); });
}

int TORV_CategoryNode_GetSubNode(TORV_CATEGORY_NODE* typed, size_t index, TORV_NODE** node) {
    return OnTyped(__func__, typed, InterfaceType::Category,
                   [&](NodeObject& o, genicam::Node& n) { WriteListEntry(o, n.Features(), index, node); });
}

/* ---- Enumeration nodes ---- */

int TORV_EnumerationNode_ToNode(TORV_ENUMERATION_NODE* typed, TORV_NODE** node) {
    return ToNode(__func__, typed, InterfaceType::Enumeration, node);
}

int TORV_EnumerationNode_GetNumEntries(TORV_ENUMERATION_NODE* typed, size_t* count) {
    return OnTyped(__func__, typed, InterfaceType::Enumeration,
                   [&](NodeObject&, genicam::Node& n) { WriteOut(count, "count", n.Entries().size()); });
}

int TORV_EnumerationNode_GetEntry(TORV_ENUMERATION_NODE* typed, size_t index, TORV_ENUMERATION_ENTRY_NODE** entry) {
    return OnTyped(__func__, typed, InterfaceType::Enumeration, [&](NodeObject& o, genicam::Node& n) {
        // Entries are nodes too, so the shared list writer can fill the entry pointer through a
        // cast, with its null and range checks. The result works with the entry functions because
        // they resolve a handle to a NodeObject again.
        WriteListEntry(o, n.Entries(), index, reinterpret_cast<TORV_NODE**>(entry));
    });
}

int TORV_EnumerationNode_GetCurrentEntry(TORV_ENUMERATION_NODE* typed, int cacheUsePolicy,
                                         TORV_ENUMERATION_ENTRY_NODE** entry) {
    return OnTyped(__func__, typed, InterfaceType::Enumeration, [&](NodeObject& o, genicam::Node& n) {
        // The pointer check and the policy conversion both come before CurrentEntry is called. The
        // handle is made by the enumeration's own NodeObject, and the cast only changes its C
        // type.
        RequireArgument(entry, "entry");
        *entry = reinterpret_cast<TORV_ENUMERATION_ENTRY_NODE*>(o.HandleOf(n.CurrentEntry(CacheUseOf(cacheUsePolicy))));
    });
}

int TORV_EnumerationNode_SetCurrentEntry(TORV_ENUMERATION_NODE* typed, TORV_ENUMERATION_ENTRY_NODE* entry) {
    return OnTyped(__func__, typed, InterfaceType::Enumeration, [&](NodeObject&, genicam::Node& n) {
        // OnTyped resolves only the enumeration, so the second handle has to be looked up in the
        // registry here. The shared_ptr keeps the entry object alive until SetCurrentEntry has
        // returned.
        const std::shared_ptr<NodeObject> chosen = HandleRegistry::Instance().Find<NodeObject>(entry, "entry");
        // As checks that the second handle really is an entry. The C type alone does not prove
        // that, since a caller can cast any node handle to it.
        n.SetCurrentEntry(&chosen->As(InterfaceType::EnumEntry));
    });
}

// Selecting by number or by symbolic text needs no entry handle, so there is no second registry
// lookup as in TORV_EnumerationNode_SetCurrentEntry.
int TORV_EnumerationNode_SetCurrentEntryByValue(TORV_ENUMERATION_NODE* typed, long long value) {
    return OnTyped(__func__, typed, InterfaceType::Enumeration,
                   [&](NodeObject&, genicam::Node& n) { n.SetCurrentEntryByValue(value); });
}

int TORV_EnumerationNode_SetCurrentEntryBySymbolicValue(TORV_ENUMERATION_NODE* typed, const char* symbolicValue,
                                                        size_t size) {
    return OnTyped(__func__, typed, InterfaceType::Enumeration, [&](NodeObject&, genicam::Node& n) {
        // The text is built from symbolicValue and size first, so a rejected argument leaves the
        // current entry as it was.
        n.SetCurrentEntryBySymbolic(ReadText(symbolicValue, size, "symbolicValue"));
    });
}

/* ---- Enumeration entries ---- */

int TORV_EnumerationEntryNode_ToNode(TORV_ENUMERATION_ENTRY_NODE* typed, TORV_NODE** node) {
    return ToNode(__func__, typed, InterfaceType::EnumEntry, node);
}

// The number belongs to the entry, not to the enumeration's current state, so there is no cache
// policy to pass.
int TORV_EnumerationEntryNode_GetValue(TORV_ENUMERATION_ENTRY_NODE* typed, long long* value) {
    return OnTyped(__func__, typed, InterfaceType::EnumEntry,
                   [&](NodeObject&, genicam::Node& n) { WriteOut(value, "value", n.EntryValue()); });
}

int TORV_EnumerationEntryNode_GetSymbolicValue(TORV_ENUMERATION_ENTRY_NODE* typed, char* text, size_t* size) {
    return OnTyped(__func__, typed, InterfaceType::EnumEntry,
                   [&](NodeObject&, genicam::Node& n) { WriteText(n.SymbolicValue(), text, size); });
}

}  // extern "C"
