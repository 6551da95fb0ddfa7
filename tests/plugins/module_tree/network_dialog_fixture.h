#pragma once
// The network dialog's tests share: a GUI application, the SDK with the GigE Vision producer
// serving network_cameras.ini, a real camera manager, the use case under a stand-in dock, a
// recorded pause of the tree's updates that can hold an operation, and recorded message boxes.

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QString>
#include <QWidget>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "network_config_dialog.h"
#include "open_network_config_dialog_use_case.h"
#include "sim_camera_test.h"

class QAbstractButton;
class QGroupBox;
class QLabel;
class QLineEdit;

namespace libkelvane {
class CameraManager;
}
namespace torv::core {
class DeviceDescriptor;
}

namespace network_test {

// Stands in for the dock's pause of its updater: records every call and, when asked to, keeps
// the next operation inside its pause until released.
class PauseRecorder {
public:
    NetworkConfigDialog::PauseUpdates function();
    // The next pause(true) blocks until release().
    void hold();
    void release();
    // Waits until an operation's task is blocked in its pause.
    bool waitUntilHeld();
    std::vector<bool> calls() const;

private:
    void pause(bool on);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool holding_ = false;
    bool held_ = false;
    std::vector<bool> calls_;
};

struct Message {
    QWidget* parent;
    QMessageBox::Icon icon;
    QString title;
    QString text;
};

class NetworkDialogTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    QString KeyOf(const std::string& serial) const;
    std::shared_ptr<torv::core::DeviceDescriptor> Descriptor(const std::string& serial) const;
    // A test control of the GigE Vision producer.
    void* SimFunction(const char* name) const;
    template <typename Function>
    Function Sim(const char* name) const {
        return reinterpret_cast<Function>(SimFunction(name));
    }
    // One device discovery, as the updater runs it; found and lost devices reach the dialog.
    void Rescan() const;
    void Open(const std::string& serial);
    // Processes events until done() holds; false after a generous limit.
    static bool ProcessEventsUntil(const std::function<bool()>& done);
    bool WaitForOperationEnd();

    QLineEdit* Field(const char* name) const;
    QAbstractButton* Button(const char* name) const;
    QGroupBox* Group(const char* name) const;
    QLabel* StatusLabel() const;
    // Enabled states of "Force temporary", "Write settings" and "Write settings and reboot".
    std::vector<bool> Buttons() const;
    // Sets the three setup fields (the masked fields' texts read back without blanks).
    void SetSetup(const QString& ip, const QString& mask, const QString& gateway) const;
    // Presses the button as the user does (the dialog acts on pressed()).
    void Press(const char* name) const;

    std::shared_ptr<libkelvane::CameraManager> manager;
    PauseRecorder pause;
    std::unique_ptr<QWidget> dock;
    OpenNetworkConfigDialogUseCase* useCase = nullptr;
    NetworkConfigDialog* dialog = nullptr;
    std::vector<Message> messages;
};

const QString kRed = QStringLiteral("QLineEdit{ color: rgb(192, 0, 0); }");
const QString kGreen = QStringLiteral("QLineEdit{ color: rgb(0, 128, 0); }");

}  // namespace network_test
