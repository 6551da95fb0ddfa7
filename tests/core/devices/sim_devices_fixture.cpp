#include "sim_devices_fixture.h"

#include <dlfcn.h>

#include "libkelvane/devices/device.h"
#include "torv/core/device_descriptor.h"
#include "torv/core/device_manager.h"
#include "torv/core/library.h"
#include "torv/core/system.h"

namespace devices_test {

void SimDevices::SetUp() {
    BeforeLibraryStart();
    torv::Library::Initialize();
    manager = std::make_unique<libkelvane::DeviceManager>();
    manager->forceUpdate(false, 300);
    firstUpdateEntries = TakeEntries();
}

void SimDevices::TearDown() {
    manager.reset();
    torv::DeviceManager::Instance().Reset(torv::DeviceManager::ResetPolicy::IgnoreOpenDevices);
    torv::Library::Close();
}

QString SimDevices::KeyOf(const std::string& serial) const {
    for (const auto& descriptor : manager->getVisibleModules().deviceDescriptors) {
        if (descriptor->SerialNumber() == serial) {
            return QString::fromStdString(descriptor->Key());
        }
    }
    ADD_FAILURE() << "no simulated camera " << serial;
    return {};
}

std::shared_ptr<libkelvane::Device> SimDevices::Open(const std::string& serial) {
    const QString key = KeyOf(serial);
    EXPECT_TRUE(manager->openDevice(key, torv::core::DeviceAccessType::Control, {})) << serial;
    return manager->getDevice(key);
}

void* SimDevices::SimFunction(const std::string& transport, const char* name) const {
    for (const auto& system : manager->getVisibleModules().systems) {
        if (system->TLType() != transport) {
            continue;
        }
        void* producer = ::dlopen(system->CTIFullPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (producer == nullptr) {
            break;
        }
        void* function = ::dlsym(producer, name);
        ::dlclose(producer);  // the SDK keeps it loaded
        if (function != nullptr) {
            return function;
        }
    }
    ADD_FAILURE() << "no test control " << name << " in the " << transport << " producer";
    return nullptr;
}

Entries SimDevices::TakeEntries() { return utilx::log::LoggingJournal::Instance().FetchEntries(); }

Entries SimDevices::WaitForEntry(const std::function<bool(const utilx::log::JournalEntry&)>& matches) {
    auto& journal = utilx::log::LoggingJournal::Instance();
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    Entries taken;
    while (std::chrono::steady_clock::now() < giveUp) {
        journal.WaitForEntries(100);
        bool found = false;
        for (auto& entry : journal.FetchEntries()) {
            found = found || matches(entry);
            taken.push_back(std::move(entry));
        }
        if (found) {
            return taken;
        }
    }
    ADD_FAILURE() << "the expected journal entry never came";
    return taken;
}

std::vector<utilx::log::JournalEntry> WithCategory(const Entries& entries, const std::string& category) {
    std::vector<utilx::log::JournalEntry> matching;
    for (const auto& entry : entries) {
        if (entry.category == category) {
            matching.push_back(entry);
        }
    }
    return matching;
}

}  // namespace devices_test
