// The network configuration dialog on the simulated GigE Vision cameras: reading, the input
// check, the three operations with their failures, losing and finding the camera, and one
// operation at a time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "libkelvane/cameras/camera_manager.h"
#include "libkelvane/devices/device_manager.h"
#include "libzev/backend/gev_control_backend.h"
#include "libzev/backend/ip_address.h"
#include "module_updater.h"
#include "libzev/backend/gev_descriptors.h"
#include "libzev/io/output.h"
#include "network_dialog_fixture.h"
#include "sim_producer/sim_control.h"
#include "torv/core/device.h"
#include "torv/core/device_descriptor.h"
#include "torv/core/device_manager.h"
#include "torv/core/interface.h"
#include "torv/core/node_map.h"
#include "torv/core/nodes.h"
#include "utilx/exception.h"
#include "utilx/log/logging_journal.h"

namespace {

using libzev::backend::GEVControlBackend;
using libzev::backend::GEVPersistentNetworkSettings;
using network_test::kGreen;
using network_test::kRed;
using network_test::NetworkDialogTest;
using ::testing::ElementsAre;

// The expected result of Buttons() when no operation is offered. Its three places stand for
// forcing, writing, and writing with a reboot, in that order: a camera that can only be forced
// reads {true, false, false}, and a persistent address, which needs a reboot, reads {true, false,
// true}.
const std::vector<bool> kNone = {false, false, false};

// Reads what the camera itself holds, through a backend of its own rather than the dialog's
// fields, so a test can tell a written register from a text that is merely shown. Read-only access
// is enough, which is why it can be used between the dialog's operations without claiming the
// camera.
GEVPersistentNetworkSettings ReadSettings(const std::shared_ptr<torv::core::DeviceDescriptor>& descriptor) {
    // Declared before the backend that is built over it, so it is destroyed after the backend.
    const libzev::io::DummyCmdOut output;
    GEVControlBackend backend(output, torv::DeviceManager::Instance().Systems());
    return backend.ReadNetworkSettings(descriptor->OpenDevice(torv::core::DeviceAccessType::ReadOnly));
}

// Brings a camera to a known stored state before the dialog opens on it. The camera is opened
// exclusively, so no operation of the dialog may be using it at that moment. The backend checks
// the addresses before it writes and throws utilx::CustomModuleException for those it refuses,
// which the tests of the two write paths rely on.
void WriteSettings(const std::shared_ptr<torv::core::DeviceDescriptor>& descriptor,
                   const GEVPersistentNetworkSettings& settings) {
    const libzev::io::DummyCmdOut output;
    GEVControlBackend backend(output, torv::DeviceManager::Instance().Systems());
    backend.WriteNetworkSettings(descriptor->OpenDevice(torv::core::DeviceAccessType::Exclusive), settings);
}

// Types over the whole field as the user does: a click into it, Ctrl+A, the keys.
void TypeInto(QLineEdit* field, const QString& keys) {
    // The click gives the field the focus and Ctrl+A selects what it holds, so the first key
    // replaces the old text instead of being inserted at the place that was clicked.
    QTest::mouseClick(field, Qt::LeftButton);
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    // With no keys to type nothing would replace the selection, and the old address would stay in
    // the field. The Delete key empties it, which is how a case asks for "no gateway at all".
    if (keys.isEmpty()) {
        QTest::keyClick(field, Qt::Key_Delete);
    }
    QTest::keyClicks(field, keys);
}

// Pastes over the whole field with Ctrl+V; what is not one whole address is refused.
void PasteInto(QLineEdit* field, const QString& text) {
    // Ctrl+V reads the clipboard at the moment of the key, so the text has to be there first. The
    // clipboard is shared by the whole application, and each paste overwrites what the one before
    // it left.
    QApplication::clipboard()->setText(text);
    QTest::mouseClick(field, Qt::LeftButton);
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
}

std::uint32_t Address(const QString& text) {
    return libzev::backend::ip_address_from_string(text.toStdString()).value;
}

// Compares the three addresses and the two mode flags with EXPECT, so one difference does not hide
// the others. A refused operation has to leave all five as they were, not just the address that
// was refused.
void ExpectSameSettings(const GEVPersistentNetworkSettings& after, const GEVPersistentNetworkSettings& before) {
    EXPECT_EQ(after.ip.value, before.ip.value);
    EXPECT_EQ(after.subnetMask.value, before.subnetMask.value);
    EXPECT_EQ(after.gateway.value, before.gateway.value);
    EXPECT_EQ(after.persistentIpEnabled, before.persistentIpEnabled);
    EXPECT_EQ(after.dhcpEnabled, before.dhcpEnabled);
}

// Forces addresses through the interface's features as a camera's own tool could, past every
// check of ours; the camera takes them at once.
void ForceUnchecked(const std::shared_ptr<torv::core::DeviceDescriptor>& descriptor, std::uint32_t ip,
                    std::uint32_t mask, std::uint32_t gateway) {
    using torv::core::nodes::IntegerNode;
    // These are the nodes of the interface, not of the camera. The camera does not have to be
    // opened, so its addresses can be changed without going through the dialog or the backend.
    const auto map = descriptor->ParentInterface()->NodeMaps().at(0);
    // Held until the function returns. The selector is state shared by everyone who walks the
    // interface's cameras; if another walk moved it between the search and the command, the
    // addresses would go to a different camera.
    const auto lock = map->Lock();
    const auto selector = map->FindNode<IntegerNode>("DeviceSelector");
    const auto id = map->FindNode<torv::core::nodes::StringNode>("DeviceID");
    // Walks the entries from 0 up to and including the maximum, and leaves the selector standing
    // on the camera when its ID matches. The writes that follow act on the selected entry, so the
    // camera must be one the interface lists.
    for (int64_t entry = 0; entry <= selector->Maximum(); ++entry) {
        selector->SetValue(entry);
        // The ID belongs to the entry just selected. Reading past the cache makes sure that it is
        // not the value remembered from the entry before, which would match the wrong camera.
        if (id->Value(torv::core::nodes::NodeCacheUsePolicy::BypassCache) == descriptor->ID()) {
            break;
        }
    }
    // The three addresses are put in place first and the command comes last, because the command
    // is what makes the camera take them. Nothing here compares address, mask and gateway with
    // each other, so a gateway outside the subnet goes through.
    map->FindNode<IntegerNode>("GevDeviceForceIPAddress")->SetValue(ip);
    map->FindNode<IntegerNode>("GevDeviceForceSubnetMask")->SetValue(mask);
    map->FindNode<IntegerNode>("GevDeviceForceGateway")->SetValue(gateway);
    map->FindNode<torv::core::nodes::CommandNode>("GevDeviceForceIP")->Execute();
}

// Copies the journal's error entries out, so the result stays valid on its own. The tests use it
// both ways: input refused by the dialog must leave no error behind, while an operation that fails
// must leave exactly one.
std::vector<utilx::log::JournalEntry> ErrorEntries() {
    std::vector<utilx::log::JournalEntry> errors;
    for (auto& entry : utilx::log::LoggingJournal::Instance().FetchEntries()) {
        if (entry.level == utilx::log::Level::Error) {
            errors.push_back(entry);
        }
    }
    return errors;
}

// --- Reading -------------------------------------------------------------------------------

TEST_F(NetworkDialogTest, ACameraInItsInterfaceNetworkIsGreenAndOffersEveryOperation) {
    Open("40001001");
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_TRUE(messages.empty());
    const auto descriptor = Descriptor("40001001");
    // Model, vendor and MAC are compared with what the descriptor reports, so the test does not
    // depend on the names the simulated camera happens to have. The addresses below are literals,
    // because the colours follow from them.
    const auto gev = libzev::backend::GEVDeviceDescriptor::CreateDescriptor(descriptor);
    EXPECT_EQ(Field("lineEditInfoModel")->text().toStdString(), gev.modelName);
    EXPECT_EQ(Field("lineEditInfoVendor")->text().toStdString(), gev.vendorName);
    EXPECT_EQ(Field("lineEditInfoSerial")->text(), "40001001");
    EXPECT_EQ(Field("lineEditInfoMAC")->text().toStdString(), gev.mac.ToString());
    EXPECT_EQ(Field("lineEditInterfaceCurrentIp")->text(), "192.168.10.1");
    EXPECT_EQ(Field("lineEditInterfaceCurrentSubnet")->text(), "255.255.255.0");
    EXPECT_EQ(Field("lineEditInterfaceCurrentGateway")->text(), "192.168.10.254");
    EXPECT_EQ(Field("lineEditDeviceCurrentIp")->text(), "192.168.10.11");
    for (const char* name : {"lineEditDeviceCurrentIp", "lineEditDeviceCurrentSubnet", "lineEditInterfaceCurrentIp",
                             "lineEditInterfaceCurrentSubnet"}) {
        EXPECT_EQ(Field(name)->styleSheet(), kGreen) << name;
    }
    // The setup takes the current addresses.
    EXPECT_EQ(Field("lineEditDeviceSetupIp")->text(), "192.168.10.11");
    // The camera already lies in the interface's network, so its own mask and gateway are kept. A
    // camera on another subnet gets the interface's instead, as the next test shows.
    EXPECT_EQ(Field("lineEditDeviceSetupSubnet")->text(), Field("lineEditDeviceCurrentSubnet")->text());
    EXPECT_EQ(Field("lineEditDeviceSetupGateway")->text(), Field("lineEditDeviceCurrentGateway")->text());
    // A fresh camera: DHCP and link-local on, no persistent address, so DHCP is preselected.
    EXPECT_EQ(Field("lineEditDeviceSettingIp")->text(), "0.0.0.0");
    EXPECT_TRUE(Button("checkBoxDeviceSettingDhcp")->isChecked());
    EXPECT_FALSE(Button("checkBoxDeviceSettingPersistentIp")->isChecked());
    EXPECT_TRUE(Button("radioButtonDeviceSetupDhcp")->isChecked());
    EXPECT_TRUE(Button("radioButtonDeviceSetupDhcp")->isEnabled());
    EXPECT_TRUE(Button("radioButtonDeviceSetupPersistentIp")->isEnabled());
    EXPECT_EQ(Buttons(), std::vector<bool>({true, true, true}));
    EXPECT_TRUE(StatusLabel()->text().isEmpty());
}

TEST_F(NetworkDialogTest, ACameraOnAnotherSubnetGetsTheInterfaceNetworkSuggestedAndCanOnlyBeForced) {
    Open("40001003");
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_EQ(Field("lineEditDeviceCurrentIp")->text(), "172.16.0.20");
    EXPECT_EQ(Field("lineEditDeviceCurrentIp")->styleSheet(), kRed);
    EXPECT_EQ(Field("lineEditInterfaceCurrentIp")->styleSheet(), kRed);
    EXPECT_EQ(Field("lineEditDeviceSetupSubnet")->text(), "255.255.255.0");
    EXPECT_EQ(Field("lineEditDeviceSetupGateway")->text(), "192.168.10.254");
    // The interface's network prefix; the user types the host part.
    EXPECT_EQ(Field("lineEditDeviceSetupIp")->text(), "192.168.10.");
    EXPECT_EQ(Field("lineEditDeviceSettingIp")->text(), "...") << "not openable: no stored settings";
    EXPECT_FALSE(Button("radioButtonDeviceSetupDhcp")->isEnabled());
    EXPECT_FALSE(Button("radioButtonDeviceSetupPersistentIp")->isEnabled());
    EXPECT_EQ(Buttons(), kNone) << "an address without a host part is not valid";

    // Completing the address makes the input valid, yet only forcing appears. Writing would need
    // the camera opened, and it still stands at its old address.
    SetSetup("192.168.10.60", "255.255.255.0", "192.168.10.254");
    EXPECT_EQ(Buttons(), std::vector<bool>({true, false, false}));

    Press("pushButtonDeviceForceTemporary");
    // Looked at before waiting: the setup group is locked from the press on, so the addresses
    // cannot be edited while the operation uses them.
    EXPECT_FALSE(Group("groupBox_2")->isEnabled());
    ASSERT_TRUE(WaitForOperationEnd());
    EXPECT_TRUE(messages.empty());
    // One pause at the start and one resume at the end. A missing false would leave the automatic
    // update paused after the operation, and a second pair would mean that a second operation had
    // run.
    EXPECT_THAT(pause.calls(), ElementsAre(true, false));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(Field("lineEditDeviceCurrentIp")->text(), "192.168.10.60");
    EXPECT_EQ(Field("lineEditDeviceCurrentIp")->styleSheet(), kGreen);
    EXPECT_EQ(Buttons(), std::vector<bool>({true, true, true})) << "reachable now, so it can be written";
}

TEST_F(NetworkDialogTest, ABusyCameraShowsItsSettingsButNeverOffersAnOperation) {
    // Controlled by another host, read-only access left. A link-local camera: no protocol is
    // chosen, so the addresses stay editable.
    ASSERT_EQ(Sim<PKelvaneSim_SetDeviceBusy>("KelvaneSim_SetDeviceBusy")("40001004", 2), 0);
    // The busy state is set in the producer. The new discovery brings the device list up to date
    // with it before the dialog opens.
    Rescan();
    Open("40001004");
    ASSERT_TRUE(dialog->isVisible());
    // Zeros, not the "..." of a camera that cannot be opened: read-only access is enough to read
    // the stored settings.
    EXPECT_EQ(Field("lineEditDeviceSettingIp")->text(), "0.0.0.0");
    EXPECT_EQ(Field("lineEditDeviceCurrentIp")->text(), "192.168.10.14");
    EXPECT_FALSE(Button("checkBoxDeviceSettingDhcp")->isChecked());
    EXPECT_FALSE(Button("radioButtonDeviceSetupDhcp")->isEnabled());
    EXPECT_FALSE(Button("radioButtonDeviceSetupPersistentIp")->isEnabled());
    EXPECT_EQ(Buttons(), kNone);
    // Addresses that would do for a free camera change nothing here, so the buttons are off
    // because of the access and not because of the input.
    SetSetup("192.168.10.61", "255.255.255.0", "0.0.0.0");
    EXPECT_EQ(Buttons(), kNone);
    QLineEdit* ip = Field("lineEditDeviceSetupIp");
    // The focus arrives through the event loop, so it is waited for. It also shows that the
    // address field is still enabled, since a disabled widget does not take the focus.
    EXPECT_TRUE(ProcessEventsUntil([&] { return dialog->focusWidget() == ip; }));
}

// What the dialog should show for one camera as delivered. There is no column for a chosen
// persistent address, because none of these cameras has one enabled at first; that case is built
// by hand after the table.
struct Capability {
    const char* serial;
    bool dhcpRadioEnabled;
    bool persistentRadioEnabled;
    // Also decides whether the address fields are editable: DHCP locks them, and without it they
    // are open, even when no protocol is chosen at all.
    bool dhcpChosen;
};

// The same dialog is opened on one camera after the other, so a choice left over from the previous
// camera would show up. That is why the first camera comes again at the end, after the one for
// which DHCP is neither enabled nor chosen.
TEST_F(NetworkDialogTest, TheProtocolChoiceFollowsTheCameraCapabilities) {
    const Capability cases[] = {
        {"40001001", true, true, true},    // both: DHCP on, so DHCP
        {"40001004", false, false, false},  // link-local only: nothing chosen
        {"40001005", true, false, true},   // DHCP only
        {"40001006", false, true, false},  // persistent only, not enabled yet
        {"40001001", true, true, true},
    };
    for (const auto& capability : cases) {
        SCOPED_TRACE(capability.serial);
        Open(capability.serial);
        EXPECT_EQ(Button("radioButtonDeviceSetupDhcp")->isEnabled(), capability.dhcpRadioEnabled);
        EXPECT_EQ(Button("radioButtonDeviceSetupPersistentIp")->isEnabled(), capability.persistentRadioEnabled);
        EXPECT_EQ(Button("radioButtonDeviceSetupDhcp")->isChecked(), capability.dhcpChosen);
        EXPECT_FALSE(Button("radioButtonDeviceSetupPersistentIp")->isChecked());
        EXPECT_TRUE(Button("checkBoxDeviceSetupLinkLocal")->isChecked());
        // DHCP chosen locks the address and no DHCP leaves it open: 40001005 gets a locked field,
        // while 40001004, with no protocol chosen, gets an editable one.
        EXPECT_EQ(Field("lineEditDeviceSetupIp")->isEnabled(), !capability.dhcpChosen);
        // Cameras without a persistent address show zeros there.
        EXPECT_EQ(Field("lineEditDeviceSettingIp")->text(), "0.0.0.0");
        // All three are offered for every row, as none has the persistent address chosen. Choosing
        // it takes away the write without a reboot, which the end of this test checks.
        EXPECT_EQ(Buttons(), std::vector<bool>({true, true, true}));
    }

    // A stored persistent address is shown and chosen.
    GEVPersistentNetworkSettings settings;
    // The gateway is left at its default, since a persistent address may go without one. Enabling
    // the flag is what makes the dialog choose the persistent radio button when it next opens on
    // this camera.
    settings.persistentIpEnabled = true;
    settings.ip.value = 0xC0A80A50;  // 192.168.10.80
    settings.subnetMask.value = 0xFFFFFF00;
    WriteSettings(Descriptor("40001006"), settings);
    Open("40001006");
    EXPECT_EQ(Field("lineEditDeviceSettingIp")->text(), "192.168.10.80");
    EXPECT_TRUE(Button("checkBoxDeviceSettingPersistentIp")->isChecked());
    EXPECT_TRUE(Button("radioButtonDeviceSetupPersistentIp")->isChecked());
    EXPECT_EQ(Buttons(), std::vector<bool>({true, false, true})) << "persistent: only with a reboot";
}

// --- Input check ---------------------------------------------------------------------------

// What a setup field's text is as an address; whether addresses may be a camera's is the
// address check's to say (the tables below).
TEST(NetworkInputCheck, EachSetupFieldIsOneWholeAddressOrNone) {
    const struct {
        const char* text;
        std::optional<std::uint32_t> address;
    } cases[] = {
        {"192.168.1.10", 0xC0A8010AU},
        {"127.0.0.1", 0x7F000001U},
        {"0.0.0.0", 0U},
        {"255.255.255.255", 0xFFFFFFFFU},
        {"224.0.0.1", 0xE0000001U},
        {"192.168.  1. 10", 0xC0A8010AU},  // the backend's text form, blanks and all
        // An entirely empty field is the address 0: a mask or gateway of none.
        {"...", 0U},
        {"", 0U},
        // Malformed: no octet may be empty, over 255, or anything but digits, and there are four.
        {"192.168..10", std::nullopt},
        {"255..255.0", std::nullopt},
        {"192.168.1.", std::nullopt},
        {".255.255.0", std::nullopt},
        {"300.1.1.1", std::nullopt},
        {"300.255.255.000", std::nullopt},
        {"999.1.1.1", std::nullopt},
        {"192.168.10.256", std::nullopt},
        {"1x.2.3.4", std::nullopt},
        {"a.b.c.d", std::nullopt},
        {"-1.2.3.4", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1.2", std::nullopt},
        {"1.2.3.4.5", std::nullopt},
        {"00255.255.255.0", 0xFFFFFF00U},  // leading zeros are the same number
        {"10.0.0.1000", std::nullopt},
    };
    for (const auto& field : cases) {
        SCOPED_TRACE(field.text);
        // An octet is judged by its value and not by its number of digits: "00255" counts as 255
        // and passes, while "1000" is over 255 and makes the whole text no address.
        EXPECT_EQ(NetworkConfigDialog::fieldAddress(QString::fromLatin1(field.text)), field.address);
    }
}

TEST(NetworkInputCheck, TheSuggestedPrefixStopsAtTheFirstZeroOctetOfTheNetwork) {
    EXPECT_EQ(NetworkConfigDialog::suggestedPrefix(0xC0A8010A, 0xFFFFFF00), "192.168.1.");
    EXPECT_EQ(NetworkConfigDialog::suggestedPrefix(0x0A010001, 0xFF000000), "10.");
    EXPECT_EQ(NetworkConfigDialog::suggestedPrefix(0x0A010001, 0xFFFF0000), "10.1.");
    EXPECT_EQ(NetworkConfigDialog::suggestedPrefix(0xC0A8010A, 0xFFFFFFFF), "192.168.1.") << "at most three";
    // The network is 0.1.2.0. Its first octet is already zero, so nothing is suggested although
    // later octets are not zero.
    EXPECT_EQ(NetworkConfigDialog::suggestedPrefix(0x0001020A, 0xFFFFFF00), "");
    EXPECT_EQ(NetworkConfigDialog::suggestedPrefix(0xC0A8010A, 0), "");
}

// In the masked field each octet takes three places and a dot, whatever its digits, so the
// position is four times the number of octets in the prefix: "192.168.1." has three and gives 12.
// "10.1." is five characters long but gives 8.
TEST(NetworkInputCheck, TheHostPartStartsBehindThePrefixInTheMaskedField) {
    EXPECT_EQ(NetworkConfigDialog::hostPartPosition("192.168.1."), 12);
    EXPECT_EQ(NetworkConfigDialog::hostPartPosition("10.1."), 8);
    EXPECT_EQ(NetworkConfigDialog::hostPartPosition("10."), 4);
    EXPECT_EQ(NetworkConfigDialog::hostPartPosition(""), 0);
}

TEST_F(NetworkDialogTest, TheHostPartTypedAfterTheSuggestedPrefixIsTheAddressTheCameraIsForcedTo) {
    Open("40001003");
    QLineEdit* ip = Field("lineEditDeviceSetupIp");
    ASSERT_EQ(ip->text(), "192.168.10.");
    ASSERT_TRUE(ProcessEventsUntil([&] { return dialog->focusWidget() == ip; }));
    EXPECT_EQ(ip->cursorPosition(), 12) << "the start of the fourth octet";
    // Typed without a click or Ctrl+A, as either would move the cursor or select the prefix. The
    // digits have to land behind the prefix that the dialog suggested.
    QTest::keyClicks(ip, "60");
    EXPECT_EQ(ip->text(), "192.168.10.60");
    EXPECT_EQ(ip->styleSheet(), kGreen);
    EXPECT_EQ(Buttons(), std::vector<bool>({true, false, false}));

    Press("pushButtonDeviceForceTemporary");
    ASSERT_TRUE(WaitForOperationEnd());
    EXPECT_TRUE(messages.empty());
    // A descriptor carries the addresses of the discovery that made it, so a new discovery is
    // needed before the forced ones are compared.
    Rescan();
    const auto forced = libzev::backend::GEVDeviceDescriptor::CreateDescriptor(Descriptor("40001003"));
    EXPECT_EQ(forced.ip.value, 0xC0A80A3CU);  // 192.168.10.60
    EXPECT_EQ(forced.subnetMask.value, 0xFFFFFF00U);
    EXPECT_EQ(forced.gateway.value, 0xC0A80AFEU);
}

// One change to one setup field while the other two keep good values, so the result can be put
// down to that field.
struct TypedAddress {
    const char* what;
    const char* field;
    const char* input;
    bool pasted;
    // Says whether the field holds a usable address afterwards, not whether the input was one. The
    // rows that paste a letter are therefore true: the paste is refused and the good address from
    // before stays.
    bool valid;
};

TEST_F(NetworkDialogTest, OnlyWellFormedAddressesAreOfferedAndReachTheCamera) {
    const TypedAddress cases[] = {
        {"address", "lineEditDeviceSetupIp", "192.168.10.77", false, true},
        {"address with an empty octet", "lineEditDeviceSetupIp", "192.168..77", false, false},
        {"address octet of 256", "lineEditDeviceSetupIp", "192.168.10.256", false, false},
        {"address with a letter, refused as a paste", "lineEditDeviceSetupIp", "192.168.x.77", true, true},
        {"address of three octets", "lineEditDeviceSetupIp", "192.168.10", false, false},
        {"mask", "lineEditDeviceSetupSubnet", "255.255.0.0", false, true},
        {"mask with an empty octet", "lineEditDeviceSetupSubnet", "255..255.0", false, false},
        {"mask octet of 256", "lineEditDeviceSetupSubnet", "255.255.256.0", false, false},
        {"mask octet of 300", "lineEditDeviceSetupSubnet", "300.255.255.000", false, false},
        {"mask with a letter, refused as a paste", "lineEditDeviceSetupSubnet", "255.255.x.0", true, true},
        {"mask of two octets", "lineEditDeviceSetupSubnet", "255.255", false, false},
        {"gateway", "lineEditDeviceSetupGateway", "192.168.10.1", false, true},
        {"no gateway at all", "lineEditDeviceSetupGateway", "", false, true},
        {"gateway with an empty octet", "lineEditDeviceSetupGateway", "192.168..254", false, false},
        {"gateway octet of 999", "lineEditDeviceSetupGateway", "999.1.1.1", false, false},
        {"gateway with a letter, refused as a paste", "lineEditDeviceSetupGateway", "x.168.10.254", true, true},
        {"gateway of three octets", "lineEditDeviceSetupGateway", "192.168.10", false, false},
    };
    // A camera that holds a persistent address; no protocol is chosen, so "Write settings"
    // writes the three addresses.
    for (const TypedAddress& c : cases) {
        SCOPED_TRACE(c.what);
        Open("40001006");
        // An earlier row may have written its own mask or gateway to the camera, and the dialog
        // opens with what it reads. Setting all three again gives every row the same start.
        SetSetup("192.168.10.76", "255.255.255.0", "192.168.10.254");
        QLineEdit* field = Field(c.field);
        if (c.pasted) {
            PasteInto(field, QString::fromLatin1(c.input));
        } else {
            TypeInto(field, QString::fromLatin1(c.input));
        }
        EXPECT_EQ(field->styleSheet(), c.valid ? kGreen : kRed) << field->text().toStdString();
        EXPECT_EQ(Buttons(), c.valid ? std::vector<bool>({true, true, true}) : kNone);
        // The texts are kept before the press, because the dialog reads the camera again when an
        // operation ends.
        const QString ip = Field("lineEditDeviceSetupIp")->text();
        const QString mask = Field("lineEditDeviceSetupSubnet")->text();
        const QString gateway = Field("lineEditDeviceSetupGateway")->text();
        const auto before = ReadSettings(Descriptor("40001006"));
        // The number of pause calls tells whether an operation ran, since each one records its
        // pause and its resume. An unchanged number means that none was started, not just that
        // none succeeded.
        const size_t operations = pause.calls().size();

        // The user presses "Write settings", enabled or not.
        QTest::mouseClick(Button("pushButtonDeviceWriteSettings"), Qt::LeftButton);
        // Has to hold in the refused rows too, where no operation was started and there is nothing
        // to wait for.
        ASSERT_TRUE(WaitForOperationEnd());
        EXPECT_TRUE(messages.empty()) << (messages.empty() ? "" : messages.back().text.toStdString());
        const auto after = ReadSettings(Descriptor("40001006"));
        if (c.valid) {
            EXPECT_EQ(after.ip.value, Address(ip));
            EXPECT_EQ(after.subnetMask.value, Address(mask));
            EXPECT_EQ(after.gateway.value, Address(gateway));
        } else {
            EXPECT_EQ(pause.calls().size(), operations) << "no operation started";
            ExpectSameSettings(after, before);
        }
        messages.clear();
    }
    EXPECT_TRUE(ErrorEntries().empty());
}

// Well-formed values no camera can take: the address must be a usable unicast host address and a
// host of its subnet (its host part neither all zeros nor all ones), the mask contiguous and not
// empty, and the gateway, when there is one, a usable address in the subnet other than the
// camera's. The field at fault is red and says why, no button is offered, and pressing one anyway
// writes nothing. Both write paths refuse the same values with the same reason, before any
// register is written.
TEST_F(NetworkDialogTest, AddressesNoCameraCanTakeAreRefusedWithTheReasonByTheDialogAndBothWritePaths) {
    const struct {
        const char* ip;
        const char* mask;
        const char* gateway;
        // Names a single field. The other two have to stay green even when the three do not fit
        // together, so the user is pointed at one place to correct.
        const char* atFault;  // null: the three fit and are written
        // The exact sentence, expected in the field's tooltip, in the label and in the exceptions
        // of both write paths. It is empty for the rows that fit, where the label must be empty
        // too.
        const char* reason;
    } cases[] = {
        {"224.0.0.5", "255.255.255.0", "", "lineEditDeviceSetupIp", "IP address 224.0.0.5 is not a usable host address."},
        {"239.255.255.250", "255.255.255.0", "", "lineEditDeviceSetupIp",
         "IP address 239.255.255.250 is not a usable host address."},
        {"240.0.0.1", "255.255.255.0", "", "lineEditDeviceSetupIp", "IP address 240.0.0.1 is not a usable host address."},
        {"255.255.255.255", "255.255.255.0", "", "lineEditDeviceSetupIp",
         "IP address 255.255.255.255 is not a usable host address."},
        {"127.0.0.1", "255.0.0.0", "", "lineEditDeviceSetupIp", "IP address 127.0.0.1 is not a usable host address."},
        {"0.1.2.3", "255.255.255.0", "", "lineEditDeviceSetupIp", "IP address 0.1.2.3 is not a usable host address."},
        {"192.168.10.77", "0.0.0.0", "", "lineEditDeviceSetupSubnet", "Subnet mask 0.0.0.0 is not a usable subnet mask."},
        {"192.168.10.77", "", "", "lineEditDeviceSetupSubnet", "Subnet mask 0.0.0.0 is not a usable subnet mask."},
        {"192.168.10.77", "255.0.255.0", "", "lineEditDeviceSetupSubnet",
         "Subnet mask 255.0.255.0 is not a usable subnet mask."},
        {"100.0.0.1", "128.0.0.0", "127.0.0.1", "lineEditDeviceSetupGateway",
         "Default gateway 127.0.0.1 is not a usable host address."},
        {"192.168.10.255", "255.255.255.0", "192.168.10.254", "lineEditDeviceSetupIp",
         "IP address 192.168.10.255 is the broadcast address of the subnet 192.168.10.0/24."},
        {"192.168.10.0", "255.255.255.0", "192.168.10.254", "lineEditDeviceSetupIp",
         "IP address 192.168.10.0 is the address of the subnet 192.168.10.0/24 itself, not of a host in it."},
        {"192.168.255.255", "255.255.0.0", "192.168.10.254", "lineEditDeviceSetupIp",
         "IP address 192.168.255.255 is the broadcast address of the subnet 192.168.0.0/16."},
        {"192.168.10.76", "255.255.255.252", "192.168.10.77", "lineEditDeviceSetupIp",
         "IP address 192.168.10.76 is the address of the subnet 192.168.10.76/30 itself, not of a host in it."},
        {"192.168.10.77", "255.255.255.252", "192.168.10.78", nullptr, ""},
        {"192.168.10.77", "255.255.255.255", "", "lineEditDeviceSetupSubnet",
         "Subnet mask 255.255.255.255 leaves no address for a host."},
        {"192.168.10.77", "255.255.255.0", "192.168.11.1", "lineEditDeviceSetupGateway",
         "Default gateway 192.168.11.1 lies outside the subnet 192.168.10.0/24."},
        {"192.168.10.77", "255.255.255.0", "192.168.10.77", "lineEditDeviceSetupGateway",
         "Default gateway 192.168.10.77 is the camera's own IP address."},
        {"192.168.11.255", "255.255.0.0", "192.168.10.254", nullptr, ""},
        {"192.168.10.77", "255.255.255.0", "", nullptr, ""},
        {"192.168.10.77", "255.255.255.0", "192.168.10.255", "lineEditDeviceSetupGateway",
         "Default gateway 192.168.10.255 is the address or the broadcast address of the subnet 192.168.10.0/24, "
         "not a host in it."},
        {"192.168.10.77", "255.255.255.0", "192.168.10.0", "lineEditDeviceSetupGateway",
         "Default gateway 192.168.10.0 is the address or the broadcast address of the subnet 192.168.10.0/24, "
         "not a host in it."},
        // A /31 has no subnet or broadcast address: both addresses are hosts.
        {"192.168.10.76", "255.255.255.254", "", nullptr, ""},
        {"192.168.10.77", "255.255.255.254", "192.168.10.76", nullptr, ""},
    };
    const char* const fields[] = {"lineEditDeviceSetupIp", "lineEditDeviceSetupSubnet", "lineEditDeviceSetupGateway"};
    const libzev::io::DummyCmdOut output;
    GEVControlBackend backend(output, torv::DeviceManager::Instance().Systems());
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.ip) + " / " + c.mask + " via " + c.gateway);
        Open("40001006");
        SetSetup("192.168.10.76", "255.255.255.0", "192.168.10.254");
        TypeInto(Field("lineEditDeviceSetupIp"), QString::fromLatin1(c.ip));
        TypeInto(Field("lineEditDeviceSetupSubnet"), QString::fromLatin1(c.mask));
        TypeInto(Field("lineEditDeviceSetupGateway"), QString::fromLatin1(c.gateway));
        for (const char* name : fields) {
            const bool atFault = c.atFault != nullptr && std::string(name) == c.atFault;
            EXPECT_EQ(Field(name)->styleSheet(), atFault ? kRed : kGreen) << name;
            EXPECT_EQ(Field(name)->toolTip(), atFault ? QString::fromLatin1(c.reason) : QString()) << name;
        }
        EXPECT_EQ(dialog->findChild<QLabel*>("labelSetupProblem")->text(), QString::fromLatin1(c.reason));
        EXPECT_EQ(Buttons(), c.atFault != nullptr ? kNone : std::vector<bool>({true, true, true}));
        const auto before = ReadSettings(Descriptor("40001006"));
        // The interface's force values are recorded beside the camera's stored settings. A refused
        // force that had already set one of its three values would leave the camera alone but show
        // up here.
        const auto forceBefore = backend.ReadPredefinedForceAddresses(Descriptor("40001006"));
        const size_t operations = pause.calls().size();

        // The user presses "Write settings", enabled or not, and then "Force temporary".
        QTest::mouseClick(Button("pushButtonDeviceWriteSettings"), Qt::LeftButton);
        ASSERT_TRUE(WaitForOperationEnd());
        EXPECT_TRUE(messages.empty()) << (messages.empty() ? "" : messages.back().text.toStdString());
        messages.clear();
        const auto after = ReadSettings(Descriptor("40001006"));
        // The rows that fit are done once they are written. Forcing them would move the camera,
        // and the refused rows after them expect it still at 192.168.10.16.
        if (c.atFault == nullptr) {
            EXPECT_EQ(after.ip.value, Address(c.ip));
            EXPECT_EQ(after.subnetMask.value, Address(c.mask));
            EXPECT_EQ(after.gateway.value, Address(c.gateway));
            continue;
        }
        QTest::mouseClick(Button("pushButtonDeviceForceTemporary"), Qt::LeftButton);
        ASSERT_TRUE(WaitForOperationEnd());
        EXPECT_TRUE(messages.empty()) << (messages.empty() ? "" : messages.back().text.toStdString());
        messages.clear();
        EXPECT_EQ(pause.calls().size(), operations) << "no operation started";
        ExpectSameSettings(after, before);

        // Both write paths, given the same values by another caller.
        const std::string reason = c.reason;
        const libzev::backend::GEVForceIPs addresses{
            {Address(c.ip)}, {Address(c.mask)}, {Address(c.gateway)}};
        try {
            // The backend is called directly, past the dialog and its disabled buttons, to show
            // that it refuses the values by itself. The line after it is reached only if nothing
            // was thrown.
            backend.ForceAddresses(Descriptor("40001006"), addresses);
            ADD_FAILURE() << "forced";
        } catch (const utilx::CustomModuleException& e) {
            EXPECT_EQ(e.Text(), reason);
        }
        GEVPersistentNetworkSettings persistent;
        persistent.persistentIpEnabled = true;
        persistent.ip = addresses.ip;
        persistent.subnetMask = addresses.subnetMask;
        persistent.gateway = addresses.gateway;
        try {
            WriteSettings(Descriptor("40001006"), persistent);
            ADD_FAILURE() << "written";
        } catch (const utilx::CustomModuleException& e) {
            // The same sentence behind "Persistent ".
            EXPECT_EQ(e.Text().substr(0, 11), "Persistent ");
            // "Persistent " is 11 characters long, so the sentence's first letter stands at
            // position 11. It is skipped on both sides, which leaves open whether it is written
            // with a capital after the word in front of it.
            EXPECT_EQ(e.Text().substr(12), reason.substr(1));
        }
        ExpectSameSettings(ReadSettings(Descriptor("40001006")), before);
        const auto forceAfter = backend.ReadPredefinedForceAddresses(Descriptor("40001006"));
        EXPECT_EQ(forceAfter.ip.value, forceBefore.ip.value);
        EXPECT_EQ(forceAfter.subnetMask.value, forceBefore.subnetMask.value);
        EXPECT_EQ(forceAfter.gateway.value, forceBefore.gateway.value);
        Rescan();
        // Read after a new discovery, so this is where the camera is now and not where the old
        // list had it.
        EXPECT_EQ(libzev::backend::GEVDeviceDescriptor::CreateDescriptor(Descriptor("40001006")).ip.value,
                  0xC0A80A10U)
            << "still at 192.168.10.16";
    }

    // Forcing a camera on another subnet to its new subnet's broadcast or own address: the
    // camera stays where it is.
    for (const char* host : {"255", "0"}) {
        SCOPED_TRACE(host);
        Open("40001003");
        QLineEdit* ip = Field("lineEditDeviceSetupIp");
        ASSERT_TRUE(ProcessEventsUntil([&] { return dialog->focusWidget() == ip; }));
        QTest::keyClicks(ip, host);
        EXPECT_EQ(ip->text(), QString("192.168.10.") + host);
        EXPECT_EQ(ip->styleSheet(), kRed);
        EXPECT_EQ(Buttons(), kNone);
        const size_t operations = pause.calls().size();
        QTest::mouseClick(Button("pushButtonDeviceForceTemporary"), Qt::LeftButton);
        // A click on a disabled button does nothing, so the click alone would not reach the
        // dialog's own check. Calling the slot as well shows that it refuses without the button's
        // help.
        dialog->onForceIp();
        ASSERT_TRUE(WaitForOperationEnd());
        EXPECT_EQ(pause.calls().size(), operations) << "no operation started";
        Rescan();
        EXPECT_EQ(libzev::backend::GEVDeviceDescriptor::CreateDescriptor(Descriptor("40001003")).ip.value, 0xAC100014U)
            << "still at 172.16.0.20";
    }

    // Under DHCP the locked fields hold the camera's current addresses, which a write does not
    // use: a gateway outside the subnet there keeps only forcing from being offered.
    // No caller of ours forces such addresses: the camera is given them through the interface's
    // force features directly.
    ForceUnchecked(Descriptor("40001001"), 0xC0A80A0BU, 0xFFFFFF00U, 0xC0A81401U);  // gateway 192.168.20.1
    // The discovery is repeated until the list shows the forced gateway. Opening the dialog
    // earlier could show the camera's previous addresses, and the field would not be red.
    ASSERT_TRUE(ProcessEventsUntil([&] {
        Rescan();
        return libzev::backend::GEVDeviceDescriptor::CreateDescriptor(Descriptor("40001001")).gateway.value ==
               0xC0A81401U;
    }));
    Open("40001001");
    ASSERT_TRUE(Button("radioButtonDeviceSetupDhcp")->isChecked());
    EXPECT_EQ(Field("lineEditDeviceSetupGateway")->styleSheet(), kRed);
    EXPECT_EQ(Buttons(), std::vector<bool>({false, true, true}));
    const size_t operations = pause.calls().size();
    QTest::mouseClick(Button("pushButtonDeviceWriteSettings"), Qt::LeftButton);
    ASSERT_TRUE(WaitForOperationEnd());
    // A larger count proves that the write really started in spite of the red gateway. The
    // settings read next show what it changed: the mode is DHCP and the persistent address is off.
    EXPECT_GT(pause.calls().size(), operations) << "the write ran";
    const auto written = ReadSettings(Descriptor("40001001"));
    EXPECT_TRUE(written.dhcpEnabled);
    EXPECT_FALSE(written.persistentIpEnabled);
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(ErrorEntries().empty());
}

// A pasted address is read whole, blanks around it dropped, and shown in the mask as it is;
// anything else leaves the field as it was. The mask alone packed " 192.168.10.60" into
// "19.2.168.106", which the camera was then forced to.
TEST_F(NetworkDialogTest, APastedAddressIsForcedAsPastedOrRefusedWhole) {
    const struct {
        const char* pasted;
        const char* forced;  // null: refused, the field and the camera stay as they were
    } cases[] = {
        {"192.168.10.63/24", nullptr},  {"192.168.10.64.5", nullptr}, {"192.168.10.256", nullptr},
        {"192.168.10", nullptr},        {"1 92.168.10.65", nullptr},  {"192.168.10.65:80", nullptr},
        {"camera 192.168.10.66", nullptr},
        {" 192.168.10.60", "192.168.10.60"}, {"192.168.10.61 ", "192.168.10.61"},
        {"\t192.168.10.7\n", "192.168.10.7"}, {"192.168.010.062", "192.168.10.62"},
    };
    // Each case starts with the camera outside the interface's network, where only the
    // address is offered for editing.
    const auto start = libzev::backend::GEVDeviceDescriptor::CreateDescriptor(Descriptor("40001003"));
    // Without a gateway: the camera starts with the interface's, outside its own subnet, which
    // no force of ours gives.
    const libzev::backend::GEVForceIPs away{start.ip, start.subnetMask, {}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("pasted \"") + c.pasted + "\"");
        {
            // An accepted paste moves the camera into the interface's network, where the dialog
            // would no longer suggest a prefix. Each row therefore first forces it back to its
            // first address and mask, through a backend that is gone before the dialog opens.
            const libzev::io::DummyCmdOut output;
            GEVControlBackend(output, torv::DeviceManager::Instance().Systems())
                .ForceAddresses(Descriptor("40001003"), away);
        }
        Rescan();
        Open("40001003");
        QLineEdit* ip = Field("lineEditDeviceSetupIp");
        // This is the suggested "192.168.10.", which is not a whole address. After a refused paste
        // it is still there, so forcing stays off and the camera has to be found where it was.
        const QString before = ip->text();
        const std::uint32_t cameraBefore = Address(Field("lineEditDeviceCurrentIp")->text());
        const size_t operations = pause.calls().size();
        PasteInto(ip, QString::fromLatin1(c.pasted));
        EXPECT_EQ(ip->text(), c.forced != nullptr ? QString::fromLatin1(c.forced) : before);
        if (c.forced != nullptr) {
            EXPECT_EQ(ip->styleSheet(), kGreen);
        }
        // The user presses "Force temporary", enabled or not.
        QTest::mouseClick(Button("pushButtonDeviceForceTemporary"), Qt::LeftButton);
        ASSERT_TRUE(WaitForOperationEnd());
        EXPECT_TRUE(messages.empty()) << (messages.empty() ? "" : messages.back().text.toStdString());
        messages.clear();
        Rescan();
        const std::uint32_t cameraAfter =
            libzev::backend::GEVDeviceDescriptor::CreateDescriptor(Descriptor("40001003")).ip.value;
        if (c.forced != nullptr) {
            EXPECT_EQ(cameraAfter, Address(QString::fromLatin1(c.forced)));
        } else {
            EXPECT_EQ(cameraAfter, cameraBefore);
            EXPECT_EQ(pause.calls().size(), operations) << "no operation started";
        }
    }
}

// Digits pasted inside one octet fill it, as typing them does: at the host part's cursor behind
// the suggested prefix, or over a selected octet. Over several octets only a whole address will
// do. An input method's commit of several characters is read as a paste; the mask alone packed
// "192.168.10.1/24" into 192.168.10.124.
TEST_F(NetworkDialogTest, DigitsForOneOctetAndInputMethodCommitsAreForcedAsGivenOrRefused) {
    const struct {
        const char* what;
        // Positions count the places of the mask, four to an octet with its dot: the fourth octet
        // is 12 to 14, the third and fourth together are 7 places from 8, and the whole field is
        // 15 from 0.
        int selectionStart;  // -1: the field as opened, the cursor behind the suggested prefix
        int selectionLength;
        bool inputMethod;
        const char* given;
        const char* forced;
    } cases[] = {
        {"pasted at the host part", -1, 0, false, "60", "192.168.10.60"},
        {"pasted over the last octet", 12, 3, false, "61", "192.168.10.61"},
        {"pasted over part of the last octet", 12, 1, false, "6", "192.168.10.60"},
        {"pasted over two octets", 8, 7, false, "62", "192.168.10.70"},
        {"an octet past 255", 12, 3, false, "256", "192.168.10.70"},
        {"digits and a letter", 12, 3, false, "6x", "192.168.10.70"},
        {"committed at the host part", -1, 0, true, "63", "192.168.10.63"},
        {"committed over everything", 0, 15, true, "192.168.10.64", "192.168.10.64"},
        {"committed with a suffix", 0, 15, true, "192.168.10.1/24", "192.168.10.70"},
        {"committed over two octets", 8, 7, true, "65", "192.168.10.70"},
    };
    const auto start = libzev::backend::GEVDeviceDescriptor::CreateDescriptor(Descriptor("40001003"));
    // Without a gateway: the camera starts with the interface's, outside its own subnet, which
    // no force of ours gives.
    const libzev::backend::GEVForceIPs away{start.ip, start.subnetMask, {}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            const libzev::io::DummyCmdOut output;
            GEVControlBackend(output, torv::DeviceManager::Instance().Systems())
                .ForceAddresses(Descriptor("40001003"), away);
        }
        Rescan();
        Open("40001003");
        QLineEdit* ip = Field("lineEditDeviceSetupIp");
        ASSERT_TRUE(ProcessEventsUntil([&] { return dialog->focusWidget() == ip; }));
        // Rows with a selection start from a whole address, because there has to be something to
        // replace. The others use the field as the dialog opened it, with the cursor behind the
        // prefix.
        if (c.selectionStart >= 0) {
            ip->setText("192.168.10.70");
            // Comes after setText, which would drop a selection made before it.
            ip->setSelection(c.selectionStart, c.selectionLength);
        } else {
            ASSERT_EQ(ip->text(), "192.168.10.");
            ASSERT_EQ(ip->cursorPosition(), 12);
        }
        if (c.inputMethod) {
            // Key events from QTest do not produce a commit of several characters, so the event is
            // built and sent by hand. The commit replaces the selected text, and sendEvent returns
            // only when the field has handled it, so the event can live on the stack.
            QInputMethodEvent commit;
            commit.setCommitString(QString::fromLatin1(c.given));
            QApplication::sendEvent(ip, &commit);
        } else {
            QApplication::clipboard()->setText(QString::fromLatin1(c.given));
            // PasteInto is not used here: its click and Ctrl+A would replace the cursor position
            // or the selection that this row is about.
            QTest::keyClick(ip, Qt::Key_V, Qt::ControlModifier);
        }
        EXPECT_EQ(ip->text(), QString::fromLatin1(c.forced));
        EXPECT_EQ(ip->styleSheet(), kGreen);
        QTest::mouseClick(Button("pushButtonDeviceForceTemporary"), Qt::LeftButton);
        ASSERT_TRUE(WaitForOperationEnd());
        EXPECT_TRUE(messages.empty()) << (messages.empty() ? "" : messages.back().text.toStdString());
        messages.clear();
        Rescan();
        EXPECT_EQ(libzev::backend::GEVDeviceDescriptor::CreateDescriptor(Descriptor("40001003")).ip.value,
                  Address(QString::fromLatin1(c.forced)));
    }
}

// The same for the persistent settings: a pasted mask or gateway is written as pasted, or not
// taken at all.
TEST_F(NetworkDialogTest, APastedMaskOrGatewayIsWrittenAsPastedOrRefusedWhole) {
    const struct {
        const char* field;
        const char* pasted;
        const char* written;  // null: refused, the field keeps its text
    } cases[] = {
        {"lineEditDeviceSetupSubnet", " 255.255.0.0", "255.255.0.0"},
        {"lineEditDeviceSetupSubnet", "255.255.255.0/24", nullptr},
        {"lineEditDeviceSetupSubnet", "255.255.255.0.0", nullptr},
        {"lineEditDeviceSetupGateway", "192.168.10.1\n", "192.168.10.1"},
        {"lineEditDeviceSetupGateway", "192.168.10.1/24", nullptr},
        {"lineEditDeviceSetupGateway", "192.168.10.1.1", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + ": pasted \"" + c.pasted + "\"");
        // This camera has no protocol chosen, so the fields are open and writing stores the three
        // addresses without a reboot. The registers can then be compared at once.
        Open("40001006");
        SetSetup("192.168.10.76", "255.255.255.0", "192.168.10.254");
        QLineEdit* field = Field(c.field);
        const QString before = field->text();
        PasteInto(field, QString::fromLatin1(c.pasted));
        const QString expected = c.written != nullptr ? QString::fromLatin1(c.written) : before;
        EXPECT_EQ(field->text(), expected);
        // Green in refused rows too, as the field goes back to the good value it had. The write
        // therefore runs in every row, and a refused paste shows by the old value being written.
        EXPECT_EQ(field->styleSheet(), kGreen);
        QTest::mouseClick(Button("pushButtonDeviceWriteSettings"), Qt::LeftButton);
        ASSERT_TRUE(WaitForOperationEnd());
        EXPECT_TRUE(messages.empty()) << (messages.empty() ? "" : messages.back().text.toStdString());
        messages.clear();
        const auto after = ReadSettings(Descriptor("40001006"));
        EXPECT_EQ(after.ip.value, Address("192.168.10.76"));
        const std::uint32_t held = QString(c.field) == "lineEditDeviceSetupSubnet" ? after.subnetMask.value
                                                                                   : after.gateway.value;
        EXPECT_EQ(held, Address(expected));
    }
    EXPECT_TRUE(ErrorEntries().empty());
}

TEST_F(NetworkDialogTest, WithAMalformedMaskNothingAtAllIsWrittenOrForced) {
    Open("40001006");
    const auto before = ReadSettings(Descriptor("40001006"));
    // The address is good and the mask is not. This is the case in which writing field by field
    // could store the new address before it came to the mask.
    TypeInto(Field("lineEditDeviceSetupIp"), "192.168.10.78");
    TypeInto(Field("lineEditDeviceSetupSubnet"), "300.255.255.000");
    EXPECT_EQ(Field("lineEditDeviceSetupIp")->styleSheet(), kGreen);
    EXPECT_EQ(Field("lineEditDeviceSetupSubnet")->styleSheet(), kRed);
    EXPECT_EQ(Buttons(), kNone);
    // A program that starts the operations all the same writes nothing either.
    dialog->onWriteSettings();
    dialog->onWriteSettingsAndReboot();
    dialog->onForceIp();
    // Asked before any waiting: the slots refuse on the spot, so none of the three has even begun
    // an operation.
    EXPECT_FALSE(dialog->isOperationRunning());
    ASSERT_TRUE(WaitForOperationEnd());
    EXPECT_TRUE(pause.calls().empty());
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(dialog->isVisible());
    ExpectSameSettings(ReadSettings(Descriptor("40001006")), before);
    Rescan();
    EXPECT_EQ(libzev::backend::GEVDeviceDescriptor::CreateDescriptor(Descriptor("40001006")).ip.value, 0xC0A80A10U)
        << "still at 192.168.10.16";

    // Forcing a camera on another subnet with an empty mask octet: no address and no "stoi".
    Open("40001003");
    QTest::keyClicks(Field("lineEditDeviceSetupIp"), "61");
    TypeInto(Field("lineEditDeviceSetupSubnet"), "255..255.0");
    EXPECT_EQ(Buttons(), kNone) << Field("lineEditDeviceSetupSubnet")->text().toStdString();
    QTest::mouseClick(Button("pushButtonDeviceForceTemporary"), Qt::LeftButton);
    dialog->onForceIp();
    ASSERT_TRUE(WaitForOperationEnd());
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(pause.calls().empty());
    Rescan();
    EXPECT_EQ(libzev::backend::GEVDeviceDescriptor::CreateDescriptor(Descriptor("40001003")).ip.value, 0xAC100014U)
        << "still at 172.16.0.20";
    EXPECT_TRUE(ErrorEntries().empty());
}

TEST_F(NetworkDialogTest, FieldsShowTheirColoursAndTheButtonsFollowTheChoice) {
    Open("40001001");
    // The camera opens with DHCP chosen, which locks the address fields. Choosing the persistent
    // address first is what makes them editable.
    Button("radioButtonDeviceSetupPersistentIp")->click();
    ASSERT_TRUE(Field("lineEditDeviceSetupIp")->isEnabled());
    SetSetup("127.0.0.1", "255.255.255.0", "0.0.0.0");
    EXPECT_EQ(Field("lineEditDeviceSetupIp")->styleSheet(), kRed);
    EXPECT_EQ(Field("lineEditDeviceSetupGateway")->styleSheet(), kGreen);
    EXPECT_EQ(Buttons(), kNone);

    // Deleting the digits of a middle octet, as the mask allows: red, and nothing throws.
    Field("lineEditDeviceSetupIp")->setText("192.168.10.20");
    EXPECT_EQ(Buttons(), std::vector<bool>({true, false, true})) << "persistent: only with a reboot";
    Field("lineEditDeviceSetupSubnet")->setText("255..255.0");
    EXPECT_EQ(Field("lineEditDeviceSetupSubnet")->text(), "255..255.0");
    EXPECT_EQ(Field("lineEditDeviceSetupSubnet")->styleSheet(), kRed) << "an empty octet is no mask";
    EXPECT_EQ(Buttons(), kNone);
    Field("lineEditDeviceSetupSubnet")->setText("");
    EXPECT_EQ(Field("lineEditDeviceSetupSubnet")->styleSheet(), kRed) << "no mask at all leaves no subnet";
    // An empty field is the address 0, so it is refused as an unusable mask and not as malformed
    // text. Both are red; the tooltip is what tells the reason.
    EXPECT_EQ(Field("lineEditDeviceSetupSubnet")->toolTip(), "Subnet mask 0.0.0.0 is not a usable subnet mask.");
    EXPECT_EQ(Buttons(), kNone);
    Field("lineEditDeviceSetupIp")->setText("192..10.20");
    EXPECT_EQ(Field("lineEditDeviceSetupIp")->styleSheet(), kRed);
    EXPECT_EQ(Buttons(), kNone);
    Field("lineEditDeviceSetupIp")->setText("192.168.10.20");
    Field("lineEditDeviceSetupSubnet")->setText("255.0.255.0");
    EXPECT_EQ(Field("lineEditDeviceSetupSubnet")->styleSheet(), kRed);
    EXPECT_EQ(Buttons(), kNone);
    Field("lineEditDeviceSetupSubnet")->setText("255.255.255.0");

    // DHCP locks the addresses but keeps their texts and colours, and they are still checked.
    Button("radioButtonDeviceSetupDhcp")->click();
    // The lock does not take part in the checking. Text and colour stay, and all three buttons
    // come back: a write under DHCP does not need the reboot that the persistent address does.
    EXPECT_FALSE(Field("lineEditDeviceSetupIp")->isEnabled());
    EXPECT_EQ(Field("lineEditDeviceSetupIp")->text(), "192.168.10.20");
    EXPECT_EQ(Field("lineEditDeviceSetupIp")->styleSheet(), kGreen);
    EXPECT_EQ(Buttons(), std::vector<bool>({true, true, true}));
    // Locked at addresses no camera takes, they keep forcing from being offered; the write does
    // not use them.
    Field("lineEditDeviceSetupIp")->setText("0.1.2.3");
    EXPECT_EQ(Field("lineEditDeviceSetupIp")->styleSheet(), kRed);
    EXPECT_EQ(Buttons(), std::vector<bool>({false, true, true}));
    // Text that is no address at all stops every operation.
    Field("lineEditDeviceSetupIp")->setText("0..2.3");
    EXPECT_EQ(Buttons(), kNone);
}

// The user types addresses no camera can take under "Persistent IP" (red, nothing offered) and
// then chooses DHCP: the typed texts stay in the locked fields. The write under DHCP sets the mode
// alone: the camera's persistent registers keep what they held.
TEST_F(NetworkDialogTest, AddressesTypedUnderPersistentAndLockedByDhcpAreNotWrittenUnchecked) {
    const struct {
        const char* ip;
        const char* mask;
        const char* gateway;
    } cases[] = {
        {"224.0.0.5", "255.255.255.0", "0.0.0.0"},
        {"127.0.0.1", "255.255.255.0", "0.0.0.0"},
        {"192.168.10.255", "255.255.255.0", "0.0.0.0"},
        {"192.168.10.60", "255.0.255.0", "0.0.0.0"},
        {"192.168.10.60", "255.255.255.0", "10.0.0.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.ip) + " / " + c.mask + " via " + c.gateway);
        GEVPersistentNetworkSettings known;
        known.persistentIpEnabled = true;
        known.ip.value = 0xC0A80A0B;
        known.subnetMask.value = 0xFFFFFF00;
        WriteSettings(Descriptor("40001001"), known);
        Open("40001001");
        ASSERT_TRUE(Button("radioButtonDeviceSetupPersistentIp")->isChecked());
        TypeInto(Field("lineEditDeviceSetupIp"), c.ip);
        TypeInto(Field("lineEditDeviceSetupSubnet"), c.mask);
        TypeInto(Field("lineEditDeviceSetupGateway"), c.gateway);
        EXPECT_EQ(Buttons(), kNone) << "refused under Persistent IP: " << Field("lineEditDeviceSetupIp")->text().toStdString()
                                    << " " << Field("lineEditDeviceSetupSubnet")->text().toStdString();
        QTest::mouseClick(Button("radioButtonDeviceSetupDhcp"), Qt::LeftButton);
        ASSERT_TRUE(Button("radioButtonDeviceSetupDhcp")->isChecked());
        // Read after the addresses were typed and DHCP was chosen, right before the press, so any
        // difference afterwards comes from the write itself.
        const auto before = ReadSettings(Descriptor("40001001"));
        QTest::mouseClick(Button("pushButtonDeviceWriteSettings"), Qt::LeftButton);
        ASSERT_TRUE(WaitForOperationEnd());
        EXPECT_TRUE(messages.empty()) << (messages.empty() ? "" : messages.back().text.toStdString());
        const auto after = ReadSettings(Descriptor("40001001"));
        EXPECT_TRUE(after.dhcpEnabled);
        EXPECT_FALSE(after.persistentIpEnabled);
        EXPECT_EQ(after.ip.value, before.ip.value) << std::hex << after.ip.value;
        EXPECT_EQ(after.subnetMask.value, before.subnetMask.value) << std::hex << after.subnetMask.value;
        EXPECT_EQ(after.gateway.value, before.gateway.value) << std::hex << after.gateway.value;
        messages.clear();
        // Closes the dialog, since the next pass writes to the camera directly and then opens the
        // dialog anew.
        dialog->reject();
    }
    EXPECT_TRUE(ErrorEntries().empty());
}

// --- Operations ----------------------------------------------------------------------------

TEST_F(NetworkDialogTest, WritingDhcpThenAPersistentAddressWithARebootMovesTheCamera) {
    // With neither mode enabled the camera stores DHCP as off, yet the dialog still chooses it
    // because the camera is capable of it. The first write can then be seen to switch it on.
    GEVPersistentNetworkSettings linkLocalOnly;
    linkLocalOnly.ip.value = 0xC0A80A0B;  // the camera refuses to store 0.0.0.0
    linkLocalOnly.subnetMask.value = 0xFFFFFF00;
    WriteSettings(Descriptor("40001001"), linkLocalOnly);
    Open("40001001");
    ASSERT_FALSE(Button("checkBoxDeviceSettingDhcp")->isChecked());
    ASSERT_TRUE(Button("radioButtonDeviceSetupDhcp")->isChecked()) << "DHCP capable";
    Press("pushButtonDeviceWriteSettings");
    ASSERT_TRUE(WaitForOperationEnd());
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(dialog->isVisible());
    const auto written = ReadSettings(Descriptor("40001001"));
    EXPECT_TRUE(written.dhcpEnabled);
    EXPECT_FALSE(written.persistentIpEnabled);
    EXPECT_TRUE(Button("checkBoxDeviceSettingDhcp")->isChecked()) << "read again at the end";

    Button("radioButtonDeviceSetupPersistentIp")->click();
    SetSetup("192.168.10.70", "255.255.255.0", "192.168.10.254");
    Press("pushButtonDeviceWriteSettingsAndReboot");
    // Counted directly after the press, without waiting for the end: the user has to be told about
    // the delay before the camera disappears.
    ASSERT_EQ(messages.size(), 1U) << "the box comes while the operation runs";
    EXPECT_EQ(messages[0].title, "Info");
    EXPECT_EQ(messages[0].text,
              "After a device reboot it can take up to 20 seconds before the device becomes visible again.");
    EXPECT_EQ(messages[0].parent, dialog);
    ASSERT_TRUE(WaitForOperationEnd());
    // A write with a reboot closes the dialog when it succeeds, while the plain write before it
    // left the dialog open. The four pause calls are the two operations' pairs.
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(messages.size(), 1U);
    EXPECT_THAT(pause.calls(), ElementsAre(true, false, true, false));

    // Gone for a moment, then back at its persistent address.
    const QString key = KeyOf("40001001");
    EXPECT_TRUE(ProcessEventsUntil([&] {
        Rescan();
        // While the camera restarts it is not listed and there is no descriptor, so that is tested
        // before its address is read. The wait ends when it is listed at 0xC0A80A46, which is
        // 192.168.10.70.
        const auto descriptor = manager->deviceManager()->getDeviceDescriptor(key);
        return descriptor && libzev::backend::GEVDeviceDescriptor::CreateDescriptor(descriptor).ip.value == 0xC0A80A46;
    }));
    const auto persistent = ReadSettings(Descriptor("40001001"));
    EXPECT_TRUE(persistent.persistentIpEnabled);
    EXPECT_EQ(persistent.ip.value, 0xC0A80A46U);
    EXPECT_EQ(persistent.gateway.value, 0xC0A80AFEU);
    EXPECT_TRUE(ErrorEntries().empty());
}

TEST_F(NetworkDialogTest, ARefusedWriteIsReportedAndNoRebootFollows) {
    Open("40001001");
    const QString key = KeyOf("40001001");
    // Under DHCP only the configuration register is written; the camera refuses it.
    ASSERT_TRUE(Button("radioButtonDeviceSetupDhcp")->isChecked());
    const auto before = ReadSettings(Descriptor("40001001"));
    // Set after the reading above and right before the press, so that the failure meets the
    // operation's own write and is not used up by another one.
    ASSERT_EQ(Sim<PKelvaneSim_FailNextCall>("KelvaneSim_FailNextCall")("GCWritePort", -1010 /* GC_ERR_IO */), 0);
    Press("pushButtonDeviceWriteSettingsAndReboot");
    ASSERT_TRUE(WaitForOperationEnd());
    // The note about the reboot comes first, because it is shown before the write is tried. The
    // failure is therefore the second message.
    ASSERT_EQ(messages.size(), 2U);
    const auto& failure = messages[1];
    EXPECT_EQ(failure.icon, QMessageBox::Warning);
    EXPECT_EQ(failure.parent, dialog);
    EXPECT_FALSE(failure.text.isEmpty());
    EXPECT_TRUE(dialog->isVisible()) << "a failed write keeps the dialog open";
    EXPECT_TRUE(Group("groupBox_2")->isEnabled());
    const auto errors = ErrorEntries();
    ASSERT_EQ(errors.size(), 1U);
    // The box and the journal carry the same sentence, and the journal entry has the serial number
    // in brackets as its category, so it can be matched to the camera.
    EXPECT_EQ(QString::fromStdString(errors[0].message), failure.text);
    EXPECT_EQ(errors[0].category, "[40001001]");
    // No reboot: the camera never left and keeps its settings.
    Rescan();
    EXPECT_EQ(ReadSettings(Descriptor("40001001")).dhcpEnabled, before.dhcpEnabled);
    EXPECT_FALSE(ReadSettings(Descriptor("40001001")).persistentIpEnabled);
    // A camera that restarts is missing from the list for a while. Finding it in a discovery made
    // right after the failure shows that no reboot was sent.
    EXPECT_TRUE(manager->deviceManager()->getDeviceDescriptor(key) != nullptr);
    EXPECT_EQ(Field("lineEditDeviceCurrentIp")->text(), "192.168.10.11");
}

TEST_F(NetworkDialogTest, AMaskTheCameraRefusesLeavesItsPersistentAddressAsItWas) {
    GEVPersistentNetworkSettings stored;
    stored.persistentIpEnabled = true;
    stored.ip.value = Address("192.168.10.50");
    stored.subnetMask.value = Address("255.255.255.0");
    stored.gateway.value = Address("192.168.10.1");
    WriteSettings(Descriptor("40001001"), stored);
    const auto before = ReadSettings(Descriptor("40001001"));
    Open("40001001");
    // New addresses the check accepts, which the camera refuses to write.
    ASSERT_TRUE(Button("radioButtonDeviceSetupPersistentIp")->isChecked());
    // Address and gateway differ from what is stored, so if either had reached the camera, the
    // comparison at the end would show it. All three pass the dialog's check, which leaves the
    // refusal to the camera.
    SetSetup("192.168.10.60", "255.255.255.0", "0.0.0.0");
    ASSERT_TRUE(Button("pushButtonDeviceWriteSettingsAndReboot")->isEnabled());
    ASSERT_EQ(Sim<PKelvaneSim_FailNextCall>("KelvaneSim_FailNextCall")("GCWritePort", -1010 /* GC_ERR_IO */), 0);
    QTest::mouseClick(Button("pushButtonDeviceWriteSettingsAndReboot"), Qt::LeftButton);
    ASSERT_TRUE(WaitForOperationEnd());
    // Stops the test if there is no message, because back() on an empty list is undefined.
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().icon, QMessageBox::Warning);
    ExpectSameSettings(ReadSettings(Descriptor("40001001")), before);
}

TEST_F(NetworkDialogTest, TheBackendsRefusalTextsReachTheUser) {
    Open("40001004");
    // The choice the camera cannot take, as a program could still make it.
    Button("radioButtonDeviceSetupPersistentIp")->setChecked(true);
    SetSetup("192.168.10.74", "255.255.255.0", "0.0.0.0");
    // Called directly because the button is not offered for this camera. The note about the reboot
    // is shown all the same, and then the backend's refusal as the second message.
    dialog->onWriteSettingsAndReboot();
    ASSERT_TRUE(WaitForOperationEnd());
    ASSERT_EQ(messages.size(), 2U);
    EXPECT_EQ(messages[1].text, "Persistent ip not supported!");
    EXPECT_TRUE(dialog->isVisible());

    // The camera stays where it is although it was told to move, so the failure comes from its not
    // having taken the address and not from a refused value.
    ASSERT_EQ(Sim<PKelvaneSim_IgnoreForceIP>("KelvaneSim_IgnoreForceIP")("40001003", 1), 0);
    Open("40001003");
    SetSetup("192.168.10.63", "255.255.255.0", "0.0.0.0");
    Press("pushButtonDeviceForceTemporary");
    ASSERT_TRUE(WaitForOperationEnd());
    // One more than before: forcing shows no note about a reboot, so its failure is the only
    // message it adds.
    ASSERT_EQ(messages.size(), 3U);
    EXPECT_EQ(messages[2].text, "Forcing addresses failed.");
    EXPECT_EQ(messages[2].icon, QMessageBox::Warning);
    const auto errors = ErrorEntries();
    ASSERT_EQ(errors.size(), 2U);
    EXPECT_EQ(errors[1].message, "Forcing addresses failed.");
    EXPECT_EQ(Field("lineEditDeviceCurrentIp")->styleSheet(), kRed);
}

TEST_F(NetworkDialogTest, EscapeDuringAnOperationClosesTheDialogAtItsEnd) {
    Open("40001003");
    SetSetup("192.168.10.62", "255.255.255.0", "0.0.0.0");
    // Set before the press, so that the operation stops in its pause call and stays unfinished for
    // as long as the test needs.
    pause.hold();
    Press("pushButtonDeviceForceTemporary");
    ASSERT_TRUE(pause.waitUntilHeld());
    QTest::keyClick(dialog, Qt::Key_Escape);
    // Both ways of closing are tried, the key and the direct call. The events are then processed,
    // so that a close waiting in the queue would have happened before the dialog is found still
    // visible.
    dialog->reject();
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialog->isVisible());
    pause.release();
    ASSERT_TRUE(WaitForOperationEnd());
    // The wish to close was remembered and not dropped: the operation runs to its end first, and
    // the dialog hides then without being asked again.
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(messages.empty());

    // Closed while idle, it hides at once.
    Open("40001001");
    ASSERT_TRUE(dialog->isVisible());
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(NetworkDialogTest, ACameraFoundAgainDuringAnOperationIsReadWhenItEnds) {
    Open("40001003");
    SetSetup("192.168.10.64", "255.255.255.0", "0.0.0.0");
    pause.hold();
    Press("pushButtonDeviceForceTemporary");
    ASSERT_TRUE(pause.waitUntilHeld());
    // The discovery that the force makes reports the camera again before the operation ends.
    dialog->onDeviceFound(Descriptor("40001003"));
    EXPECT_FALSE(Group("groupBox_2")->isEnabled());
    // A second operation does not start.
    dialog->onForceIp();
    dialog->onWriteSettings();
    pause.release();
    ASSERT_TRUE(WaitForOperationEnd());
    // A single pair, so neither of the two calls made during the operation was started or kept for
    // later.
    EXPECT_THAT(pause.calls(), ElementsAre(true, false));
    EXPECT_TRUE(Group("groupBox_2")->isEnabled());
    EXPECT_EQ(Field("lineEditDeviceCurrentIp")->text(), "192.168.10.64");
    EXPECT_TRUE(messages.empty());
}

// --- Lost and found, unknown keys ----------------------------------------------------------

TEST_F(NetworkDialogTest, AnUnpluggedCameraIsMarkedAndReadAgainWhenItIsBack) {
    Open("40001002");
    const auto unplug = Sim<PKelvaneSim_UnplugDevice>("KelvaneSim_UnplugDevice");
    const auto plug = Sim<PKelvaneSim_PlugDevice>("KelvaneSim_PlugDevice");
    const auto held = Descriptor("40001002");  // keeps the descriptor alive, as a tree row would

    ASSERT_EQ(unplug("40001002"), 0);
    // The discovery is what tells the dialog. Unplugging alone changes only the producer, and the
    // status text would stay empty.
    Rescan();
    EXPECT_EQ(StatusLabel()->text(), "Device currently not available");
    EXPECT_FALSE(Group("groupBox")->isEnabled());
    EXPECT_FALSE(Group("groupBox_2")->isEnabled());

    // Reading while the SDK does not list it.
    dialog->onUpdateControls();
    EXPECT_EQ(Field("lineEditInfoModel")->text(), "Device not available");
    EXPECT_EQ(Field("lineEditInfoModel")->styleSheet(), kRed);
    EXPECT_EQ(Buttons(), kNone);
    EXPECT_FALSE(Field("lineEditDeviceSetupIp")->isEnabled());

    ASSERT_EQ(plug("40001002"), 0);
    Rescan();
    EXPECT_EQ(StatusLabel()->text(), "");
    EXPECT_EQ(Field("lineEditInfoSerial")->text(), "40001002");
    // The colour was set by the reading that failed and not by the loss, so it takes a reading
    // that succeeds to remove it.
    EXPECT_EQ(Field("lineEditInfoModel")->styleSheet(), "") << "the red clears at the next reading";
    EXPECT_TRUE(Group("groupBox_2")->isEnabled());
    // This camera comes back with DHCP chosen, which keeps the address locked even though the
    // group is enabled again.
    Button("radioButtonDeviceSetupPersistentIp")->click();
    EXPECT_TRUE(Field("lineEditDeviceSetupIp")->isEnabled());
    EXPECT_EQ(Buttons(), std::vector<bool>({true, false, true}));
}

// A discovery still running on a pool thread while the dialog goes (the dock's updater waits
// for it only a short while) finds a camera. Nothing queued to the dialog may be left for its
// end to destroy unordered: ThreadSanitizer sees Qt's queue only through the device manager's
// gate, and the dialog's destroyed() is signalled before Qt drops its posted events.
TEST_F(NetworkDialogTest, ACameraFoundOnAPoolThreadWhileTheDialogGoesIsHandedOverToItsEnd) {
    Open("40001002");
    const auto held = Descriptor("40001002");
    ASSERT_EQ(Sim<PKelvaneSim_UnplugDevice>("KelvaneSim_UnplugDevice")("40001002"), 0);
    Rescan();
    // Plugged in again without a new discovery here. The device list still lacks the camera, so
    // the discovery started from the dialog's end is the one that finds it.
    ASSERT_EQ(Sim<PKelvaneSim_PlugDevice>("KelvaneSim_PlugDevice")("40001002"), 0);
    std::atomic<int> found{0};
    libkelvane::DeviceManager* devices = manager->deviceManager();
    // The direct connection counts on the thread that makes the discovery. A queued one would need
    // this thread's event loop, which is not running while the dialog is being destroyed. For the
    // same reason the counter is atomic.
    const auto counter = QObject::connect(
        devices, &libkelvane::DeviceManager::deviceFound, devices,
        [&found](const std::shared_ptr<torv::core::DeviceDescriptor>&) { ++found; }, Qt::DirectConnection);
    std::atomic<bool> discovered{false};
    std::thread discovery;
    // destroyed() is emitted while the dialog's destruction is under way. The handler starts the
    // discovery there and holds the destruction until it has ended, so the two overlap in every
    // run and not by chance of timing.
    QObject::connect(dialog, &QObject::destroyed, [&] {
        discovery = std::thread([&] {
            Rescan();
            discovered.store(true, std::memory_order_relaxed);
        });
        // A relaxed wait orders nothing for ThreadSanitizer, as Qt's own locks order nothing:
        // what the discovery queued is ordered before the dialog's end only as the program does.
        while (!discovered.load(std::memory_order_relaxed)) {
            std::this_thread::yield();
        }
    });
    // The dialog goes with the dock, so the handler above has run and the thread has been started
    // by the time this returns. The pointer is cleared next because it no longer points to a
    // dialog.
    dock.reset();
    dialog = nullptr;
    // Has to come before the end of the test, since the thread uses local variables by reference
    // and a std::thread destroyed while still joinable ends the program.
    discovery.join();
    QObject::disconnect(counter);
    EXPECT_EQ(found.load(), 1) << "the discovery on its own thread found the camera while the dialog went";
}

TEST_F(NetworkDialogTest, AnUnknownKeyIsReportedAndTheDialogStaysHidden) {
    // Goes through the same entry as a request from the tree, which looks the key up first. The
    // message belongs to the dock because the dialog is not shown.
    useCase->openNetworkConfigDialog(QStringLiteral("no such key"));
    EXPECT_FALSE(dialog->isVisible());
    ASSERT_EQ(messages.size(), 1U);
    EXPECT_EQ(messages[0].title, "Information");
    EXPECT_EQ(messages[0].text, "Device not found or not accessible.");
    EXPECT_EQ(messages[0].icon, QMessageBox::Information);
    EXPECT_EQ(messages[0].parent, dock.get());
}

// --- Walks on one interface ----------------------------------------------------------------

TEST_F(NetworkDialogTest, ReadingAndTheUpdatersAccessStatusBuildAlwaysShowEachCamerasOwnAddresses) {
    // Every camera of the interface at its own address, as the tree lists it.
    QMap<QString, QString> expected;
    // The camera 40001003 is left out, as it stands on another subnet. FormatIp gives the
    // addresses the text form in which the updater reports them, so the two can be compared as
    // strings.
    for (const auto& [serial, address] : {std::pair<const char*, const char*>{"40001001", "192.168.10.11"},
                                          {"40001002", "192.168.10.12"},
                                          {"40001004", "192.168.10.14"},
                                          {"40001005", "192.168.10.15"},
                                          {"40001006", "192.168.10.16"}}) {
        expected.insert(KeyOf(serial), QString::fromStdString(libzev::backend::FormatIp(
                                           libzev::backend::ip_address_from_string(address))));
    }
    ModuleUpdater updater(manager);
    // Shared between this thread and the walker, hence atomic. The map of expected addresses needs
    // no lock: it is filled before the walker starts and is only read afterwards.
    std::atomic<bool> stop{false};
    std::atomic<int> builds{0};
    std::atomic<int> wrong{0};
    // The updater's access-status build walks the interface's device entries on a pool thread,
    // as it does every second while the dialog is open.
    std::thread walker([&] {
        while (!stop.load()) {
            const QJsonArray entries = updater.getDeviceAccessStatus().value("deviceAccessStatus").toArray();
            for (const auto& entry : entries) {
                const QJsonObject object = entry.toObject();
                const QString key = object.value("key").toString();
                // Cameras that are not in the map are passed over. The others must show their own
                // address in each build: both the dialog and the build move through the same
                // interface's entries, and a mixed-up selection would show one camera's address
                // under another's key.
                if (expected.contains(key) && object.value("gevDeviceIp").toString() != expected.value(key)) {
                    ++wrong;
                }
            }
            ++builds;
        }
    });
    // At least twelve openings, and more until the walker has finished three builds, so the two
    // really overlap even when the openings are quick. Changing between two cameras makes a mix-up
    // visible as the other one's address or serial number.
    for (int round = 0; round < 12 || builds.load() < 3; ++round) {
        const bool first = round % 2 == 0;
        Open(first ? "40001001" : "40001005");
        EXPECT_EQ(Field("lineEditDeviceCurrentIp")->text(), first ? "192.168.10.11" : "192.168.10.15");
        EXPECT_EQ(Field("lineEditInfoSerial")->text(), first ? "40001001" : "40001005");
    }
    // Without the flag the walker would not leave its loop and join would not return. The join
    // comes before the updater and the counters go out of scope, as the walker uses them to the
    // last.
    stop.store(true);
    walker.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
