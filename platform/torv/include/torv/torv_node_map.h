#ifndef TORV_NODE_MAP_H
#define TORV_NODE_MAP_H
/* Node maps: one GenICam description of a module, evaluated over the module's port. */

#include "torv/torv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the number of nodes: every node of the description, "Root" among them. */
TORV_API int TORV_NodeMap_GetNumNodes(TORV_NODE_MAP* nodeMap, size_t* count);

/* Writes node index (document order); handles stay valid while the module lives. */
TORV_API int TORV_NodeMap_GetNode(TORV_NODE_MAP* nodeMap, size_t index, TORV_NODE** node);

/* Writes the node named name (length plus one); an unknown name gives code 11. */
TORV_API int TORV_NodeMap_FindNode(TORV_NODE_MAP* nodeMap, const char* name, size_t nameSize, TORV_NODE** node);

/* Take and give back the map's lock: re-entrant for the holding thread, one unlock per lock.
 * While it is held, other threads' node calls on this map wait. Unlocking a lock the calling
 * thread does not hold gives code 1. */
TORV_API int TORV_NodeMap_Lock(TORV_NODE_MAP* nodeMap);
TORV_API int TORV_NodeMap_Unlock(TORV_NODE_MAP* nodeMap);

/* Points the chunk nodes at the chunks of buffer; chunk nodes it lacks read as not available. */
TORV_API int TORV_NodeMap_UpdateChunkNodes(TORV_NODE_MAP* nodeMap, TORV_BUFFER* buffer);

/* Points the event nodes at the data of event. */
TORV_API int TORV_NodeMap_UpdateEventNodes(TORV_NODE_MAP* nodeMap, TORV_EVENT* event);

/* Advances the polled nodes' timers by elapsedTime ms; expired nodes are read again and
 * their changed callbacks called. */
TORV_API int TORV_NodeMap_PollNodes(TORV_NODE_MAP* nodeMap, long long elapsedTime);

/* Writes the settings stored in the file at path (length plus one) into the nodes. */
TORV_API int TORV_NodeMap_LoadFromFile(TORV_NODE_MAP* nodeMap, const char* path, size_t pathSize);

/* Stores the map's streamable settings in the file at path (length plus one). */
TORV_API int TORV_NodeMap_StoreToFile(TORV_NODE_MAP* nodeMap, const char* path, size_t pathSize);

#ifdef __cplusplus
}
#endif

#endif /* TORV_NODE_MAP_H */
