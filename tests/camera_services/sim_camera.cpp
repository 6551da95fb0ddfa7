#include "sim_camera.h"

#include <dlfcn.h>

#include <thread>

#include "sim_producer/sim_control.h"
#include "torv/core/data_stream_descriptor.h"
#include "torv/core/device_manager.h"
#include "torv/core/interface.h"
#include "torv/core/library.h"
#include "torv/core/remote_device.h"
#include "torv/core/system.h"

namespace camera_services_test {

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

void SimSession::SetUp() {
    torv::Library::Initialize();
    torv::DeviceManager::Instance().Update(torv::DeviceManager::UpdatePolicy::ScanEnvironment, nullptr);
}

void SimSession::TearDown() {
    torv::DeviceManager::Instance().Reset(torv::DeviceManager::ResetPolicy::IgnoreOpenDevices);
    torv::Library::Close();
}

std::shared_ptr<torv::core::DeviceDescriptor> SimSession::Descriptor(const std::string& serial) {
    for (const auto& descriptor : torv::DeviceManager::Instance().Devices()) {
        if (descriptor->SerialNumber() == serial) {
            return descriptor;
        }
    }
    ADD_FAILURE() << "no simulated camera " << serial;
    return nullptr;
}

std::shared_ptr<torv::core::Device> SimSession::Open(const std::string& serial) {
    const auto descriptor = Descriptor(serial);
    return descriptor ? descriptor->OpenDevice(torv::core::DeviceAccessType::Control) : nullptr;
}

void* SimSession::Control(const std::shared_ptr<torv::core::Device>& device, const char* name) {
    const std::string path = device->ParentInterface()->ParentSystem()->CTIFullPath();
    void* producer = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (producer == nullptr) {
        ADD_FAILURE() << "the producer " << path << " is not loaded";
        return nullptr;
    }
    void* function = ::dlsym(producer, name);
    // The SDK keeps the producer loaded; this only drops the reference taken above.
    ::dlclose(producer);
    EXPECT_NE(function, nullptr) << name;
    return function;
}

void SimSession::FailNextCall(const std::shared_ptr<torv::core::Device>& device, const char* function, int error) {
    auto fail = ControlFunction<PKelvaneSim_FailNextCall>(device, "KelvaneSim_FailNextCall");
    ASSERT_NE(fail, nullptr);
    ASSERT_EQ(fail(function, error), 0);
}

void SimSession::FailNextBufferWait(const std::shared_ptr<torv::core::Device>& device, int error) {
    auto fail = ControlFunction<PKelvaneSim_FailNextInfoCall>(device, "KelvaneSim_FailNextInfoCall");
    ASSERT_NE(fail, nullptr);
    constexpr int kNewBufferEvent = 1;  // GenTL EVENT_NEW_BUFFER
    ASSERT_EQ(fail("EventGetData", kNewBufferEvent, error), 0);
}

void SimCamera::SetUp() {
    SimSession::SetUp();
    device = Open(serial_);
    ASSERT_NE(device, nullptr);
    if (!device->DataStreams().empty()) {
        stream = device->DataStreams().at(0)->OpenDataStream();
    }
}

void SimCamera::TearDown() {
    stream.reset();
    device.reset();
    SimSession::TearDown();
}

std::shared_ptr<torv::core::NodeMap> SimCamera::RemoteMap() const {
    return device->RemoteDevice()->NodeMaps().at(0);
}

std::shared_ptr<torv::core::NodeMap> SimCamera::SystemMap() const {
    return device->ParentInterface()->ParentSystem()->NodeMaps().at(0);
}

std::unique_ptr<torv_common::ReQueuingBuffer> TakeBuffer(torv_common::AcquisitionEngine& engine,
                                                         std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return engine.NextBuffer(0);
        }
        if (auto buffer = engine.NextBuffer(static_cast<uint64_t>(left.count()))) {
            return buffer;
        }
    }
}

}  // namespace camera_services_test
