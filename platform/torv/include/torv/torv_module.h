#ifndef TORV_MODULE_H
#define TORV_MODULE_H
/* What every module shares: descriptors' IDs, node maps and the port with its description URLs.
 * Modules are systems, interfaces, devices, remote devices, data streams and buffers. */

#include "torv/torv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Reads the ID the producer reports for the described module; lost reports use this ID. */
TORV_API int TORV_ModuleDescriptor_GetID(TORV_MODULE_DESCRIPTOR* descriptor, char* id, size_t* size);

/* Writes the number of node maps: at least 1 for systems, interfaces, devices, remote devices
 * and data streams (a built-in map describes a module whose producer offers no description).
 * A description that is offered but cannot be read or parsed gives code 1 with the reason. */
TORV_API int TORV_Module_GetNumNodeMaps(TORV_MODULE* module, size_t* count);

/* Writes node map index, owned by the module; an index past the end gives code 12. */
TORV_API int TORV_Module_GetNodeMap(TORV_MODULE* module, size_t index, TORV_NODE_MAP** nodeMap);

/* Writes the module's port, owned by the module; every module has one. */
TORV_API int TORV_Module_GetPort(TORV_MODULE* module, TORV_PORT** port);

/* Writes the number of description URLs of the port; entry 0 is the description of node map 0. */
TORV_API int TORV_Port_GetNumURLs(TORV_PORT* port, size_t* count);

/* Writes URL entry index, owned by the port; an index past the end gives code 12. */
TORV_API int TORV_Port_GetURL(TORV_PORT* port, size_t index, TORV_PORT_URL** url);

/* Reads size bytes at address into data, unchanged (in the device's byte order). */
TORV_API int TORV_Port_Read(TORV_PORT* port, unsigned long long address, void* data, size_t size);

/* Writes size bytes from data at address, unchanged. */
TORV_API int TORV_Port_Write(TORV_PORT* port, unsigned long long address, const void* data, size_t size);

/* Reads the URL's file name (for a "Local:" URL the name given in the URL). */
TORV_API int TORV_PortURL_GetFileName(TORV_PORT_URL* url, char* fileName, size_t* size);

/* Writes the port address of the description ("Local:" URLs; 0 for others). */
TORV_API int TORV_PortURL_GetFileRegisterAddress(TORV_PORT_URL* url, unsigned long long* address);

/* Writes the description's size in bytes. */
TORV_API int TORV_PortURL_GetFileSize(TORV_PORT_URL* url, unsigned long long* fileSize);

#ifdef __cplusplus
}
#endif

#endif /* TORV_MODULE_H */
