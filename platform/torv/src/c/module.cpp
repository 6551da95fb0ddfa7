// TORV_ModuleDescriptor_*, TORV_Module_*, TORV_Port_* and TORV_PortURL_* functions.
#include "c_call.h"
#include "module.h"
#include "torv/torv_module.h"

using namespace torv_impl;

extern "C" {

// Exposes descriptors, modules, ports and port URLs to C callers as opaque handles. CCallOn
// resolves a handle to the C++ type named in the call, and the lambda works on that object and
// stores results through the caller's pointers. A caller goes from a module to its port, asks for
// the number of URLs, and fetches one by index before querying its details. A failure inside a
// lambda is raised by throwing, as TORV_Port_GetURL does with an Error that carries a return code.
int TORV_ModuleDescriptor_GetID(TORV_MODULE_DESCRIPTOR* descriptor, char* id, size_t* size) {
    return CCallOn<ModuleDescriptor>(__func__, descriptor, "descriptor",
                                     [&](ModuleDescriptor& object) { WriteText(object.Id(), id, size); });
}

int TORV_Module_GetNumNodeMaps(TORV_MODULE* module, size_t* count) {
    return CCallOn<Module>(__func__, module, "module", [&](Module& object) {
        RequireArgument(count, "count");
        *count = object.NodeMapCount();
    });
}

int TORV_Module_GetNodeMap(TORV_MODULE* module, size_t index, TORV_NODE_MAP** nodeMap) {
    return CCallOn<Module>(__func__, module, "module", [&](Module& object) {
        // The output pointer is checked first, so a null one is reported before the node map is
        // looked up.
        RequireArgument(nodeMap, "nodeMap");
        *nodeMap = HandleOf<TORV_NODE_MAP>(object.NodeMapAt(index).get());
    });
}

int TORV_Module_GetPort(TORV_MODULE* module, TORV_PORT** port) {
    return CCallOn<Module>(__func__, module, "module", [&](Module& object) {
        RequireArgument(port, "port");
        *port = HandleOf<TORV_PORT>(object.GetPort().get());
    });
}

int TORV_Port_GetNumURLs(TORV_PORT* port, size_t* count) {
    return CCallOn<Port>(__func__, port, "port", [&](Port& object) {
        RequireArgument(count, "count");
        *count = object.Urls().size();
    });
}

int TORV_Port_GetURL(TORV_PORT* port, size_t index, TORV_PORT_URL** url) {
    return CCallOn<Port>(__func__, port, "port", [&](Port& object) {
        RequireArgument(url, "url");
        // One local list serves both the range check and the access, so the two cannot disagree
        // about its size.
        const std::vector<std::shared_ptr<PortUrl>> urls = object.Urls();
        // With two URLs, index 2 gives 2 >= 2 and throws OUT_OF_RANGE; an empty list refuses index
        // 0 as well. The check is needed because operator[] on a vector does none.
        if (index >= urls.size()) {
            throw Error(TORV_RETURN_CODE_OUT_OF_RANGE, "the port has " + std::to_string(urls.size()) +
                                                           " URLs, index " + std::to_string(index) + " is past the end");
        }
        *url = HandleOf<TORV_PORT_URL>(urls[index].get());
    });
}

// size is passed by value, so the caller gets a status but no count of bytes read.
int TORV_Port_Read(TORV_PORT* port, unsigned long long address, void* data, size_t size) {
    return CCallOn<Port>(__func__, port, "port", [&](Port& object) { object.Read(address, data, size); });
}

int TORV_Port_Write(TORV_PORT* port, unsigned long long address, const void* data, size_t size) {
    return CCallOn<Port>(__func__, port, "port", [&](Port& object) { object.Write(address, data, size); });
}

int TORV_PortURL_GetFileName(TORV_PORT_URL* url, char* fileName, size_t* size) {
    return CCallOn<PortUrl>(__func__, url, "url", [&](PortUrl& object) { WriteText(object.FileName(), fileName, size); });
}

int TORV_PortURL_GetFileRegisterAddress(TORV_PORT_URL* url, unsigned long long* address) {
    return CCallOn<PortUrl>(__func__, url, "url",
                            [&](PortUrl& object) { WriteOut(address, "address", object.RegisterAddress()); });
}

int TORV_PortURL_GetFileSize(TORV_PORT_URL* url, unsigned long long* fileSize) {
    return CCallOn<PortUrl>(__func__, url, "url", [&](PortUrl& object) { WriteOut(fileSize, "fileSize", object.FileSize()); });
}

}  // extern "C"
