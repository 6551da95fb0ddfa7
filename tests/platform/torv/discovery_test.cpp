// Discovery against both simulated producers: systems, interfaces and devices with their
// keys, and found / lost reports with delta semantics.
#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <optional>
#include <set>
#include <thread>

#include "sim_fixture.h"

namespace torv_test {
namespace {

// The three key helpers turn the C interface's text call into a std::string, so the tests below
// can compare, search and sort keys as values.
std::string SystemKey(TORV_SYSTEM* system) {
    return Text([&](char* text, size_t* size) { return TORV_System_GetKey(system, text, size); });
}
std::string InterfaceKey(TORV_INTERFACE_DESCRIPTOR* descriptor) {
    return Text([&](char* text, size_t* size) { return TORV_InterfaceDescriptor_GetKey(descriptor, text, size); });
}
std::string DeviceKey(TORV_DEVICE_DESCRIPTOR* descriptor) {
    return Text([&](char* text, size_t* size) { return TORV_DeviceDescriptor_GetKey(descriptor, text, size); });
}

// Runs the same checks on both producers through pointers to the fixture's members; the two
// transport types are compared after the loop because they differ.
TEST_F(SimulatedProducers, SystemsReportTheirProducerFacts) {
    for (SimSystem* sim : {&gev_, &u3v_}) {
        SCOPED_TRACE(sim->path);
        const std::string fullPath =
            Text([&](char* text, size_t* size) { return TORV_System_GetCTIFullPath(sim->system, text, size); });
        EXPECT_EQ(fullPath.front(), '/');
        // Only the last path component is compared, slash included: for "/a/b/x.cti" both sides
        // give "/x.cti". The folder part may differ, as the SDK reports an absolute path. The
        // configured path needs at least one slash for rfind to give a usable position.
        EXPECT_EQ(fullPath.substr(fullPath.rfind('/')), sim->path.substr(sim->path.rfind('/')));
        unsigned major = 0;
        TORV_ASSERT_OK(TORV_System_GetGenTLVersionMajor(sim->system, &major));
        EXPECT_EQ(major, unsigned{GENTL_VERSION_MAJOR});
        const std::string libraryKey =
            Text([&](char* text, size_t* size) { return TORV_ProducerLibrary_GetKey(sim->library, text, size); });
        // Searching backwards from position 0 can match only at the very start, so a result of 0
        // means "is a prefix" and npos means it is not.
        EXPECT_EQ(SystemKey(sim->system).rfind(libraryKey, 0), 0u) << "the system key starts with the library key";
    }
    EXPECT_EQ(Text([&](char* t, size_t* s) { return TORV_System_GetTLType(gev_.system, t, s); }), "GEV");
    EXPECT_EQ(Text([&](char* t, size_t* s) { return TORV_System_GetTLType(u3v_.system, t, s); }), "U3V");
}

// Walks system, interface and device level by level, collects their keys in one list, and then
// compares the keys with each other across both producers.
TEST_F(SimulatedProducers, KeysNestAndNoSiblingKeyContainsAnother) {
    std::vector<std::string> keys;
    for (SimSystem* sim : {&gev_, &u3v_}) {
        const std::string systemKey = SystemKey(sim->system);
        keys.push_back(systemKey);
        const auto interfaces = FindInterfaces(sim->system);
        // The GigE Vision producer has eth0 and eth1, the USB3 Vision one only usb0.
        EXPECT_EQ(interfaces.size(), sim == &gev_ ? 2u : 1u);
        for (const auto& [id, descriptor] : interfaces) {
            const std::string interfaceKey = InterfaceKey(descriptor);
            EXPECT_NE(interfaceKey.find(systemKey), std::string::npos) << interfaceKey;
            keys.push_back(interfaceKey);
            TORV_INTERFACE* opened = nullptr;
            TORV_ASSERT_OK(TORV_InterfaceDescriptor_OpenInterface(descriptor, &opened));
            // The descriptor and the interface opened from it must name the same thing: equal
            // keys, and the ID under which the discovery listed it.
            EXPECT_EQ(Text([&](char* t, size_t* s) { return TORV_Interface_GetKey(opened, t, s); }), interfaceKey);
            EXPECT_EQ(Text([&](char* t, size_t* s) { return TORV_Interface_GetID(opened, t, s); }), id);
            for (const auto& [deviceId, device] : FindDevices(opened)) {
                const std::string deviceKey = DeviceKey(device);
                EXPECT_NE(deviceKey.find(interfaceKey), std::string::npos) << deviceKey;
                keys.push_back(deviceKey);
            }
        }
    }
    // 2 systems, 3 interfaces, 3 + 2 cameras.
    EXPECT_EQ(keys.size(), 10u);
    // Ordered pairs, so containment is looked at in both directions: 10 keys give 90 comparisons.
    for (const std::string& a : keys) {
        for (const std::string& b : keys) {
            // Compares addresses, not text. Two different entries with equal text are still
            // checked, and then fail the size comparison below.
            if (&a == &b) continue;
            const bool nested = b.find(a) != std::string::npos;
            // Only a module's own ancestors may be contained in its key, and then as its prefix.
            if (nested) {
                EXPECT_EQ(b.rfind(a, 0), 0u) << a << " inside " << b;
                EXPECT_GT(b.size(), a.size());
            }
        }
    }
    // A set drops duplicates, so equal sizes mean that the keys are all different.
    EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), keys.size());
}

// An update reports what has changed since the one before it, so a repeated discovery with nothing
// plugged or unplugged comes back empty, for interfaces and for devices.
TEST_F(SimulatedProducers, UpdatesReportOnlyChanges) {
    // The descriptors are kept in the fixture's map because a later discovery does not report them
    // again, as the second call below shows.
    interfaces_[gev_.system] = FindInterfaces(gev_.system);
    EXPECT_EQ(interfaces_[gev_.system].size(), 2u);
    Reports second;
    EXPECT_TRUE(FindInterfaces(gev_.system, &second).empty());

    TORV_INTERFACE* eth0 = OpenInterface(gev_, "eth0");
    ASSERT_NE(eth0, nullptr);
    EXPECT_EQ(FindDevices(eth0).size(), 3u);
    EXPECT_TRUE(FindDevices(eth0).empty());
}

// Takes one camera away and brings it back, with two updates after either change, so that a
// repeated report would show up as a surplus entry.
TEST_F(SimulatedProducers, UnpluggedAndReplugedCameraGivesOneLostThenOneFoundWithTheSameKey) {
    TORV_INTERFACE* eth0 = OpenInterface(gev_, "eth0");
    ASSERT_NE(eth0, nullptr);
    const auto devices = FindDevices(eth0);
    TORV_DEVICE_DESCRIPTOR* before = nullptr;
    std::string id;
    for (const auto& [deviceId, descriptor] : devices) {
        // The serial number is looked for inside the device ID, which may hold more than the
        // serial. The full ID is kept for the comparison with the lost report.
        if (deviceId.find("40001002") != std::string::npos) {
            before = descriptor;
            id = deviceId;
        }
    }
    ASSERT_NE(before, nullptr);
    const std::string keyBefore = DeviceKey(before);

    Reports reports;
    TORV_MODULE_LOST_CALLBACK* lost = nullptr;
    TORV_DEVICE_FOUND_CALLBACK* found = nullptr;
    // Both callbacks are registered after the first discovery. The cameras known by then must not
    // be reported to them again, which is why the found list is expected to stay empty through the
    // unplugging.
    TORV_ASSERT_OK(TORV_Interface_RegisterDeviceLostCallback(eth0, &Reports::Lost, &reports, &lost));
    TORV_ASSERT_OK(TORV_Interface_RegisterDeviceFoundCallback(eth0, &Reports::FoundDevice, &reports, &found));

    ASSERT_EQ(gev_.control.unplugDevice("40001002"), GC_ERR_SUCCESS);
    TORV_ASSERT_OK(TORV_Interface_UpdateDevices(eth0, 300));
    // The second update must add nothing: a loss reported twice would give {id, id} instead of
    // {id}.
    TORV_ASSERT_OK(TORV_Interface_UpdateDevices(eth0, 300));
    EXPECT_EQ(reports.lost, (std::vector<std::string>{id}));
    EXPECT_TRUE(reports.found.empty());
    TORV_DEVICE* device = nullptr;
    // The descriptor of a lost camera is still a valid handle. Opening it fails with "not
    // available", not with "invalid handle".
    EXPECT_EQ(CodeOf(TORV_DeviceDescriptor_OpenDevice(before, TORV_DEVICE_ACCESS_TYPE_CONTROL, &device)),
              TORV_RETURN_CODE_NOT_AVAILABLE);

    // Starts the lists afresh, so that the loss above does not count in the checks of the return.
    reports.Clear();
    ASSERT_EQ(gev_.control.plugDevice("40001002"), GC_ERR_SUCCESS);
    TORV_ASSERT_OK(TORV_Interface_UpdateDevices(eth0, 300));
    TORV_ASSERT_OK(TORV_Interface_UpdateDevices(eth0, 300));
    // Fatal on purpose, since found[0] is read below.
    ASSERT_EQ(reports.found.size(), 1u);
    EXPECT_TRUE(reports.lost.empty());
    // The key has to survive the unplugging, so that a program can recognise the camera by the key
    // it stored.
    EXPECT_EQ(DeviceKey(static_cast<TORV_DEVICE_DESCRIPTOR*>(reports.found[0])), keyBefore);

    // Both callbacks hold the address of the local reports object, so they are taken back before
    // it goes out of scope.
    TORV_ASSERT_OK(TORV_Interface_UnregisterDeviceLostCallback(eth0, lost));
    TORV_ASSERT_OK(TORV_Interface_UnregisterDeviceFoundCallback(eth0, found));
}

TEST_F(SimulatedProducers, LostInterfaceIsReportedAndItsObjectsFailCleanly) {
    TORV_INTERFACE* eth1 = OpenInterface(gev_, "eth1");
    ASSERT_NE(eth1, nullptr);
    // Read while the interface is still present; it is needed later for the lost report and for
    // finding the descriptor.
    const std::string id = Text([&](char* t, size_t* s) { return TORV_Interface_GetID(eth1, t, s); });
    Reports reports;
    TORV_MODULE_LOST_CALLBACK* lost = nullptr;
    TORV_ASSERT_OK(TORV_System_RegisterInterfaceLostCallback(gev_.system, &Reports::Lost, &reports, &lost));
    ASSERT_EQ(gev_.control.unplugInterface("eth1"), GC_ERR_SUCCESS);
    // The system notices the loss of an interface, so its update is the one that reports it, not
    // the update of eth1.
    TORV_ASSERT_OK(TORV_System_UpdateInterfaces(gev_.system, 100));
    EXPECT_EQ(reports.lost, (std::vector<std::string>{id}));
    EXPECT_EQ(CodeOf(TORV_Interface_UpdateDevices(eth1, 300)), TORV_RETURN_CODE_NOT_AVAILABLE);
    TORV_INTERFACE* again = nullptr;
    // The opened interface and its descriptor are tried separately, and both must answer "not
    // available". The lookup with at() needs the fixture's map to hold the interface under this
    // ID.
    EXPECT_EQ(CodeOf(TORV_InterfaceDescriptor_OpenInterface(interfaces_[gev_.system].at(id), &again)),
              TORV_RETURN_CODE_NOT_AVAILABLE);
    TORV_ASSERT_OK(TORV_System_UnregisterInterfaceLostCallback(gev_.system, lost));
}

// Collects one list of roles per callback call. Record copies the roles out of the caller's array,
// under the mutex, since the SDK chooses the thread it calls on. The test reads the lists without
// the lock, once the update that reports the change has returned.
struct InformationChanges {
    std::mutex mutex;
    std::vector<std::vector<int>> reports;
    static void Record(const int* roles, size_t count, void* context) {
        auto* self = static_cast<InformationChanges*>(context);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->reports.emplace_back(roles, roles + count);
    }
};

// An update with no change comes first, to show that the callback stays quiet; then one changed
// fact must give one call naming one role.
TEST_F(SimulatedProducers, ChangedAccessStatusIsReportedToInformationCallbacks) {
    TORV_INTERFACE* usb0 = OpenInterface(u3v_, "usb0");
    ASSERT_NE(usb0, nullptr);
    TORV_DEVICE_DESCRIPTOR* descriptor = nullptr;
    for (const auto& [id, found] : FindDevices(usb0)) {
        if (id.find("50002001") != std::string::npos) descriptor = found;
    }
    ASSERT_NE(descriptor, nullptr);
    InformationChanges changes;
    TORV_DEVICE_INFORMATION_CHANGED_CALLBACK* handle = nullptr;
    TORV_ASSERT_OK(TORV_DeviceDescriptor_RegisterInformationChangedCallback(descriptor, &InformationChanges::Record,
                                                                            &changes, &handle));
    TORV_ASSERT_OK(TORV_Interface_UpdateDevices(usb0, 300));
    EXPECT_TRUE(changes.reports.empty()) << "nothing changed yet";
    ASSERT_EQ(u3v_.control.setDeviceBusy("50002001", 1), GC_ERR_SUCCESS);
    TORV_ASSERT_OK(TORV_Interface_UpdateDevices(usb0, 300));
    ASSERT_EQ(changes.reports.size(), 1u);
    EXPECT_EQ(changes.reports[0], (std::vector<int>{TORV_DEVICE_INFORMATION_ROLE_ACCESS_STATUS}));
    int status = 0;
    // By the time the update has returned, the descriptor itself must give the new status as well.
    TORV_ASSERT_OK(TORV_DeviceDescriptor_GetAccessStatus(descriptor, &status));
    EXPECT_EQ(status, TORV_DEVICE_ACCESS_STATUS_BUSY);
    TORV_ASSERT_OK(TORV_DeviceDescriptor_UnregisterInformationChangedCallback(descriptor, handle));
}

// Marks the start and the end of a slow callback. The flags are atomic because the updating thread
// writes them while the test's thread reads them.
struct SlowCallback {
    std::atomic<bool> entered{false};
    std::atomic<bool> left{false};
};

void SlowFound(TORV_DEVICE_DESCRIPTOR*, void* context) {
    auto* slow = static_cast<SlowCallback*>(context);
    slow->entered = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    slow->left = true;
}

// Unregistering must not return while the callback still runs on another thread, otherwise the
// caller could free the context under it.
TEST_F(SimulatedProducers, UnregisteringWaitsForAFoundReportRunningOnAnotherThread) {
    TORV_INTERFACE* usb0 = OpenInterface(u3v_, "usb0");
    ASSERT_NE(usb0, nullptr);
    SlowCallback slow;
    TORV_DEVICE_FOUND_CALLBACK* handle = nullptr;
    // Registered before the test's own update, so that the update has cameras to report to it.
    TORV_ASSERT_OK(TORV_Interface_RegisterDeviceFoundCallback(usb0, &SlowFound, &slow, &handle));
    auto update = std::async(std::launch::async, [&] { return TORV_Interface_UpdateDevices(usb0, 300); });
    // Goes on only once the callback has been entered. From then it sleeps for 200 ms, which is
    // the time in which unregistering has to wait.
    while (!slow.entered) {
        std::this_thread::yield();
    }
    TORV_ASSERT_OK(TORV_Interface_UnregisterDeviceFoundCallback(usb0, handle));
    EXPECT_TRUE(slow.left) << "unregister returned while the callback was still running";
    EXPECT_EQ(update.get(), 0);
}

// Three rounds start 2 system updates and 3 interface updates each, 15 threads in all, so updates
// of the same object overlap as well as those of different ones.
TEST_F(SimulatedProducers, ParallelUpdatesOfBothSystemsAndTheirInterfaces) {
    std::vector<TORV_INTERFACE*> interfaces = {OpenInterface(gev_, "eth0"), OpenInterface(gev_, "eth1"),
                                               OpenInterface(u3v_, "usb0")};
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int round = 0; round < 3; ++round) {
        for (TORV_SYSTEM* system : {gev_.system, u3v_.system}) {
            // The loop variable is captured by value because it changes before the thread may have
            // run. The comparison yields 1 for a failed call, so the sum counts failures.
            threads.emplace_back([&, system] { failures += TORV_System_UpdateInterfaces(system, 100) != 0; });
        }
        for (TORV_INTERFACE* opened : interfaces) {
            threads.emplace_back([&, opened] { failures += TORV_Interface_UpdateDevices(opened, 300) != 0; });
        }
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures, 0);
}

// A mount of a file system whose server never answers, as a network mount whose server has gone:
// every look into it waits until the server's end of it is closed.
class MountThatNeverAnswers {
public:
    // Goes step by step and stops at the first one that fails, leaving the reason in whyNot_. The
    // members then tell the destructor how far it got.
    MountThatNeverAnswers() {
        // A writable array, since mkdtemp puts the chosen name into it in place.
        char pattern[] = "/tmp/torv_hung_XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            whyNot_ = std::string("no folder to mount on: ") + std::strerror(errno);
            return;
        }
        path_ = pattern;
        // This descriptor is the server's end of the mount. Nobody reads requests from it, so they
        // stay unanswered. O_CLOEXEC keeps an executed program from holding it open after Release.
        server_ = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
        if (server_ < 0) {
            whyNot_ = std::string("FUSE is not available here: /dev/fuse: ") + std::strerror(errno);
            return;
        }
        const std::string options = "fd=" + std::to_string(server_) + ",rootmode=40000,user_id=" +
                                    std::to_string(::getuid()) + ",group_id=" + std::to_string(::getgid());
        if (::mount("torv_test", path_.c_str(), "fuse", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
            whyNot_ = std::string("a FUSE file system cannot be mounted here: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
    }
    // The order matters: closing the server frees whoever still waits in the mount, the detaching
    // unmount works even while it is in use, and the folder can be removed only once nothing is
    // mounted on it.
    ~MountThatNeverAnswers() {
        Release();
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
        if (!path_.empty()) ::rmdir(path_.c_str());
    }
    MountThatNeverAnswers(const MountThatNeverAnswers&) = delete;
    MountThatNeverAnswers& operator=(const MountThatNeverAnswers&) = delete;

    // Empty once mounted, otherwise why not.
    const std::string& WhyNot() const { return whyNot_; }
    const std::string& Path() const { return path_; }
    // Ends the server: every look into the mount, waiting or to come, fails at once.
    void Release() {
        // Setting the descriptor to -1 makes a second call harmless. The destructor calls Release
        // again after a test has done so, and the number could belong to another file by then.
        if (server_ >= 0) ::close(server_);
        server_ = -1;
    }

private:
    std::string path_;
    std::string whyNot_;
    int server_ = -1;
    bool mounted_ = false;
};

class DiscoveryBesideAMountThatNeverAnswers : public SimulatedProducers {
protected:
    void SetUp() override {}  // the discovery is the test
    void TearDown() override {
        // The base class is torn down only when its SetUp was started. The flag is set just before
        // that call, so a SetUp that fails halfway is torn down too.
        if (discovered_) SimulatedProducers::TearDown();
        // Puts the producer path back for later tests in the same process. The optional is empty
        // when the test was skipped before it changed anything.
        if (simulated_) ::setenv("GENICAM_GENTL64_PATH", simulated_->c_str(), 1);
    }

    bool discovered_ = false;
    std::optional<std::string> simulated_;
};

// A folder of the producer path on a mount that never answers, named before the simulated
// producers, holds back only itself: every update of the path lists the simulated producers, four
// updates leave no more than one look into the folder waiting, and the simulated cameras are found.
TEST_F(DiscoveryBesideAMountThatNeverAnswers, HoldsBackOnlyItselfAndTheSimulatedCamerasAreListed) {
    // Local to the test body, so the mount is gone before TearDown runs.
    MountThatNeverAnswers mount;
    if (!mount.WhyNot().empty()) GTEST_SKIP() << mount.WhyNot();
    const char* variable = std::getenv("GENICAM_GENTL64_PATH");
    ASSERT_NE(variable, nullptr);
    // Copied before the variable is set anew, because setenv may invalidate the pointer that
    // getenv gave.
    simulated_ = variable;
    ::setenv("GENICAM_GENTL64_PATH", (mount.Path() + "/producers:" + *simulated_).c_str(), 1);

    TORV_ASSERT_OK(TORV_Library_Initialize());
    // A sanitizer starts a thread of its own with the process's second one: counted before.
    std::thread([] {}).join();
    const size_t threadsBefore = Threads();
    // On a thread of its own: an update that waits for the mount would never return, and ending
    // the mount's server lets it go.
    auto updates = std::async(std::launch::async, [] {
        std::vector<size_t> listed;
        for (int update = 0; update < 4; ++update) {
            size_t count = 0;
            // A failed call is recorded but does not end the loop, so the list still gets one
            // entry per update.
            if (TORV_EnvironmentInspector_UpdateCTIPaths() != 0 || TORV_EnvironmentInspector_GetNumCTIPaths(&count) != 0)
                ADD_FAILURE() << ReadLastError().text;
            listed.push_back(count);
        }
        return listed;
    });
    if (updates.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        // Released before the wait: an update stuck in the mount returns only when the server's
        // end is closed, and the future's destructor would wait for it as well.
        mount.Release();
        updates.wait();
        TORV_Library_Close();
        FAIL() << "the update of the producer path waits for a folder that never answers";
    }
    EXPECT_EQ(updates.get(), (std::vector<size_t>{2, 2, 2, 2})) << "producers listed by each update";
    // The looks at the simulated producers end at once; the one into the mount is left waiting.
    for (int waited = 0; waited < 500 && Threads() > threadsBefore + 1; ++waited) {
        // At most 500 steps of 10 ms, about 5 seconds, for the finished looks to end their
        // threads.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One look per update would leave four extra threads; one extra is the limit.
    EXPECT_LE(Threads(), threadsBefore + 1) << "looks into the folder left waiting";
    TORV_Library_Close();

    // The whole discovery, the mount still in the path.
    discovered_ = true;
    // Called by hand because the override above does nothing. A fatal failure inside it would only
    // leave SetUp, so it is checked here before the systems are used.
    ASSERT_NO_FATAL_FAILURE(SimulatedProducers::SetUp());
    EXPECT_NE(FindDevice(gev_, "eth0", "40001001"), nullptr);
    EXPECT_NE(FindDevice(u3v_, "usb0", "50002001"), nullptr);
}

}  // namespace
}  // namespace torv_test
