/*
 * Builds and tears down the environment that the network dialog tests run in, and gives them
 * shortcuts to reach cameras and widgets. SetUp starts the library, scans once and creates the use
 * case whose dialog the tests drive; TearDown undoes this with the dialog's operation ended first.
 * The pause recorder links the two threads of a held operation: its callback blocks on a condition
 * variable until the test calls release. Lookups report a missing item as a non-fatal failure and
 * return null or an empty key, so the calling test keeps running.
 */
#include "network_dialog_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <chrono>
#include <cstdlib>

#include "libkelvane/cameras/camera_manager.h"
#include "libkelvane/devices/device_manager.h"
#include "torv/core/device_descriptor.h"
#include "torv/core/device_manager.h"
#include "torv/core/library.h"
#include "utilx/log/logging_journal.h"

namespace network_test {

namespace {

// The application is built on the first call and shared by later tests in the process.
// QApplication keeps references to argc and argv, so these must be static as well.
void startApplication() {
    static int argc = 1;
    static char name[] = "plugin_module_tree_network_test";
    static char* argv[] = {name, nullptr};
    static QApplication application(argc, argv);
}

}  // namespace

NetworkConfigDialog::PauseUpdates PauseRecorder::function() {
    return [this](bool on) { pause(on); };
}

// Clearing held_ makes the next waitUntilHeld wait for a new block instead of returning on an
// earlier one.
void PauseRecorder::hold() {
    std::lock_guard<std::mutex> lock(mutex_);
    holding_ = true;
    held_ = false;
}

void PauseRecorder::release() {
    std::lock_guard<std::mutex> lock(mutex_);
    holding_ = false;
    changed_.notify_all();
}

// Returns false if no pause(true) has blocked within 60 seconds. release leaves held_ set, so a
// true result means "was held since the last hold", not "is held now".
bool PauseRecorder::waitUntilHeld() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [this] { return held_; });
}

std::vector<bool> PauseRecorder::calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

// The call is recorded before it blocks, so calls() already shows it during the hold. The wait
// gives up the mutex, which lets release() and calls() get in. pause(false) does not block.
void PauseRecorder::pause(bool on) {
    std::unique_lock<std::mutex> lock(mutex_);
    calls_.push_back(on);
    if (on && holding_) {
        held_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !holding_; });
    }
}

void NetworkDialogTest::SetUp() {
    startApplication();
    ::setenv("KELVANE_SIM_GEV_CONFIG", KELVANE_NETWORK_TEST_CONFIG, 1);
    torv::Library::Initialize();
    manager = std::make_shared<libkelvane::CameraManager>();
    manager->deviceManager()->forceUpdate(false, 100);
    utilx::log::LoggingJournal::Instance().FetchEntries();
    // The callback captures this fixture but is set through a static function, so TearDown must
    // replace it before the fixture goes.
    NetworkConfigDialog::setMessageBox(
        [this](QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text) {
            messages.push_back({parent, icon, title, text});
        });
    dock = std::make_unique<QWidget>();
    useCase = new OpenNetworkConfigDialogUseCase(manager, dock.get(), pause.function());
    dialog = useCase->dialog();
}

void NetworkDialogTest::TearDown() {
    // Release comes first: an operation still blocked in pause(true) could not finish while
    // finishOperation ends it below.
    pause.release();
    if (dialog != nullptr) {
        dialog->finishOperation();
    }
    // The dock goes while the message callback, the manager and the library are still there.
    dock.reset();
    NetworkConfigDialog::setMessageBox({});
    manager.reset();
    torv::DeviceManager::Instance().Reset(torv::DeviceManager::ResetPolicy::IgnoreOpenDevices);
    torv::Library::Close();
    ::unsetenv("KELVANE_SIM_GEV_CONFIG");
}

QString NetworkDialogTest::KeyOf(const std::string& serial) const {
    const auto descriptor = Descriptor(serial);
    return descriptor ? QString::fromStdString(descriptor->Key()) : QString();
}

std::shared_ptr<torv::core::DeviceDescriptor> NetworkDialogTest::Descriptor(const std::string& serial) const {
    for (const auto& descriptor : torv::DeviceManager::Instance().Devices()) {
        if (descriptor->SerialNumber() == serial) {
            return descriptor;
        }
    }
    ADD_FAILURE() << "no simulated camera " << serial;
    return nullptr;
}

// The result may be null after the reported failure; Sim casts it unchecked, so callers test the
// pointer before calling it.
void* NetworkDialogTest::SimFunction(const char* name) const {
    void* function = kelvane_test::FindSimFunction(*manager, "GEV", name);
    if (function == nullptr) {
        ADD_FAILURE() << "no test control " << name;
    }
    return function;
}

void NetworkDialogTest::Rescan() const { manager->deviceManager()->forceUpdate(false, 100); }

void NetworkDialogTest::Open(const std::string& serial) { useCase->openNetworkConfigDialog(KeyOf(serial)); }

bool NetworkDialogTest::ProcessEventsUntil(const std::function<bool()>& done) {
    return kelvane_test::ProcessEventsUntil(done, std::chrono::seconds(60));
}

bool NetworkDialogTest::WaitForOperationEnd() {
    return ProcessEventsUntil([this] { return !dialog->isOperationRunning(); });
}

// EXPECT_NE does not stop the test, so a wrong name returns null to the caller.
QLineEdit* NetworkDialogTest::Field(const char* name) const {
    auto* field = dialog->findChild<QLineEdit*>(QString::fromLatin1(name));
    EXPECT_NE(field, nullptr) << name;
    return field;
}

QAbstractButton* NetworkDialogTest::Button(const char* name) const {
    auto* button = dialog->findChild<QAbstractButton*>(QString::fromLatin1(name));
    EXPECT_NE(button, nullptr) << name;
    return button;
}

QGroupBox* NetworkDialogTest::Group(const char* name) const {
    auto* group = dialog->findChild<QGroupBox*>(QString::fromLatin1(name));
    EXPECT_NE(group, nullptr) << name;
    return group;
}

QLabel* NetworkDialogTest::StatusLabel() const { return dialog->findChild<QLabel*>(QStringLiteral("labelDeviceStatus")); }

std::vector<bool> NetworkDialogTest::Buttons() const {
    return {Button("pushButtonDeviceForceTemporary")->isEnabled(), Button("pushButtonDeviceWriteSettings")->isEnabled(),
            Button("pushButtonDeviceWriteSettingsAndReboot")->isEnabled()};
}

void NetworkDialogTest::SetSetup(const QString& ip, const QString& mask, const QString& gateway) const {
    Field("lineEditDeviceSetupIp")->setText(ip);
    Field("lineEditDeviceSetupSubnet")->setText(mask);
    Field("lineEditDeviceSetupGateway")->setText(gateway);
}

// A failed ASSERT_TRUE leaves this function but not the calling test. The check matters because a
// disabled button would ignore the click.
void NetworkDialogTest::Press(const char* name) const {
    QAbstractButton* button = Button(name);
    ASSERT_TRUE(button->isEnabled()) << name;
    QTest::mousePress(button, Qt::LeftButton);
    QTest::mouseRelease(button, Qt::LeftButton);
}

}  // namespace network_test
