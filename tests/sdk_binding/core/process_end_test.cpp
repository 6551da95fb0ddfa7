// A program that ends (exit, as returning from main does) with the library still started, or
// after closing it while a producer's list update is still out, perhaps returning just as the
// process ends: the process ends normally. Each run is a fresh process, so the order in which
// the process's static objects go is the real one; where the update returns during the exit,
// the moment varies from run to run, so that case runs many times.
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>

#include "sim_producer/sim_control.h"
#include "torv/core/device_manager.h"
#include "torv/core/library.h"

namespace {

using torv::DeviceManager;

const std::string kGigEProducer = std::string(KELVANE_PRODUCER_DIR) + "/kelvane_sim_gev.cti";

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "the run could not be set up: %s\n", what);
    std::_Exit(3);
}

template <typename Function>
Function SimControl(const char* name) {
    void* library = ::dlopen(kGigEProducer.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr) Fail("the producer is not loaded");
    auto* function = reinterpret_cast<Function>(::dlsym(library, name));
    ::dlclose(library);  // the SDK's own reference keeps it loaded
    if (function == nullptr) Fail(name);
    return function;
}

void SetStall(uint32_t milliseconds) {
    if (SimControl<PKelvaneSim_SetUpdateStall>("KelvaneSim_SetUpdateStall")(milliseconds) != 0) Fail("no stall");
}

struct Ending {
    const char* name;
    bool hanging;        // a list update of the GigE Vision producer is still out at the end
    bool closed;         // the library was closed before the end
    bool returnsAtExit;  // that update returns as the process ends, not after it
    int runs;
};

void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.name; }

// Starts the library, lists the cameras, leaves the process as the case says and ends it.
[[noreturn]] void RunAndExit(const Ending& ending) {
    char config[] = "/tmp/torv_process_end_XXXXXX.ini";
    const int fd = ::mkstemps(config, 4);
    if (fd < 0) Fail("no configuration file");
    ::close(fd);
    std::ofstream(config) << "[interface]\nname = eth0\naddress = 192.168.10.1\nnetmask = 255.255.255.0\n"
                             "[camera]\nvendor = Vyn\nmodel = VG-1280M\nserial = 40009001\nwidth = 640\nheight = 480\n"
                             "pixel_format = Mono8\naddress = 192.168.10.11\nfeatures = basic\n";
    ::setenv("KELVANE_SIM_GEV_CONFIG", config, 1);
    torv::Library::Initialize();
    DeviceManager& manager = DeviceManager::Instance();
    manager.SetInterfaceUpdateTimeout(100);
    manager.SetDeviceUpdateTimeout(100);
    manager.Update(DeviceManager::UpdatePolicy::ScanEnvironment, nullptr);  // loads the producers
    std::remove(config);
    if (ending.hanging) {
        SetStall(600000);
        manager.Update(DeviceManager::UpdatePolicy::ScanEnvironment, nullptr);
        uint32_t stalled = 0;
        if (SimControl<PKelvaneSim_GetStalledUpdates>("KelvaneSim_GetStalledUpdates")(&stalled) != 0 || stalled != 1) {
            Fail("the update does not hang");
        }
    } else {
        manager.Update(DeviceManager::UpdatePolicy::ScanEnvironment, nullptr);
    }
    if (ending.closed) {
        torv::Library::Close();
    }
    if (ending.returnsAtExit) {
        SetStall(1);  // it has stalled longer than that: the call returns within a few milliseconds
    }
    std::exit(0);
}

class ProcessEnd : public ::testing::TestWithParam<Ending> {};

TEST_P(ProcessEnd, EndsNormally) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, so the order of exit is real
    for (int run = 0; run < GetParam().runs; ++run) {
        EXPECT_EXIT(RunAndExit(GetParam()), ::testing::ExitedWithCode(0), "") << "run " << run;
    }
}

INSTANTIATE_TEST_SUITE_P(, ProcessEnd,
                         ::testing::Values(Ending{"WithoutClose", false, false, false, 3},
                                           Ending{"WithoutCloseWhileHanging", true, false, false, 3},
                                           Ending{"WithoutCloseAsTheHangingUpdateReturns", true, false, true, 30},
                                           Ending{"AfterCloseWhileHanging", true, true, false, 3},
                                           Ending{"AfterCloseAsTheHangingUpdateReturns", true, true, true, 30}),
                         [](const ::testing::TestParamInfo<Ending>& info) { return std::string(info.param.name); });

// A producer of another maker whose GCCloseLib uses state that its own clean-up at exit
// frees: a program that ends without closing the library does not call it after that.
[[noreturn]] void RunBesideAnotherProducerAndExit() {
    torv::Library::Initialize();
    DeviceManager& manager = DeviceManager::Instance();
    manager.AddProducerLibraryPath(KELVANE_FOREIGN_CLOSE_USES_OWN_STATE);
    manager.Update(DeviceManager::UpdatePolicy::DontScanEnvironment, nullptr);
    if (manager.Systems().size() != 1) Fail("the producer does not load");
    std::exit(0);
}

TEST(ProcessEndBesideAnotherProducer, EndsNormallyWithoutClose) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunBesideAnotherProducerAndExit(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
