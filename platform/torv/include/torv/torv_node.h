#ifndef TORV_NODE_H
#define TORV_NODE_H
/* GenICam nodes: the facts common to all nodes, then one group per kind. A typed handle is the
 * same object as its node handle; converting a node to a kind it does not have gives code 9.
 * Reading an unreadable node or writing an unwritable one gives code 4; a value outside the
 * limits or off the increment gives 12; a failing evaluation or command gives 1. */

#include "torv/torv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What a node offers (TORV_Node_GetType); any other value is a plain node (a port, say). */
typedef enum TORV_NODE_TYPE {
    TORV_NODE_TYPE_INTEGER = 0,
    TORV_NODE_TYPE_BOOLEAN = 1,
    TORV_NODE_TYPE_COMMAND = 2,
    TORV_NODE_TYPE_FLOAT = 3,
    TORV_NODE_TYPE_STRING = 4,
    TORV_NODE_TYPE_REGISTER = 5,
    TORV_NODE_TYPE_CATEGORY = 6,
    TORV_NODE_TYPE_ENUMERATION = 7,
    TORV_NODE_TYPE_ENUMERATION_ENTRY = 8,
    TORV_NODE_TYPE_OTHER = 100
} TORV_NODE_TYPE;

typedef enum TORV_NODE_ACCESS_STATUS {
    TORV_NODE_ACCESS_STATUS_NOT_IMPLEMENTED = 0,
    TORV_NODE_ACCESS_STATUS_NOT_AVAILABLE = 1,
    TORV_NODE_ACCESS_STATUS_WRITE_ONLY = 2,
    TORV_NODE_ACCESS_STATUS_READ_ONLY = 3,
    TORV_NODE_ACCESS_STATUS_READ_WRITE = 4
} TORV_NODE_ACCESS_STATUS;

typedef enum TORV_NODE_VISIBILITY {
    TORV_NODE_VISIBILITY_BEGINNER = 0,
    TORV_NODE_VISIBILITY_EXPERT = 1,
    TORV_NODE_VISIBILITY_GURU = 2,
    TORV_NODE_VISIBILITY_INVISIBLE = 3
} TORV_NODE_VISIBILITY;

typedef enum TORV_NODE_CACHING_MODE {
    TORV_NODE_CACHING_MODE_NO_CACHE = 0,
    TORV_NODE_CACHING_MODE_WRITE_THROUGH = 1,
    TORV_NODE_CACHING_MODE_WRITE_AROUND = 2
} TORV_NODE_CACHING_MODE;

typedef enum TORV_NODE_REPRESENTATION {
    TORV_NODE_REPRESENTATION_LINEAR = 0,
    TORV_NODE_REPRESENTATION_LOGARITHMIC = 1,
    TORV_NODE_REPRESENTATION_BOOLEAN = 2,
    TORV_NODE_REPRESENTATION_PURE_NUMBER = 3,
    TORV_NODE_REPRESENTATION_HEX_NUMBER = 4,
    TORV_NODE_REPRESENTATION_IPV4_ADDRESS = 5,
    TORV_NODE_REPRESENTATION_MAC_ADDRESS = 6
} TORV_NODE_REPRESENTATION;

typedef enum TORV_NODE_DISPLAY_NOTATION {
    TORV_NODE_DISPLAY_NOTATION_AUTOMATIC = 0,
    TORV_NODE_DISPLAY_NOTATION_FIXED = 1,
    TORV_NODE_DISPLAY_NOTATION_SCIENTIFIC = 2
} TORV_NODE_DISPLAY_NOTATION;

typedef enum TORV_NODE_INCREMENT_TYPE {
    TORV_NODE_INCREMENT_TYPE_NONE = 0,
    TORV_NODE_INCREMENT_TYPE_FIXED = 1,
    TORV_NODE_INCREMENT_TYPE_LIST = 2
} TORV_NODE_INCREMENT_TYPE;

/* Whether a read may be answered from the cache (0) or must ask the device (1). */
typedef enum TORV_NODE_CACHE_USE_POLICY {
    TORV_NODE_CACHE_USE_POLICY_USE_CACHE = 0,
    TORV_NODE_CACHE_USE_POLICY_BYPASS_CACHE = 1
} TORV_NODE_CACHE_USE_POLICY;

/* ---- Every node ---- */

/* Read the node's texts; the display name defaults to the name, the tool tip to the description. */
TORV_API int TORV_Node_GetName(TORV_NODE* node, char* text, size_t* size);
TORV_API int TORV_Node_GetDisplayName(TORV_NODE* node, char* text, size_t* size);
TORV_API int TORV_Node_GetDescription(TORV_NODE* node, char* text, size_t* size);
TORV_API int TORV_Node_GetToolTip(TORV_NODE* node, char* text, size_t* size);

/* Write TORV_NODE_TYPE, TORV_NODE_ACCESS_STATUS (evaluated now), TORV_NODE_VISIBILITY and
 * TORV_NODE_CACHING_MODE. */
TORV_API int TORV_Node_GetType(TORV_NODE* node, int* type);
TORV_API int TORV_Node_GetAccessStatus(TORV_NODE* node, int* accessStatus);
TORV_API int TORV_Node_GetVisibility(TORV_NODE* node, int* visibility);
TORV_API int TORV_Node_GetCachingMode(TORV_NODE* node, int* cachingMode);

/* Writes the polling time in ms; 0 when the node is not polled. */
TORV_API int TORV_Node_GetPollingTime(TORV_NODE* node, long long* pollingTime);

/* Write whether the node is a feature (reachable from "Root") and whether settings files hold it. */
TORV_API int TORV_Node_GetIsFeature(TORV_NODE* node, TORV_BOOL8* isFeature);
TORV_API int TORV_Node_GetIsStreamable(TORV_NODE* node, TORV_BOOL8* isStreamable);

/* The nodes this selector selects, and the selectors that select this node, in description order. */
TORV_API int TORV_Node_GetNumSelectedNodes(TORV_NODE* node, size_t* count);
TORV_API int TORV_Node_GetSelectedNode(TORV_NODE* node, size_t index, TORV_NODE** selected);
TORV_API int TORV_Node_GetNumSelectingNodes(TORV_NODE* node, size_t* count);
TORV_API int TORV_Node_GetSelectingNode(TORV_NODE* node, size_t index, TORV_NODE** selecting);

/* Register and unregister calls whenever the node may have changed (its own writes, writes of
 * nodes it depends on, polling, chunk and event updates). Unregistering is allowed inside the
 * callback and while holding the node map's lock. */
TORV_API int TORV_Node_RegisterChangedCallback(TORV_NODE* node, TORV_NODE_CHANGED_CALLBACK callback,
                                               void* context, TORV_NODE_CHANGED_CALLBACK** handle);
TORV_API int TORV_Node_UnregisterChangedCallback(TORV_NODE* node, TORV_NODE_CHANGED_CALLBACK* handle);

/* Write the typed view of the node; code 9 when the node is not of that kind. */
TORV_API int TORV_Node_ToIntegerNode(TORV_NODE* node, TORV_INTEGER_NODE** typed);
TORV_API int TORV_Node_ToBooleanNode(TORV_NODE* node, TORV_BOOLEAN_NODE** typed);
TORV_API int TORV_Node_ToCommandNode(TORV_NODE* node, TORV_COMMAND_NODE** typed);
TORV_API int TORV_Node_ToFloatNode(TORV_NODE* node, TORV_FLOAT_NODE** typed);
TORV_API int TORV_Node_ToStringNode(TORV_NODE* node, TORV_STRING_NODE** typed);
TORV_API int TORV_Node_ToRegisterNode(TORV_NODE* node, TORV_REGISTER_NODE** typed);
TORV_API int TORV_Node_ToCategoryNode(TORV_NODE* node, TORV_CATEGORY_NODE** typed);
TORV_API int TORV_Node_ToEnumerationNode(TORV_NODE* node, TORV_ENUMERATION_NODE** typed);
TORV_API int TORV_Node_ToEnumerationEntryNode(TORV_NODE* node, TORV_ENUMERATION_ENTRY_NODE** typed);

/* ---- Integer nodes ---- */
TORV_API int TORV_IntegerNode_ToNode(TORV_INTEGER_NODE* typed, TORV_NODE** node);
TORV_API int TORV_IntegerNode_GetValue(TORV_INTEGER_NODE* typed, int cacheUsePolicy, long long* value);
TORV_API int TORV_IntegerNode_SetValue(TORV_INTEGER_NODE* typed, long long value);
TORV_API int TORV_IntegerNode_GetMinimum(TORV_INTEGER_NODE* typed, long long* minimum);
TORV_API int TORV_IntegerNode_GetMaximum(TORV_INTEGER_NODE* typed, long long* maximum);
/* The increment is meaningful when the increment type is TORV_NODE_INCREMENT_TYPE_FIXED. */
TORV_API int TORV_IntegerNode_GetIncrement(TORV_INTEGER_NODE* typed, long long* increment);
TORV_API int TORV_IntegerNode_GetIncrementType(TORV_INTEGER_NODE* typed, int* incrementType);
TORV_API int TORV_IntegerNode_GetRepresentation(TORV_INTEGER_NODE* typed, int* representation);
TORV_API int TORV_IntegerNode_GetUnit(TORV_INTEGER_NODE* typed, char* unit, size_t* size);

/* ---- Float nodes ---- */
TORV_API int TORV_FloatNode_ToNode(TORV_FLOAT_NODE* typed, TORV_NODE** node);
TORV_API int TORV_FloatNode_GetValue(TORV_FLOAT_NODE* typed, int cacheUsePolicy, double* value);
TORV_API int TORV_FloatNode_SetValue(TORV_FLOAT_NODE* typed, double value);
TORV_API int TORV_FloatNode_GetMinimum(TORV_FLOAT_NODE* typed, double* minimum);
TORV_API int TORV_FloatNode_GetMaximum(TORV_FLOAT_NODE* typed, double* maximum);
TORV_API int TORV_FloatNode_GetIncrement(TORV_FLOAT_NODE* typed, double* increment);
TORV_API int TORV_FloatNode_GetIncrementType(TORV_FLOAT_NODE* typed, int* incrementType);
TORV_API int TORV_FloatNode_GetRepresentation(TORV_FLOAT_NODE* typed, int* representation);
TORV_API int TORV_FloatNode_GetDisplayNotation(TORV_FLOAT_NODE* typed, int* displayNotation);
TORV_API int TORV_FloatNode_GetDisplayPrecision(TORV_FLOAT_NODE* typed, long long* displayPrecision);
TORV_API int TORV_FloatNode_GetUnit(TORV_FLOAT_NODE* typed, char* unit, size_t* size);

/* ---- Boolean nodes ---- */
TORV_API int TORV_BooleanNode_ToNode(TORV_BOOLEAN_NODE* typed, TORV_NODE** node);
TORV_API int TORV_BooleanNode_GetValue(TORV_BOOLEAN_NODE* typed, int cacheUsePolicy, TORV_BOOL8* value);
TORV_API int TORV_BooleanNode_SetValue(TORV_BOOLEAN_NODE* typed, TORV_BOOL8 value);

/* ---- Command nodes ---- */
TORV_API int TORV_CommandNode_ToNode(TORV_COMMAND_NODE* typed, TORV_NODE** node);
/* Starts the command without waiting for it to finish. */
TORV_API int TORV_CommandNode_Execute(TORV_COMMAND_NODE* typed);
/* Waits at most timeout ms until the command reports done; code 13 when it does not. */
TORV_API int TORV_CommandNode_WaitUntilDone(TORV_COMMAND_NODE* typed, TORV_TIMEOUT timeout);

/* ---- String nodes ---- */
TORV_API int TORV_StringNode_ToNode(TORV_STRING_NODE* typed, TORV_NODE** node);
TORV_API int TORV_StringNode_GetValue(TORV_STRING_NODE* typed, int cacheUsePolicy, char* value, size_t* size);
TORV_API int TORV_StringNode_SetValue(TORV_STRING_NODE* typed, const char* value, size_t valueSize);
TORV_API int TORV_StringNode_GetMaximumLength(TORV_STRING_NODE* typed, long long* maximumLength);

/* ---- Register nodes ---- */
TORV_API int TORV_RegisterNode_ToNode(TORV_REGISTER_NODE* typed, TORV_NODE** node);
TORV_API int TORV_RegisterNode_GetAddress(TORV_REGISTER_NODE* typed, unsigned long long* address);
TORV_API int TORV_RegisterNode_GetLength(TORV_REGISTER_NODE* typed, size_t* length);
/* Reads the first length bytes of the register (length at most the register's length). */
TORV_API int TORV_RegisterNode_Read(TORV_REGISTER_NODE* typed, int cacheUsePolicy, unsigned char* data,
                                    size_t length);
TORV_API int TORV_RegisterNode_Write(TORV_REGISTER_NODE* typed, const unsigned char* data, size_t length);

/* ---- Category nodes ---- */
TORV_API int TORV_CategoryNode_ToNode(TORV_CATEGORY_NODE* typed, TORV_NODE** node);
/* The category's features, in description order. */
TORV_API int TORV_CategoryNode_GetNumSubNodes(TORV_CATEGORY_NODE* typed, size_t* count);
TORV_API int TORV_CategoryNode_GetSubNode(TORV_CATEGORY_NODE* typed, size_t index, TORV_NODE** node);

/* ---- Enumeration nodes ---- */
TORV_API int TORV_EnumerationNode_ToNode(TORV_ENUMERATION_NODE* typed, TORV_NODE** node);
/* All entries, those not implemented or not available included, in description order. */
TORV_API int TORV_EnumerationNode_GetNumEntries(TORV_ENUMERATION_NODE* typed, size_t* count);
TORV_API int TORV_EnumerationNode_GetEntry(TORV_ENUMERATION_NODE* typed, size_t index,
                                           TORV_ENUMERATION_ENTRY_NODE** entry);
TORV_API int TORV_EnumerationNode_GetCurrentEntry(TORV_ENUMERATION_NODE* typed, int cacheUsePolicy,
                                                  TORV_ENUMERATION_ENTRY_NODE** entry);
/* Set the current entry by handle, by value or by symbolic name (length plus one); an entry
 * that does not exist gives code 8, and one that is not available now is refused as well. */
TORV_API int TORV_EnumerationNode_SetCurrentEntry(TORV_ENUMERATION_NODE* typed,
                                                  TORV_ENUMERATION_ENTRY_NODE* entry);
TORV_API int TORV_EnumerationNode_SetCurrentEntryByValue(TORV_ENUMERATION_NODE* typed, long long value);
TORV_API int TORV_EnumerationNode_SetCurrentEntryBySymbolicValue(TORV_ENUMERATION_NODE* typed,
                                                                 const char* symbolicValue, size_t size);

/* ---- Enumeration entries ---- */
TORV_API int TORV_EnumerationEntryNode_ToNode(TORV_ENUMERATION_ENTRY_NODE* typed, TORV_NODE** node);
TORV_API int TORV_EnumerationEntryNode_GetValue(TORV_ENUMERATION_ENTRY_NODE* typed, long long* value);
TORV_API int TORV_EnumerationEntryNode_GetSymbolicValue(TORV_ENUMERATION_ENTRY_NODE* typed, char* text,
                                                        size_t* size);

#ifdef __cplusplus
}
#endif

#endif /* TORV_NODE_H */
