// A producer whose list updates hang (the simulated GigE Vision producer with a stall) beside one
// that answers: the other's cameras are listed, the hanging one is named once and not called
// again while its call is out, its late result is taken once it returns, and closing the
// library does not wait for it.
#include <dlfcn.h>
#include <stdlib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "sim_producer/sim_control.h"
#include "torv/core/device_descriptor.h"
#include "torv/core/device_manager.h"
#include "torv/core/library.h"
#include "torv/core/system.h"
#include "torv/torv.h"

namespace {

using torv::DeviceManager;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;

const std::string kGigEProducer = std::string(KELVANE_PRODUCER_DIR) + "/kelvane_sim_gev.cti";

template <typename Function>
Function SimControl(const char* name) {
    void* library = ::dlopen(kGigEProducer.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(library, nullptr) << kGigEProducer;
    auto* function = library == nullptr ? nullptr : reinterpret_cast<Function>(::dlsym(library, name));
    if (library != nullptr) {
        ::dlclose(library);  // the SDK's own reference keeps it loaded
    }
    EXPECT_NE(function, nullptr) << name;
    return function;
}

uint32_t StalledUpdates() {
    uint32_t count = 99;
    const auto control = SimControl<PKelvaneSim_GetStalledUpdates>("KelvaneSim_GetStalledUpdates");
    if (control != nullptr) {
        EXPECT_EQ(control(&count), 0);
    }
    return count;
}

class HangingProducer : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/torv_hanging_XXXXXX.ini";
        const int fd = ::mkstemps(pattern, 4);
        ASSERT_GE(fd, 0);
        ::close(fd);
        config = pattern;
        std::ofstream(config) << "[producer]\nupdate_stall_ms = 600000\n[interface]\nname = eth0\naddress = 192.168.10.1\n"
                                 "netmask = 255.255.255.0\n[camera]\nvendor = Vyn\nmodel = VG-1280M\nserial = 40009001\n"
                                 "width = 640\nheight = 480\npixel_format = Mono8\n"
                                 "address = 192.168.10.11\nfeatures = basic\n";
        ::setenv("KELVANE_SIM_GEV_CONFIG", config.c_str(), 1);
        torv::Library::Initialize();
        Manager().SetInterfaceUpdateTimeout(100);
        Manager().SetDeviceUpdateTimeout(100);
    }

    void TearDown() override { std::remove(config.c_str()); }

    static DeviceManager& Manager() { return DeviceManager::Instance(); }

    void Update() {
        Manager().Update(DeviceManager::UpdatePolicy::ScanEnvironment, [this](const std::string& text) { errors.push_back(text); });
    }

    static std::vector<std::string> Serials() {
        std::vector<std::string> serials;
        for (const auto& descriptor : Manager().Devices()) {
            serials.push_back(descriptor->SerialNumber());
        }
        return serials;
    }

    std::string config;
    std::vector<std::string> errors;
};

TEST_F(HangingProducer, HoldsBackOnlyItsOwnCamerasAndIsAskedAgainOnlyOnceItHasReturned) {
    Update();
    EXPECT_THAT(Serials(), UnorderedElementsAre("50002001", "HO0042"));
    ASSERT_THAT(errors, SizeIs(1));
    EXPECT_THAT(errors[0], StartsWith("[CTI - " + kGigEProducer + "]: the producer has not returned"));
    EXPECT_EQ(StalledUpdates(), 1u);

    // Still hanging: neither named again nor called again.
    errors.clear();
    Update();
    EXPECT_THAT(errors, IsEmpty());
    EXPECT_EQ(StalledUpdates(), 1u);
    EXPECT_THAT(Serials(), UnorderedElementsAre("50002001", "HO0042"));
    EXPECT_FALSE(Manager().WaitForProducerWork(std::chrono::milliseconds(0)));

    // Once it returns, the next update takes what it found, and its cameras join.
    ASSERT_EQ(SimControl<PKelvaneSim_SetUpdateStall>("KelvaneSim_SetUpdateStall")(0), 0);
    ASSERT_TRUE(Manager().WaitForProducerWork(std::chrono::seconds(20)));
    Update();
    EXPECT_THAT(errors, IsEmpty());
    EXPECT_THAT(Serials(), UnorderedElementsAre("40009001", "50002001", "HO0042"));
    EXPECT_EQ(Manager().Systems().size(), 2u);
    torv::Library::Close();
}

TEST_F(HangingProducer, ClosingTheLibraryDoesNotWaitForIt) {
    Update();
    ASSERT_EQ(StalledUpdates(), 1u);
    torv::Library::Close();
    // Closed while the producer's call is still inside its stall.
    EXPECT_EQ(StalledUpdates(), 1u);
    TORV_BOOL8 initialized = 1;
    EXPECT_EQ(TORV_Library_IsInitialized(&initialized), 0);
    EXPECT_EQ(initialized, 0);
    EXPECT_TRUE(Manager().Devices().empty());

    // Once the call returns, the SDK's close ends (a start waits for it) and the library starts again.
    ASSERT_EQ(SimControl<PKelvaneSim_SetUpdateStall>("KelvaneSim_SetUpdateStall")(0), 0);
    torv::Library::Initialize();
    EXPECT_EQ(TORV_Library_IsInitialized(&initialized), 0);
    EXPECT_EQ(initialized, 1);
    torv::Library::Close();
}

}  // namespace
