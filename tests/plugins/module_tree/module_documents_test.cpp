// The modules and access-status documents of the simulated setup, compared with what the SDK
// reports, and how they follow busy, lost, unplugged and failing cameras.

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <ostream>

#include <gentl/gentl_api.h>
#include <libkelvane/devices/device.h>
#include <libkelvane/devices/device_manager.h>
#include <libzev/backend/gev_control_backend.h>
#include <libzev/backend/gev_descriptors.h>
#include <torv/core/device.h>
#include <torv/core/device_descriptor.h>
#include <torv/core/interface.h>
#include <torv/core/node_map.h>
#include <torv/core/nodes/boolean_node.h>
#include <torv/core/system.h>
#include <torv_common/device_queries.h>

#include "module_tree_model.h"
#include "sim_modules_fixture.h"
#include "sim_producer/sim_control.h"

namespace module_tree_test {
namespace {

using libzev::backend::FormatIp;
using utilx::log::Level;

// QString::fromStdString decodes UTF-8, so SDK strings can be compared directly with the QString
// values held in the JSON documents.
QString Q(const std::string& text) { return QString::fromStdString(text); }

// The members that mark a GigE Vision device in the access-status document. The USB3 test checks
// that a GigE Vision camera has all five, while its own exact key list for the USB3 device
// contains none of them.
const char* const kGevDeviceKeys[] = {"isGevDevice", "gevDeviceIp", "gevDeviceSubnet", "gevDeviceGateway",
                                      "isGevIpInvalid"};

class ModuleDocumentsTest : public SimModules {
protected:
    // The base set-up has to run first, because the updater is built on what it prepares. Tests on
    // this fixture can therefore use manager and updater straight away.
    void SetUp() override {
        SimModules::SetUp();
        MakeUpdater();
    }

    // Asks the device manager afresh on every call, so a snapshot has to be taken again after the
    // test changes something. Several tests compare it with a document index by index, which also
    // checks the order of the modules.
    libkelvane::ManagedModules Snapshot() const { return manager->deviceManager()->getVisibleModules(); }

    // Runs discoveries and access-status builds every 50 ms from now on.
    void RunTimer() {
        // The interval is set before the updates are started. Tests that call this stop the
        // updates again with startAutoUpdate(false) as their last steps.
        updater->setAutoUpdateInterval(50);
        updater->startAutoUpdate(true);
    }
};

// The device object the SDK's answers give for module.
template <typename T>
QJsonObject ExpectedDevice(const std::shared_ptr<T>& module, bool opened) {
    // The result is compared as a whole object, so a missing, extra or differing member in the
    // document fails the test. The two GigE Vision flags are present for every transport layer and
    // start out false.
    QJsonObject object{{"key", Q(module->Key())},
                       {"displayName", Q(module->DisplayName())},
                       {"id", Q(module->ID())},
                       {"vendor", Q(module->VendorName())},
                       {"tlType", Q(module->TLType())},
                       {"model", Q(module->ModelName())},
                       {"userDefinedName", Q(torv_common::getUserDefinedName(module))},
                       {"serialnumber", Q(torv_common::getSerialNumber(module))},
                       {"version", Q(torv_common::getVersion(module))},
                       {"type", "device"},
                       {"accessStatus", static_cast<int>(module->AccessStatus())},
                       {"accessStatusString", Q(torv::core::ToString(module->AccessStatus()))},
                       {"opened", opened},
                       {"isGevDevice", false},
                       {"isGevIpInvalid", false}};
    // Only GigE Vision devices get the three address members. For other devices they must be
    // absent altogether, not empty.
    if (module->TLType() == "GEV") {
        const auto device = libzev::backend::GEVDeviceDescriptor::CreateDescriptor(module);
        const auto network = libzev::backend::GEVControlBackend::GetInterfaceInfos(module->ParentInterface());
        object["isGevDevice"] = true;
        object["gevDeviceIp"] = Q(FormatIp(device.ip));
        object["gevDeviceSubnet"] = Q(FormatIp(device.subnetMask));
        object["gevDeviceGateway"] = Q(FormatIp(device.gateway));
        // Validity depends on both ends: the device's own address is held against the network of
        // the interface it was found on.
        object["isGevIpInvalid"] = !libzev::backend::GEVControlBackend::IsDeviceIpInInterfaceNetwork(network, device);
    }
    return object;
}

// Each section is checked in snapshot order with complete expected objects built from the SDK's
// getters. No camera is open here, so every device is expected once with opened set to false.
TEST_F(ModuleDocumentsTest, TheModulesDocumentMatchesTheSdkFieldForField) {
    const auto snapshot = Snapshot();
    const QJsonObject document = updater->getModules();
    ASSERT_EQ(document.keys(), QStringList{"modules"});

    const QJsonArray tls = Tls(document);
    // These are ASSERTs because the loop below indexes both lists with the same counter and needs
    // equal sizes.
    ASSERT_EQ(snapshot.systems.size(), 2u);
    ASSERT_EQ(tls.size(), 2);
    for (size_t i = 0; i < snapshot.systems.size(); ++i) {
        const auto& system = snapshot.systems[i];
        // Major and minor GenTL version are joined into one string, so 1 and 5 would read "1.5".
        // The order of the initialisers does not matter to QJsonObject equality.
        const QJsonObject expected{
            {"key", Q(system->Key())},
            {"displayName", Q(system->DisplayName())},
            {"id", Q(system->ID())},
            {"vendor", Q(system->VendorName())},
            {"version", Q(system->Version())},
            {"gentlVersion",
             QString("%1.%2").arg(system->GenTLVersionMajor()).arg(system->GenTLVersionMinor())},
            {"pathName", Q(system->CTIFullPath())},
            {"tlType", Q(system->TLType())},
            {"type", "tl"}};
        EXPECT_EQ(tls[static_cast<int>(i)].toObject(), expected);
    }

    const QJsonArray ifcs = Ifcs(document);
    ASSERT_EQ(ifcs.size(), static_cast<int>(snapshot.interfaces.size()));
    // Counts how often the GigE Vision branch ran. The check after the loop keeps the test from
    // passing without ever having compared the address members.
    int gevInterfaces = 0;
    for (size_t i = 0; i < snapshot.interfaces.size(); ++i) {
        const auto& itf = snapshot.interfaces[i];
        QJsonObject expected{{"key", Q(itf->Key())},
                             {"displayName", Q(itf->DisplayName())},
                             {"id", Q(itf->ID())},
                             {"tlType", Q(itf->TLType())},
                             {"type", "interface"},
                             {"isGevInterface", itf->TLType() == "GEV"}};
        // The address members are added only here, so an interface of another type that carried
        // them would fail the comparison.
        if (itf->TLType() == "GEV") {
            ++gevInterfaces;
            const auto info = libzev::backend::GEVControlBackend::GetInterfaceInfos(itf);
            expected["gevInterfaceIp"] = Q(FormatIp(info.ip));
            expected["gevInterfaceSubnet"] = Q(FormatIp(info.subnetMask));
            expected["gevInterfaceGateway"] = Q(FormatIp(info.gateway));
        }
        EXPECT_EQ(ifcs[static_cast<int>(i)].toObject(), expected) << itf->Key();
    }
    EXPECT_GE(gevInterfaces, 1);

    const QJsonArray devs = Devs(document);
    ASSERT_EQ(devs.size(), static_cast<int>(snapshot.deviceDescriptors.size()));
    for (size_t i = 0; i < snapshot.deviceDescriptors.size(); ++i) {
        EXPECT_EQ(devs[static_cast<int>(i)].toObject(), ExpectedDevice(snapshot.deviceDescriptors[i], false));
    }
}

// Opening a camera adds one entry to both documents without removing the descriptor's entry. The
// test follows that extra entry through opening and closing.
TEST_F(ModuleDocumentsTest, AnOpenedCameraIsListedTwiceAndItsSecondAccessStatusIsOpenReadWrite) {
    const QString key = keyOf("40001001");
    ASSERT_TRUE(manager->deviceManager()->openDevice(key, torv::core::DeviceAccessType::Control, {}));
    const auto device = manager->deviceManager()->getDevice(key);
    const auto snapshot = Snapshot();

    const QJsonArray devs = Devs(updater->getModules());
    ASSERT_EQ(CountKey(devs, key), 2);
    // First among the descriptors, then once more after all of them, from the opened device.
    ASSERT_EQ(devs.size(), static_cast<int>(snapshot.deviceDescriptors.size()) + 1);
    EXPECT_TRUE(WithKey(devs, key).value("opened").toBool());
    // The expected values come from the opened device's own module and not from the descriptor,
    // since the two can report different access statuses.
    EXPECT_EQ(devs.last().toObject(), ExpectedDevice(device->getModule(), true));

    const QJsonArray status = AccessStatus(updater->getDeviceAccessStatus());
    // Both documents must list the same number of entries, including the additional one for the
    // opened camera.
    ASSERT_EQ(status.size(), devs.size());
    ASSERT_EQ(CountKey(status, key), 2);
    const QJsonObject second = status.last().toObject();
    EXPECT_EQ(second.value("key").toString(), key);
    // Number and text are checked separately, because the document carries both: 5 goes with
    // "OpenReadWrite", just as 1 goes with "ReadWrite" and 4 with "Busy" in the tests below.
    EXPECT_EQ(second.value("accessStatus").toInt(), 5);
    EXPECT_EQ(second.value("accessStatusString").toString(), "OpenReadWrite");
    EXPECT_TRUE(second.value("opened").toBool());
    EXPECT_FALSE(second.value("isDisconnected").toBool());
    EXPECT_FALSE(second.value("isReconnected").toBool());
    EXPECT_TRUE(second.value("isGevDevice").toBool());
    EXPECT_TRUE(WithKey(status, key).value("opened").toBool());

    // Closing removes the additional entry only. The descriptor's entry stays and its opened flag
    // goes back to false.
    manager->deviceManager()->closeDevice(key);
    const QJsonArray afterClose = AccessStatus(updater->getDeviceAccessStatus());
    EXPECT_EQ(CountKey(afterClose, key), 1);
    EXPECT_FALSE(WithKey(afterClose, key).value("opened").toBool());
}

TEST_F(ModuleDocumentsTest, AUsb3DeviceHasNoGigEVisionMembersInTheAccessStatusDocument) {
    const QString usb = keyOf("50002001");
    const QJsonObject status = WithKey(AccessStatus(updater->getDeviceAccessStatus()), usb);
    ASSERT_FALSE(status.isEmpty());
    // QJsonObject::keys() returns the keys sorted, so the expected list must stay in alphabetical
    // order when a member is added.
    EXPECT_EQ(status.keys(), QStringList({"accessStatus", "accessStatusString", "isDisconnected", "isReconnected",
                                          "key", "opened"}));
    EXPECT_EQ(status.value("accessStatus").toInt(), 1);
    EXPECT_EQ(status.value("accessStatusString").toString(), "ReadWrite");

    const QJsonObject device = WithKey(Devs(updater->getModules()), usb);
    // The default of true makes a missing member fail here. With the usual default of false, an
    // absent flag would look like a correct one.
    EXPECT_FALSE(device.value("isGevDevice").toBool(true));
    EXPECT_FALSE(device.value("isGevIpInvalid").toBool(true));
    EXPECT_FALSE(device.contains("gevDeviceIp"));

    // The counter-check on a GigE Vision camera shows that the members are left out because of the
    // device type and not for every device.
    const QJsonObject gev = WithKey(AccessStatus(updater->getDeviceAccessStatus()), keyOf("40001002"));
    for (const char* member : kGevDeviceKeys) {
        EXPECT_TRUE(gev.contains(member)) << member;
    }
}

TEST_F(ModuleDocumentsTest, ABusyCameraReadsBusyInBothDocuments) {
    // The simulator's control functions are looked up by name in the GEV producer and return 0 on
    // success. The camera is addressed by serial number, whereas the documents use its key.
    ASSERT_EQ(sim<PKelvaneSim_SetDeviceBusy>("GEV", "KelvaneSim_SetDeviceBusy")("40001002", 1), 0);
    const QString key = keyOf("40001002");
    // Each document is built once after the camera became busy, and the same three expectations
    // are applied to both entries.
    for (const QJsonObject& object : {WithKey(AccessStatus(updater->getDeviceAccessStatus()), key),
                                      WithKey(Devs(updater->getModules()), key)}) {
        EXPECT_EQ(object.value("accessStatus").toInt(), 4);
        EXPECT_EQ(object.value("accessStatusString").toString(), "Busy");
        // Busy must not be confused with opened: the camera is held elsewhere, so the flag has to
        // be present and false.
        EXPECT_FALSE(object.value("opened").toBool(true));
    }
}

// The flags swap over the course of the test: a lost camera reads disconnected and not
// reconnected, and after its return reconnected and not disconnected.
TEST_F(ModuleDocumentsTest, ALostCameraThatComesBackIsDisconnectedAndThenReconnected) {
    const auto descriptor = descriptorOf("40001001");
    ASSERT_NE(descriptor, nullptr);
    const QString key = Q(descriptor->Key());
    // The reconnect switch is a node of the GenTL system, not of the camera, so the path goes from
    // the descriptor through its interface up to the system's first node map.
    auto reconnect = descriptor->ParentInterface()->ParentSystem()->NodeMaps().at(0)->FindNode<
        torv::core::nodes::BooleanNode>("customReconnectEnable");
    ASSERT_NE(reconnect, nullptr);
    // Switched on before the camera is added, so that the setting is already in place when the
    // device is opened and later lost.
    reconnect->SetValue(true);
    ASSERT_TRUE(manager->addCamera(key));
    const auto setLost = sim<PKelvaneSim_SetDeviceLost>("GEV", "KelvaneSim_SetDeviceLost");
    Settle();
    RunTimer();

    // The opened device's own entry carries the flags (the lost descriptor leaves the list).
    const auto openedEntry = [&](const QJsonObject& document) { return AccessStatus(document).last().toObject(); };
    ASSERT_EQ(setLost("40001001", 1), 0);
    // The loss is noticed by the running timer at some later build, so the test waits for a
    // document that satisfies the condition instead of reading the next one.
    const QJsonObject lost = WaitForDocument("deviceAccessStatus", [&](const QJsonObject& document) {
        return openedEntry(document).value("isDisconnected").toBool();
    });
    EXPECT_EQ(openedEntry(lost).value("key").toString(), key);
    EXPECT_FALSE(openedEntry(lost).value("isReconnected").toBool());

    ASSERT_EQ(setLost("40001001", 0), 0);
    const QJsonObject back = WaitForDocument("deviceAccessStatus", [&](const QJsonObject& document) {
        return openedEntry(document).value("isReconnected").toBool();
    });
    // Defaulting to true means that the flag must really be in the entry and be false.
    EXPECT_FALSE(openedEntry(back).value("isDisconnected").toBool(true));
    EXPECT_EQ(openedEntry(back).value("accessStatus").toInt(), 5);
    // The timer is stopped before the system's reconnect setting is put back, so no timed build is
    // started against the changed setting.
    updater->startAutoUpdate(false);
    reconnect->SetValue(false);
}

// The camera is never opened here. Its descriptor is its only entry, so the expected count is 0
// while it is unplugged and exactly 1 once it is back.
TEST_F(ModuleDocumentsTest, UnpluggingAndPluggingACameraDropsAndRestoresItsDevice) {
    const QString key = keyOf("40001002");
    RunTimer();
    ASSERT_EQ(sim<PKelvaneSim_UnplugDevice>("GEV", "KelvaneSim_UnplugDevice")("40001002"), 0);
    const QJsonObject without = WaitForDocument("modules", [&](const QJsonObject& document) {
        return CountKey(Devs(document), key) == 0;
    });
    // The other camera must still be listed, otherwise an empty device list would satisfy the wait
    // as well.
    EXPECT_GT(CountKey(Devs(without), keyOf("40001001")), 0);
    ASSERT_EQ(sim<PKelvaneSim_PlugDevice>("GEV", "KelvaneSim_PlugDevice")("40001002"), 0);
    const QJsonObject with = WaitForDocument("modules", [&](const QJsonObject& document) {
        return CountKey(Devs(document), key) == 1;
    });
    EXPECT_EQ(WithKey(Devs(with), key).value("serialnumber").toString(), "40001002");
    updater->startAutoUpdate(false);
}

// One failure injected into the producer's next answer to one information command.
struct InfoFailure {
    // Serves as the suffix of the generated test name and as the printed form of the parameter.
    const char* name;
    // The GenTL function whose answer fails. Together with command it picks out a single query,
    // for example IFGetDeviceInfo with DEVICE_INFO_VERSION.
    const char* function;
    int32_t command;
    // What becomes of the document: the module of the first GigE Vision system, interface or
    // device is dropped with one Error entry, or one member of it changes.
    enum Effect { DropsTl, DropsInterface, DropsDevice, ChangesDeviceMember, ChangesTlMember } effect;
    // The JSON member that changes, and below it the value it takes on. Both are empty and unused
    // for the three effects that drop a module.
    const char* member;
    const char* value;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// InfoFailure. Without it, the parameter would be printed as raw bytes.
void PrintTo(const InfoFailure& failure, std::ostream* stream) { *stream << failure.name; }

class InfoFailureTest : public ModuleDocumentsTest, public ::testing::WithParamInterface<InfoFailure> {};

// Takes a good document, arms one failure, builds the document again and applies the expected
// effect to the good one. Comparing the whole documents then shows that nothing else changed.
TEST_P(InfoFailureTest, DropsExactlyThatModuleOrOnlyThatMember) {
    const InfoFailure failure = GetParam();
    const auto snapshot = Snapshot();
    std::shared_ptr<const torv::core::System> gevSystem;
    std::shared_ptr<const torv::core::Interface> gevInterface;
    std::shared_ptr<torv::core::DeviceDescriptor> gevDevice;
    for (const auto& system : snapshot.systems) {
        // Keeps the first match and ignores later ones. The failure hits the next matching query,
        // which belongs to the first GigE Vision module in the list.
        gevSystem = gevSystem ? gevSystem : (system->TLType() == "GEV" ? system : nullptr);
    }
    for (const auto& itf : snapshot.interfaces) {
        gevInterface = gevInterface ? gevInterface : (itf->TLType() == "GEV" ? itf : nullptr);
    }
    for (const auto& descriptor : snapshot.deviceDescriptors) {
        gevDevice = gevDevice ? gevDevice : (descriptor->TLType() == "GEV" ? descriptor : nullptr);
    }
    ASSERT_TRUE(gevSystem && gevInterface && gevDevice);
    // The serial number and the good document are fetched before the failure is armed. A query
    // made in between could use it up.
    const std::string serial = gevDevice->SerialNumber();
    QJsonObject expected = updater->getModules().value("modules").toObject();
    // Throws away what has been logged so far, so that the entries taken below stem from the
    // failing build alone.
    TakeEntries();

    ASSERT_EQ(sim<PKelvaneSim_FailNextInfoCall>("GEV", "KelvaneSim_FailNextInfoCall")(failure.function,
                                                                                       failure.command, GC_ERR_IO),
              0);
    const QJsonObject document = updater->getModules();
    const Entries entries = TakeEntries();

    // Works on a copy, because QJsonObject::value() returns the array by value; the changed array
    // has to be stored back into expected. The loop stops at the first matching key, since change
    // may have removed that element and shifted the rest.
    const auto edit = [&](const char* array, const std::string& key, const std::function<void(QJsonArray&, int)>& change) {
        QJsonArray items = expected.value(array).toArray();
        for (int i = 0; i < items.size(); ++i) {
            if (items[i].toObject().value("key").toString() == Q(key)) {
                change(items, i);
                break;
            }
        }
        expected[array] = items;
    };
    const auto drop = [](QJsonArray& items, int i) { items.removeAt(i); };
    // The element is a copy too, so the modified object is written back into its slot.
    const auto setMember = [&](QJsonArray& items, int i) {
        QJsonObject object = items[i].toObject();
        object[failure.member] = failure.value;
        items[i] = object;
    };
    // Stays empty for the two effects that only change a member. That is how the checks below tell
    // that no log entry is expected.
    std::string message;
    std::string category;
    switch (failure.effect) {
        case InfoFailure::DropsTl:
            edit("tls", gevSystem->Key(), drop);
            message = "TL update failed: ";
            break;
        case InfoFailure::DropsInterface:
            edit("ifcs", gevInterface->Key(), drop);
            message = "Interface update failed: ";
            break;
        case InfoFailure::DropsDevice:
            edit("devs", gevDevice->Key(), drop);
            message = "Device update failed: ";
            // Only device failures carry a category: the serial number in square brackets, such as
            // "[40001002]". For systems and interfaces it is expected to be empty.
            category = "[" + serial + "]";
            break;
        case InfoFailure::ChangesDeviceMember: edit("devs", gevDevice->Key(), setMember); break;
        case InfoFailure::ChangesTlMember: edit("tls", gevSystem->Key(), setMember); break;
    }
    EXPECT_EQ(document, (QJsonObject{{"modules", expected}}));

    // A value that can be replaced, such as a version shown as "n.a.", is not reported as an
    // error, so the log must stay empty.
    if (message.empty()) {
        EXPECT_TRUE(entries.empty());
        return;
    }
    ASSERT_EQ(entries.size(), 1u);
    // rfind with start position 0 can match at the very beginning only, which makes this a prefix
    // test. The text after the prefix comes from the SDK and is not compared.
    EXPECT_EQ(entries.front().message.rfind(message, 0), 0u) << entries.front().message;
    EXPECT_GT(entries.front().message.size(), message.size()) << "the SDK's error text follows";
    EXPECT_EQ(entries.front().category, category);
    EXPECT_EQ(entries.front().level, Level::Error);
    // Module and location are left empty and the status remains Success even though the level is
    // Error. The failure is conveyed by level, category and message alone.
    EXPECT_EQ(entries.front().module, "");
    EXPECT_EQ(entries.front().location, "");
    EXPECT_EQ(entries.front().status, utilx::StatusCode::Success);
}

// Shows where the line runs between losing a module and losing a value: a failing display name,
// transport layer type or access status drops the module, while user-defined name, serial number
// and device version fall back to "n.a.". If either half of the GenTL version fails, the whole
// "gentlVersion" string is expected to be empty. Test names must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, InfoFailureTest,
    ::testing::Values(
        InfoFailure{"TlDisplayName", "TLGetInfo", TL_INFO_DISPLAYNAME, InfoFailure::DropsTl, "", ""},
        InfoFailure{"TlType", "TLGetInfo", TL_INFO_TLTYPE, InfoFailure::DropsTl, "", ""},
        InfoFailure{"GenTLVersionMajor", "TLGetInfo", TL_INFO_GENTL_VER_MAJOR, InfoFailure::ChangesTlMember,
                    "gentlVersion", ""},
        InfoFailure{"GenTLVersionMinor", "TLGetInfo", TL_INFO_GENTL_VER_MINOR, InfoFailure::ChangesTlMember,
                    "gentlVersion", ""},
        InfoFailure{"InterfaceDisplayName", "IFGetInfo", INTERFACE_INFO_DISPLAYNAME, InfoFailure::DropsInterface,
                    "", ""},
        InfoFailure{"DeviceDisplayName", "IFGetDeviceInfo", DEVICE_INFO_DISPLAYNAME, InfoFailure::DropsDevice, "",
                    ""},
        InfoFailure{"DeviceAccessStatus", "IFGetDeviceInfo", DEVICE_INFO_ACCESS_STATUS, InfoFailure::DropsDevice, "",
                    ""},
        InfoFailure{"UserDefinedName", "IFGetDeviceInfo", DEVICE_INFO_USER_DEFINED_NAME,
                    InfoFailure::ChangesDeviceMember, "userDefinedName", "n.a."},
        InfoFailure{"SerialNumber", "IFGetDeviceInfo", DEVICE_INFO_SERIAL_NUMBER, InfoFailure::ChangesDeviceMember,
                    "serialnumber", "n.a."},
        InfoFailure{"Version", "IFGetDeviceInfo", DEVICE_INFO_VERSION, InfoFailure::ChangesDeviceMember, "version",
                    "n.a."}),
    [](const ::testing::TestParamInfo<InfoFailure>& info) { return std::string(info.param.name); });

// In the access-status document a failed address lookup costs the entry its three address members
// only. Unlike in the modules document, the device is neither dropped nor logged.
TEST_F(ModuleDocumentsTest, AGigEVisionDeviceWhoseAddressesCannotBeReadKeepsItsEntryWithoutThem) {
    // The first GigE Vision device of the list is the one whose query fails.
    QString key;
    // The conditional picks the variable to assign to: the first GigE Vision key goes into key,
    // later ones overwrite otherKey. The assertion after the loop thus demands at least two such
    // devices.
    QString otherKey;
    for (const auto& descriptor : Snapshot().deviceDescriptors) {
        if (descriptor->TLType() == "GEV") {
            (key.isEmpty() ? key : otherKey) = Q(descriptor->Key());
        }
    }
    ASSERT_FALSE(otherKey.isEmpty());
    const QJsonObject before = WithKey(AccessStatus(updater->getDeviceAccessStatus()), key);
    // Without this check the test would prove nothing if the addresses had been missing from the
    // start.
    ASSERT_TRUE(before.contains("gevDeviceIp"));
    TakeEntries();
    // The access-status entry reads the display name only when the addresses are looked up.
    ASSERT_EQ(sim<PKelvaneSim_FailNextInfoCall>("GEV", "KelvaneSim_FailNextInfoCall")("IFGetDeviceInfo",
                                                                                       DEVICE_INFO_DISPLAYNAME,
                                                                                       GC_ERR_IO),
              0);
    const QJsonArray status = AccessStatus(updater->getDeviceAccessStatus());
    // Everything else must equal the earlier entry, including isGevDevice and isGevIpInvalid.
    QJsonObject expected = before;
    for (const char* member : {"gevDeviceIp", "gevDeviceSubnet", "gevDeviceGateway"}) {
        expected.remove(member);
    }
    EXPECT_EQ(WithKey(status, key), expected);
    // The failure is used up by the first device, so the next one still gets its addresses within
    // the same build.
    EXPECT_TRUE(WithKey(status, otherKey).contains("gevDeviceIp"));
    EXPECT_TRUE(TakeEntries().empty());
}

// One camera fails over several builds while another changes between them. This checks together
// that builds go on, that the failing camera is left out, and that it is logged on the transition
// into failure and not per build.
TEST_F(ModuleDocumentsTest, ACameraWhoseQueriesKeepFailingIsSkippedAndLoggedOnceWhileOthersStayCurrent) {
    const QString failingKey = keyOf("40001002");
    const QString otherKey = keyOf("40001001");
    // Unlike the one-shot failure used above, this one is tied to a serial number and lasts until
    // it is set to GC_ERR_SUCCESS.
    const auto failDeviceInfo = sim<PKelvaneSim_FailDeviceInfo>("GEV", "KelvaneSim_FailDeviceInfo");
    const auto setBusy = sim<PKelvaneSim_SetDeviceBusy>("GEV", "KelvaneSim_SetDeviceBusy");
    Settle();
    TakeEntries();

    ASSERT_EQ(failDeviceInfo("40001002", DEVICE_INFO_ACCESS_STATUS, GC_ERR_IO), 0);
    // The other camera alternates between busy and free, so each build has something new to show:
    // status 4 in build 0, 1 in build 1 and 4 again in build 2.
    for (int build = 0; build < 3; ++build) {
        // Another camera's change still shows, although one camera cannot be read.
        ASSERT_EQ(setBusy("40001001", build % 2 == 0 ? 1 : 0), 0);
        // The count is taken right before the update, so the check demands exactly one emission
        // per call, not merely an old document from an earlier build.
        const int before = AccessStatusCount();
        updater->updateDeviceAccessStatus();
        Settle();
        ASSERT_EQ(AccessStatusCount(), before + 1) << "the document is still emitted";
        const QJsonArray status = AccessStatus(Last("deviceAccessStatus"));
        EXPECT_EQ(CountKey(status, failingKey), 0);
        EXPECT_EQ(WithKey(status, otherKey).value("accessStatus").toInt(), build % 2 == 0 ? 4 : 1);
    }
    Entries entries = TakeEntries();
    // Three failing builds have run by now, yet only the first may have left an entry.
    ASSERT_EQ(entries.size(), 1u) << "logged when it started failing only";
    EXPECT_EQ(entries.front().message.rfind("Device update failed: ", 0), 0u);
    EXPECT_EQ(entries.front().category, "[40001002]");
    EXPECT_EQ(entries.front().level, Level::Error);

    // Readable again, it is back; failing anew is logged anew.
    ASSERT_EQ(failDeviceInfo("40001002", DEVICE_INFO_ACCESS_STATUS, GC_ERR_SUCCESS), 0);
    // This successful build is what ends the failing state. Without it the next failure would
    // count as a continuation and leave no new entry.
    updater->updateDeviceAccessStatus();
    Settle();
    EXPECT_EQ(CountKey(AccessStatus(Last("deviceAccessStatus")), failingKey), 1);
    ASSERT_EQ(failDeviceInfo("40001002", DEVICE_INFO_ACCESS_STATUS, GC_ERR_IO), 0);
    updater->updateDeviceAccessStatus();
    Settle();
    EXPECT_EQ(Starting(TakeEntries(), "Device update failed: ").size(), 1u);
    // The failure outlasts a single query, so it is switched off again before the test ends.
    ASSERT_EQ(failDeviceInfo("40001002", DEVICE_INFO_ACCESS_STATUS, GC_ERR_SUCCESS), 0);
}

// Feeds a document of the simulated setup into the model and compares the parent chain of each
// device with the one the SDK reports.
TEST_F(ModuleDocumentsTest, ATreeBuiltFromRealDocumentsPutsEachDeviceUnderItsOwnInterface) {
    ModuleTreeModel model;
    // The tester has to be attached before the update, because it watches the model's signals. In
    // Fatal mode any inconsistency it finds aborts the test run.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The model takes the inner object with tls, ifcs and devs, not the document with the outer
    // "modules" member.
    model.updateModel(updater->getModules().value("modules").toObject());
    const auto snapshot = Snapshot();
    ASSERT_FALSE(snapshot.deviceDescriptors.empty());
    EXPECT_EQ(model.rowCount(), static_cast<int>(snapshot.systems.size()));
    const auto keyAt = [&](const QModelIndex& index) { return model.data(index, ModuleTreeModel::KeyRole).toString(); };
    for (const auto& descriptor : snapshot.deviceDescriptors) {
        const auto itf = descriptor->ParentInterface();
        const QModelIndex device = model.findIndex(Q(descriptor->Key()));
        ASSERT_TRUE(device.isValid()) << descriptor->Key();
        EXPECT_EQ(keyAt(device.parent()), Q(itf->Key()));
        EXPECT_EQ(keyAt(device.parent().parent()), Q(itf->ParentSystem()->Key()));
        // A device sits exactly on the third level: its parent is the interface, the next one the
        // system, and above that comes the invisible root, which is an invalid index.
        EXPECT_FALSE(device.parent().parent().parent().isValid());
    }
    for (const auto& itf : snapshot.interfaces) {
        // The reverse direction: the interface has as many rows as descriptors name it as their
        // parent, so none is missing or placed there twice. The parents are compared by pointer.
        EXPECT_EQ(model.rowCount(model.findIndex(Q(itf->Key()))),
                  std::count_if(snapshot.deviceDescriptors.begin(), snapshot.deviceDescriptors.end(),
                                [&](const auto& descriptor) { return descriptor->ParentInterface() == itf; }));
    }
}

// One GigE Vision interface at 192.168.0.5 and one camera at 192.168.1.10.
class AddressDocumentsTest : public ModuleDocumentsTest, public ::testing::WithParamInterface<const char*> {
protected:
    // Writes the simulator's configuration and points the environment variable to it before the
    // library starts. The test parameter is the netmask, so both instances use the same addresses
    // and differ only in the size of the network.
    void beforeLibraryStart() override {
        ASSERT_TRUE(directory.isValid());
        const QString path = directory.filePath("gev.ini");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QString("[interface]\nname = eth0\naddress = 192.168.0.5\nnetmask = %1\ngateway = 192.168.0.1\n"
                           "[camera]\nvendor = Vyn\nmodel = VG-640M\nserial = 40009001\nwidth = 640\nheight = 480\n"
                           "pixel_format = Mono8\naddress = 192.168.1.10\n")
                       .arg(GetParam())
                       .toUtf8());
        // Closing flushes the buffered text, so the file is complete before the variable announces
        // its path.
        file.close();
        ::setenv("KELVANE_SIM_GEV_CONFIG", path.toLocal8Bit().constData(), 1);
    }
    // The variable belongs to the whole process. It is removed after the base class has shut down,
    // so that later tests do not start with this configuration.
    void TearDown() override {
        ModuleDocumentsTest::TearDown();
        ::unsetenv("KELVANE_SIM_GEV_CONFIG");
    }

    // A member, so the directory and the file in it last as long as the test object and are
    // deleted along with it.
    QTemporaryDir directory;
};

TEST_P(AddressDocumentsTest, TheCameraIsInvalidOutsideTheInterfacesNetwork) {
    const bool invalid = QString(GetParam()) == "255.255.255.0";
    const QString key = keyOf("40009001");
    const QJsonObject modules = updater->getModules();
    // Each producer's modules are listed as it answers: the GigE Vision one is looked for.
    QJsonObject itf;
    // If no key matches, itf stays an empty object and the first expectation below fails.
    for (const QJsonValue& listed : Ifcs(modules)) {
        if (listed.toObject().value("key").toString().contains("IF[GEV-")) {
            itf = listed.toObject();
        }
    }
    EXPECT_TRUE(itf.value("isGevInterface").toBool());
    // FormatIp pads each number to three characters with blanks, so 5 becomes "  5". The blanks
    // are part of the document's value.
    EXPECT_EQ(itf.value("gevInterfaceIp").toString(), "192.168.  0.  5");
    EXPECT_EQ(itf.value("gevInterfaceSubnet").toString(), invalid ? "255.255.255.  0" : "255.255.  0.  0");
    EXPECT_EQ(itf.value("gevInterfaceGateway").toString(), "192.168.  0.  1");

    const QJsonObject device = WithKey(Devs(modules), key);
    EXPECT_EQ(device.value("gevDeviceIp").toString(), "192.168.  1. 10");
    EXPECT_EQ(device.value("isGevIpInvalid").toBool(), invalid);
    // The access-status document has to come to the same verdict as the modules document.
    EXPECT_EQ(WithKey(AccessStatus(updater->getDeviceAccessStatus()), key).value("isGevIpInvalid").toBool(),
              invalid);
}

INSTANTIATE_TEST_SUITE_P(Masks, AddressDocumentsTest, ::testing::Values("255.255.255.0", "255.255.0.0"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return QString(info.param).replace('.', '_').toStdString();
                         });

// No producer library on the GenTL path.
class NoProducerTest : public SimModules {
protected:
    // Redirects the GenTL search path to an empty temporary directory before the library starts,
    // so that it finds no producer.
    void beforeLibraryStart() override {
        ASSERT_TRUE(directory.isValid());
        const char* path = std::getenv("GENICAM_GENTL64_PATH");
        // getenv returns null for an unset variable, and a std::string must not be built from
        // null. The text is copied because the following setenv may invalidate the pointer.
        savedPath = path != nullptr ? path : "";
        ::setenv("GENICAM_GENTL64_PATH", directory.path().toLocal8Bit().constData(), 1);
    }
    // The path is put back only after the base class has shut down, so the library sees the empty
    // directory for its whole run and later tests find the producers again.
    void TearDown() override {
        SimModules::TearDown();
        ::setenv("GENICAM_GENTL64_PATH", savedPath.c_str(), 1);
    }

    QTemporaryDir directory;
    std::string savedPath;
};

// This fixture derives from SimModules directly, so the test creates the updater itself. Without
// any modules the arrays must still be present and empty, which lets readers rely on the
// documents' structure.
TEST_F(NoProducerTest, BothDocumentsAreEmpty) {
    MakeUpdater();
    EXPECT_EQ(updater->getModules(),
              (QJsonObject{{"modules", QJsonObject{{"tls", QJsonArray()}, {"ifcs", QJsonArray()},
                                                   {"devs", QJsonArray()}}}}));
    EXPECT_EQ(updater->getDeviceAccessStatus(), (QJsonObject{{"deviceAccessStatus", QJsonArray()}}));
}

}  // namespace
}  // namespace module_tree_test
