// TORV_InterfaceDescriptor_* and TORV_Interface_* functions.
#include "c_call.h"
#include "interface.h"
#include "interface_descriptor.h"
#include "torv/torv_interface.h"

using namespace torv_impl;

namespace {

template <typename Body>
int OnInterface(const char* function, TORV_INTERFACE* interfaceHandle, Body&& body) {
    return CCallOn<Interface>(function, interfaceHandle, "interfaceHandle", std::forward<Body>(body));
}

int InterfaceText(const char* function, TORV_INTERFACE* interfaceHandle, INTERFACE_INFO_CMD command, char* text,
                  size_t* size) {
    return OnInterface(function, interfaceHandle,
                       [&](Interface& object) { WriteText(object.InfoText(command), text, size); });
}

}  // namespace

extern "C" {

int TORV_InterfaceDescriptor_GetKey(TORV_INTERFACE_DESCRIPTOR* descriptor, char* key, size_t* size) {
    return CCallOn<InterfaceDescriptor>(__func__, descriptor, "descriptor",
                                        [&](InterfaceDescriptor& object) { WriteText(object.Key(), key, size); });
}

int TORV_InterfaceDescriptor_ToModuleDescriptor(TORV_INTERFACE_DESCRIPTOR* descriptor,
                                                TORV_MODULE_DESCRIPTOR** moduleDescriptor) {
    return CCallOn<InterfaceDescriptor>(__func__, descriptor, "descriptor", [&](InterfaceDescriptor& object) {
        WriteOut(moduleDescriptor, "moduleDescriptor", HandleOf<TORV_MODULE_DESCRIPTOR>(&object));
    });
}

int TORV_InterfaceDescriptor_OpenInterface(TORV_INTERFACE_DESCRIPTOR* descriptor, TORV_INTERFACE** interfaceHandle) {
    return CCallOn<InterfaceDescriptor>(__func__, descriptor, "descriptor", [&](InterfaceDescriptor& object) {
        RequireArgument(interfaceHandle, "interfaceHandle");
        *interfaceHandle = HandleOf<TORV_INTERFACE>(object.OpenInterface().get());
    });
}

int TORV_Interface_Destruct(TORV_INTERFACE* interfaceHandle) {
    return OnInterface(__func__, interfaceHandle,
                       [&](Interface& object) { HandleRegistry::Instance().RemoveTree(&object); });
}

int TORV_Interface_GetKey(TORV_INTERFACE* interfaceHandle, char* key, size_t* size) {
    return OnInterface(__func__, interfaceHandle, [&](Interface& object) { WriteText(object.Key(), key, size); });
}

int TORV_Interface_GetID(TORV_INTERFACE* interfaceHandle, char* id, size_t* size) {
    return InterfaceText(__func__, interfaceHandle, INTERFACE_INFO_ID, id, size);
}

int TORV_Interface_GetDisplayName(TORV_INTERFACE* interfaceHandle, char* displayName, size_t* size) {
    return InterfaceText(__func__, interfaceHandle, INTERFACE_INFO_DISPLAYNAME, displayName, size);
}

int TORV_Interface_GetTLType(TORV_INTERFACE* interfaceHandle, char* tlType, size_t* size) {
    return InterfaceText(__func__, interfaceHandle, INTERFACE_INFO_TLTYPE, tlType, size);
}

int TORV_Interface_ToModule(TORV_INTERFACE* interfaceHandle, TORV_MODULE** module) {
    return OnInterface(__func__, interfaceHandle,
                       [&](Interface& object) { WriteOut(module, "module", HandleOf<TORV_MODULE>(&object)); });
}

int TORV_Interface_ToEventSupportingModule(TORV_INTERFACE* interfaceHandle, TORV_EVENT_SUPPORTING_MODULE** module) {
    return OnInterface(__func__, interfaceHandle, [&](Interface& object) {
        WriteOut(module, "module", HandleOf<TORV_EVENT_SUPPORTING_MODULE>(&object));
    });
}

int TORV_Interface_UpdateDevices(TORV_INTERFACE* interfaceHandle, TORV_TIMEOUT timeout) {
    return OnInterface(__func__, interfaceHandle, [&](Interface& object) { object.UpdateDevices(timeout); });
}

int TORV_Interface_RegisterDeviceFoundCallback(TORV_INTERFACE* interfaceHandle, TORV_DEVICE_FOUND_CALLBACK callback,
                                               void* context, TORV_DEVICE_FOUND_CALLBACK** handle) {
    return OnInterface(__func__, interfaceHandle, [&](Interface& object) {
        RequireArgument(handle, "handle");
        *handle = object.FoundCallbacks().Register(callback, context);
    });
}

int TORV_Interface_UnregisterDeviceFoundCallback(TORV_INTERFACE* interfaceHandle, TORV_DEVICE_FOUND_CALLBACK* handle) {
    return OnInterface(__func__, interfaceHandle, [&](Interface& object) { object.FoundCallbacks().Unregister(handle); });
}

int TORV_Interface_RegisterDeviceLostCallback(TORV_INTERFACE* interfaceHandle, TORV_MODULE_LOST_CALLBACK callback,
                                              void* context, TORV_MODULE_LOST_CALLBACK** handle) {
    return OnInterface(__func__, interfaceHandle, [&](Interface& object) {
        RequireArgument(handle, "handle");
        *handle = object.LostCallbacks().Register(callback, context);
    });
}

int TORV_Interface_UnregisterDeviceLostCallback(TORV_INTERFACE* interfaceHandle, TORV_MODULE_LOST_CALLBACK* handle) {
    return OnInterface(__func__, interfaceHandle, [&](Interface& object) { object.LostCallbacks().Unregister(handle); });
}

}  // extern "C"
