// TORV_System_* functions.
#include "c_call.h"
#include "system.h"
#include "torv/torv_system.h"

using namespace torv_impl;

namespace {

// Serves C callers that hold an opened system: it reports texts and version numbers, refreshes the
// interfaces, and manages callbacks for interfaces found and lost. OnSystem resolves the handle to
// a System and runs the body on it, and SystemText builds on that for texts that differ only in
// their GenTL info command. The system can also be viewed as a module or as an event-supporting
// module, and destroying it goes through the HandleRegistry.
template <typename Body>
int OnSystem(const char* function, TORV_SYSTEM* system, Body&& body) {
    return CCallOn<System>(function, system, "system", std::forward<Body>(body));
}

// Takes the name of the exported function as a parameter because __func__ used in here would name
// this helper in its place.
int SystemText(const char* function, TORV_SYSTEM* system, TL_INFO_CMD command, char* text, size_t* size) {
    return OnSystem(function, system, [&](System& object) { WriteText(object.InfoText(command), text, size); });
}

}  // namespace

extern "C" {

int TORV_System_Destruct(TORV_SYSTEM* system) {
    // object is a reference to what is being removed, so nothing in the body may use it after
    // RemoveTree.
    return OnSystem(__func__, system, [&](System& object) { HandleRegistry::Instance().RemoveTree(&object); });
}

int TORV_System_GetKey(TORV_SYSTEM* system, char* key, size_t* size) {
    return OnSystem(__func__, system, [&](System& object) { WriteText(object.Key(), key, size); });
}

int TORV_System_GetID(TORV_SYSTEM* system, char* id, size_t* size) {
    return SystemText(__func__, system, TL_INFO_ID, id, size);
}

int TORV_System_GetDisplayName(TORV_SYSTEM* system, char* displayName, size_t* size) {
    return SystemText(__func__, system, TL_INFO_DISPLAYNAME, displayName, size);
}

int TORV_System_GetVendorName(TORV_SYSTEM* system, char* vendorName, size_t* size) {
    return SystemText(__func__, system, TL_INFO_VENDOR, vendorName, size);
}

int TORV_System_GetModelName(TORV_SYSTEM* system, char* modelName, size_t* size) {
    return SystemText(__func__, system, TL_INFO_MODEL, modelName, size);
}

int TORV_System_GetVersion(TORV_SYSTEM* system, char* version, size_t* size) {
    return SystemText(__func__, system, TL_INFO_VERSION, version, size);
}

int TORV_System_GetTLType(TORV_SYSTEM* system, char* tlType, size_t* size) {
    return SystemText(__func__, system, TL_INFO_TLTYPE, tlType, size);
}

// Goes to CtiFullPath and not through SystemText, so this path does not depend on an info command
// here.
int TORV_System_GetCTIFullPath(TORV_SYSTEM* system, char* path, size_t* size) {
    return OnSystem(__func__, system, [&](System& object) { WriteText(object.CtiFullPath(), path, size); });
}

int TORV_System_GetGenTLVersionMajor(TORV_SYSTEM* system, unsigned int* major) {
    return OnSystem(__func__, system,
                    [&](System& object) { WriteOut(major, "major", object.VersionPart(TL_INFO_GENTL_VER_MAJOR)); });
}

int TORV_System_GetGenTLVersionMinor(TORV_SYSTEM* system, unsigned int* minor) {
    return OnSystem(__func__, system,
                    [&](System& object) { WriteOut(minor, "minor", object.VersionPart(TL_INFO_GENTL_VER_MINOR)); });
}

// The new handle stands for the same System, so the TORV_Module_* functions can be used on it. It
// is a view, not a second module to destroy.
int TORV_System_ToModule(TORV_SYSTEM* system, TORV_MODULE** module) {
    return OnSystem(__func__, system, [&](System& object) { WriteOut(module, "module", HandleOf<TORV_MODULE>(&object)); });
}

int TORV_System_ToEventSupportingModule(TORV_SYSTEM* system, TORV_EVENT_SUPPORTING_MODULE** module) {
    return OnSystem(__func__, system, [&](System& object) {
        WriteOut(module, "module", HandleOf<TORV_EVENT_SUPPORTING_MODULE>(&object));
    });
}

int TORV_System_UpdateInterfaces(TORV_SYSTEM* system, TORV_TIMEOUT timeout) {
    return OnSystem(__func__, system, [&](System& object) { object.UpdateInterfaces(timeout); });
}

int TORV_System_RegisterInterfaceFoundCallback(TORV_SYSTEM* system, TORV_INTERFACE_FOUND_CALLBACK callback,
                                               void* context, TORV_INTERFACE_FOUND_CALLBACK** handle) {
    return OnSystem(__func__, system, [&](System& object) {
        // Checked before registering, since a callback registered without a returned handle could
        // not be unregistered by the caller.
        RequireArgument(handle, "handle");
        *handle = object.FoundCallbacks().Register(callback, context);
    });
}

int TORV_System_UnregisterInterfaceFoundCallback(TORV_SYSTEM* system, TORV_INTERFACE_FOUND_CALLBACK* handle) {
    return OnSystem(__func__, system, [&](System& object) { object.FoundCallbacks().Unregister(handle); });
}

// Found and lost callbacks live in separate collections with different callback types, so a handle
// must go back to the unregister function of its own kind.
int TORV_System_RegisterInterfaceLostCallback(TORV_SYSTEM* system, TORV_MODULE_LOST_CALLBACK callback, void* context,
                                              TORV_MODULE_LOST_CALLBACK** handle) {
    return OnSystem(__func__, system, [&](System& object) {
        // As with the found callbacks, a null handle pointer has to be refused before anything is
        // registered.
        RequireArgument(handle, "handle");
        *handle = object.LostCallbacks().Register(callback, context);
    });
}

int TORV_System_UnregisterInterfaceLostCallback(TORV_SYSTEM* system, TORV_MODULE_LOST_CALLBACK* handle) {
    return OnSystem(__func__, system, [&](System& object) { object.LostCallbacks().Unregister(handle); });
}

}  // extern "C"
