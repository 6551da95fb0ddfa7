#include "feature_fixture.h"

#include <cstdlib>
#include <thread>

#include <QCoreApplication>
#include <QThreadPool>

#include "torv/core/device_descriptor.h"
#include "torv/core/device_manager.h"
#include "torv/core/library.h"
#include "torv/core/remote_device.h"

namespace feature_test {

void ensureApplication() {
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "core_features_test";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
    }
}

bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void settle() {
    for (int round = 0; round < 5; ++round) {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
    }
}

std::string descriptionPath(const std::string& name) {
    return std::string(KELVANE_FEATURES_DESCRIPTIONS) + "/" + name;
}

void CameraTest::SetUp() {
    ensureApplication();
    torv::Library::Initialize();
    utilx::log::LoggingJournal::Instance().FetchEntries();
}

void CameraTest::TearDown() {
    settle();
    nodeMap_.reset();
    device_.reset();
    torv::Library::Close();
}

void CameraTest::openTestCamera(const std::string& descriptionFile) {
    setenv("KELVANE_NODES_TEST_DESCRIPTION", descriptionPath(descriptionFile).c_str(), 1);
    auto& manager = torv::DeviceManager::Instance();
    manager.AddProducerLibraryPath(KELVANE_NODES_TEST_CAMERA);
    manager.Update(torv::DeviceManager::UpdatePolicy::DontScanEnvironment, {});
    for (const auto& descriptor : manager.Devices()) {
        if (descriptor->SerialNumber() == "N0001") {
            device_ = descriptor->OpenDevice(torv::core::DeviceAccessType::Control);
        }
    }
    ASSERT_TRUE(device_) << "the nodes test camera was not found";
    nodeMap_ = device_->RemoteDevice()->NodeMaps().at(0);
    utilx::log::LoggingJournal::Instance().FetchEntries();
}

void CameraTest::openSimulatedCamera(const std::string& serial) {
    auto& manager = torv::DeviceManager::Instance();
    manager.Update(torv::DeviceManager::UpdatePolicy::ScanEnvironment, {});
    for (const auto& descriptor : manager.Devices()) {
        if (descriptor->SerialNumber() == serial) {
            device_ = descriptor->OpenDevice(torv::core::DeviceAccessType::Control);
        }
    }
    ASSERT_TRUE(device_) << "the simulated camera " << serial << " was not found";
    nodeMap_ = device_->RemoteDevice()->NodeMaps().at(0);
    utilx::log::LoggingJournal::Instance().FetchEntries();
}

std::list<utilx::log::JournalEntry> CameraTest::takeJournal() {
    return utilx::log::LoggingJournal::Instance().FetchEntries();
}

int CameraTest::countMessage(const std::list<utilx::log::JournalEntry>& entries, const std::string& message) {
    int count = 0;
    for (const auto& entry : entries) {
        if (entry.message == message) {
            ++count;
        }
    }
    return count;
}

}  // namespace feature_test
