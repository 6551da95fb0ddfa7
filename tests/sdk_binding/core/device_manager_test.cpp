// The device manager on the scripted SDK: one update discovers the tree, failures become texts,
// announcements come in their order, the lists follow the merge rules, and resets notify
// without holding the list mutexes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "fake_tree.h"
#include "torv/core/device.h"
#include "torv/core/device_descriptor.h"
#include "torv/core/device_manager.h"
#include "torv/core/interface.h"
#include "torv/core/library.h"

namespace {

using namespace torv::core;
using torv::DeviceManager;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Every test works on the one shared manager, so each must find it empty and leave it empty. SetUp
// scripts the SDK, resets the manager and then registers recorders that turn announcements into
// lines of events. A test fills paths and the sdk script, runs Update or Reset, and compares
// events, errors and the lists.
class DeviceManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both path functions read the paths member when they are called, not when they are
        // scripted, so a test can fill or change paths after SetUp and the next scanning update
        // sees the new list.
        fake_torv::On(TORV_EnvironmentInspector_GetNumCTIPaths, [this](size_t* count) {
            *count = paths.size();
            return 0;
        });
        fake_torv::On(TORV_EnvironmentInspector_GetCTIPath, [this](size_t index, char* path, size_t* size) {
            return fake_torv::WriteText(paths.at(index), path, size);
        });
        // The SDK gives an interface and its descriptor the same key.
        fake_torv::On(TORV_InterfaceDescriptor_GetKey, [](TORV_INTERFACE_DESCRIPTOR*, char* key, size_t* size) {
            return fake_torv::WriteText("if-key", key, size);
        });
        fake_torv::On(TORV_Interface_GetKey, [](TORV_INTERFACE*, char* key, size_t* size) {
            return fake_torv::WriteText("if-key", key, size);
        });
        // Resetting before the recorders are registered keeps losses of anything still listed out
        // of this test's events.
        manager.Reset(DeviceManager::ResetPolicy::IgnoreOpenDevices);
        handles.systemFound = manager.RegisterSystemFoundCallback([this](const std::shared_ptr<const System>& system) {
            events.push_back("system " + system->Key());
            // Reading the list from inside the announcement shows whether the system is already
            // listed at that moment.
            systemsSeenDuringSystemFound = manager.Systems().size();
        });
        handles.interfaceFound = manager.RegisterInterfaceFoundCallback(
            [this](const std::shared_ptr<const Interface>& interface) { events.push_back("interface " + interface->Key()); });
        handles.interfaceLost =
            manager.RegisterInterfaceLostCallback([this](const std::string& key) { events.push_back("interface lost " + key); });
        handles.deviceFound = manager.RegisterDeviceFoundCallback(
            [this](const std::shared_ptr<DeviceDescriptor>& device) { events.push_back("device " + device->Key()); });
        handles.deviceLost =
            manager.RegisterDeviceLostCallback([this](const std::string& key) { events.push_back("device lost " + key); });
    }

    void TearDown() override {
        // The manager outlives the test; nothing of this test's SDK script may stay in it.
        manager.UnregisterDeviceLostCallback(handles.deviceLost);
        manager.UnregisterDeviceFoundCallback(handles.deviceFound);
        manager.UnregisterInterfaceLostCallback(handles.interfaceLost);
        manager.UnregisterInterfaceFoundCallback(handles.interfaceFound);
        manager.UnregisterSystemFoundCallback(handles.systemFound);
        // This reset follows the unregistering, so the losses it announces no longer reach lambdas
        // that hold this fixture's pointer.
        manager.Reset(DeviceManager::ResetPolicy::IgnoreOpenDevices);
    }

    // A producer with one interface holding two cameras, found in one update.
    void DiscoverOneTree() {
        paths = {"/p/a.cti"};
        interfaceHandle = fake_torv::NewHandle<TORV_INTERFACE_DESCRIPTOR>();
        firstCamera = fake_torv::NewHandle<TORV_DEVICE_DESCRIPTOR>();
        secondCamera = fake_torv::NewHandle<TORV_DEVICE_DESCRIPTOR>();
        sdk.ReportInterfaceFound(interfaceHandle);
        sdk.ReportDeviceFound(firstCamera);
        sdk.ReportDeviceFound(secondCamera);
        manager.Update(DeviceManager::UpdatePolicy::ScanEnvironment, recordError);
        // Drops the "found" lines of the discovery, so that a test which starts from this tree
        // sees just what its own steps announce.
        events.clear();
    }

    // Rebuilds the key the scripted SDK gives a handle by default, so expectations follow the
    // handle instead of a fixed text. Interfaces need no such helper, as SetUp gives them the
    // fixed key "if-key".
    static std::string DeviceKey(TORV_DEVICE_DESCRIPTOR* camera) {
        return fake_tree::DefaultKey("TORV_DeviceDescriptor_GetKey", camera);
    }

    fake_tree::Sdk sdk;
    DeviceManager& manager = DeviceManager::Instance();
    std::vector<std::string> paths;
    std::vector<std::string> events;
    std::vector<std::string> errors;
    std::mutex errorMutex;
    DeviceManager::ErrorCallback recordError = [this](const std::string& text) {
        // The lock lets the callback be called from more than one thread. The tests read errors
        // without it, after Update has returned.
        std::lock_guard<std::mutex> lock(errorMutex);
        errors.push_back(text);
    };
    // Starts at 99 so that a callback that never ran can't pass for one that saw an empty list,
    // which is the 0 a test expects.
    size_t systemsSeenDuringSystemFound = 99;
    TORV_INTERFACE_DESCRIPTOR* interfaceHandle = nullptr;
    TORV_DEVICE_DESCRIPTOR* firstCamera = nullptr;
    TORV_DEVICE_DESCRIPTOR* secondCamera = nullptr;
    // Kept so that TearDown can unregister exactly what SetUp registered; a test that adds
    // callbacks of its own unregisters them itself.
    struct {
        DeviceManager::SystemFoundCallbackHandle systemFound;
        DeviceManager::InterfaceFoundCallbackHandle interfaceFound;
        DeviceManager::InterfaceLostCallbackHandle interfaceLost;
        DeviceManager::DeviceFoundCallbackHandle deviceFound;
        DeviceManager::DeviceLostCallbackHandle deviceLost;
    } handles{};
};

TEST_F(DeviceManagerTest, AnUpdateWithoutProducersDoesNothing) {
    manager.Update(DeviceManager::UpdatePolicy::DontScanEnvironment, recordError);
    // DontScanEnvironment must not refresh the SDK's path list, and with no system held there is
    // nothing to ask for interfaces either.
    EXPECT_EQ(fake_torv::Calls(TORV_EnvironmentInspector_UpdateCTIPaths), 0);
    EXPECT_EQ(fake_torv::Calls(TORV_System_UpdateInterfaces), 0);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(manager.Systems().empty());
    EXPECT_TRUE(manager.Devices().empty());
}

TEST_F(DeviceManagerTest, OneUpdateDiscoversTheWholeTreeAndAnnouncesItInOrder) {
    paths = {"/p/a.cti"};
    auto* camera = fake_torv::NewHandle<TORV_DEVICE_DESCRIPTOR>();
    sdk.ReportInterfaceFound(fake_torv::NewHandle<TORV_INTERFACE_DESCRIPTOR>());
    sdk.ReportDeviceFound(camera);
    fake_torv::On(TORV_System_GetKey, [](TORV_SYSTEM*, char* key, size_t* size) { return fake_torv::WriteText("sys", key, size); });
    manager.Update(DeviceManager::UpdatePolicy::ScanEnvironment, recordError);
    EXPECT_THAT(events, ElementsAre("system sys", "interface if-key", "device " + DeviceKey(camera)));
    // The system was announced before it was put on the list: the callback saw 0 systems, while
    // the list holds 1 once Update has returned.
    EXPECT_EQ(systemsSeenDuringSystemFound, 0u);
    EXPECT_EQ(manager.Systems().size(), 1u);
    EXPECT_EQ(manager.Interfaces().size(), 1u);
    ASSERT_EQ(manager.Devices().size(), 1u);
    EXPECT_EQ(manager.Devices()[0]->Key(), DeviceKey(camera));
    EXPECT_TRUE(errors.empty());

    // The library is held now: the next update does not open it again, and finds nothing new.
    events.clear();
    manager.Update(DeviceManager::UpdatePolicy::ScanEnvironment, recordError);
    EXPECT_EQ(fake_torv::Calls(TORV_ProducerLibrary_Construct), 1);
    EXPECT_TRUE(events.empty());
}

TEST_F(DeviceManagerTest, TimeoutsAreReadOnceAndHandedToTheUpdates) {
    paths = {"/p/a.cti"};
    auto* interface = fake_torv::NewHandle<TORV_INTERFACE_DESCRIPTOR>();
    std::vector<TORV_TIMEOUT> timeouts;
    // The handler must fire an interface itself, because it replaces the scripted behaviour of
    // this call. Without an interface there would be no UpdateDevices call and no second timeout
    // to record.
    fake_torv::On(TORV_System_UpdateInterfaces, [&](TORV_SYSTEM*, TORV_TIMEOUT timeout) {
        timeouts.push_back(timeout);
        sdk.interfaceFound.Fire(interface);
        return 0;
    });
    fake_torv::On(TORV_Interface_UpdateDevices, [&](TORV_INTERFACE*, TORV_TIMEOUT timeout) {
        timeouts.push_back(timeout);
        return 0;
    });
    manager.SetInterfaceUpdateTimeout(250);
    manager.SetDeviceUpdateTimeout(750);
    manager.Update(DeviceManager::UpdatePolicy::ScanEnvironment, recordError);
    // The manager is shared between tests, so the 250 and 750 set above are not left behind.
    manager.SetInterfaceUpdateTimeout(100);
    manager.SetDeviceUpdateTimeout(300);
    // One value for each call: 250 went to the system's update and 750 to the interface's, in the
    // order the tree is walked.
    EXPECT_THAT(timeouts, ElementsAre(250u, 750u));
}

TEST_F(DeviceManagerTest, ProducerFailuresAreReportedOnceOrNotAtAllAndRetried) {
    paths = {"/p/unusable.cti", "/p/broken.cti", "/p/broken.cti"};
    // Two kinds of failure: code 14 is passed over in silence, while code 16 reaches the error
    // callback. Both leave the path without a library, so both are tried again by a later update.
    fake_torv::On(TORV_ProducerLibrary_Construct, [](const char* path, size_t, TORV_PRODUCER_LIBRARY**) {
        return std::string(path) == "/p/unusable.cti" ? fake_torv::Fail(14, "loaded already")
                                                      : fake_torv::Fail(16, "not a producer");
    });
    manager.Update(DeviceManager::UpdatePolicy::ScanEnvironment, recordError);
    ASSERT_EQ(errors.size(), 1u);  // a path listed twice is tried once
    EXPECT_EQ(errors[0], "[CTI - /p/broken.cti]: Error-Code: 16 (TORV_RETURN_CODE_CTI_LOADING_ERROR) | Error-Description: "
                         "not a producer");
    EXPECT_TRUE(manager.Systems().empty());

    // An empty error callback is allowed: the failure of broken.cti then has nowhere to go and
    // must not end the update.
    manager.Update(DeviceManager::UpdatePolicy::ScanEnvironment, DeviceManager::ErrorCallback());
    // Two different paths tried in each of two updates make 4 calls. The duplicate of broken.cti
    // adds none, and a failed path is not remembered as done.
    EXPECT_EQ(fake_torv::Calls(TORV_ProducerLibrary_Construct), 4);

    // An error callback that throws changes nothing either.
    manager.Update(DeviceManager::UpdatePolicy::ScanEnvironment, [](const std::string&) { throw std::runtime_error("x"); });
}

TEST_F(DeviceManagerTest, NotInitialisedEndsTheUpdateWithoutStrandingLibrariesOpenedBefore) {
    paths = {"/p/a.cti", "/p/b.cti"};
    // While this is true, b.cti fails with code 2, which ends the whole update with an exception,
    // unlike codes 14 and 16, which concern one producer. Clearing it later lets the same handler
    // succeed.
    bool closed = true;
    fake_torv::On(TORV_ProducerLibrary_Construct, [&closed](const char* path, size_t, TORV_PRODUCER_LIBRARY** library) {
        if (closed && std::string(path) == "/p/b.cti") {
            return fake_torv::Fail(2, "closed meanwhile");
        }
        *library = fake_torv::NewHandle<TORV_PRODUCER_LIBRARY>();
        return 0;
    });
    EXPECT_THROW(manager.Update(DeviceManager::UpdatePolicy::ScanEnvironment, recordError), NotInitializedException);
    // Each producer's findings are listed as it returns: the other library was either listed
    // before the failure came, or given back with the update's end, never kept unlisted.
    ASSERT_TRUE(manager.WaitForProducerWork(std::chrono::seconds(30)));
    // For a.cti either 1 system is listed and 0 libraries are destroyed, or 0 are listed and 1 is
    // destroyed. A sum of 0 would mean a library that was opened but is neither listed nor given
    // back.
    EXPECT_EQ(manager.Systems().size() + static_cast<size_t>(fake_torv::Calls(TORV_ProducerLibrary_Destruct)), 1u);

    closed = false;
    manager.Update(DeviceManager::UpdatePolicy::ScanEnvironment, recordError);
    // Both paths end up listed whichever way the failed update left a.cti: still held, or given
    // back and opened again.
    EXPECT_EQ(manager.Systems().size(), 2u);
}

TEST_F(DeviceManagerTest, ALostInterfaceTakesItsDevicesAlong) {
    DiscoverOneTree();
    ASSERT_EQ(manager.Devices().size(), 2u);
    // Losses are reported to the manager by id, while the announcements carry keys, so the key has
    // to be found before the module leaves its list.
    sdk.ReportInterfaceLost(fake_tree::DefaultId(interfaceHandle));
    sdk.ReportDeviceLost(fake_tree::DefaultId(firstCamera));
    // An id that matches no listed device is ignored: it adds no line to the events below.
    sdk.ReportDeviceLost("unknown-id");
    manager.Update(DeviceManager::UpdatePolicy::DontScanEnvironment, recordError);
    // The first camera is announced lost twice, once for its own report and once as a device of
    // the lost interface. The merged list is not cleared of duplicates. The interface comes before
    // its devices here, the reverse of the order in a reset.
    EXPECT_THAT(events, ElementsAre("interface lost if-key", "device lost " + DeviceKey(firstCamera),
                                    "device lost " + DeviceKey(firstCamera), "device lost " + DeviceKey(secondCamera)));
    EXPECT_TRUE(manager.Interfaces().empty());
    EXPECT_TRUE(manager.Devices().empty());
    EXPECT_EQ(manager.Systems().size(), 1u);
}

TEST_F(DeviceManagerTest, AFailedSystemUpdateIsReportedAndKeepsWhatWasFoundBefore) {
    paths = {"/p/a.cti"};
    fake_torv::On(TORV_System_GetKey, [](TORV_SYSTEM*, char* key, size_t* size) { return fake_torv::WriteText("sys", key, size); });
    auto* interface = fake_torv::NewHandle<TORV_INTERFACE_DESCRIPTOR>();
    fake_torv::On(TORV_System_UpdateInterfaces, [&](TORV_SYSTEM*, TORV_TIMEOUT) {
        // The interface is delivered before the call fails, so the manager holds a find and an
        // error from the same call. It must keep the one and report the other.
        sdk.interfaceFound.Fire(interface);
        return fake_torv::Fail(13, "producer too slow");
    });
    manager.Update(DeviceManager::UpdatePolicy::ScanEnvironment, recordError);
    EXPECT_THAT(errors, ElementsAre("[System - sys]: Error-Code: 13 (TORV_RETURN_CODE_TIMEOUT) | Error-Description: producer "
                                    "too slow"));
    EXPECT_EQ(manager.Interfaces().size(), 1u);
}

TEST_F(DeviceManagerTest, AnInterfaceThatCannotBeOpenedIsTheSystemsError) {
    paths = {"/p/a.cti"};
    // Finding the interface succeeds, and opening it is what fails. The error therefore carries
    // the system's prefix, and the interface never reaches the list while its system stays.
    fake_torv::FailNext(TORV_InterfaceDescriptor_OpenInterface, 14);
    sdk.ReportInterfaceFound(fake_torv::NewHandle<TORV_INTERFACE_DESCRIPTOR>());
    manager.Update(DeviceManager::UpdatePolicy::ScanEnvironment, recordError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0], StartsWith("[System - "));
    EXPECT_THAT(errors[0], HasSubstr("Error-Code: 14"));
    EXPECT_EQ(manager.Systems().size(), 1u);
    EXPECT_TRUE(manager.Interfaces().empty());
}

TEST_F(DeviceManagerTest, AFailedDeviceUpdateIsTheInterfacesError) {
    paths = {"/p/a.cti"};
    sdk.ReportInterfaceFound(fake_torv::NewHandle<TORV_INTERFACE_DESCRIPTOR>());
    // The interface is open by now, so the failure is named after its key and not after the system
    // above it.
    fake_torv::FailNext(TORV_Interface_UpdateDevices, 5);
    manager.Update(DeviceManager::UpdatePolicy::ScanEnvironment, recordError);
    EXPECT_THAT(errors, ElementsAre(StartsWith("[Interface - if-key]: Error-Code: 5 (TORV_RETURN_CODE_BAD_ALLOC)")));
}

TEST_F(DeviceManagerTest, ResetAnnouncesDevicesThenInterfacesToCallbacksThatMayReadTheLists) {
    DiscoverOneTree();
    const auto before = manager.Devices();
    std::vector<size_t> listSizesSeen;
    // Each of these reads locks a list, so this callback would hang if the reset held the list
    // mutexes while it announces.
    auto reader = manager.RegisterDeviceLostCallback([&](const std::string&) {
        listSizesSeen.push_back(manager.Devices().size());
        listSizesSeen.push_back(manager.Interfaces().size());
        listSizesSeen.push_back(manager.Systems().size());
    });
    manager.Reset(DeviceManager::ResetPolicy::ErrorIfDevicesOpen);
    manager.UnregisterDeviceLostCallback(reader);
    // A reset announces devices first and then their interface, so a listener never hears of a
    // lost interface while its devices still count as present.
    EXPECT_THAT(events, ElementsAre("device lost " + DeviceKey(firstCamera), "device lost " + DeviceKey(secondCamera),
                                    "interface lost if-key"));
    // Two lost devices with three reads each: both times the callback saw 2 devices, 1 interface
    // and 1 system. The lists are thus emptied after the device announcements, not before or
    // during them.
    EXPECT_THAT(listSizesSeen, ElementsAre(2u, 1u, 1u, 2u, 1u, 1u));
    EXPECT_TRUE(manager.Systems().empty());
    EXPECT_TRUE(manager.Interfaces().empty());
    EXPECT_TRUE(manager.Devices().empty());
    // The list fetched before the reset is a copy of its own, so emptying the manager's list does
    // not shrink it.
    EXPECT_EQ(before.size(), 2u);
    EXPECT_EQ(fake_torv::Calls(TORV_ProducerLibrary_Destruct), 1);

    events.clear();
    // With nothing listed, a second reset has nothing to announce.
    manager.Reset(DeviceManager::ResetPolicy::ErrorIfDevicesOpen);
    EXPECT_TRUE(events.empty());
    // A later update rebuilds everything from scratch.
    manager.Update(DeviceManager::UpdatePolicy::ScanEnvironment, recordError);
    // One construction from DiscoverOneTree and one from this update: the reset gave the library
    // back, so it has to be opened again.
    EXPECT_EQ(fake_torv::Calls(TORV_ProducerLibrary_Construct), 2);
}

TEST_F(DeviceManagerTest, ResetRefusesWhileADeviceIsOpenAndNamesIt) {
    DiscoverOneTree();
    fake_torv::On(TORV_Device_GetDisplayName, [](TORV_DEVICE*, char* name, size_t* size) {
        return fake_torv::WriteText("Camera A", name, size);
    });
    // The first camera is opened and released, and the second is opened and released once before
    // it is opened for good. The message must then count 1 device, so released ones no longer
    // count as open. A read-only device blocks the reset just as one opened for control would.
    auto device = manager.Devices().at(0)->OpenDevice(DeviceAccessType::Control);
    manager.Devices().at(1)->OpenDevice(DeviceAccessType::Control);  // released at once
    device.reset();
    device = manager.Devices().at(1)->OpenDevice(DeviceAccessType::ReadOnly);
    try {
        manager.Reset(DeviceManager::ResetPolicy::ErrorIfDevicesOpen);
        FAIL() << "reset with an open device";
    } catch (const InternalErrorException& e) {
        // Each name in the message is followed by a space, so the text ends in one even for a
        // single device.
        EXPECT_STREQ(e.what(), "Can't reset the device manager while there are devices open. The following devices (1) are "
                               "open: Camera A ");
    }
    // The refusal comes before any change: no loss has been announced and both cameras are still
    // listed.
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(manager.Devices().size(), 2u);
    device.reset();
    EXPECT_NO_THROW(manager.Reset(DeviceManager::ResetPolicy::ErrorIfDevicesOpen));
}

TEST_F(DeviceManagerTest, AThrowingLostCallbackStillEmptiesTheListsAndAnnouncesEachModuleOnce) {
    DiscoverOneTree();
    // Runs in addition to the fixture's own recorder, so the test can see which announcements
    // still get through around the throw.
    auto thrower = manager.RegisterDeviceLostCallback([](const std::string&) { throw std::runtime_error("x"); });
    // The exception reaches the caller, but only after the reset has done its work: the checks
    // below find the lists empty and the library destroyed.
    EXPECT_THROW(manager.Reset(DeviceManager::ResetPolicy::IgnoreOpenDevices), std::runtime_error);
    manager.UnregisterDeviceLostCallback(thrower);
    EXPECT_TRUE(manager.Devices().empty());
    EXPECT_TRUE(manager.Interfaces().empty());
    EXPECT_TRUE(manager.Systems().empty());
    EXPECT_EQ(fake_torv::Calls(TORV_ProducerLibrary_Destruct), 1);
    // The throw stopped no other announcement: the interface was announced lost after it.
    EXPECT_THAT(events, ::testing::Contains("interface lost if-key"));
    // Cleared so that the second reset is judged alone. Had the first left a module listed, that
    // module would be announced lost again here.
    events.clear();
    manager.Reset(DeviceManager::ResetPolicy::IgnoreOpenDevices);
    EXPECT_TRUE(events.empty()) << "nothing is announced lost twice";
}

// An announcement callback that throws ends the update, but a system it was told about stays
// usable: its producer library is kept, not destroyed under the caller's system.
TEST_F(DeviceManagerTest, AnUpdateEndedAfterASystemWasAnnouncedKeepsTheSystemAndItsLibrary) {
    paths = {"/p/a.cti"};
    sdk.ReportInterfaceFound(fake_torv::NewHandle<TORV_INTERFACE_DESCRIPTOR>());
    std::shared_ptr<const System> held;
    // The system is announced before its interface, so held is filled by the time the other
    // callback throws.
    auto keeper = manager.RegisterSystemFoundCallback([&](const std::shared_ptr<const System>& system) { held = system; });
    auto thrower = manager.RegisterInterfaceFoundCallback(
        [](const std::shared_ptr<const Interface>&) { throw std::runtime_error("the application failed"); });
    EXPECT_THROW(manager.Update(DeviceManager::UpdatePolicy::ScanEnvironment, recordError), std::runtime_error);
    // Both callbacks go before the next update: the thrower would end that one as well if it met a
    // new interface, and the keeper writes to a local of this test.
    manager.UnregisterInterfaceFoundCallback(thrower);
    manager.UnregisterSystemFoundCallback(keeper);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(fake_torv::Calls(TORV_ProducerLibrary_Destruct), 0);
    // The listed system is the very object the callback received, not a second one opened for the
    // same library.
    EXPECT_THAT(manager.Systems(), ElementsAre(held));
    EXPECT_TRUE(manager.Interfaces().empty()) << "what was not announced is not merged";

    manager.Update(DeviceManager::UpdatePolicy::ScanEnvironment, recordError);
    EXPECT_EQ(fake_torv::Calls(TORV_ProducerLibrary_Construct), 1) << "the kept library is not opened again";
    EXPECT_EQ(manager.Systems().size(), 1u);
    // The test's own pointer is released first, so that the count of 1 after the reset does not
    // depend on it.
    held.reset();
    manager.Reset(DeviceManager::ResetPolicy::IgnoreOpenDevices);
    EXPECT_EQ(fake_torv::Calls(TORV_ProducerLibrary_Destruct), 1);
}

TEST_F(DeviceManagerTest, LostDevicesOfLostInterfacesAreAppendedInListOrder) {
    DiscoverOneTree();
    // The vector starts with an entry to show that the call adds to what is there and does not
    // replace it, which lets a caller collect losses from several sources in one list.
    std::vector<std::string> lost = {"earlier"};
    // No lost interfaces means nothing is appended, even though the manager lists two cameras.
    manager.GetLostDevicesFromLostInterfaces({}, lost);
    EXPECT_THAT(lost, ElementsAre("earlier"));
    manager.GetLostDevicesFromLostInterfaces({"if-key"}, lost);
    EXPECT_THAT(lost, ElementsAre("earlier", DeviceKey(firstCamera), DeviceKey(secondCamera)));
}

TEST_F(DeviceManagerTest, CloseEmptiesTheListsOnlyOnceTheLibraryIsClosed) {
    DiscoverOneTree();
    torv::Library::Close();  // the scripted library stays initialised
    // Close returned without an error, yet the SDK still says it is initialised, so the manager
    // keeps its lists. What decides is the state after the call, not the call itself.
    EXPECT_EQ(manager.Devices().size(), 2u);
    // From here on the SDK answers that it is closed, and the same Close call now empties the
    // lists.
    fake_torv::On(TORV_Library_IsInitialized, [](TORV_BOOL8* initialized) {
        *initialized = 0;
        return 0;
    });
    torv::Library::Close();
    EXPECT_TRUE(manager.Devices().empty());
    EXPECT_TRUE(manager.Systems().empty());
    // Code 2 from the SDK's own close is not swallowed but comes out as an exception.
    fake_torv::FailNext(TORV_Library_Close, 2);
    EXPECT_THROW(torv::Library::Close(), NotInitializedException);
}

TEST_F(DeviceManagerTest, ReadersRunAlongsideUpdates) {
    DiscoverOneTree();
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done) {
            // Devices() returns a list that the loop keeps alive, so the update thread can change
            // the manager's list in the meantime without disturbing the iteration.
            for (const auto& descriptor : manager.Devices()) {
                EXPECT_FALSE(descriptor->Key().empty());
            }
            manager.Interfaces();
            manager.Systems();
        }
    });
    for (int i = 0; i < 20; ++i) {
        // Each round adds one camera and takes it away again, so the list swings between 3 and 2
        // while the reader runs, and ends where it began.
        auto* camera = fake_torv::NewHandle<TORV_DEVICE_DESCRIPTOR>();
        sdk.ReportDeviceFound(camera);
        manager.Update(DeviceManager::UpdatePolicy::DontScanEnvironment, recordError);
        sdk.ReportDeviceLost(fake_tree::DefaultId(camera));
        manager.Update(DeviceManager::UpdatePolicy::DontScanEnvironment, recordError);
    }
    // The reader uses done and the manager by reference, so it has to be stopped and joined before
    // the test returns.
    done = true;
    reader.join();
    EXPECT_EQ(manager.Devices().size(), 2u);
}

// A system update that does not return until the test lets it: the update goes on without it
// and the next one takes what it found; the call's thread keeps what it uses, so the test's
// script outlives it only because the test waits for the work before it ends.
TEST_F(DeviceManagerTest, AHangingSystemUpdateIsLeftRunningAndItsResultTakenLater) {
    DiscoverOneTree();
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    int calls = 0;
    auto* interface = fake_torv::NewHandle<TORV_INTERFACE_DESCRIPTOR>();
    // Runs on a thread that Update may leave behind. It uses the locals above by reference, which
    // is why they must not go out of scope before WaitForProducerWork has succeeded.
    fake_torv::On(TORV_System_UpdateInterfaces, [&](TORV_SYSTEM*, TORV_TIMEOUT) {
        std::unique_lock<std::mutex> lock(mutex);
        ++calls;
        // The condition stays true once it is set, so the second call, made after the release,
        // passes straight through.
        released.wait(lock, [&] { return release; });
        // Just the first call finds the interface, and it does so after the release, so the find
        // arrives as a late result and not as part of the update that started the call.
        if (calls == 1) {
            sdk.interfaceFound.Fire(interface);
        }
        return 0;
    });
    manager.SetInterfaceUpdateTimeout(0);
    manager.SetDeviceUpdateTimeout(0);
    manager.Update(DeviceManager::UpdatePolicy::DontScanEnvironment, recordError);
    EXPECT_THAT(errors, ElementsAre(StartsWith("[CTI - /p/a.cti]: the producer has not returned within ")));
    EXPECT_TRUE(events.empty());
    // A wait of zero is a mere question: false means that the call is still out.
    EXPECT_FALSE(manager.WaitForProducerWork(std::chrono::milliseconds(0)));

    // Still out: not called again, not named again.
    errors.clear();
    manager.Update(DeviceManager::UpdatePolicy::DontScanEnvironment, recordError);
    EXPECT_TRUE(errors.empty());
    {
        // The hanging thread reads release under this mutex, so it is set under it too. The block
        // ends before the notify, so that the woken thread can take the lock at once.
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(calls, 1);
        release = true;
    }
    released.notify_all();
    ASSERT_TRUE(manager.WaitForProducerWork(std::chrono::seconds(30)));
    manager.Update(DeviceManager::UpdatePolicy::DontScanEnvironment, recordError);
    // The late find is announced by this update, as if it had just been made.
    EXPECT_THAT(events, ElementsAre("interface if-key"));
    // One interface from DiscoverOneTree and the late one. They share the key "if-key", so the
    // list evidently does not merge entries by key.
    EXPECT_EQ(manager.Interfaces().size(), 2u);
    // The update that takes the late result leaves the producer alone; the next one asks it again.
    manager.Update(DeviceManager::UpdatePolicy::DontScanEnvironment, recordError);
    EXPECT_THAT(errors, ::testing::IsEmpty());
    std::lock_guard<std::mutex> lock(mutex);
    // The hanging call and the one from the last update make 2. The update that took the late
    // result made none.
    EXPECT_EQ(calls, 2);
    manager.SetInterfaceUpdateTimeout(100);
    manager.SetDeviceUpdateTimeout(300);
}

// Reaching a file on a hung mount never returns, before any helper with a limit of its own
// starts: that file is left behind at the trial's limit, and the other producer is listed by
// this update and the next.
TEST_F(DeviceManagerTest, AFileWhoseTrialNeverStartsHoldsBackOnlyItself) {
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    // The limit of 50 milliseconds is what the update has to go by here, since the hung trial
    // below never returns by itself.
    fake_torv::On(TORV_ProducerLibrary_GetTrialLimit, [](unsigned long long* milliseconds) {
        *milliseconds = 50;
        return 0;
    });
    fake_torv::On(TORV_ProducerLibrary_Try, [&](const char* path, size_t) {
        // Blocks for the one path and answers at once for the other, so a delay of a.cti could
        // come only from waiting on its neighbour.
        if (std::string(path) == "/p/hung.cti") {
            std::unique_lock<std::mutex> lock(mutex);
            released.wait(lock, [&] { return release; });
        }
        return 0;
    });
    manager.SetInterfaceUpdateTimeout(0);
    manager.SetDeviceUpdateTimeout(0);
    paths = {"/p/hung.cti", "/p/a.cti"};
    manager.Update(DeviceManager::UpdatePolicy::ScanEnvironment, recordError);
    EXPECT_THAT(errors, ElementsAre(StartsWith("[CTI - /p/hung.cti]: the producer has not returned within ")));
    EXPECT_EQ(manager.Systems().size(), 1u);
    errors.clear();
    manager.Update(DeviceManager::UpdatePolicy::ScanEnvironment, recordError);
    // The hung file was named by the first update, and repeating the scan does not name it again.
    EXPECT_TRUE(errors.empty());
    // One trial for each path over both updates: the hung one is still out and not started again,
    // and a.cti is already held.
    EXPECT_EQ(fake_torv::Calls(TORV_ProducerLibrary_Try), 2);
    {
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
    }
    released.notify_all();
    // The released thread still uses the mutex, the condition and the flag of this test, so it
    // must be finished before they are destroyed.
    ASSERT_TRUE(manager.WaitForProducerWork(std::chrono::seconds(30)));
    manager.SetInterfaceUpdateTimeout(100);
    manager.SetDeviceUpdateTimeout(300);
}

// The first producer named answers last; the lists still hold it first. Each library, its system
// descriptor and its system share one handle, so a system tells which path it came from.
TEST_F(DeviceManagerTest, TheListsKeepThePathsOrderWhicheverProducerAnswersFirst) {
    std::mutex mutex;
    std::map<const void*, std::string> pathOfHandle;
    fake_torv::On(TORV_ProducerLibrary_Construct, [&](const char* path, size_t, TORV_PRODUCER_LIBRARY** library) {
        if (std::string(path) == "/p/slow.cti") {
            // Gives the second path time to answer first. If the lists were filled in order of
            // arrival, a.cti would stand at index 0.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        *library = fake_torv::NewHandle<TORV_PRODUCER_LIBRARY>();
        // Libraries may be constructed on different threads, so the map is locked here and again
        // where it is read. The sleep above stays outside the lock and so does not hold back the
        // other producer.
        std::lock_guard<std::mutex> lock(mutex);
        pathOfHandle[*library] = path;
        return 0;
    });
    // The pointer is passed on under another type and never read through. It serves as a key into
    // pathOfHandle, which is why that map is keyed by a plain address.
    fake_torv::On(TORV_ProducerLibrary_GetSystem, [](TORV_PRODUCER_LIBRARY* library, TORV_SYSTEM_DESCRIPTOR** descriptor) {
        *descriptor = reinterpret_cast<TORV_SYSTEM_DESCRIPTOR*>(library);
        return 0;
    });
    fake_torv::On(TORV_SystemDescriptor_OpenSystem, [](TORV_SYSTEM_DESCRIPTOR* descriptor, TORV_SYSTEM** system) {
        *system = reinterpret_cast<TORV_SYSTEM*>(descriptor);
        return 0;
    });
    fake_torv::On(TORV_System_GetCTIFullPath, [&](TORV_SYSTEM* system, char* path, size_t* size) {
        std::lock_guard<std::mutex> lock(mutex);
        return fake_torv::WriteText(pathOfHandle.at(system), path, size);
    });
    paths = {"/p/slow.cti", "/p/a.cti"};
    manager.Update(DeviceManager::UpdatePolicy::ScanEnvironment, recordError);
    ASSERT_EQ(manager.Systems().size(), 2u);
    // The expected positions are those in paths: slow.cti was named first and stands first,
    // although it answered about 300 milliseconds later.
    EXPECT_EQ(manager.Systems()[0]->CTIFullPath(), "/p/slow.cti");
    EXPECT_EQ(manager.Systems()[1]->CTIFullPath(), "/p/a.cti");
}

}  // namespace
