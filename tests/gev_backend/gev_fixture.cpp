#include "gev_fixture.h"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>

#include "torv/core/device_descriptor.h"
#include "torv/core/device_manager.h"
#include "torv/core/interface.h"
#include "torv/core/library.h"
#include "torv/core/system.h"
#include "utilx/log/system_log.h"

namespace gev_test {

namespace {

using torv::DeviceManager;

std::mutex& LogMutex() {
    static std::mutex mutex;
    return mutex;
}
std::vector<std::string>& LogLines() {
    static std::vector<std::string> lines;
    return lines;
}
void RecordLine(int, const char* line) {
    std::lock_guard<std::mutex> lock(LogMutex());
    LogLines().emplace_back(line);
}

}  // namespace

std::vector<std::string> RecordingOutput::Lines(const std::stringstream& stream) {
    std::vector<std::string> lines;
    std::istringstream copy(stream.str());
    for (std::string line; std::getline(copy, line);) {
        lines.push_back(line);
    }
    return lines;
}

void GevFixture::SetUp() {
    ::setenv("KELVANE_SIM_GEV_CONFIG", KELVANE_GEV_TEST_CONFIG, 1);
    torv::Library::Initialize();
    // Room for the first update's producer trial on a loaded machine or in a sanitizer's build;
    // the simulated cameras answer at once, so the tests take no longer for it.
    DeviceManager::Instance().SetInterfaceUpdateTimeout(1000);
    DeviceManager::Instance().SetDeviceUpdateTimeout(1000);
    DeviceManager::Instance().Update(DeviceManager::UpdatePolicy::ScanEnvironment, nullptr);
}

void GevFixture::TearDown() {
    DeviceManager::Instance().Reset(DeviceManager::ResetPolicy::IgnoreOpenDevices);
    torv::Library::Close();
    ::unsetenv("KELVANE_SIM_GEV_CONFIG");
}

void GevFixture::Rescan() {
    DeviceManager::Instance().Update(DeviceManager::UpdatePolicy::DontScanEnvironment, nullptr);
}

std::shared_ptr<torv::core::DeviceDescriptor> GevFixture::Camera(const std::string& serial) {
    for (const auto& descriptor : DeviceManager::Instance().Devices()) {
        if (descriptor->SerialNumber() == serial) {
            return descriptor;
        }
    }
    ADD_FAILURE() << "no camera " << serial;
    return nullptr;
}

std::shared_ptr<const torv::core::Interface> GevFixture::GigEInterface(const std::string& name) {
    for (const auto& itf : DeviceManager::Instance().Interfaces()) {
        if (itf->TLType() == "GEV" && itf->ID() == "GEV-" + name) {
            return itf;
        }
    }
    ADD_FAILURE() << "no interface " << name;
    return nullptr;
}

void* GevFixture::Control(const char* name) {
    for (const auto& system : DeviceManager::Instance().Systems()) {
        if (system->TLType() == "GEV") {
            void* library = ::dlopen(system->CTIFullPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
            void* function = library == nullptr ? nullptr : ::dlsym(library, name);
            if (library != nullptr) {
                ::dlclose(library);  // the SDK's own reference keeps it loaded
            }
            EXPECT_NE(function, nullptr) << name;
            return function;
        }
    }
    ADD_FAILURE() << "no GigE Vision producer";
    return nullptr;
}

SystemLogRecorder::SystemLogRecorder() {
    {
        std::lock_guard<std::mutex> lock(LogMutex());
        LogLines().clear();
    }
    utilx::log::SetSystemLogSink(RecordLine);
}

SystemLogRecorder::~SystemLogRecorder() { utilx::log::SetSystemLogSink(nullptr); }

std::vector<std::string> SystemLogRecorder::Lines() const {
    std::lock_guard<std::mutex> lock(LogMutex());
    return LogLines();
}

}  // namespace gev_test
