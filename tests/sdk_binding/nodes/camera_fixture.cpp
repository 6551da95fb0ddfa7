#include "camera_fixture.h"

#include <thread>
#include <vector>

namespace torv_nodes_test {
namespace {

std::string LastErrorText() {
    int code = 0;
    size_t size = 0;
    if (TORV_Library_GetLastError(&code, nullptr, &size) != 0 || size == 0) {
        return "code " + std::to_string(code);
    }
    std::string text(size, '\0');
    TORV_Library_GetLastError(&code, text.data(), &size);
    text.resize(size - 1);
    return "code " + std::to_string(code) + ": " + text;
}

std::string Text(const std::function<int(char*, size_t*)>& query) {
    size_t size = 0;
    if (query(nullptr, &size) != 0 || size == 0) {
        ADD_FAILURE() << LastErrorText();
        return {};
    }
    std::string text(size, '\0');
    EXPECT_EQ(query(text.data(), &size), 0) << LastErrorText();
    text.resize(size - 1);
    return text;
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

template <typename Descriptor>
void Collect(Descriptor* descriptor, void* context) {
    static_cast<std::vector<Descriptor*>*>(context)->push_back(descriptor);
}

}  // namespace

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void SimulatedCamera::SetUp() {
    ASSERT_EQ(TORV_Library_Initialize(), 0) << LastErrorText();
    ASSERT_EQ(TORV_EnvironmentInspector_UpdateCTIPaths(), 0) << LastErrorText();
    size_t count = 0;
    ASSERT_EQ(TORV_EnvironmentInspector_GetNumCTIPaths(&count), 0) << LastErrorText();
    std::string path;
    for (size_t index = 0; index < count; ++index) {
        const std::string candidate =
            Text([index](char* text, size_t* size) { return TORV_EnvironmentInspector_GetCTIPath(index, text, size); });
        if (EndsWith(candidate, "/kelvane_sim_gev.cti")) {
            path = candidate;
        }
    }
    ASSERT_FALSE(path.empty()) << "the simulated GigE Vision producer is not on the GenTL path";
    TORV_PRODUCER_LIBRARY* library = nullptr;
    ASSERT_EQ(TORV_ProducerLibrary_Construct(path.c_str(), path.size() + 1, &library), 0) << LastErrorText();
    TORV_SYSTEM_DESCRIPTOR* descriptor = nullptr;
    ASSERT_EQ(TORV_ProducerLibrary_GetSystem(library, &descriptor), 0) << LastErrorText();
    ASSERT_EQ(TORV_SystemDescriptor_OpenSystem(descriptor, &system_), 0) << LastErrorText();

    std::vector<TORV_INTERFACE_DESCRIPTOR*> interfaces;
    TORV_INTERFACE_FOUND_CALLBACK* found = nullptr;
    ASSERT_EQ(TORV_System_RegisterInterfaceFoundCallback(system_, &Collect<TORV_INTERFACE_DESCRIPTOR>, &interfaces,
                                                         &found),
              0);
    ASSERT_EQ(TORV_System_UpdateInterfaces(system_, 100), 0) << LastErrorText();
    ASSERT_EQ(TORV_System_UnregisterInterfaceFoundCallback(system_, found), 0);
    for (TORV_INTERFACE_DESCRIPTOR* candidate : interfaces) {
        TORV_MODULE_DESCRIPTOR* module = nullptr;
        ASSERT_EQ(TORV_InterfaceDescriptor_ToModuleDescriptor(candidate, &module), 0);
        if (EndsWith(Text([module](char* t, size_t* s) { return TORV_ModuleDescriptor_GetID(module, t, s); }), "eth0")) {
            ASSERT_EQ(TORV_InterfaceDescriptor_OpenInterface(candidate, &interface_), 0) << LastErrorText();
        }
    }
    ASSERT_NE(interface_, nullptr) << "no interface eth0";
}

TORV_NODE_MAP* SimulatedCamera::OpenRemoteNodeMap(const std::string& serial) {
    std::vector<TORV_DEVICE_DESCRIPTOR*> devices;
    TORV_DEVICE_FOUND_CALLBACK* found = nullptr;
    EXPECT_EQ(TORV_Interface_RegisterDeviceFoundCallback(interface_, &Collect<TORV_DEVICE_DESCRIPTOR>, &devices, &found),
              0);
    EXPECT_EQ(TORV_Interface_UpdateDevices(interface_, 300), 0) << LastErrorText();
    EXPECT_EQ(TORV_Interface_UnregisterDeviceFoundCallback(interface_, found), 0);
    for (TORV_DEVICE_DESCRIPTOR* candidate : devices) {
        TORV_MODULE_DESCRIPTOR* module = nullptr;
        EXPECT_EQ(TORV_DeviceDescriptor_ToModuleDescriptor(candidate, &module), 0);
        if (!EndsWith(Text([module](char* t, size_t* s) { return TORV_ModuleDescriptor_GetID(module, t, s); }), serial)) {
            continue;
        }
        EXPECT_EQ(TORV_DeviceDescriptor_OpenDevice(candidate, TORV_DEVICE_ACCESS_TYPE_CONTROL, &device_), 0)
            << LastErrorText();
        TORV_REMOTE_DEVICE* remote = nullptr;
        EXPECT_EQ(TORV_Device_GetRemoteDevice(device_, &remote), 0) << LastErrorText();
        TORV_MODULE* remoteModule = nullptr;
        EXPECT_EQ(TORV_RemoteDevice_ToModule(remote, &remoteModule), 0) << LastErrorText();
        TORV_NODE_MAP* map = nullptr;
        EXPECT_EQ(TORV_Module_GetNodeMap(remoteModule, 0, &map), 0) << LastErrorText();
        return map;
    }
    ADD_FAILURE() << "no camera " << serial << " on eth0";
    return nullptr;
}

void SimulatedCamera::CloseCamera() {
    if (device_ != nullptr) {
        EXPECT_EQ(TORV_Device_Destruct(device_), 0) << LastErrorText();
        device_ = nullptr;
    }
}

void SimulatedCamera::TearDown() {
    map_.reset();
    CloseCamera();
    // Closing the library gives back the system and interface as well.
    EXPECT_EQ(TORV_Library_Close(), 0) << LastErrorText();
}

}  // namespace torv_nodes_test
