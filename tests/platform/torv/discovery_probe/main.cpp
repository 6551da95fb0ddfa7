// Discovers cameras as a program does when it starts: every producer file of the GenTL path is
// loaded and its cameras are counted. One line per file on standard output, "loaded <path>:
// <n> cameras" or "refused <path>: <the SDK's error text>". The SDK is linked into this program,
// so its trial helper is looked up beside it.
#include <cstdio>
#include <string>
#include <vector>

#include "torv/torv.h"

namespace {

std::string LastErrorText() {
    int code = 0;
    size_t size = 0;
    if (TORV_Library_GetLastError(&code, nullptr, &size) != 0 || size == 0) {
        return std::string();
    }
    std::string text(size, '\0');
    TORV_Library_GetLastError(&code, &text[0], &size);
    return text.substr(0, size - 1);
}

void Collect(void* descriptor, void* context) { static_cast<std::vector<void*>*>(context)->push_back(descriptor); }
void CollectInterface(TORV_INTERFACE_DESCRIPTOR* descriptor, void* context) { Collect(descriptor, context); }
void CollectDevice(TORV_DEVICE_DESCRIPTOR* descriptor, void* context) { Collect(descriptor, context); }

// The cameras of one loaded producer, or -1 when its discovery failed.
int CountCameras(TORV_PRODUCER_LIBRARY* library) {
    TORV_SYSTEM_DESCRIPTOR* systemDescriptor = nullptr;
    TORV_SYSTEM* system = nullptr;
    std::vector<void*> interfaces;
    TORV_INTERFACE_FOUND_CALLBACK* interfaceFound = nullptr;
    if (TORV_ProducerLibrary_GetSystem(library, &systemDescriptor) != 0 ||
        TORV_SystemDescriptor_OpenSystem(systemDescriptor, &system) != 0 ||
        TORV_System_RegisterInterfaceFoundCallback(system, &CollectInterface, &interfaces, &interfaceFound) != 0 ||
        TORV_System_UpdateInterfaces(system, 100) != 0) {
        return -1;
    }
    int cameras = 0;
    for (void* descriptor : interfaces) {
        TORV_INTERFACE* opened = nullptr;
        std::vector<void*> devices;
        TORV_DEVICE_FOUND_CALLBACK* deviceFound = nullptr;
        if (TORV_InterfaceDescriptor_OpenInterface(static_cast<TORV_INTERFACE_DESCRIPTOR*>(descriptor), &opened) != 0 ||
            TORV_Interface_RegisterDeviceFoundCallback(opened, &CollectDevice, &devices, &deviceFound) != 0 ||
            TORV_Interface_UpdateDevices(opened, 300) != 0) {
            return -1;
        }
        cameras += static_cast<int>(devices.size());
    }
    return cameras;
}

}  // namespace

int main() {
    size_t count = 0;
    if (TORV_Library_Initialize() != 0 || TORV_EnvironmentInspector_UpdateCTIPaths() != 0 ||
        TORV_EnvironmentInspector_GetNumCTIPaths(&count) != 0) {
        std::printf("start failed: %s\n", LastErrorText().c_str());
        return 1;
    }
    for (size_t index = 0; index < count; ++index) {
        size_t size = 0;
        TORV_EnvironmentInspector_GetCTIPath(index, nullptr, &size);
        std::string path(size, '\0');
        TORV_EnvironmentInspector_GetCTIPath(index, &path[0], &size);
        path.resize(size - 1);
        TORV_PRODUCER_LIBRARY* library = nullptr;
        if (TORV_ProducerLibrary_Construct(path.c_str(), path.size() + 1, &library) != 0) {
            std::printf("refused %s: %s\n", path.c_str(), LastErrorText().c_str());
        } else {
            std::printf("loaded %s: %d cameras\n", path.c_str(), CountCameras(library));
        }
    }
    std::fflush(stdout);
    return TORV_Library_Close() == 0 ? 0 : 1;
}
