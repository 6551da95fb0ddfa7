// TORV_DeviceDescriptor_*, TORV_Device_*, TORV_RemoteDevice_* and TORV_DataStreamDescriptor_* functions.
#include "c_call.h"
#include "data_stream.h"
#include "data_stream_descriptor.h"
#include "device.h"
#include "device_descriptor.h"
#include "remote_device.h"
#include "torv/torv_device.h"

using namespace torv_impl;

namespace {

template <typename Body>
int OnDescriptor(const char* function, TORV_DEVICE_DESCRIPTOR* descriptor, Body&& body) {
    return CCallOn<DeviceDescriptor>(function, descriptor, "descriptor", std::forward<Body>(body));
}

template <typename Body>
int OnDevice(const char* function, TORV_DEVICE* device, Body&& body) {
    return CCallOn<Device>(function, device, "device", std::forward<Body>(body));
}

int DescriptorText(const char* function, TORV_DEVICE_DESCRIPTOR* descriptor, DEVICE_INFO_CMD command, char* text,
                   size_t* size) {
    return OnDescriptor(function, descriptor,
                        [&](DeviceDescriptor& object) { WriteText(object.InfoText(command), text, size); });
}

int DeviceText(const char* function, TORV_DEVICE* device, DEVICE_INFO_CMD command, char* text, size_t* size) {
    return OnDevice(function, device, [&](Device& object) { WriteText(object.InfoText(command), text, size); });
}

}  // namespace

extern "C" {

int TORV_DeviceDescriptor_GetKey(TORV_DEVICE_DESCRIPTOR* descriptor, char* key, size_t* size) {
    return OnDescriptor(__func__, descriptor, [&](DeviceDescriptor& object) { WriteText(object.Key(), key, size); });
}

int TORV_DeviceDescriptor_GetDisplayName(TORV_DEVICE_DESCRIPTOR* descriptor, char* text, size_t* size) {
    return DescriptorText(__func__, descriptor, DEVICE_INFO_DISPLAYNAME, text, size);
}

int TORV_DeviceDescriptor_GetVendorName(TORV_DEVICE_DESCRIPTOR* descriptor, char* text, size_t* size) {
    return DescriptorText(__func__, descriptor, DEVICE_INFO_VENDOR, text, size);
}

int TORV_DeviceDescriptor_GetModelName(TORV_DEVICE_DESCRIPTOR* descriptor, char* text, size_t* size) {
    return DescriptorText(__func__, descriptor, DEVICE_INFO_MODEL, text, size);
}

int TORV_DeviceDescriptor_GetSerialNumber(TORV_DEVICE_DESCRIPTOR* descriptor, char* text, size_t* size) {
    return DescriptorText(__func__, descriptor, DEVICE_INFO_SERIAL_NUMBER, text, size);
}

int TORV_DeviceDescriptor_GetTLType(TORV_DEVICE_DESCRIPTOR* descriptor, char* text, size_t* size) {
    return DescriptorText(__func__, descriptor, DEVICE_INFO_TLTYPE, text, size);
}

int TORV_DeviceDescriptor_GetUserDefinedName(TORV_DEVICE_DESCRIPTOR* descriptor, char* text, size_t* size) {
    return DescriptorText(__func__, descriptor, DEVICE_INFO_USER_DEFINED_NAME, text, size);
}

int TORV_DeviceDescriptor_GetVersion(TORV_DEVICE_DESCRIPTOR* descriptor, char* text, size_t* size) {
    return DescriptorText(__func__, descriptor, DEVICE_INFO_VERSION, text, size);
}

int TORV_DeviceDescriptor_GetAccessStatus(TORV_DEVICE_DESCRIPTOR* descriptor, int* accessStatus) {
    return OnDescriptor(__func__, descriptor,
                        [&](DeviceDescriptor& object) { WriteOut(accessStatus, "accessStatus", object.AccessStatus()); });
}

int TORV_DeviceDescriptor_GetIsOpenable(TORV_DEVICE_DESCRIPTOR* descriptor, int accessType, TORV_BOOL8* isOpenable) {
    return OnDescriptor(__func__, descriptor, [&](DeviceDescriptor& object) {
        RequireArgument(isOpenable, "isOpenable");
        *isOpenable = object.IsOpenable(accessType) ? 1 : 0;
    });
}

int TORV_DeviceDescriptor_ToModuleDescriptor(TORV_DEVICE_DESCRIPTOR* descriptor,
                                             TORV_MODULE_DESCRIPTOR** moduleDescriptor) {
    return OnDescriptor(__func__, descriptor, [&](DeviceDescriptor& object) {
        WriteOut(moduleDescriptor, "moduleDescriptor", HandleOf<TORV_MODULE_DESCRIPTOR>(&object));
    });
}

int TORV_DeviceDescriptor_OpenDevice(TORV_DEVICE_DESCRIPTOR* descriptor, int accessType, TORV_DEVICE** device) {
    return OnDescriptor(__func__, descriptor, [&](DeviceDescriptor& object) {
        RequireArgument(device, "device");
        *device = HandleOf<TORV_DEVICE>(object.OpenDevice(accessType).get());
    });
}

int TORV_DeviceDescriptor_RegisterInformationChangedCallback(TORV_DEVICE_DESCRIPTOR* descriptor,
                                                             TORV_DEVICE_INFORMATION_CHANGED_CALLBACK callback,
                                                             void* context,
                                                             TORV_DEVICE_INFORMATION_CHANGED_CALLBACK** handle) {
    return OnDescriptor(__func__, descriptor, [&](DeviceDescriptor& object) {
        RequireArgument(handle, "handle");
        *handle = object.InformationCallbacks().Register(callback, context);
        object.RememberInformation();
    });
}

int TORV_DeviceDescriptor_UnregisterInformationChangedCallback(TORV_DEVICE_DESCRIPTOR* descriptor,
                                                               TORV_DEVICE_INFORMATION_CHANGED_CALLBACK* handle) {
    return OnDescriptor(__func__, descriptor,
                        [&](DeviceDescriptor& object) { object.InformationCallbacks().Unregister(handle); });
}

int TORV_Device_Destruct(TORV_DEVICE* device) {
    return OnDevice(__func__, device, [&](Device& object) { HandleRegistry::Instance().RemoveTree(&object); });
}

int TORV_Device_GetKey(TORV_DEVICE* device, char* key, size_t* size) {
    return OnDevice(__func__, device, [&](Device& object) { WriteText(object.Key(), key, size); });
}

int TORV_Device_GetID(TORV_DEVICE* device, char* text, size_t* size) {
    return DeviceText(__func__, device, DEVICE_INFO_ID, text, size);
}

int TORV_Device_GetDisplayName(TORV_DEVICE* device, char* text, size_t* size) {
    return DeviceText(__func__, device, DEVICE_INFO_DISPLAYNAME, text, size);
}

int TORV_Device_GetVendorName(TORV_DEVICE* device, char* text, size_t* size) {
    return DeviceText(__func__, device, DEVICE_INFO_VENDOR, text, size);
}

int TORV_Device_GetModelName(TORV_DEVICE* device, char* text, size_t* size) {
    return DeviceText(__func__, device, DEVICE_INFO_MODEL, text, size);
}

int TORV_Device_GetSerialNumber(TORV_DEVICE* device, char* text, size_t* size) {
    return DeviceText(__func__, device, DEVICE_INFO_SERIAL_NUMBER, text, size);
}

int TORV_Device_GetTLType(TORV_DEVICE* device, char* text, size_t* size) {
    return DeviceText(__func__, device, DEVICE_INFO_TLTYPE, text, size);
}

int TORV_Device_GetUserDefinedName(TORV_DEVICE* device, char* text, size_t* size) {
    return DeviceText(__func__, device, DEVICE_INFO_USER_DEFINED_NAME, text, size);
}

int TORV_Device_GetVersion(TORV_DEVICE* device, char* text, size_t* size) {
    return DeviceText(__func__, device, DEVICE_INFO_VERSION, text, size);
}

int TORV_Device_GetAccessStatus(TORV_DEVICE* device, int* accessStatus) {
    return OnDevice(__func__, device,
                    [&](Device& object) { WriteOut(accessStatus, "accessStatus", object.AccessStatus()); });
}

int TORV_Device_ToModule(TORV_DEVICE* device, TORV_MODULE** module) {
    return OnDevice(__func__, device, [&](Device& object) { WriteOut(module, "module", HandleOf<TORV_MODULE>(&object)); });
}

int TORV_Device_ToEventSupportingModule(TORV_DEVICE* device, TORV_EVENT_SUPPORTING_MODULE** module) {
    return OnDevice(__func__, device, [&](Device& object) {
        WriteOut(module, "module", HandleOf<TORV_EVENT_SUPPORTING_MODULE>(&object));
    });
}

int TORV_Device_GetNumDataStreams(TORV_DEVICE* device, size_t* count) {
    return OnDevice(__func__, device, [&](Device& object) {
        RequireArgument(count, "count");
        *count = object.DataStreams().size();
    });
}

int TORV_Device_GetDataStream(TORV_DEVICE* device, size_t index, TORV_DATA_STREAM_DESCRIPTOR** descriptor) {
    return OnDevice(__func__, device, [&](Device& object) {
        RequireArgument(descriptor, "descriptor");
        const std::vector<std::shared_ptr<DataStreamDescriptor>> streams = object.DataStreams();
        if (index >= streams.size()) {
            throw Error(TORV_RETURN_CODE_OUT_OF_RANGE, "the device has " + std::to_string(streams.size()) +
                                                           " data streams, index " + std::to_string(index) +
                                                           " is past the end");
        }
        *descriptor = HandleOf<TORV_DATA_STREAM_DESCRIPTOR>(streams[index].get());
    });
}

int TORV_Device_GetRemoteDevice(TORV_DEVICE* device, TORV_REMOTE_DEVICE** remoteDevice) {
    return OnDevice(__func__, device, [&](Device& object) {
        RequireArgument(remoteDevice, "remoteDevice");
        *remoteDevice = HandleOf<TORV_REMOTE_DEVICE>(object.GetRemoteDevice().get());
    });
}

int TORV_RemoteDevice_ToModule(TORV_REMOTE_DEVICE* remoteDevice, TORV_MODULE** module) {
    return CCallOn<RemoteDevice>(__func__, remoteDevice, "remoteDevice", [&](RemoteDevice& object) {
        WriteOut(module, "module", HandleOf<TORV_MODULE>(&object));
    });
}

int TORV_DataStreamDescriptor_GetKey(TORV_DATA_STREAM_DESCRIPTOR* descriptor, char* key, size_t* size) {
    return CCallOn<DataStreamDescriptor>(__func__, descriptor, "descriptor",
                                         [&](DataStreamDescriptor& object) { WriteText(object.Key(), key, size); });
}

int TORV_DataStreamDescriptor_ToModuleDescriptor(TORV_DATA_STREAM_DESCRIPTOR* descriptor,
                                                 TORV_MODULE_DESCRIPTOR** moduleDescriptor) {
    return CCallOn<DataStreamDescriptor>(__func__, descriptor, "descriptor", [&](DataStreamDescriptor& object) {
        WriteOut(moduleDescriptor, "moduleDescriptor", HandleOf<TORV_MODULE_DESCRIPTOR>(&object));
    });
}

int TORV_DataStreamDescriptor_OpenDataStream(TORV_DATA_STREAM_DESCRIPTOR* descriptor, TORV_DATA_STREAM** dataStream) {
    return CCallOn<DataStreamDescriptor>(__func__, descriptor, "descriptor", [&](DataStreamDescriptor& object) {
        RequireArgument(dataStream, "dataStream");
        *dataStream = HandleOf<TORV_DATA_STREAM>(object.OpenDataStream().get());
    });
}

}  // extern "C"
