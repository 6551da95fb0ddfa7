#pragma once
// Shows and changes the IP configuration of one GigE Vision camera: who it is, the addresses of
// the host interface that found it, its current and its persistent addresses. From the setup
// section the user forces a temporary address, writes persistent settings, or writes them and
// reboots the camera. The three operations run on the global thread pool, one at a time, while
// the device tree's updates are paused.

#include <QDialog>
#include <QFutureWatcher>
#include <QMessageBox>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <libkelvane/concurrent/run_in_pool.h>

class QEvent;
class Ui_NetworkConfigDialog;

namespace torv::core {
class DeviceDescriptor;
}

class NetworkConfigDialog : public QDialog {
    Q_OBJECT
public:
    // Pauses (true) or resumes (false) the device tree's updates; called on a pool thread and
    // waits for a running tree update. The dock that owns the dialog supplies it and keeps it
    // callable until finishOperation has returned.
    using PauseUpdates = std::function<void(bool pause)>;
    // Shows a message box over parent; tests replace it, the default is Qt's modal box with an
    // OK button.
    using MessageBox = std::function<void(QWidget* parent, QMessageBox::Icon icon, QString const& title,
                                          QString const& text)>;
    // An empty function restores Qt's box.
    static void setMessageBox(MessageBox const& messageBox);
    static void showMessage(QWidget* parent, QMessageBox::Icon icon, QString const& title, QString const& text);

    NetworkConfigDialog(QWidget* dock, PauseUpdates pauseUpdates);
    // Waits for a running operation first.
    ~NetworkConfigDialog() override;

    // Opens the dialog for the camera and reads it. An empty pointer throws std::invalid_argument
    // "Device not found or not accessible."; a failure of reading leaves here with the dialog
    // shown.
    void show(std::shared_ptr<torv::core::DeviceDescriptor> const& descriptor);

    bool isOperationRunning() const { return operationRunning_; }
    // Blocks until a running operation's task has ended, so that nothing calls the pause
    // function afterwards; the end itself is handled when the event loop delivers it. The dock
    // calls it before its updater goes.
    void finishOperation();

    // The camera's key in the SDK's list, as the tree knows it.
    QString const& deviceKey() const { return deviceKey_; }

    // The first three octets of the interface's network, each followed by "."; stops before
    // the first zero octet ("192.168.1.", "10.", or empty).
    static QString suggestedPrefix(std::uint32_t interfaceIp, std::uint32_t interfaceMask);
    // Where the host part starts in the masked address field that holds the prefix.
    static int hostPartPosition(QString const& prefix);
    // A setup field's address: four octets of 0 to 255, none of them empty; an entirely empty
    // field is the address 0. Nothing for any other text. Whether the addresses may be a
    // camera's is CheckAddressing's to say.
    static std::optional<std::uint32_t> fieldAddress(QString const& text);

public slots:
    // Reads everything from the camera and sets every field, colour and enabled state; hides the
    // dialog instead when it was asked to close at the end of an operation.
    void onUpdateControls();
    // Checks the three setup fields as addresses and then together as the camera's (see
    // CheckAddressing), marks the field at fault with the reason, and enables the buttons; the
    // argument is not used.
    void onTextChanged(QString const& text);
    void onForceIp();
    void onWriteSettings();
    void onWriteSettingsAndReboot();
    void onDeviceLost(QString lostDeviceKey);
    void onDeviceFound(std::shared_ptr<torv::core::DeviceDescriptor> foundDevice);
    // Escape or the window's close button: hides at once, or at the end of a running operation.
    void reject() override;

protected:
    void changeEvent(QEvent* event) override;

private:
    enum class Operation { ForceIp, WriteSettings, WriteSettingsAndReboot };

    void startOperation(Operation operation);
    void onOperationFinished();
    std::shared_ptr<torv::core::DeviceDescriptor> getDeviceByKey(QString const& key) const;
    // found: a camera just reported found, read without looking it up in the SDK's list.
    void updateControls(std::shared_ptr<torv::core::DeviceDescriptor> const& found);
    void readDevice(std::shared_ptr<torv::core::DeviceDescriptor> const& descriptor,
                    std::shared_ptr<torv::core::DeviceDescriptor> const& found);
    void setFixedSizeFont();
    void disableControls();
    void enableControls();
    void disableControlsAfterError();
    void clearProtocolChoice();
    // The override cursor is one level of the application's stack: set once, removed once.
    void setWaitCursor();
    void clearWaitCursor();

    Ui_NetworkConfigDialog* ui_;
    PauseUpdates pauseUpdates_;
    // The result of an operation's task: empty on success, else the failure's text.
    libkelvane::TaskWatcher<QString> watcher_;
    std::weak_ptr<torv::core::DeviceDescriptor> device_;
    QString deviceKey_;
    bool forceAllowed_ = false;
    bool writeAllowed_ = false;
    bool hideWhenDone_ = false;
    // Set by "Write settings and reboot": the dialog hides once both have succeeded.
    bool hideAfterReboot_ = false;
    bool operationRunning_ = false;
    bool waitCursor_ = false;
};
