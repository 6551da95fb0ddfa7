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

std::string IdOf(TORV_MODULE_DESCRIPTOR* module) {
    return Text([module](char* text, size_t* size) { return TORV_ModuleDescriptor_GetID(module, text, size); });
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

void CameraFixture::OpenSystem(const std::string& producerPath) {
    TORV_PRODUCER_LIBRARY* library = nullptr;
    ASSERT_EQ(TORV_ProducerLibrary_Construct(producerPath.c_str(), producerPath.size() + 1, &library), 0)
        << LastErrorText();
    TORV_SYSTEM_DESCRIPTOR* descriptor = nullptr;
    ASSERT_EQ(TORV_ProducerLibrary_GetSystem(library, &descriptor), 0) << LastErrorText();
    ASSERT_EQ(TORV_SystemDescriptor_OpenSystem(descriptor, &system_), 0) << LastErrorText();
}

void CameraFixture::OpenCamera(const std::string& interfaceSuffix, const std::string& deviceSuffix) {
    std::vector<TORV_INTERFACE_DESCRIPTOR*> interfaces;
    TORV_INTERFACE_FOUND_CALLBACK* interfaceFound = nullptr;
    ASSERT_EQ(TORV_System_RegisterInterfaceFoundCallback(system_, &Collect<TORV_INTERFACE_DESCRIPTOR>, &interfaces,
                                                         &interfaceFound),
              0);
    ASSERT_EQ(TORV_System_UpdateInterfaces(system_, 100), 0) << LastErrorText();
    ASSERT_EQ(TORV_System_UnregisterInterfaceFoundCallback(system_, interfaceFound), 0);
    for (TORV_INTERFACE_DESCRIPTOR* candidate : interfaces) {
        TORV_MODULE_DESCRIPTOR* module = nullptr;
        ASSERT_EQ(TORV_InterfaceDescriptor_ToModuleDescriptor(candidate, &module), 0);
        if (EndsWith(IdOf(module), interfaceSuffix)) {
            ASSERT_EQ(TORV_InterfaceDescriptor_OpenInterface(candidate, &interface_), 0) << LastErrorText();
        }
    }
    ASSERT_NE(interface_, nullptr) << "no interface " << interfaceSuffix;

    std::vector<TORV_DEVICE_DESCRIPTOR*> devices;
    TORV_DEVICE_FOUND_CALLBACK* deviceFound = nullptr;
    ASSERT_EQ(TORV_Interface_RegisterDeviceFoundCallback(interface_, &Collect<TORV_DEVICE_DESCRIPTOR>, &devices,
                                                         &deviceFound),
              0);
    ASSERT_EQ(TORV_Interface_UpdateDevices(interface_, 300), 0) << LastErrorText();
    ASSERT_EQ(TORV_Interface_UnregisterDeviceFoundCallback(interface_, deviceFound), 0);
    for (TORV_DEVICE_DESCRIPTOR* candidate : devices) {
        TORV_MODULE_DESCRIPTOR* module = nullptr;
        ASSERT_EQ(TORV_DeviceDescriptor_ToModuleDescriptor(candidate, &module), 0);
        if (EndsWith(IdOf(module), deviceSuffix)) {
            ASSERT_EQ(TORV_DeviceDescriptor_OpenDevice(candidate, TORV_DEVICE_ACCESS_TYPE_CONTROL, &device_), 0)
                << LastErrorText();
        }
    }
    ASSERT_NE(device_, nullptr) << "no camera " << deviceSuffix;
    TORV_REMOTE_DEVICE* remote = nullptr;
    ASSERT_EQ(TORV_Device_GetRemoteDevice(device_, &remote), 0) << LastErrorText();
    TORV_MODULE* remoteModule = nullptr;
    ASSERT_EQ(TORV_RemoteDevice_ToModule(remote, &remoteModule), 0) << LastErrorText();
    ASSERT_EQ(TORV_Module_GetNodeMap(remoteModule, 0, &mapHandle_), 0) << LastErrorText();
    map_ = std::make_shared<torv::core::NodeMap>(mapHandle_);
}

void CameraFixture::CloseCamera() {
    if (device_ != nullptr) {
        EXPECT_EQ(TORV_Device_Destruct(device_), 0) << LastErrorText();
        device_ = nullptr;
    }
}

void CameraFixture::TearDown() {
    map_.reset();
    CloseCamera();
    // Closing the library gives back the system and interface as well.
    EXPECT_EQ(TORV_Library_Close(), 0) << LastErrorText();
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
    ASSERT_NO_FATAL_FAILURE(OpenSystem(path));
    ASSERT_NO_FATAL_FAILURE(OpenCamera("eth0", "40001002"));
}

void TestCamera::SetUp() {
    ASSERT_EQ(TORV_Library_Initialize(), 0) << LastErrorText();
    ASSERT_NO_FATAL_FAILURE(OpenSystem(KELVANE_NODES_TEST_CAMERA));
    ASSERT_NO_FATAL_FAILURE(OpenCamera("nodes_if0", "nodes_cam0"));
}

}  // namespace torv_nodes_test
