/*
 * Brings up two simulated camera producers through the SDK's C interface and drives a camera on
 * them from discovery to finished buffers. SetUp picks the producer files from the environment's
 * paths and opens a system on each. From a system, a test reaches an interface and then a device
 * by the end of its ID, and OpenDeviceAndStream keeps the device, its node map and its first data
 * stream for the later calls. An acquisition then runs in a fixed order: announce and queue
 * buffers, start, wait, stop and revoke. Interfaces and devices are not closed one by one; closing
 * the library in TearDown ends them.
 */
#include "sim_fixture.h"

namespace torv_test {
namespace {

// The sizes are compared first because the subtraction is unsigned: for a text of 3 and an end of
// 4 it would wrap to a huge position, and compare would throw. An empty end matches any text.
bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

void SimulatedProducers::SetUp() {
    TORV_ASSERT_OK(TORV_Library_Initialize());
    TORV_ASSERT_OK(TORV_EnvironmentInspector_UpdateCTIPaths());
    size_t count = 0;
    TORV_ASSERT_OK(TORV_EnvironmentInspector_GetNumCTIPaths(&count));
    for (size_t index = 0; index < count; ++index) {
        const std::string path =
            Text([&](char* text, size_t* size) { return TORV_EnvironmentInspector_GetCTIPath(index, text, size); });
        // The leading slash makes the whole file name count, so a file named
        // my_kelvane_sim_gev.cti is passed over. If two folders hold the same name, the later path
        // wins.
        if (EndsWith(path, "/kelvane_sim_gev.cti")) gev_.path = path;
        if (EndsWith(path, "/kelvane_sim_u3v.cti")) u3v_.path = path;
    }
    // Both paths are checked before the loop below, so no library is constructed from an empty
    // path.
    ASSERT_FALSE(gev_.path.empty()) << "the simulated GigE Vision producer is not in the environment";
    ASSERT_FALSE(u3v_.path.empty()) << "the simulated USB3 Vision producer is not in the environment";
    for (SimSystem* sim : {&gev_, &u3v_}) {
        TORV_ASSERT_OK(TORV_ProducerLibrary_Construct(sim->path.c_str(), sim->path.size() + 1, &sim->library));
        TORV_SYSTEM_DESCRIPTOR* descriptor = nullptr;
        TORV_ASSERT_OK(TORV_ProducerLibrary_GetSystem(sim->library, &descriptor));
        TORV_ASSERT_OK(TORV_SystemDescriptor_OpenSystem(descriptor, &sim->system));
        sim->control = SimControl::Of(sim->path);
    }
}

void SimulatedProducers::TearDown() {
    // Closing the library gives everything back, as the binding does at exit.
    EXPECT_EQ(TORV_Library_Close(), 0);
}

// The callback is handed the address of target, which may be the local object, so it is
// unregistered before this returns; a later update would otherwise write to an object that is
// gone. Two interfaces with the same ID would share one entry, the later one replacing the
// earlier.
std::map<std::string, TORV_INTERFACE_DESCRIPTOR*> SimulatedProducers::FindInterfaces(TORV_SYSTEM* system,
                                                                                     Reports* reports) {
    Reports local;
    Reports& target = reports ? *reports : local;
    TORV_INTERFACE_FOUND_CALLBACK* found = nullptr;
    EXPECT_EQ(TORV_System_RegisterInterfaceFoundCallback(system, &Reports::FoundInterface, &target, &found), 0);
    EXPECT_EQ(TORV_System_UpdateInterfaces(system, 100), 0) << ReadLastError().text;
    EXPECT_EQ(TORV_System_UnregisterInterfaceFoundCallback(system, found), 0);
    std::map<std::string, TORV_INTERFACE_DESCRIPTOR*> result;
    // Handles are kept without their type, and each one is cast to an interface here. A Reports
    // passed in must therefore not already hold devices.
    for (void* handle : target.found) {
        auto* descriptor = static_cast<TORV_INTERFACE_DESCRIPTOR*>(handle);
        TORV_MODULE_DESCRIPTOR* module = nullptr;
        EXPECT_EQ(TORV_InterfaceDescriptor_ToModuleDescriptor(descriptor, &module), 0);
        result[IdOf(module)] = descriptor;
    }
    return result;
}

std::map<std::string, TORV_DEVICE_DESCRIPTOR*> SimulatedProducers::FindDevices(TORV_INTERFACE* interfaceHandle,
                                                                               Reports* reports) {
    Reports local;
    Reports& target = reports ? *reports : local;
    TORV_DEVICE_FOUND_CALLBACK* found = nullptr;
    EXPECT_EQ(TORV_Interface_RegisterDeviceFoundCallback(interfaceHandle, &Reports::FoundDevice, &target, &found), 0);
    EXPECT_EQ(TORV_Interface_UpdateDevices(interfaceHandle, 300), 0) << ReadLastError().text;
    EXPECT_EQ(TORV_Interface_UnregisterDeviceFoundCallback(interfaceHandle, found), 0);
    std::map<std::string, TORV_DEVICE_DESCRIPTOR*> result;
    for (void* handle : target.found) {
        auto* descriptor = static_cast<TORV_DEVICE_DESCRIPTOR*>(handle);
        TORV_MODULE_DESCRIPTOR* module = nullptr;
        EXPECT_EQ(TORV_DeviceDescriptor_ToModuleDescriptor(descriptor, &module), 0);
        result[IdOf(module)] = descriptor;
    }
    return result;
}

// The reference leads into interfaces_, so the first search for a system serves later calls too;
// an empty result is searched for again. Where several IDs have the suffix, the first in sorted
// order is opened.
TORV_INTERFACE* SimulatedProducers::OpenInterface(SimSystem& sim, const std::string& idSuffix) {
    auto& known = interfaces_[sim.system];
    if (known.empty()) {
        known = FindInterfaces(sim.system);
    }
    for (const auto& [id, descriptor] : known) {
        if (EndsWith(id, idSuffix)) {
            TORV_INTERFACE* opened = nullptr;
            EXPECT_EQ(TORV_InterfaceDescriptor_OpenInterface(descriptor, &opened), 0) << ReadLastError().text;
            openInterfaces_.push_back(opened);
            return opened;
        }
    }
    // ASSERT macros need a function that returns void, so the failure is recorded and null
    // returned; the caller has to check for it.
    ADD_FAILURE() << "no interface ending in " << idSuffix;
    return nullptr;
}

TORV_DEVICE_DESCRIPTOR* SimulatedProducers::FindDevice(SimSystem& sim, const std::string& interfaceSuffix,
                                                       const std::string& serial) {
    TORV_INTERFACE* opened = OpenInterface(sim, interfaceSuffix);
    if (opened == nullptr) {
        return nullptr;
    }
    for (const auto& [id, descriptor] : FindDevices(opened)) {
        if (EndsWith(id, serial)) {
            return descriptor;
        }
    }
    ADD_FAILURE() << "no device " << serial << " on " << interfaceSuffix;
    return nullptr;
}

std::string SimulatedProducers::IdOf(TORV_MODULE_DESCRIPTOR* descriptor) {
    return Text([&](char* text, size_t* size) { return TORV_ModuleDescriptor_GetID(descriptor, text, size); });
}

void OpenedCamera::OpenDeviceAndStream(SimSystem& sim, const std::string& interfaceSuffix,
                                       const std::string& serial) {
    TORV_DEVICE_DESCRIPTOR* descriptor = FindDevice(sim, interfaceSuffix, serial);
    ASSERT_NE(descriptor, nullptr);
    TORV_ASSERT_OK(TORV_DeviceDescriptor_OpenDevice(descriptor, TORV_DEVICE_ACCESS_TYPE_CONTROL, &device_));
    TORV_REMOTE_DEVICE* remote = nullptr;
    TORV_ASSERT_OK(TORV_Device_GetRemoteDevice(device_, &remote));
    TORV_MODULE* module = nullptr;
    TORV_ASSERT_OK(TORV_RemoteDevice_ToModule(remote, &module));
    TORV_ASSERT_OK(TORV_Module_GetNodeMap(module, 0, &remote_));
    TORV_DATA_STREAM_DESCRIPTOR* streamDescriptor = nullptr;
    TORV_ASSERT_OK(TORV_Device_GetDataStream(device_, 0, &streamDescriptor));
    TORV_ASSERT_OK(TORV_DataStreamDescriptor_OpenDataStream(streamDescriptor, &stream_));
}

TORV_NODE* OpenedCamera::NodeOf(TORV_NODE_MAP* map, const std::string& name) {
    TORV_NODE* node = nullptr;
    EXPECT_EQ(TORV_NodeMap_FindNode(map, name.c_str(), name.size() + 1, &node), 0) << name << ": "
                                                                                   << ReadLastError().text;
    return node;
}

TORV_INTEGER_NODE* OpenedCamera::Integer(const std::string& name) {
    TORV_INTEGER_NODE* typed = nullptr;
    EXPECT_EQ(TORV_Node_ToIntegerNode(Node(name), &typed), 0) << name;
    return typed;
}

long long OpenedCamera::IntValue(const std::string& name) {
    long long value = 0;
    EXPECT_EQ(TORV_IntegerNode_GetValue(Integer(name), 0, &value), 0) << name << ": " << ReadLastError().text;
    return value;
}

// The first ASSERT keeps a failed conversion from being executed, but it leaves this function
// alone: Start and StopAndRevoke do not see the failure. Nothing here asks whether the command has
// finished.
void OpenedCamera::Execute(const std::string& name) {
    TORV_COMMAND_NODE* command = nullptr;
    ASSERT_EQ(TORV_Node_ToCommandNode(Node(name), &command), 0) << name;
    ASSERT_EQ(TORV_CommandNode_Execute(command), 0) << name << ": " << ReadLastError().text;
}

std::vector<TORV_BUFFER*> OpenedCamera::AnnounceAndQueue(size_t count, size_t payloadSize) {
    std::vector<TORV_BUFFER*> buffers;
    for (size_t i = 0; i < count; ++i) {
        TORV_BUFFER* buffer = nullptr;
        EXPECT_EQ(TORV_DataStream_AllocAndAnnounceBuffer(stream_, payloadSize, nullptr, &buffer), 0)
            << ReadLastError().text;
        EXPECT_EQ(TORV_DataStream_QueueBuffer(stream_, buffer), 0) << ReadLastError().text;
        buffers.push_back(buffer);
    }
    return buffers;
}

// The size is read from the camera now, so features that change it must be set before this call.
std::vector<TORV_BUFFER*> OpenedCamera::AnnounceAndQueue(size_t count) {
    return AnnounceAndQueue(count, static_cast<size_t>(IntValue("PayloadSize")));
}

// The stream starts before the camera, so the host is ready when the first image arrives. No
// number of images is set; the acquisition runs until it is stopped.
void OpenedCamera::Start() {
    TORV_ASSERT_OK(TORV_DataStream_StartAcquisition(stream_, 0, GENTL_INFINITE));
    Execute("AcquisitionStart");
}

// The reverse of Start: the camera stops sending before the stream closes down. The flush takes
// the buffers out of the queues, as one still queued cannot be revoked. The pointers must not be
// used afterwards.
void OpenedCamera::StopAndRevoke(const std::vector<TORV_BUFFER*>& buffers) {
    Execute("AcquisitionStop");
    TORV_ASSERT_OK(TORV_DataStream_StopAcquisition(stream_, 0));
    TORV_ASSERT_OK(TORV_DataStream_Flush(stream_, TORV_DATA_STREAM_FLUSH_MODE_DISCARD_ALL));
    for (TORV_BUFFER* buffer : buffers) {
        TORV_ASSERT_OK(TORV_DataStream_RevokeBuffer(stream_, buffer));
    }
}

// The buffer is not queued again here, so a test that waits for more images than it queued buffers
// must queue them back itself.
TORV_BUFFER* OpenedCamera::Wait() {
    TORV_BUFFER* buffer = nullptr;
    EXPECT_EQ(TORV_DataStream_WaitForFinishedBuffer(stream_, 5000, &buffer), 0) << ReadLastError().text;
    return buffer;
}

}  // namespace torv_test
