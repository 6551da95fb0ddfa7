/*
 * Reads one GigE Vision camera's addresses into a Qt dialog and sends new ones back. show() stores
 * the camera as a weak pointer with its key, and updateControls() leads to readDevice(), which
 * fills the fields and sets two permission flags that onTextChanged() combines with the typed
 * addresses to enable the buttons. A button press goes through startOperation(), which copies the
 * widgets' state into an OperationInput and hands runTask() to the thread pool. The watcher brings
 * the result back to onOperationFinished(), which drops operationRunning_ before reading the
 * camera again. While that flag is set, updateControls() leaves the widgets alone.
 */
#include "network_config_dialog.h"

#include "ui_network_config_dialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QEvent>
#include <QFontDatabase>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "libkelvane/concurrent/run_in_pool.h"
#include "libzev/backend/gev_control_backend.h"
#include "libzev/backend/gev_descriptors.h"
#include "libzev/backend/ip_address.h"
#include "libzev/io/output.h"
#include "torv/core/device.h"
#include "torv/core/device_descriptor.h"
#include "torv/core/device_manager.h"
#include "torv/core/interface.h"
#include "torv/core/system.h"
#include "torv_common/device_queries.h"
#include "utilx/exception.h"
#include "utilx/log/logging_journal.h"

// The dialog's icon lives in the module tree's resource collection, a static library's, which
// has to be registered explicitly before first use.
static void initNetworkConfigResources() {
    // Q_INIT_RESOURCE cannot be used inside a namespace, so this function stays outside the
    // unnamed one below.
    Q_INIT_RESOURCE(module_tree);
}

namespace {

using libzev::backend::FormatIp;
using libzev::backend::GEVControlBackend;
using libzev::backend::ip_address;
using torv::core::DeviceAccessType;
using torv::core::DeviceDescriptor;

const QString kRed = QStringLiteral("QLineEdit{ color: rgb(192, 0, 0); }");
const QString kGreen = QStringLiteral("QLineEdit{ color: rgb(0, 128, 0); }");
// Also thrown by an operation whose camera the SDK has dropped meanwhile.
const char* const kDeviceCurrentlyNotAvailable = "Device currently not available";

NetworkConfigDialog::MessageBox defaultMessageBox() {
    // exec() runs its own event loop until the user answers, so queued events, such as the end of
    // an operation, can be handled while the box is open.
    return [](QWidget* parent, QMessageBox::Icon icon, QString const& title, QString const& text) {
        QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
        box.exec();
    };
}

NetworkConfigDialog::MessageBox& messageBox() {
    // Created at first use and returned by reference, so that setMessageBox() can replace it in
    // place. Nothing here locks it: it belongs to the GUI thread.
    static NetworkConfigDialog::MessageBox current = defaultMessageBox();
    return current;
}

QString formatIp(ip_address address) { return QString::fromStdString(FormatIp(address)); }

// A setup field's address: four octets of decimal digits, each 0 to 255. An entirely empty
// field (the input mask's dots alone) is the address 0, which the checks give its meaning.
// Anything else, such as an empty octet, which the input mask allows, or an octet over 255, has
// no address at all: it must never turn into some other address on the camera.
std::optional<std::uint32_t> parseAddress(QString const& text) {
    // split() keeps empty parts: "..." gives four empty octets, "192.168.1." gives three numbers
    // and an empty one, and an empty text gives a single empty part.
    const QStringList octets = text.split(QLatin1Char('.'));
    const bool blank = std::all_of(octets.cbegin(), octets.cend(),
                                   [](QString const& octet) { return octet.trimmed().isEmpty(); });
    // The limit of four keeps a text of more than three bare dots from passing as blank; it fails
    // the count check below instead.
    if (blank && octets.size() <= 4) {
        return 0;
    }
    if (octets.size() != 4) {
        return std::nullopt;
    }
    std::uint32_t address = 0;
    for (QString const& octet : octets) {
        // Blanks around an octet are dropped, but one between digits, as in "1 2", fails the digit
        // test below.
        const QString digits = octet.trimmed();
        if (digits.isEmpty()) {
            return std::nullopt;
        }
        std::uint32_t value = 0;
        for (const QChar digit : digits) {
            // Compared with the ASCII digits themselves, because QChar::isDigit() also accepts
            // digits of other scripts, for which subtracting '0' would give a wrong value.
            if (digit < QLatin1Char('0') || digit > QLatin1Char('9')) {
                return std::nullopt;
            }
            value = value * 10 + static_cast<std::uint32_t>(digit.unicode() - '0');
            // Checked after each digit, so value never exceeds 255 * 10 + 9 = 2559 and cannot
            // overflow however long the octet is. "256" goes 2, 25, 256 and is refused; "007" is
            // 7.
            if (value > 255) {
                return std::nullopt;
            }
        }
        address = (address << 8) | value;
    }
    return address;
}

// Each backend object works on the one system the camera was found through.
std::vector<std::shared_ptr<const torv::core::System>> systemOf(std::shared_ptr<DeviceDescriptor> const& descriptor) {
    // The descriptor must not be null; the callers pass one they hold by a shared pointer, from
    // lockDevice() or from readDevice().
    return {descriptor->ParentInterface()->ParentSystem()};
}

// What an operation uses, taken in the GUI thread when it starts: the task touches no widget.
enum class Task { ForceIp, WriteSettings, WriteSettingsAndReboot };

struct OperationInput {
    // Weak, so a task waiting in the pool does not keep the descriptor alive; lockDevice() finds
    // out at run time whether it still exists.
    std::weak_ptr<DeviceDescriptor> device;
    ip_address ip;
    ip_address subnetMask;
    ip_address gateway;
    // Both flags can be false, when neither protocol button is checked after
    // clearProtocolChoice(); a write then turns both protocols off. The two buttons are read
    // separately in startOperation().
    bool persistentIp = false;
    bool dhcp = false;
};

// Turns the weak pointer into one that keeps the descriptor alive for the caller's whole step.
// Each step locks anew, so a descriptor dropped between the write and the reboot ends the task
// with an error text.
std::shared_ptr<DeviceDescriptor> lockDevice(OperationInput const& input) {
    std::shared_ptr<DeviceDescriptor> descriptor = input.device.lock();
    if (!descriptor) {
        throw std::runtime_error(kDeviceCurrentlyNotAvailable);
    }
    return descriptor;
}

// Works through the descriptor alone and opens no device, which is why readDevice() allows forcing
// for a camera that cannot be opened even for reading.
void forceIpAddress(OperationInput const& input) {
    const auto descriptor = lockDevice(input);
    const libzev::io::DummyCmdOut output;
    GEVControlBackend backend(output, systemOf(descriptor));
    backend.ForceAddresses(descriptor, {input.ip, input.subnetMask, input.gateway});
}

void writeNetworkSettings(OperationInput const& input) {
    const auto descriptor = lockDevice(input);
    // Exclusive access is asked for before anything is written, so a failure to open leaves the
    // stored settings untouched. The local reference ends with this function, before runTask()
    // goes on to rebootDevice().
    const std::shared_ptr<torv::core::Device> device = descriptor->OpenDevice(DeviceAccessType::Exclusive);
    // Declared before the backend that is constructed with it, so it is destroyed after it.
    const libzev::io::DummyCmdOut output;
    GEVControlBackend backend(output, systemOf(descriptor));
    libzev::backend::GEVPersistentNetworkSettings settings;
    settings.persistentIpEnabled = input.persistentIp;
    settings.dhcpEnabled = input.dhcp;
    settings.ip = input.ip;
    settings.subnetMask = input.subnetMask;
    settings.gateway = input.gateway;
    backend.WriteNetworkSettings(device, settings);
}

void rebootDevice(OperationInput const& input) {
    const auto descriptor = lockDevice(input);
    const libzev::io::DummyCmdOut output;
    GEVControlBackend backend(output, systemOf(descriptor));
    backend.RebootDevice(descriptor);
}

// Runs on a pool thread while the tree's updates are paused, so no tree update walks the
// interface's device entries meanwhile. Gives the failure's text, empty on success. A reboot
// follows only a write that worked.
QString runTask(Task task, OperationInput const& input, NetworkConfigDialog::PauseUpdates const& pauseUpdates) {
    // The function may be empty, in which case the task runs without pausing anything.
    if (pauseUpdates) {
        pauseUpdates(true);
    }
    QString failure;
    // Kept apart from the text because an exception may carry an empty message, and an empty
    // result means success to onOperationFinished().
    bool failed = true;
    try {
        switch (task) {
        case Task::ForceIp:
            forceIpAddress(input);
            break;
        case Task::WriteSettings:
            writeNetworkSettings(input);
            break;
        case Task::WriteSettingsAndReboot:
            // An exception from the write leaves the switch, so the reboot is skipped. If the
            // reboot itself fails, the settings have already been written and the task still
            // reports a failure.
            writeNetworkSettings(input);
            rebootDevice(input);
            break;
        }
        failed = false;
    } catch (utilx::CustomModuleException const& error) {
        // Its own text, without the status and module decoration of what().
        failure = QString::fromStdString(error.Text());
    } catch (std::exception const& error) {
        failure = QString::fromStdString(error.what());
    } catch (...) {
        failure = QStringLiteral("Unknown error");
    }
    if (failed && failure.isEmpty()) {
        failure = QStringLiteral("Unknown error");
    }
    // Reached after success and after failure alike, since the handlers above let no exception of
    // the operation through. Otherwise the tree's updates would stay paused.
    if (pauseUpdates) {
        pauseUpdates(false);
    }
    return failure;
}

}  // namespace

void NetworkConfigDialog::setMessageBox(MessageBox const& replacement) {
    messageBox() = replacement ? replacement : defaultMessageBox();
}

void NetworkConfigDialog::showMessage(QWidget* parent, QMessageBox::Icon icon, QString const& title,
                                      QString const& text) {
    messageBox()(parent, icon, title, text);
}

NetworkConfigDialog::NetworkConfigDialog(QWidget* dock, PauseUpdates pauseUpdates)
    : QDialog(dock), ui_(new Ui_NetworkConfigDialog), pauseUpdates_(std::move(pauseUpdates)) {
    // Must come before setupUi(), which builds the widgets and their icon from the registered
    // resources.
    initNetworkConfigResources();
    ui_->setupUi(this);
    // An operation starts as soon as its button goes down.
    connect(ui_->pushButtonDeviceForceTemporary, &QPushButton::pressed, this, &NetworkConfigDialog::onForceIp);
    connect(ui_->pushButtonDeviceWriteSettings, &QPushButton::pressed, this, &NetworkConfigDialog::onWriteSettings);
    connect(ui_->pushButtonDeviceWriteSettingsAndReboot, &QPushButton::pressed, this,
            &NetworkConfigDialog::onWriteSettingsAndReboot);
    // textChanged also fires for setText(), so onTextChanged() runs several times while
    // readDevice() is still filling the fields. Those passes see a mix of old and new values; the
    // call at the end of readDevice() gives the final state.
    connect(ui_->lineEditDeviceSetupIp, &QLineEdit::textChanged, this, &NetworkConfigDialog::onTextChanged);
    connect(ui_->lineEditDeviceSetupGateway, &QLineEdit::textChanged, this, &NetworkConfigDialog::onTextChanged);
    connect(ui_->lineEditDeviceSetupSubnet, &QLineEdit::textChanged, this, &NetworkConfigDialog::onTextChanged);
    // With "Persistent IP" chosen only "Write settings and reboot" writes; with "DHCP" the
    // addresses cannot be edited, and a write does not depend on them.
    for (QRadioButton* protocol : {ui_->radioButtonDeviceSetupPersistentIp, ui_->radioButtonDeviceSetupDhcp}) {
        // Switching from one protocol to the other toggles both buttons and runs the check twice,
        // which does no harm because it computes everything afresh from the widgets.
        connect(protocol, &QRadioButton::toggled, this, [this] { onTextChanged(QString()); });
    }
    for (QLineEdit* field : {ui_->lineEditDeviceSetupIp, ui_->lineEditDeviceSetupSubnet, ui_->lineEditDeviceSetupGateway}) {
        // The signal's checked value goes straight into setDisabled(): choosing DHCP locks the
        // field, leaving DHCP unlocks it.
        connect(ui_->radioButtonDeviceSetupDhcp, &QRadioButton::toggled, field, &QWidget::setDisabled);
    }
    setFixedSizeFont();
    // The watcher lives in the GUI thread, so its signal arrives there through the event loop and
    // the handler may touch widgets.
    connect(&watcher_, &QFutureWatcher<QString>::finished, this, &NetworkConfigDialog::onOperationFinished);
}

NetworkConfigDialog::~NetworkConfigDialog() {
    // The task calls the pause function its owner supplied, so it must have ended before the
    // dialog goes.
    watcher_.waitForFinished();
    // Frees the structure of widget pointers; the widgets themselves are children of the dialog
    // and go with it.
    delete ui_;
}

void NetworkConfigDialog::show(std::shared_ptr<DeviceDescriptor> const& descriptor) {
    if (!descriptor) {
        throw std::invalid_argument("Device not found or not accessible.");
    }
    if (operationRunning_) {
        // Re-targeting now would lose the running operation's end; the dialog is modal, so
        // only a program gets here.
        QDialog::show();
        return;
    }
    setWaitCursor();
    QDialog::show();
    // Both must be set before onUpdateControls(), which returns early when device_ is expired and
    // looks the camera up by deviceKey_.
    device_ = descriptor;
    deviceKey_ = QString::fromStdString(descriptor->Key());
    try {
        onUpdateControls();
    } catch (...) {
        clearWaitCursor();
        throw;
    }
    clearWaitCursor();
}

void NetworkConfigDialog::finishOperation() { watcher_.waitForFinished(); }

QString NetworkConfigDialog::suggestedPrefix(std::uint32_t interfaceIp, std::uint32_t interfaceMask) {
    const std::uint32_t network = interfaceIp & interfaceMask;
    QString prefix;
    for (int shift = 24; shift >= 8; shift -= 8) {
        const std::uint32_t octet = (network >> shift) & 0xFFu;
        if (octet == 0) {
            break;
        }
        prefix += QString::number(octet) + QLatin1Char('.');
    }
    return prefix;
}

int NetworkConfigDialog::hostPartPosition(QString const& prefix) {
    // Under the input mask every octet takes three places and its dot one.
    return 4 * prefix.count(QLatin1Char('.'));
}

std::optional<std::uint32_t> NetworkConfigDialog::fieldAddress(QString const& text) { return parseAddress(text); }

// Without a reported descriptor, readDevice() looks the camera up by its key.
void NetworkConfigDialog::onUpdateControls() { updateControls(nullptr); }

void NetworkConfigDialog::updateControls(std::shared_ptr<DeviceDescriptor> const& found) {
    if (operationRunning_) {
        // The operation's end reads the camera; an earlier reading would enable its buttons.
        return;
    }
    clearWaitCursor();
    // The flag is used up here, before hiding; left set, it would hide the dialog again the next
    // time show() opens it.
    if (hideWhenDone_) {
        hideWhenDone_ = false;
        hide();
        return;
    }
    const std::shared_ptr<DeviceDescriptor> descriptor = device_.lock();
    // The descriptor is gone. Groups that startOperation() or onDeviceLost() disabled stay
    // disabled until onDeviceFound() brings a living one.
    if (!descriptor) {
        return;
    }
    enableControls();
    readDevice(descriptor, found);
}

void NetworkConfigDialog::readDevice(std::shared_ptr<DeviceDescriptor> const& descriptor,
                                     std::shared_ptr<DeviceDescriptor> const& found) {
    // Taken from the remembered descriptor, so the interface's addresses are shown even when the
    // lookup below fails.
    const auto itfInfo = GEVControlBackend::GetInterfaceInfos(descriptor->ParentInterface());
    ui_->lineEditInterfaceCurrentIp->setText(formatIp(itfInfo.ip));
    ui_->lineEditInterfaceCurrentSubnet->setText(formatIp(itfInfo.subnetMask));
    ui_->lineEditInterfaceCurrentGateway->setText(formatIp(itfInfo.gateway));

    const QList<QLineEdit*> infoFields = {ui_->lineEditInfoModel, ui_->lineEditInfoVendor, ui_->lineEditInfoSerial,
                                          ui_->lineEditInfoUserName, ui_->lineEditInfoMAC};
    // A camera just reported found may not be in the SDK's list yet: the report comes first.
    std::shared_ptr<DeviceDescriptor> listed = found;
    // Covers just the lookup. Errors from reading the camera further down leave this function for
    // show() or onOperationFinished() to pass on.
    try {
        if (!listed) {
            listed = getDeviceByKey(deviceKey_);
        }
    } catch (std::exception const&) {
        for (QLineEdit* field : infoFields) {
            field->setText(tr("Device not available"));
            field->setStyleSheet(kRed);
        }
        disableControlsAfterError();
        return;
    }
    // The SDK's current descriptor of the key: one it found again replaces the remembered one.
    device_ = listed;

    // These values come from the descriptor without opening the camera, so identity and current
    // addresses also appear for one that is in use elsewhere.
    const auto device = libzev::backend::GEVDeviceDescriptor::CreateDescriptor(listed);
    ui_->lineEditInfoModel->setText(QString::fromStdString(device.modelName));
    ui_->lineEditInfoVendor->setText(QString::fromStdString(device.vendorName));
    ui_->lineEditInfoSerial->setText(QString::fromStdString(device.serialNumber));
    ui_->lineEditInfoUserName->setText(QString::fromStdString(device.userDefinedName));
    ui_->lineEditInfoMAC->setText(QString::fromStdString(device.mac.ToString()));
    for (QLineEdit* field : infoFields) {
        // Removes the red left by an earlier "Device not available".
        field->setStyleSheet(QString());
    }
    ui_->lineEditDeviceCurrentIp->setText(formatIp(device.ip));
    ui_->lineEditDeviceCurrentSubnet->setText(formatIp(device.subnetMask));
    ui_->lineEditDeviceCurrentGateway->setText(formatIp(device.gateway));

    // Three cases follow. A camera open to reading and control allows forcing and writing, one
    // open to reading alone allows neither, and one that cannot be opened at all allows forcing
    // but no write.
    if (listed->IsOpenable(DeviceAccessType::ReadOnly)) {
        libzev::backend::GEVPersistentNetworkSettings settings;
        {
            // The block ends the local reference to the opened camera before IsOpenable() is asked
            // about control access below; the settings are copied out of it.
            const libzev::io::DummyCmdOut output;
            GEVControlBackend backend(output, systemOf(listed));
            const std::shared_ptr<torv::core::Device> opened = listed->OpenDevice(DeviceAccessType::ReadOnly);
            settings = backend.ReadNetworkSettings(opened);
        }
        ui_->lineEditDeviceSettingIp->setText(formatIp(settings.ip));
        ui_->lineEditDeviceSettingSubnet->setText(formatIp(settings.subnetMask));
        ui_->lineEditDeviceSettingGateway->setText(formatIp(settings.gateway));
        ui_->checkBoxDeviceSettingDhcp->setChecked(settings.dhcpEnabled);
        ui_->checkBoxDeviceSettingPersistentIp->setChecked(settings.persistentIpEnabled);
        // Persistent IP wins when both protocols are enabled. DHCP is preselected by capability,
        // not by being enabled; the check boxes above show the enabled state.
        if (settings.persistentIpEnabled) {
            ui_->radioButtonDeviceSetupPersistentIp->setChecked(true);
        } else if (settings.dhcpCapable) {
            ui_->radioButtonDeviceSetupDhcp->setChecked(true);
        } else {
            ui_->checkBoxDeviceSetupLinkLocal->setChecked(true);
            // A choice left from another camera would ask this one for what it cannot do.
            clearProtocolChoice();
        }
        if (listed->IsOpenable(DeviceAccessType::Control)) {
            // The flags alone change no button; onTextChanged() at the end of this function
            // applies them together with the field contents.
            forceAllowed_ = true;
            writeAllowed_ = true;
            ui_->radioButtonDeviceSetupDhcp->setEnabled(settings.dhcpCapable);
            ui_->radioButtonDeviceSetupPersistentIp->setEnabled(settings.persistentIpCapable);
        } else {
            forceAllowed_ = false;
            writeAllowed_ = false;
            ui_->radioButtonDeviceSetupDhcp->setEnabled(false);
            ui_->radioButtonDeviceSetupPersistentIp->setEnabled(false);
            QTimer::singleShot(200, ui_->lineEditDeviceSetupIp, qOverload<>(&QWidget::setFocus));
        }
    } else {
        ui_->lineEditDeviceSettingIp->clear();
        ui_->lineEditDeviceSettingSubnet->clear();
        ui_->lineEditDeviceSettingGateway->clear();
        ui_->checkBoxDeviceSettingDhcp->setChecked(false);
        ui_->checkBoxDeviceSettingPersistentIp->setChecked(false);
        ui_->radioButtonDeviceSetupDhcp->setEnabled(false);
        ui_->radioButtonDeviceSetupPersistentIp->setEnabled(false);
        // Forcing takes the typed addresses whatever protocol was chosen for another camera.
        clearProtocolChoice();
        forceAllowed_ = true;
        writeAllowed_ = false;
    }
    // A reading after "Device not available" gives the addresses back to the user.
    const bool editable = !ui_->radioButtonDeviceSetupDhcp->isChecked();
    ui_->lineEditDeviceSetupIp->setEnabled(editable);
    ui_->lineEditDeviceSetupSubnet->setEnabled(editable);
    ui_->lineEditDeviceSetupGateway->setEnabled(editable);

    const bool reachable = GEVControlBackend::IsDeviceIpInInterfaceNetwork(itfInfo, device) && device.ip != itfInfo.ip;
    if (!reachable) {
        ui_->lineEditDeviceCurrentIp->setStyleSheet(kRed);
        ui_->lineEditInterfaceCurrentIp->setStyleSheet(kRed);
        // Mask and gateway come from the interface, since the camera's own do not fit it.
        ui_->lineEditDeviceSetupSubnet->setText(formatIp(itfInfo.subnetMask));
        ui_->lineEditDeviceSetupGateway->setText(formatIp(itfInfo.gateway));
        const QString prefix = suggestedPrefix(itfInfo.ip.value, itfInfo.subnetMask.value);
        // A prefix such as "192.168.1." has an empty last octet and therefore no address, so
        // forcing stays disabled until the user completes it.
        ui_->lineEditDeviceSetupIp->setText(prefix);
        // The user types only the host part, which starts behind the prefix's last dot.
        ui_->lineEditDeviceSetupIp->setCursorPosition(hostPartPosition(prefix));
    } else {
        for (QLineEdit* field : {ui_->lineEditDeviceCurrentIp, ui_->lineEditDeviceCurrentSubnet,
                                 ui_->lineEditInterfaceCurrentIp, ui_->lineEditInterfaceCurrentSubnet}) {
            field->setStyleSheet(kGreen);
        }
        // Starting from the camera's current addresses means that a write without any edit stores
        // the ones it already uses.
        ui_->lineEditDeviceSetupIp->setText(ui_->lineEditDeviceCurrentIp->text());
        ui_->lineEditDeviceSetupSubnet->setText(ui_->lineEditDeviceCurrentSubnet->text());
        ui_->lineEditDeviceSetupGateway->setText(ui_->lineEditDeviceCurrentGateway->text());
        ui_->lineEditDeviceSetupIp->setCursorPosition(ui_->lineEditDeviceSetupIp->text().size() + 1);
    }
    // Runs once control is back in the event loop, after the changes made here to the enabled
    // states.
    QTimer::singleShot(0, ui_->lineEditDeviceSetupIp, qOverload<>(&QWidget::setFocus));
    // Needed even though setText() triggers the check: an unchanged text emits no signal, while
    // the permission flags or the protocol may have changed.
    onTextChanged(QString());
}

void NetworkConfigDialog::onTextChanged(QString const& /*text*/) {
    QLineEdit* const ip = ui_->lineEditDeviceSetupIp;
    QLineEdit* const mask = ui_->lineEditDeviceSetupSubnet;
    QLineEdit* const gateway = ui_->lineEditDeviceSetupGateway;
    const std::optional<std::uint32_t> address = parseAddress(ip->text());
    const std::optional<std::uint32_t> subnetMask = parseAddress(mask->text());
    const std::optional<std::uint32_t> gatewayAddress = parseAddress(gateway->text());
    // A text that is no address at all is red by itself; three addresses are checked as the
    // camera's, and the field at fault says why.
    const bool parsed = address && subnetMask && gatewayAddress;
    QString problem;
    QLineEdit* atFault = nullptr;
    // A blank field counts as parsed, because its address 0 is a present value; whether 0 is
    // acceptable there is left to CheckAddressing().
    if (parsed) {
        if (const auto fault = libzev::backend::CheckAddressing(ip_address{*address}, ip_address{*subnetMask},
                                                                ip_address{*gatewayAddress})) {
            using Field = libzev::backend::AddressingFault::Field;
            atFault = fault->field == Field::Address ? ip : fault->field == Field::Mask ? mask : gateway;
            problem = QString::fromStdString(fault->text);
            problem[0] = problem[0].toUpper();
        }
    }
    ip->setStyleSheet(address && atFault != ip ? kGreen : kRed);
    mask->setStyleSheet(subnetMask && atFault != mask ? kGreen : kRed);
    gateway->setStyleSheet(gatewayAddress && atFault != gateway ? kGreen : kRed);
    for (QLineEdit* field : {ip, mask, gateway}) {
        // With no field at fault, atFault is null and matches none of them, so old tool tips are
        // cleared.
        field->setToolTip(field == atFault ? problem : QString());
    }
    ui_->labelSetupProblem->setText(problem);
    const bool allValid = parsed && atFault == nullptr;
    // Forcing always takes the three addresses; under DHCP a write does not (the fields are
    // locked at the camera's current ones), so their fit does not stop it.
    const bool dhcp = ui_->radioButtonDeviceSetupDhcp->isChecked();
    // The texts must parse even under DHCP, because startOperation() hands all three values on. If
    // they parse but do not fit together, DHCP still allows a write while forcing stays disabled.
    const bool writable = writeAllowed_ && parsed && (allValid || dhcp);
    ui_->pushButtonDeviceForceTemporary->setEnabled(allValid && forceAllowed_);
    ui_->pushButtonDeviceWriteSettings->setEnabled(writable && !ui_->radioButtonDeviceSetupPersistentIp->isChecked());
    ui_->pushButtonDeviceWriteSettingsAndReboot->setEnabled(writable);
}

void NetworkConfigDialog::onForceIp() { startOperation(Operation::ForceIp); }

void NetworkConfigDialog::onWriteSettings() { startOperation(Operation::WriteSettings); }

void NetworkConfigDialog::onWriteSettingsAndReboot() { startOperation(Operation::WriteSettingsAndReboot); }

void NetworkConfigDialog::startOperation(Operation operation) {
    if (operationRunning_) {
        // One operation at a time: a second one would take the watcher and lift the pause of the
        // tree's updates while the first still works.
        return;
    }
    // Every address is checked before anything is written: a camera must never keep half of a
    // configuration. The buttons are disabled for such texts; this holds for any other caller.
    const QString ipText = ui_->lineEditDeviceSetupIp->text();
    const QString maskText = ui_->lineEditDeviceSetupSubnet->text();
    const QString gatewayText = ui_->lineEditDeviceSetupGateway->text();
    // The same rule as in onTextChanged(); the two must agree, or an enabled button would do
    // nothing when pressed.
    const bool addressesUsed = operation == Operation::ForceIp || !ui_->radioButtonDeviceSetupDhcp->isChecked();
    const std::optional<std::uint32_t> address = parseAddress(ipText);
    const std::optional<std::uint32_t> subnetMask = parseAddress(maskText);
    const std::optional<std::uint32_t> gatewayAddress = parseAddress(gatewayText);
    if (!address || !subnetMask || !gatewayAddress ||
        (addressesUsed && libzev::backend::CheckAddressing(ip_address{*address}, ip_address{*subnetMask},
                                                           ip_address{*gatewayAddress}))) {
        // Colours the fields and sets the buttons again, so the user sees why nothing was started.
        onTextChanged(QString());
        return;
    }
    // Locks the three groups until onOperationFinished() leads to enableControls(). The checks
    // above return before this, so a refused start leaves the dialog usable.
    disableControls();
    if (operation == Operation::WriteSettingsAndReboot) {
        hideAfterReboot_ = true;
    }
    setWaitCursor();
    OperationInput input;
    input.device = device_;
    input.ip.value = *address;
    input.subnetMask.value = *subnetMask;
    input.gateway.value = *gatewayAddress;
    input.persistentIp = ui_->radioButtonDeviceSetupPersistentIp->isChecked();
    input.dhcp = ui_->radioButtonDeviceSetupDhcp->isChecked();
    const Task task = operation == Operation::ForceIp         ? Task::ForceIp
                      : operation == Operation::WriteSettings ? Task::WriteSettings
                                                              : Task::WriteSettingsAndReboot;
    // Stays set until onOperationFinished() has run, which is later than the end of the task
    // itself. During that gap a second operation is still refused.
    operationRunning_ = true;
    // Captures copies and not the dialog, so later edits or a new device_ do not affect the
    // running task.
    watcher_.setFuture(libkelvane::RunInPool(QThreadPool::globalInstance(), [task, input, pauseUpdates = pauseUpdates_] {
        return runTask(task, input, pauseUpdates);
    }));
    if (operation == Operation::WriteSettingsAndReboot) {
        // The box comes last because its event loop may already deliver the end of the operation;
        // no state is touched after it returns.
        showMessage(this, QMessageBox::Information, tr("Info"),
                    tr("After a device reboot it can take up to 20 seconds before the device becomes visible again."));
    }
}

void NetworkConfigDialog::onOperationFinished() {
    // The future has finished, so this does not wait; runTask() turns an operation's exceptions
    // into the text returned here.
    const QString failure = watcher_.future().result();
    // Must precede onUpdateControls(), which does nothing while the flag is set and would leave
    // the controls locked.
    operationRunning_ = false;
    // Reset on failure too, so that a failed reboot does not close the dialog after some later
    // operation.
    const bool rebooted = std::exchange(hideAfterReboot_, false);
    if (!failure.isEmpty()) {
        const std::string serial = torv_common::getSerialNumber(device_.lock());
        utilx::log::LoggingJournal::Instance().Log(failure.toStdString(), "[" + serial + "]", {}, {},
                                                   utilx::log::Level::Error, utilx::StatusCode::Success);
    } else if (rebooted) {
        // Makes updateControls() hide the dialog instead of reading a camera that is just
        // restarting. The flag may also be set already by reject(), in which case the dialog
        // closes even after a failure.
        hideWhenDone_ = true;
    }
    clearWaitCursor();
    const auto reportFailure = [this, &failure] {
        if (!failure.isEmpty()) {
            // The parent is chosen when the box is shown, after the update: if that has hidden the
            // dialog, the box appears over the dock instead.
            showMessage(isVisible() ? static_cast<QWidget*>(this) : parentWidget(), QMessageBox::Warning, tr("Error"),
                        failure);
        }
    };
    try {
        onUpdateControls();
    } catch (...) {
        // The operation's own failure is reported before the reading error goes on, so it is not
        // lost behind it.
        reportFailure();
        throw;
    }
    reportFailure();
}

void NetworkConfigDialog::onDeviceLost(QString lostDeviceKey) {
    // The report may concern some other camera in the tree; the key tells whether it is the one
    // shown.
    if (lostDeviceKey != deviceKey_) {
        return;
    }
    disableControls();
    ui_->labelDeviceStatus->setText(QString::fromLatin1(kDeviceCurrentlyNotAvailable));
}

void NetworkConfigDialog::onDeviceFound(std::shared_ptr<DeviceDescriptor> foundDevice) {
    if (!foundDevice || QString::fromStdString(foundDevice->Key()) != deviceKey_) {
        return;
    }
    // Stored before updateControls(), which works from device_, and also while an operation runs,
    // so that its end reads the new descriptor.
    device_ = foundDevice;
    // While an operation runs, its end reads the camera found again.
    updateControls(foundDevice);
    ui_->labelDeviceStatus->setText(QString());
}

void NetworkConfigDialog::reject() {
    if (operationRunning_) {
        // Just notes the wish to close; onOperationFinished() then reaches the hide in
        // updateControls().
        hideWhenDone_ = true;
        return;
    }
    QDialog::reject();
}

void NetworkConfigDialog::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui_->retranslateUi(this);
    }
}

std::shared_ptr<DeviceDescriptor> NetworkConfigDialog::getDeviceByKey(QString const& key) const {
    const std::string wanted = key.toStdString();
    for (const auto& descriptor : torv::DeviceManager::Instance().Devices()) {
        // Null entries are skipped and the first match wins. Without a match the exception below
        // becomes "Device not available" in readDevice().
        if (descriptor && descriptor->Key() == wanted) {
            return descriptor;
        }
    }
    throw std::runtime_error("Couldn't find device with key " + wanted);
}

void NetworkConfigDialog::setFixedSizeFont() {
    // Digits of equal width keep the octets of the different address rows in line.
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    for (QLineEdit* field : std::initializer_list<QLineEdit*>{
             ui_->lineEditInterfaceCurrentIp, ui_->lineEditInterfaceCurrentSubnet, ui_->lineEditInterfaceCurrentGateway,
             ui_->lineEditDeviceCurrentIp, ui_->lineEditDeviceCurrentSubnet, ui_->lineEditDeviceCurrentGateway,
             ui_->lineEditDeviceSettingIp, ui_->lineEditDeviceSettingSubnet, ui_->lineEditDeviceSettingGateway,
             ui_->lineEditDeviceSetupIp, ui_->lineEditDeviceSetupSubnet, ui_->lineEditDeviceSetupGateway}) {
        field->setFont(fixed);
    }
}

void NetworkConfigDialog::disableControls() {
    // Disabling a group locks everything in it without changing what each child was set to, so
    // enableControls() brings back just those children that were not disabled individually.
    ui_->groupBox->setEnabled(false);
    ui_->groupBox_2->setEnabled(false);
    ui_->groupBox_3->setEnabled(false);
}

void NetworkConfigDialog::enableControls() {
    ui_->groupBox->setEnabled(true);
    ui_->groupBox_2->setEnabled(true);
    ui_->groupBox_3->setEnabled(true);
}

void NetworkConfigDialog::disableControlsAfterError() {
    // Without clearing the flags, the next onTextChanged() could enable the buttons again. Unlike
    // disableControls(), this acts on single widgets, so enabling the groups does not undo it.
    forceAllowed_ = false;
    writeAllowed_ = false;
    ui_->radioButtonDeviceSetupPersistentIp->setEnabled(false);
    ui_->radioButtonDeviceSetupDhcp->setEnabled(false);
    ui_->checkBoxDeviceSetupLinkLocal->setEnabled(false);
    ui_->lineEditDeviceSetupIp->setEnabled(false);
    ui_->lineEditDeviceSetupSubnet->setEnabled(false);
    ui_->lineEditDeviceSetupGateway->setEnabled(false);
    ui_->pushButtonDeviceForceTemporary->setEnabled(false);
    ui_->pushButtonDeviceWriteSettings->setEnabled(false);
    ui_->pushButtonDeviceWriteSettingsAndReboot->setEnabled(false);
}

void NetworkConfigDialog::clearProtocolChoice() {
    // An exclusive group keeps one button checked; it lets go only while not exclusive.
    QButtonGroup* group = ui_->radioButtonDeviceSetupDhcp->group();
    if (group != nullptr) {
        group->setExclusive(false);
    }
    // Unchecking DHCP emits toggled, which unlocks the address fields and runs onTextChanged()
    // with the flags as they are at that moment; readDevice() checks again at its end.
    ui_->radioButtonDeviceSetupDhcp->setChecked(false);
    ui_->radioButtonDeviceSetupPersistentIp->setChecked(false);
    if (group != nullptr) {
        // Restored at once, so that the user's next choice again unchecks the other protocol.
        group->setExclusive(true);
    }
}

void NetworkConfigDialog::setWaitCursor() {
    if (!waitCursor_) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        waitCursor_ = true;
    }
}

void NetworkConfigDialog::clearWaitCursor() {
    // The cursor may have been removed already, as updateControls() does before reading. The test
    // makes a second call harmless; restoring twice would remove a cursor set by other code.
    if (waitCursor_) {
        QApplication::restoreOverrideCursor();
        waitCursor_ = false;
    }
}
