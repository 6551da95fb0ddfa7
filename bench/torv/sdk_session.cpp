/*
 * Opens a camera through a chain of SDK handles, each call yielding the one the next needs:
 * producer library, system, interface, device, then the camera's node map and the data stream.
 * Call statuses go through Check, which throws on failure, so the code after a checked call can
 * use its result. Settings and commands look their node up by name on each use, while the
 * delivered-frame counter is found once during construction. StartStreaming fills buffers_ and
 * sets streaming_, which StopStreaming and the destructor rely on to undo the work.
 */
#include "sdk_session.h"

#include <functional>
#include <mutex>
#include <stdexcept>

namespace torv_bench {
namespace {

// Passes the source text of the call as its name, so a message begins, for example,
// "TORV_Library_Initialize() failed with code".
#define TORV_BENCH_CHECK(call) SdkCamera::Check((call), #call)

// Calls twice: with a null buffer to learn the size, then to fill a string of that size. The copy
// through c_str() ends at the first null character, so a reported size of 5 for "usb0" with its
// terminator gives a string of 4.
std::string Text(const std::function<int(char*, size_t*)>& call, const char* name) {
    size_t size = 0;
    SdkCamera::Check(call(nullptr, &size), name);
    std::string text(size, '\0');
    SdkCamera::Check(call(text.data(), &size), name);
    return std::string(text.c_str());
}

// The length test must come first, since the unsigned subtraction would wrap for a text shorter
// than end. For "sim-usb0" and "usb0" the comparison starts at 8 - 4 = 4. An empty end matches
// every text.
bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Descriptors reported by one update, with their IDs.
template <typename Descriptor>
struct Found {
    // Guards descriptors against reports arriving on several threads. The constructor reads the
    // list without the lock, but only after unregistering the callback.
    std::mutex mutex;
    std::vector<Descriptor*> descriptors;
    // Static, because the C interface takes a plain function pointer; context carries the Found
    // object, which must outlive the registration.
    static void Report(Descriptor* descriptor, void* context) {
        auto* self = static_cast<Found*>(context);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->descriptors.push_back(descriptor);
    }
};

std::string IdOf(TORV_MODULE_DESCRIPTOR* module) {
    return Text([&](char* text, size_t* size) { return TORV_ModuleDescriptor_GetID(module, text, size); },
                "TORV_ModuleDescriptor_GetID");
}

}  // namespace

SdkCamera::SdkCamera(const std::string& producerPath, const std::string& interfaceSuffix,
                     const std::string& serial) {
    // Stands outside the try block, so a failed start is not followed by a close.
    TORV_BENCH_CHECK(TORV_Library_Initialize());
    try {
        TORV_PRODUCER_LIBRARY* library = nullptr;
        // The size passed with a name or path counts the terminating null, hence the + 1 here and
        // in the node lookups.
        TORV_BENCH_CHECK(TORV_ProducerLibrary_Construct(producerPath.c_str(), producerPath.size() + 1, &library));
        TORV_SYSTEM_DESCRIPTOR* systemDescriptor = nullptr;
        TORV_BENCH_CHECK(TORV_ProducerLibrary_GetSystem(library, &systemDescriptor));
        TORV_SYSTEM* system = nullptr;
        TORV_BENCH_CHECK(TORV_SystemDescriptor_OpenSystem(systemDescriptor, &system));

        Found<TORV_INTERFACE_DESCRIPTOR> interfaces;
        TORV_INTERFACE_FOUND_CALLBACK* interfaceReport = nullptr;
        TORV_BENCH_CHECK(TORV_System_RegisterInterfaceFoundCallback(
            system, &Found<TORV_INTERFACE_DESCRIPTOR>::Report, &interfaces, &interfaceReport));
        TORV_BENCH_CHECK(TORV_System_UpdateInterfaces(system, 100));
        TORV_BENCH_CHECK(TORV_System_UnregisterInterfaceFoundCallback(system, interfaceReport));
        TORV_INTERFACE* interfaceHandle = nullptr;
        for (TORV_INTERFACE_DESCRIPTOR* descriptor : interfaces.descriptors) {
            TORV_MODULE_DESCRIPTOR* module = nullptr;
            TORV_BENCH_CHECK(TORV_InterfaceDescriptor_ToModuleDescriptor(descriptor, &module));
            if (EndsWith(IdOf(module), interfaceSuffix)) {
                TORV_BENCH_CHECK(TORV_InterfaceDescriptor_OpenInterface(descriptor, &interfaceHandle));
                break;
            }
        }
        // Still null when no ID matched; otherwise the loop stopped at the first match.
        if (interfaceHandle == nullptr) {
            throw std::runtime_error("no interface ending in " + interfaceSuffix);
        }

        Found<TORV_DEVICE_DESCRIPTOR> devices;
        TORV_DEVICE_FOUND_CALLBACK* deviceReport = nullptr;
        TORV_BENCH_CHECK(TORV_Interface_RegisterDeviceFoundCallback(
            interfaceHandle, &Found<TORV_DEVICE_DESCRIPTOR>::Report, &devices, &deviceReport));
        TORV_BENCH_CHECK(TORV_Interface_UpdateDevices(interfaceHandle, 300));
        TORV_BENCH_CHECK(TORV_Interface_UnregisterDeviceFoundCallback(interfaceHandle, deviceReport));
        for (TORV_DEVICE_DESCRIPTOR* descriptor : devices.descriptors) {
            TORV_MODULE_DESCRIPTOR* module = nullptr;
            TORV_BENCH_CHECK(TORV_DeviceDescriptor_ToModuleDescriptor(descriptor, &module));
            if (EndsWith(IdOf(module), serial)) {
                TORV_BENCH_CHECK(TORV_DeviceDescriptor_OpenDevice(descriptor, TORV_DEVICE_ACCESS_TYPE_CONTROL, &device_));
                break;
            }
        }
        if (device_ == nullptr) {
            throw std::runtime_error("no device " + serial + " on " + interfaceSuffix);
        }

        TORV_REMOTE_DEVICE* remoteDevice = nullptr;
        TORV_BENCH_CHECK(TORV_Device_GetRemoteDevice(device_, &remoteDevice));
        TORV_MODULE* remoteModule = nullptr;
        TORV_BENCH_CHECK(TORV_RemoteDevice_ToModule(remoteDevice, &remoteModule));
        TORV_BENCH_CHECK(TORV_Module_GetNodeMap(remoteModule, 0, &remote_));

        TORV_DATA_STREAM_DESCRIPTOR* streamDescriptor = nullptr;
        TORV_BENCH_CHECK(TORV_Device_GetDataStream(device_, 0, &streamDescriptor));
        TORV_BENCH_CHECK(TORV_DataStreamDescriptor_OpenDataStream(streamDescriptor, &stream_));
        TORV_MODULE* streamModule = nullptr;
        TORV_BENCH_CHECK(TORV_DataStream_ToModule(stream_, &streamModule));
        TORV_NODE_MAP* streamNodes = nullptr;
        TORV_BENCH_CHECK(TORV_Module_GetNodeMap(streamModule, 0, &streamNodes));
        const std::string deliveredName = "StreamDeliveredFrameCount";
        TORV_NODE* delivered = nullptr;
        TORV_BENCH_CHECK(
            TORV_NodeMap_FindNode(streamNodes, deliveredName.c_str(), deliveredName.size() + 1, &delivered));
        TORV_BENCH_CHECK(TORV_Node_ToIntegerNode(delivered, &delivered_));
    } catch (...) {
        // The destructor does not run for an object whose constructor threw, so the library has to
        // be closed here.
        TORV_Library_Close();
        throw;
    }
}

SdkCamera::~SdkCamera() {
    if (streaming_) {
        // An exception leaving a destructor would end the program, so a failed stop is dropped and
        // the library is still closed.
        try {
            StopStreaming();
        } catch (...) {
        }
    }
    // Closing the library gives back everything still open.
    TORV_Library_Close();
}

// Gives Check the node's name instead of the call, so a failed lookup of PayloadSize reads
// "PayloadSize failed with code".
TORV_NODE* SdkCamera::RemoteNode(const std::string& name) {
    TORV_NODE* node = nullptr;
    Check(TORV_NodeMap_FindNode(remote_, name.c_str(), name.size() + 1, &node), name.c_str());
    return node;
}

void SdkCamera::SetInteger(const std::string& name, long long value) {
    TORV_INTEGER_NODE* typed = nullptr;
    TORV_BENCH_CHECK(TORV_Node_ToIntegerNode(RemoteNode(name), &typed));
    TORV_BENCH_CHECK(TORV_IntegerNode_SetValue(typed, value));
}

void SdkCamera::SetFloat(const std::string& name, double value) {
    TORV_FLOAT_NODE* typed = nullptr;
    TORV_BENCH_CHECK(TORV_Node_ToFloatNode(RemoteNode(name), &typed));
    TORV_BENCH_CHECK(TORV_FloatNode_SetValue(typed, value));
}

void SdkCamera::Execute(const std::string& name) {
    TORV_COMMAND_NODE* typed = nullptr;
    TORV_BENCH_CHECK(TORV_Node_ToCommandNode(RemoteNode(name), &typed));
    TORV_BENCH_CHECK(TORV_CommandNode_Execute(typed));
}

void SdkCamera::StartStreaming(size_t count) {
    TORV_INTEGER_NODE* payload = nullptr;
    TORV_BENCH_CHECK(TORV_Node_ToIntegerNode(RemoteNode("PayloadSize"), &payload));
    long long size = 0;
    // Bypasses the cache so that the buffers fit the size after any settings just changed.
    TORV_BENCH_CHECK(TORV_IntegerNode_GetValue(payload, TORV_NODE_CACHE_USE_POLICY_BYPASS_CACHE, &size));
    for (size_t i = 0; i < count; ++i) {
        TORV_BUFFER* buffer = nullptr;
        TORV_BENCH_CHECK(TORV_DataStream_AllocAndAnnounceBuffer(stream_, static_cast<size_t>(size), nullptr, &buffer));
        buffers_.push_back(buffer);
        TORV_BENCH_CHECK(TORV_DataStream_QueueBuffer(stream_, buffer));
    }
    TORV_BENCH_CHECK(TORV_DataStream_StartAcquisition(stream_, TORV_ACQUISITION_START_MODE_DEFAULT, TORV_INFINITE));
    // Set before the camera starts: if AcquisitionStart throws, the destructor still stops the
    // stream already running.
    streaming_ = true;
    Execute("AcquisitionStart");
}

void SdkCamera::StopStreaming() {
    // Cleared first, so that if a step below throws, the destructor does not try the whole stop
    // again.
    streaming_ = false;
    Execute("AcquisitionStop");
    TORV_BENCH_CHECK(TORV_DataStream_StopAcquisition(stream_, TORV_ACQUISITION_STOP_MODE_DEFAULT));
    // Queued buffers are discarded before any is revoked, and the list is emptied last so a new
    // start does not keep revoked handles.
    TORV_BENCH_CHECK(TORV_DataStream_Flush(stream_, TORV_DATA_STREAM_FLUSH_MODE_DISCARD_ALL));
    for (TORV_BUFFER* buffer : buffers_) {
        TORV_BENCH_CHECK(TORV_DataStream_RevokeBuffer(stream_, buffer));
    }
    buffers_.clear();
}

unsigned long long SdkCamera::Delivered() {
    long long delivered = 0;
    TORV_BENCH_CHECK(TORV_IntegerNode_GetValue(delivered_, TORV_NODE_CACHE_USE_POLICY_BYPASS_CACHE, &delivered));
    return static_cast<unsigned long long>(delivered);
}

void SdkCamera::Check(int status, const char* call) {
    if (status == 0) {
        return;
    }
    // The message carries the code of the SDK's last error, not status, which is only tested for
    // zero. If the first query fails, the code stays 0 and the text empty, and the exception is
    // still thrown.
    int code = 0;
    size_t size = 0;
    std::string text;
    if (TORV_Library_GetLastError(&code, nullptr, &size) == 0 && size > 0) {
        text.resize(size);
        TORV_Library_GetLastError(&code, text.data(), &size);
        text = text.c_str();
    }
    throw std::runtime_error(std::string(call) + " failed with code " + std::to_string(code) + ": " + text);
}

}  // namespace torv_bench
