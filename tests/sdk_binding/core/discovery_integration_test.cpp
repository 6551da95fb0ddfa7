// The object layer on the SDK library and both simulated producers: discovery, opening with
// each access type, hot-plug, reset and close.
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "sim_producer/sim_control.h"
#include "torv/core/data_stream_descriptor.h"
#include "torv/core/device.h"
#include "torv/core/device_descriptor.h"
#include "torv/core/device_manager.h"
#include "torv/core/interface.h"
#include "torv/core/library.h"
#include "torv/core/port.h"
#include "torv/core/port_url.h"
#include "torv/core/remote_device.h"
#include "torv/core/system.h"
#include "torv/torv.h"
#include "torv_call_wrappers/exceptions.h"

namespace {

using namespace torv::core;
using torv::DeviceManager;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// Resolves a test control of the producer the SDK has loaded from path.
template <typename Function>
Function SimControl(const std::string& path, const char* name) {
    // RTLD_NOLOAD yields a handle only for a library that is already loaded, so the control acts
    // on the very producer instance the SDK is using and a second copy is never brought in.
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(library, nullptr) << path;
    // Without a library the lookup is skipped and the result is null. Both expectations are
    // nonfatal, so callers assert on the returned pointer before they call through it.
    auto* function = library == nullptr ? nullptr : reinterpret_cast<Function>(::dlsym(library, name));
    if (library != nullptr) {
        ::dlclose(library);  // the SDK's own reference keeps it loaded
    }
    EXPECT_NE(function, nullptr) << name;
    return function;
}

// Every test starts from an initialized library and one completed scan. The manager is reached
// through a static accessor, while scan errors are collected per test in the fixture.
class Discovery : public ::testing::Test {
protected:
    void SetUp() override {
        torv::Library::Initialize();
        Manager().SetInterfaceUpdateTimeout(200);
        Manager().SetDeviceUpdateTimeout(200);
        Update();
        // A fatal failure here skips the test body, so no test runs on a scan that reported
        // errors; TearDown still runs.
        ASSERT_THAT(errors, IsEmpty());
    }

    void TearDown() override {
        // A test may close the library itself and stop at a fatal assertion before starting it
        // again, so the state is queried first and Close is called only on an initialized library.
        if (TORV_BOOL8 initialized = 0; TORV_Library_IsInitialized(&initialized) == 0 && initialized > 0) {
            torv::Library::Close();
        }
    }

    static DeviceManager& Manager() { return DeviceManager::Instance(); }

    // Error texts are appended and never cleared, so an IsEmpty check at the end of a test covers
    // the scan in SetUp as well as each later one.
    void Update() {
        Manager().Update(DeviceManager::UpdatePolicy::ScanEnvironment,
                         [this](const std::string& text) { errors.push_back(text); });
    }

    // Searches the list left by the latest scan without starting a new one. An unknown serial
    // number is recorded as a nonfatal failure and gives null.
    static std::shared_ptr<DeviceDescriptor> BySerial(const std::string& serial) {
        for (const auto& descriptor : Manager().Devices()) {
            if (descriptor->SerialNumber() == serial) {
                return descriptor;
            }
        }
        ADD_FAILURE() << "no camera " << serial;
        return nullptr;
    }

    // Takes the path from the first system of type GEV, because SimControl has to name the library
    // exactly as the SDK loaded it.
    static std::string GigEProducerPath() {
        for (const auto& system : Manager().Systems()) {
            if (system->TLType() == "GEV") {
                return system->CTIFullPath();
            }
        }
        ADD_FAILURE() << "no GigE Vision system";
        return {};
    }

    std::vector<std::string> errors;
};

TEST_F(Discovery, FindsBothSystemsTheirInterfacesAndTheirCameras) {
    // A set folds duplicates, so this check shows which transport layer types are present, not how
    // many systems there are.
    std::set<std::string> types;
    for (const auto& system : Manager().Systems()) {
        types.insert(system->TLType());
        EXPECT_FALSE(system->Key().empty());
    }
    EXPECT_THAT(types, UnorderedElementsAre("GEV", "U3V"));
    EXPECT_EQ(Manager().Interfaces().size(), 3u);
    // A vector keeps duplicates, so a camera listed twice would fail the comparison below.
    std::vector<std::string> serials;
    for (const auto& descriptor : Manager().Devices()) {
        serials.push_back(descriptor->SerialNumber());
        EXPECT_EQ(descriptor->ParentInterface()->ParentSystem()->Key().empty(), false);
    }
    EXPECT_THAT(serials, UnorderedElementsAre("40001001", "40001002", "40001003", "50002001", "HO0042"));

    // A second update finds nothing new and loses nothing.
    int announcements = 0;
    // Registered after the scan in SetUp, so the first discoveries are not counted. Found and lost
    // reports raise the same counter, and zero therefore rules out both.
    auto found = Manager().RegisterDeviceFoundCallback([&](const std::shared_ptr<DeviceDescriptor>&) { ++announcements; });
    auto lost = Manager().RegisterDeviceLostCallback([&](const std::string&) { ++announcements; });
    Update();
    // The callbacks hold references to locals of this test, so they must be unregistered before
    // the test returns.
    Manager().UnregisterDeviceLostCallback(lost);
    Manager().UnregisterDeviceFoundCallback(found);
    EXPECT_EQ(announcements, 0);
    EXPECT_EQ(Manager().Devices().size(), 5u);
    EXPECT_THAT(errors, IsEmpty());
}

TEST_F(Discovery, OpensWithEachAccessTypeAndRefusesADeviceHeldElsewhere) {
    const auto descriptor = BySerial("40001002");
    ASSERT_NE(descriptor, nullptr);
    for (DeviceAccessType access : {DeviceAccessType::ReadOnly, DeviceAccessType::Control, DeviceAccessType::Exclusive}) {
        EXPECT_TRUE(descriptor->IsOpenable(access)) << static_cast<int>(access);
        // The device goes out of scope at the end of each pass, so the camera is free again before
        // the next access type is tried.
        const auto device = descriptor->OpenDevice(access);
        EXPECT_EQ(device->Key(), descriptor->Key());
        EXPECT_EQ(device->SerialNumber(), "40001002");
    }

    // Held until the end of the test: the two refused opens below depend on the camera still being
    // open here.
    const auto device = descriptor->OpenDevice(DeviceAccessType::Control);
    EXPECT_THROW(descriptor->OpenDevice(DeviceAccessType::Control), BadAccessException);
    EXPECT_THROW(descriptor->OpenDevice(DeviceAccessType::Exclusive), BadAccessException);
    EXPECT_EQ(device->ParentInterface(), descriptor->ParentInterface());
    EXPECT_FALSE(device->DataStreams().empty());
    // Fatal, because the following lines dereference the remote device.
    ASSERT_NE(device->RemoteDevice(), nullptr);
    EXPECT_FALSE(device->RemoteDevice()->NodeMaps().empty());
    EXPECT_FALSE(device->NodeMaps().empty());
    // The camera's description is listed on its port.
    const auto urls = device->RemoteDevice()->Port()->URLs();
    ASSERT_FALSE(urls.empty());
    EXPECT_GT(urls[0]->FileSize(), 0u);
}

TEST_F(Discovery, ACameraBusyOnAnotherHostOpensOnlyForReading) {
    const auto setBusy = SimControl<PKelvaneSim_SetDeviceBusy>(GigEProducerPath(), "KelvaneSim_SetDeviceBusy");
    ASSERT_NE(setBusy, nullptr);
    // The control returns 0 on success. There is no Update afterwards: the descriptor found by the
    // scan in SetUp is expected to show the new status by itself.
    ASSERT_EQ(setBusy("40001001", 1), 0);
    const auto descriptor = BySerial("40001001");
    EXPECT_EQ(descriptor->AccessStatus(), DeviceAccessStatus::Busy);
    EXPECT_FALSE(descriptor->IsOpenable(DeviceAccessType::Control));
    EXPECT_THROW(descriptor->OpenDevice(DeviceAccessType::Control), BadAccessException);
    // The opened device is a temporary and is released at the end of this statement, before the
    // busy mark is taken off.
    EXPECT_NE(descriptor->OpenDevice(DeviceAccessType::ReadOnly), nullptr);
    setBusy("40001001", 0);
}

TEST_F(Discovery, HotPlugGivesExactlyOneLostAndOneFoundReport) {
    const std::string path = GigEProducerPath();
    const auto unplug = SimControl<PKelvaneSim_UnplugDevice>(path, "KelvaneSim_UnplugDevice");
    const auto plug = SimControl<PKelvaneSim_PlugDevice>(path, "KelvaneSim_PlugDevice");
    ASSERT_NE(unplug, nullptr);
    ASSERT_NE(plug, nullptr);
    // The key is copied while the camera is still listed, because a lost report carries only a key
    // and BySerial would no longer find the camera.
    const std::string key = BySerial("40001002")->Key();

    // Keys are recorded rather than counted, so ElementsAre checks both that there was one report
    // and that it named the right camera.
    std::vector<std::string> found;
    std::vector<std::string> lost;
    auto foundHandle = Manager().RegisterDeviceFoundCallback(
        [&](const std::shared_ptr<DeviceDescriptor>& descriptor) { found.push_back(descriptor->Key()); });
    auto lostHandle = Manager().RegisterDeviceLostCallback([&](const std::string& lostKey) { lost.push_back(lostKey); });

    ASSERT_EQ(unplug("40001002"), 0);
    Update();
    EXPECT_THAT(found, IsEmpty());
    EXPECT_THAT(lost, ElementsAre(key));
    // One of the five cameras is gone, 5 - 1 = 4.
    EXPECT_EQ(Manager().Devices().size(), 4u);

    // Cleared so that the last check on lost covers the plugging step alone; found was just shown
    // to be empty.
    lost.clear();
    ASSERT_EQ(plug("40001002"), 0);
    Update();
    Manager().UnregisterDeviceLostCallback(lostHandle);
    Manager().UnregisterDeviceFoundCallback(foundHandle);
    // The returning camera must be reported under the same key it had before it was unplugged.
    EXPECT_THAT(found, ElementsAre(key));
    EXPECT_THAT(lost, IsEmpty());
    EXPECT_EQ(Manager().Devices().size(), 5u);
    EXPECT_THAT(errors, IsEmpty());
}

TEST_F(Discovery, ALostInterfaceTakesItsCamerasAlong) {
    const std::string path = GigEProducerPath();
    const auto unplug = SimControl<PKelvaneSim_UnplugInterface>(path, "KelvaneSim_UnplugInterface");
    ASSERT_NE(unplug, nullptr);
    // Both callbacks write to one list, which preserves the order between interface and device
    // reports; two separate lists could not show which came first.
    std::vector<std::string> events;
    auto interfaceLost = Manager().RegisterInterfaceLostCallback([&](const std::string&) { events.push_back("interface"); });
    auto deviceLost = Manager().RegisterDeviceLostCallback([&](const std::string&) { events.push_back("device"); });
    ASSERT_EQ(unplug("eth0"), 0);
    Update();
    Manager().UnregisterDeviceLostCallback(deviceLost);
    Manager().UnregisterInterfaceLostCallback(interfaceLost);
    // Fatal, because front() on an empty vector is undefined.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "interface");
    EXPECT_EQ(std::count(events.begin(), events.end(), "interface"), 1);
    // One of three interfaces is gone, 3 - 1 = 2, and with it three of the five cameras, 5 - 3 =
    // 2.
    EXPECT_EQ(Manager().Interfaces().size(), 2u);
    EXPECT_EQ(Manager().Devices().size(), 2u);  // the U3V cameras
}

TEST_F(Discovery, ResetAndCloseInShutDownOrderLeaveNothingBehind) {
    // This descriptor stays referenced across Close and the restart; the reopening at the end
    // looks up a new one instead of using it.
    const auto descriptor = BySerial("50002001");
    {
        // The inner scope releases the device before the library is closed. While it is held, a
        // Reset with this policy must throw, and the unchanged count of five shows that the
        // refused reset removed nothing.
        const auto device = descriptor->OpenDevice(DeviceAccessType::Control);
        EXPECT_THROW(Manager().Reset(DeviceManager::ResetPolicy::ErrorIfDevicesOpen), InternalErrorException);
        EXPECT_EQ(Manager().Devices().size(), 5u);
    }
    torv::Library::Close();
    // Preset to 1, so a query that wrote nothing could not pass for a closed library.
    TORV_BOOL8 initialized = 1;
    ASSERT_EQ(TORV_Library_IsInitialized(&initialized), 0);
    EXPECT_EQ(initialized, 0);
    EXPECT_TRUE(Manager().Systems().empty());
    EXPECT_TRUE(Manager().Interfaces().empty());
    EXPECT_TRUE(Manager().Devices().empty());

    // Started again, the same process discovers everything anew and can open the camera again.
    torv::Library::Initialize();
    Update();
    EXPECT_THAT(errors, IsEmpty());
    EXPECT_EQ(Manager().Devices().size(), 5u);
    // Looked up afresh after the new scan; the temporary device is released before TearDown closes
    // the library.
    EXPECT_NE(BySerial("50002001")->OpenDevice(DeviceAccessType::Exclusive), nullptr);
}

}  // namespace
