// Opening, sharing, closing and discovering devices through the application device manager, on
// the SDK library and the simulated producers.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "damaged_producer.h"
#include "libkelvane/devices/device.h"
#include "libkelvane/devices/device_node_maps.h"
#include "libkelvane/devices/node_map.h"
#include "sim_devices_fixture.h"
#include "sim_producer/sim_control.h"
#include "torv/core/data_stream.h"
#include "torv/core/device.h"
#include "torv/core/device_descriptor.h"
#include "torv/core/library.h"
#include "torv/core/node_map.h"
#include "torv/core/remote_device.h"

namespace {

using devices_test::SimDevices;
using libkelvane::NodeMap;

// These codes are handed to the simulator's failure controls as the result of the next named call.
// In error texts the SDK spells -1010 as GC_ERR_IO and -1005 as GC_ERR_ACCESS_DENIED, which the
// tests on refused closes search for.
constexpr int32_t kGenTlAccessDenied = -1005;
constexpr int32_t kGenTlIo = -1010;

// Two maker cameras on the GigE producer's one interface, and a USB3 camera.
const std::string kGigeA = "40001001";
const std::string kGigeB = "40001002";
const std::string kUsb = "50002001";

using DeviceManagerTest = SimDevices;

// Opening goes through the manager by key, while the tests name cameras by serial number; KeyOf
// turns one into the other. The size check on the stream modules is fatal because the lines after
// it index element 0.
TEST_F(DeviceManagerTest, OpeningByKeyYieldsDataStreamsAndAllFiveNodeMapKinds) {
    const QString key = KeyOf(kGigeA);
    ASSERT_FALSE(manager->isDeviceOpened(key));
    ASSERT_TRUE(manager->openDevice(key, torv::core::DeviceAccessType::Control, {}));
    ASSERT_TRUE(manager->isDeviceOpened(key));
    const auto device = manager->getDevice(key);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(QString::fromStdString(device->getKey()), key);
    EXPECT_EQ(device->getModule()->SerialNumber(), kGigeA);
    ASSERT_EQ(device->getDataStreamModules().size(), 1u);
    EXPECT_EQ(device->getDataStreamModules()[0]->ParentDevice(), device->getModule());

    const auto maps = device->getNodeMaps();
    const std::vector<std::pair<const char*, std::shared_ptr<NodeMap>>> kinds = {
        {"system", maps->getSystemNodeMap()},
        {"interface", maps->getInterfaceNodeMap()},
        {"local device", maps->getLocalDeviceNodeMap()},
        {"remote device", maps->getRemoteDeviceNodeMap()},
        {"data stream", maps->getDataStreamNodeMaps().at(0)}};
    for (const auto& [kind, map] : kinds) {
        SCOPED_TRACE(kind);
        ASSERT_NE(map, nullptr);
        // isPollingEnabled returns false while a poller is registered and true while none is, as
        // PollingDisabledIsReportedWhileNoPollerRuns shows. False is therefore the result that
        // proves the poller is there.
        EXPECT_FALSE(map->isPollingEnabled()) << "every node map has a poller";
        EXPECT_FALSE(map->getNodes().empty());
    }
    // Each kind wraps its own module's first node map.
    EXPECT_NO_THROW(maps->getSystemNodeMap()->getNode("customReconnectEnable"));
    // getNode throws NotFoundException for an unknown name, so not throwing means that the map
    // really has the node. Width belongs to the camera, which tells the remote map from the maps
    // of the local modules.
    EXPECT_NO_THROW(maps->getRemoteDeviceNodeMap()->getNode("Width"));
    EXPECT_EQ(maps->getRemoteDeviceNodeMap()->getSource(),
              device->getModule()->RemoteDevice()->NodeMaps().at(0));
    EXPECT_EQ(maps->getDataStreamNodeMaps()[0]->getSource(), device->getDataStreamModules()[0]->NodeMaps().at(0));
    EXPECT_EQ(maps->getLocalDeviceNodeMap()->getSource(), device->getModule()->NodeMaps().at(0));
    // TakeEntries also empties the journal, so each call returns just what was logged since the
    // one before. Tests rely on this when they expect exactly one entry after a step.
    EXPECT_TRUE(TakeEntries().empty()) << "a maker camera without debug files opens without entries";
}

// The sharing is checked by pointer identity and the lifetime by weak pointers. The two GigE
// cameras must get the same system and interface maps but their own device and stream maps; the
// USB camera sits on another producer and shares none of them.
TEST_F(DeviceManagerTest, CamerasOnOneInterfaceShareItsNodeMapsUntilTheLastCloses) {
    auto first = Open(kGigeA);
    auto second = Open(kGigeB);
    const auto usb = Open(kUsb);
    ASSERT_TRUE(first && second && usb);
    auto firstMaps = first->getNodeMaps();
    auto secondMaps = second->getNodeMaps();
    EXPECT_EQ(firstMaps->getSystemNodeMap(), secondMaps->getSystemNodeMap());
    EXPECT_EQ(firstMaps->getInterfaceNodeMap(), secondMaps->getInterfaceNodeMap());
    EXPECT_NE(firstMaps->getLocalDeviceNodeMap(), secondMaps->getLocalDeviceNodeMap());
    EXPECT_NE(firstMaps->getRemoteDeviceNodeMap(), secondMaps->getRemoteDeviceNodeMap());
    EXPECT_NE(firstMaps->getDataStreamNodeMaps()[0], secondMaps->getDataStreamNodeMaps()[0]);
    EXPECT_NE(usb->getNodeMaps()->getSystemNodeMap(), firstMaps->getSystemNodeMap());
    EXPECT_NE(usb->getNodeMaps()->getInterfaceNodeMap(), firstMaps->getInterfaceNodeMap());

    // Weak pointers let the test watch the shared maps without becoming a holder. A shared_ptr
    // kept here would raise the count of 2 below and keep the maps alive past the last device.
    const std::weak_ptr<NodeMap> sharedSystem = firstMaps->getSystemNodeMap();
    const std::weak_ptr<NodeMap> sharedInterface = firstMaps->getInterfaceNodeMap();
    // Holders: the two devices' node maps only, so one poller serves both.
    EXPECT_EQ(sharedInterface.use_count(), 2);

    // The test's own handles on the node-map sets go first. Left in place, they would keep the
    // maps alive after both devices are gone, and the expiry checks below would fail.
    firstMaps.reset();
    secondMaps.reset();
    // closeDevice drops only the manager's reference. The devices live on through first and
    // second, so the shared maps survive both closes and go away step by step with the two resets.
    manager->closeDevice(KeyOf(kGigeA));
    manager->closeDevice(KeyOf(kGigeB));
    EXPECT_FALSE(sharedSystem.expired()) << "still held here";
    std::weak_ptr<libkelvane::Device> firstClosed = first;
    first.reset();
    // Expiry right after the reset proves that the manager kept no reference of its own to the
    // closed device.
    EXPECT_TRUE(firstClosed.expired());
    EXPECT_FALSE(sharedInterface.expired()) << "the second device still uses it";
    second.reset();
    EXPECT_TRUE(sharedSystem.expired());
    EXPECT_TRUE(sharedInterface.expired());

    // The earlier shared maps have expired by now, so this open has to build new ones. The checks
    // make sure that it yields usable maps with a poller, not a leftover of the old ones.
    const auto reopened = Open(kGigeB);
    ASSERT_NE(reopened, nullptr);
    const auto newInterface = reopened->getNodeMaps()->getInterfaceNodeMap();
    ASSERT_NE(newInterface, nullptr);
    EXPECT_FALSE(newInterface->isPollingEnabled());
    EXPECT_NO_THROW(reopened->getNodeMaps()->getSystemNodeMap()->getNode("customReconnectEnable"));
}

TEST_F(DeviceManagerTest, ConnectionFlagsFollowTheReports) {
    const auto device = Open(kGigeA);
    ASSERT_NE(device, nullptr);
    // Read from another thread all along, as the module tree's update task does.
    std::atomic<bool> reading{true};
    // The thread starts only after the fatal null check. Leaving the test with a joinable
    // std::thread would end the whole process, and for the same reason the loop below uses EXPECT
    // and not ASSERT.
    std::thread reader([&] {
        while (reading) {
            (void)device->isDisconnected();
            (void)device->isReconnected();
        }
    });
    // The first field is the report fed in; the other two are the flags expected once it has been
    // handled.
    struct Step {
        bool connected;
        bool disconnected;
        bool reconnected;
    };
    // The rows run in order on one device, so each expectation depends on the rows before it. For
    // example, row 3 reports true after a loss and sets reconnected; row 4 reports false, which
    // sets disconnected again but leaves reconnected true. Moving a row changes what the later
    // ones must expect.
    const std::vector<Step> steps = {{true, false, false},   // "connected" without a loss changes nothing
                                     {false, true, false},   // lost
                                     {false, true, false},   // lost again
                                     {true, false, true},    // back
                                     {false, true, true},    // lost again, reconnected stays
                                     {true, false, true}};
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        device->onConnectionStatusChanged(steps[i].connected);
        EXPECT_EQ(device->isDisconnected(), steps[i].disconnected);
        EXPECT_EQ(device->isReconnected(), steps[i].reconnected);
    }
    // The flag has to be cleared before the join, since the reader loops until it sees false and
    // the join would otherwise never return.
    reading = false;
    reader.join();
}

TEST_F(DeviceManagerTest, ForceUpdateReportsFoundAndLostModulesOnly) {
    EXPECT_FALSE(manager->forceUpdate(false, 300)) << "nothing changed since the first update";
    EXPECT_FALSE(manager->forceUpdate(true, 300)) << "the flag makes no difference";

    // The spies are created after the two idle updates, so their counts cover only the unplugging
    // and plugging below.
    QSignalSpy found(manager.get(), &libkelvane::DeviceManager::deviceFound);
    QSignalSpy lost(manager.get(), &libkelvane::DeviceManager::deviceLost);
    const QString key = KeyOf(kGigeB);
    ASSERT_EQ(Sim<PKelvaneSim_UnplugDevice>("GEV", "KelvaneSim_UnplugDevice")(kGigeB.c_str()), 0);
    EXPECT_TRUE(manager->forceUpdate(true, 300));
    ASSERT_EQ(lost.count(), 1);
    EXPECT_EQ(lost.at(0).at(0).toString(), key);
    EXPECT_EQ(found.count(), 0);
    EXPECT_EQ(manager->getDeviceDescriptor(key), nullptr);

    ASSERT_EQ(Sim<PKelvaneSim_PlugDevice>("GEV", "KelvaneSim_PlugDevice")(kGigeB.c_str()), 0);
    EXPECT_TRUE(manager->forceUpdate(false, 300));
    ASSERT_EQ(found.count(), 1);
    // QVariant::value returns a default-constructed value, here a null pointer, when the signal's
    // argument can't be converted to the requested type. The null check that follows catches this
    // as well as a null descriptor.
    const auto descriptor = found.at(0).at(0).value<std::shared_ptr<torv::core::DeviceDescriptor>>();
    ASSERT_NE(descriptor, nullptr);
    EXPECT_EQ(descriptor->SerialNumber(), kGigeB);
    EXPECT_EQ(manager->getDeviceDescriptor(key), descriptor);
    // The count is still 1 from the unplugging: a camera that comes back is announced as found
    // without a second loss.
    EXPECT_EQ(lost.count(), 1);
    EXPECT_FALSE(manager->forceUpdate(false, 300));
    EXPECT_TRUE(TakeEntries().empty());
}

// The GigE producer fails its device list update while the USB3 producer loses a camera in the
// same pass. A true result together with a single error entry shows that one interface's failure
// neither stops the pass nor hides changes elsewhere.
TEST_F(DeviceManagerTest, EachUpdateErrorBecomesOneEntryAndTheUpdateGoesOn) {
    auto failNextCall = Sim<PKelvaneSim_FailNextCall>("GEV", "KelvaneSim_FailNextCall");
    ASSERT_EQ(failNextCall("IFUpdateDeviceList", kGenTlIo), 0);
    ASSERT_EQ(Sim<PKelvaneSim_UnplugDevice>("U3V", "KelvaneSim_UnplugDevice")("HO0042"), 0);
    EXPECT_TRUE(manager->forceUpdate(false, 300)) << "the other producer's loss still counts";
    std::vector<utilx::log::JournalEntry> errors;
    for (const auto& entry : TakeEntries()) {
        errors.push_back(entry);
    }
    ASSERT_EQ(errors.size(), 1u);
    // Calling rfind with position 0 can match only at the very start, so a result of 0 means that
    // the message begins with this text. The rest, which names the interface, is left open. The
    // same idiom is used for the other message prefixes.
    EXPECT_EQ(errors[0].message.rfind("Module update error:[Interface - ", 0), 0u) << errors[0].message;
    EXPECT_EQ(errors[0].level, utilx::log::Level::Error);
    EXPECT_EQ(errors[0].category, "");
    EXPECT_EQ(errors[0].module, "");
    EXPECT_EQ(errors[0].location, "");
    // The failure shows in the level alone; the status field of such an entry stays at Success.
    EXPECT_EQ(errors[0].status, utilx::StatusCode::Success);
}

TEST_F(DeviceManagerTest, OpenFailuresAreLoggedAndStoreNothing) {
    // An unknown key leads to no camera, so there is no serial number to tag the entry with and
    // the category reads [n.a.]. The failures further down concern a known camera and carry its
    // serial number.
    EXPECT_FALSE(manager->openDevice(QStringLiteral("no such key"), torv::core::DeviceAccessType::Control, {}));
    auto entries = TakeEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.front().message, "Couldn't open device: Device not found or not accessible.");
    EXPECT_EQ(entries.front().category, "[n.a.]");
    EXPECT_EQ(entries.front().level, utilx::log::Level::Error);
    EXPECT_FALSE(manager->isDeviceOpened(QStringLiteral("no such key")));

    // Refused by the camera, and failing half-way after the device itself was opened: neither
    // is stored, and the half-opened device is released so that it opens again.
    auto failNextCall = Sim<PKelvaneSim_FailNextCall>("GEV", "KelvaneSim_FailNextCall");
    const QString key = KeyOf(kGigeA);
    // IFOpenDevice fails before there is a device handle, DevOpenDataStream when the device is
    // already open. An injected failure is used up by one call, so it is armed anew in each round.
    for (const char* step : {"IFOpenDevice", "DevOpenDataStream"}) {
        SCOPED_TRACE(step);
        ASSERT_EQ(failNextCall(step, kGenTlAccessDenied), 0);
        EXPECT_FALSE(manager->openDevice(key, torv::core::DeviceAccessType::Control, {}));
        EXPECT_FALSE(manager->isDeviceOpened(key));
        entries = TakeEntries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries.front().message.rfind("Couldn't open device: ", 0), 0u);
        // A message longer than the prefix shows that a reason follows it, without tying the test
        // to the wording.
        EXPECT_GT(entries.front().message.size(), std::string("Couldn't open device: ").size());
        EXPECT_EQ(entries.front().category, "[" + kGigeA + "]");
    }
    // The producer refuses a second opening within one process, so this succeeds only if the
    // half-opened device from the last round was really released.
    EXPECT_TRUE(manager->openDevice(key, torv::core::DeviceAccessType::Control, {}));
}

// The signal follows each request to close, not an actual change of state. Closing an open key,
// the same key again and a key that was never opened gives three signals, each with the key that
// was passed in, so listeners must accept keys they don't know.
TEST_F(DeviceManagerTest, ClosingAlwaysAnnouncesTheKey) {
    QSignalSpy closed(manager.get(), &libkelvane::DeviceManager::deviceClosed);
    const QString key = KeyOf(kGigeA);
    ASSERT_NE(Open(kGigeA), nullptr);
    manager->closeDevice(key);
    EXPECT_FALSE(manager->isDeviceOpened(key));
    EXPECT_EQ(manager->getDevice(key), nullptr);
    manager->closeDevice(key);
    manager->closeDevice(QStringLiteral("never opened"));
    ASSERT_EQ(closed.count(), 3);
    EXPECT_EQ(closed.at(0).at(0).toString(), key);
    EXPECT_EQ(closed.at(1).at(0).toString(), key);
    EXPECT_EQ(closed.at(2).at(0).toString(), QStringLiteral("never opened"));
}

TEST_F(DeviceManagerTest, VisibleModulesListEverythingKnownAndOpenedDevicesByKey) {
    auto modules = manager->getVisibleModules();
    EXPECT_EQ(modules.systems.size(), 2u) << "one per simulated producer";
    EXPECT_GE(modules.interfaces.size(), 2u);
    EXPECT_EQ(modules.deviceDescriptors.size(), 5u) << "the built-in cameras";
    EXPECT_TRUE(modules.openedDevices.empty());

    const auto usb = Open(kUsb);
    const auto gige = Open(kGigeA);
    modules = manager->getVisibleModules();
    ASSERT_EQ(modules.openedDevices.size(), 2u);
    // The USB camera was opened first, so a list in opening order could not be told from a sorted
    // one by its members alone; comparing the keys settles it. The check after this accepts either
    // camera in front, because which key is smaller depends on the key text.
    EXPECT_LT(modules.openedDevices[0]->getKey(), modules.openedDevices[1]->getKey());
    EXPECT_TRUE((modules.openedDevices[0] == usb && modules.openedDevices[1] == gige) ||
                (modules.openedDevices[0] == gige && modules.openedDevices[1] == usb));
}

TEST_F(DeviceManagerTest, DescriptorKeysMatchExactly) {
    const QString key = KeyOf(kUsb);
    const auto descriptor = manager->getDeviceDescriptor(key);
    ASSERT_NE(descriptor, nullptr);
    EXPECT_EQ(descriptor->SerialNumber(), kUsb);
    for (const QString& other : {key.toUpper(), key.toLower(), key + QStringLiteral(" "), key.left(key.size() - 1)}) {
        // A key without lower-case letters equals its own toUpper, and likewise for toLower. Such
        // a variant is the key itself and is rightly found, so it is left out.
        if (other != key) {
            EXPECT_EQ(manager->getDeviceDescriptor(other), nullptr) << other.toStdString();
        }
    }
}

// The producer refuses a second opening in one process: the stored device stays.
TEST_F(DeviceManagerTest, ReopeningAnOpenKeyThatTheProducerRefusesKeepsTheStoredDevice) {
    const QString key = KeyOf(kGigeA);
    const auto first = Open(kGigeA);
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(manager->openDevice(key, torv::core::DeviceAccessType::Control, {}));
    // Comparing the pointer with the first device, not just with null, shows that the refused open
    // neither replaced nor dropped the stored entry.
    EXPECT_EQ(manager->getDevice(key), first);
    const auto entries = TakeEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.front().message.rfind("Couldn't open device: ", 0), 0u);
    EXPECT_EQ(entries.front().category, "[" + kGigeA + "]");
}

// A close the producer refuses leaves the camera open in the producer: the refusal is reported
// with the producer's reason on standard error and in the journal, tagged with the camera, and the handle is closed again before the next open, so the camera
// stays usable. A second refusal at that point fails that open, naming both reasons, and the
// open after it works.
TEST_F(DeviceManagerTest, AFailedCloseIsReportedAndClosedAgainBeforeTheNextOpen) {
    auto failNextCall = Sim<PKelvaneSim_FailNextCall>("GEV", "KelvaneSim_FailNextCall");
    const QString key = KeyOf(kGigeA);
    // Opens the camera, makes its next DevClose fail and checks both reports. A fatal check inside
    // a lambda leaves only the lambda, so the callers wrap it in ASSERT_NO_FATAL_FAILURE to stop
    // the test as well.
    const auto openRefusedClose = [&] {
        auto device = Open(kGigeA);
        ASSERT_NE(device, nullptr);
        ASSERT_EQ(failNextCall("DevClose", kGenTlIo), 0);
        testing::internal::CaptureStderr();
        manager->closeDevice(key);
        const std::weak_ptr<libkelvane::Device> closed = device;
        // The local pointer is the last holder once the manager has let go, so the device is
        // destroyed, and DevClose called, at this reset. The capture of standard error therefore
        // has to span this line and not just closeDevice.
        device.reset();
        const std::string said = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(closed.expired());
        EXPECT_NE(said.find("DevClose failed with GC_ERR_IO"), std::string::npos) << said;
        EXPECT_NE(said.find("failure injected by the test control"), std::string::npos) << said;
        EXPECT_NE(said.find(kGigeA), std::string::npos) << said;
        // The journal names the camera and the producer's reason.
        const auto entries = TakeEntries();
        ASSERT_EQ(entries.size(), 1u);
        const std::string& message = entries.front().message;
        EXPECT_EQ(message.rfind("Closing the camera failed: ", 0), 0u) << message;
        EXPECT_NE(message.find("DevClose failed with GC_ERR_IO"), std::string::npos) << message;
        EXPECT_NE(message.find("failure injected by the test control"), std::string::npos) << message;
        EXPECT_EQ(entries.front().level, utilx::log::Level::Error);
        EXPECT_EQ(entries.front().category, "[" + kGigeA + "]");
    };

    ASSERT_NO_FATAL_FAILURE(openRefusedClose());
    // This open works because the handle kept from the refused close is closed first. The empty
    // journal afterwards shows that a successful retry is not reported as an error.
    EXPECT_NE(Open(kGigeA), nullptr);
    EXPECT_TRUE(TakeEntries().empty());
    manager->closeDevice(key);

    ASSERT_NO_FATAL_FAILURE(openRefusedClose());
    // The failure is armed after the refused close, so it hits the retry made by the next open.
    // With the old handle still open, IFOpenDevice is refused as in use, and the message must name
    // that refusal as well as the one from DevClose.
    ASSERT_EQ(failNextCall("DevClose", kGenTlAccessDenied), 0);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(manager->openDevice(key, torv::core::DeviceAccessType::Control, {}));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("failed again"), std::string::npos) << said;
    const auto entries = TakeEntries();
    ASSERT_EQ(entries.size(), 1u);
    const std::string& message = entries.front().message;
    EXPECT_EQ(message.rfind("Couldn't open device: ", 0), 0u) << message;
    EXPECT_NE(message.find("IFOpenDevice failed with GC_ERR_RESOURCE_IN_USE"), std::string::npos) << message;
    EXPECT_NE(message.find("DevClose failed with GC_ERR_ACCESS_DENIED"), std::string::npos) << message;
    // Both injected failures are used up, so the retry before this open succeeds and the camera is
    // usable again.
    EXPECT_NE(Open(kGigeA), nullptr);
}

// The viewer lists a device by the access status its descriptor reports and opens only free
// ones: after a refused close the kept handle is closed again when the status is read, so the
// camera shows as free (and opens) without anyone trying to open it first. A retry the producer
// refuses too keeps the device shown as open, and the next read tries once more.
TEST_F(DeviceManagerTest, ARefusedCloseLeavesTheDeviceListedAsFree) {
    auto failNextCall = Sim<PKelvaneSim_FailNextCall>("GEV", "KelvaneSim_FailNextCall");
    const QString key = KeyOf(kGigeA);
    // The device returned by Open is dropped at the end of this statement, which leaves the
    // manager as its only holder. The closeDevice below then really destroys it and runs into the
    // injected failure.
    ASSERT_NE(Open(kGigeA), nullptr);
    ASSERT_EQ(failNextCall("DevClose", kGenTlIo), 0);
    testing::internal::CaptureStderr();
    manager->closeDevice(key);
    testing::internal::GetCapturedStderr();
    const auto descriptor = manager->getDeviceDescriptor(key);
    ASSERT_NE(descriptor, nullptr);

    // Armed before the first status read, so the retry inside that read fails and the status stays
    // OpenReadWrite. The second read retries without a failure, closes the handle and gets
    // ReadWrite.
    ASSERT_EQ(failNextCall("DevClose", kGenTlIo), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(descriptor->AccessStatus(), torv::core::DeviceAccessStatus::OpenReadWrite);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // read at every list update: no notice each time
    EXPECT_EQ(descriptor->AccessStatus(), torv::core::DeviceAccessStatus::ReadWrite);
    EXPECT_NE(Open(kGigeA), nullptr);
    TakeEntries();
}

// Found and lost devices leave the update's thread as queued signals into the GUI thread.
TEST_F(DeviceManagerTest, FoundAndLostDevicesCrossThreads) {
    // QCoreApplication takes argc by reference and keeps using argc and argv, so both must outlive
    // it. They are declared before it and thus destroyed after it.
    int argc = 1;
    char name[] = "device_manager_test";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    std::vector<std::pair<std::string, QThread*>> received;
    // The receiver belongs to the test's thread, and queued calls run in the thread of the
    // receiver. It is declared after the vector that the handlers write to, so it and its
    // connections are gone before that vector is.
    QObject receiver;
    QObject::connect(
        manager.get(), &libkelvane::DeviceManager::deviceFound, &receiver,
        [&](std::shared_ptr<torv::core::DeviceDescriptor> descriptor) {
            received.emplace_back("found " + descriptor->SerialNumber(), QThread::currentThread());
        },
        Qt::QueuedConnection);
    QObject::connect(
        manager.get(), &libkelvane::DeviceManager::deviceLost, &receiver,
        [&](QString key) { received.emplace_back("lost " + key.toStdString(), QThread::currentThread()); },
        Qt::QueuedConnection);

    const std::string key = KeyOf(kGigeB).toStdString();
    ASSERT_EQ(Sim<PKelvaneSim_UnplugDevice>("GEV", "KelvaneSim_UnplugDevice")(kGigeB.c_str()), 0);
    // Each update runs on a thread of its own and is joined before the next step. The loss is thus
    // queued before the find, which makes the order checked below certain.
    std::thread([&] { manager->forceUpdate(false, 300); }).join();
    ASSERT_EQ(Sim<PKelvaneSim_PlugDevice>("GEV", "KelvaneSim_PlugDevice")(kGigeB.c_str()), 0);
    std::thread([&] { manager->forceUpdate(false, 300); }).join();
    EXPECT_TRUE(received.empty()) << "delivered by the event loop only";

    // Nothing has run the event loop so far, so both queued calls are still waiting; this delivers
    // them in the order they were posted.
    QCoreApplication::processEvents();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].first, "lost " + key);
    EXPECT_EQ(received[1].first, "found " + kGigeB);
    for (const auto& entry : received) {
        EXPECT_EQ(entry.second, application.thread());
    }
}

// Runs the USB3 simulator on another camera configuration, from which the test opens a camera that
// has no data stream.
class DeviceWithoutStream : public SimDevices {
    void BeforeLibraryStart() override {
        ::setenv("KELVANE_SIM_U3V_CONFIG", KELVANE_SOURCE_DIR "/platform/sim_producer/configs/variants_u3v.ini", 1);
    }
};

TEST_F(DeviceWithoutStream, OpensWithNoStreamsAndNoStreamNodeMaps) {
    const auto device = Open("50004001");
    ASSERT_NE(device, nullptr);
    // Having no streams is a normal result: the open succeeds and both lists are empty. Code that
    // takes the first stream or its node map has to check the size first, since at(0) on an empty
    // list throws.
    EXPECT_TRUE(device->getDataStreamModules().empty());
    EXPECT_TRUE(device->getNodeMaps()->getDataStreamNodeMaps().empty());
    EXPECT_NE(device->getNodeMaps()->getRemoteDeviceNodeMap(), nullptr);
}

// No producer anywhere: the variable unset, or naming a folder without any.
class WithoutAnyProducer : public SimDevices {
protected:
    // The base SetUp is not called; the test makes its own manager after it has set the variable
    // for each case. The value is copied into a string because the pointer from getenv may become
    // invalid once the environment is changed, and nullopt tells an unset variable from an empty
    // one.
    void SetUp() override {
        const char* value = std::getenv("GENICAM_GENTL64_PATH");
        saved = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
        torv::Library::Initialize();
    }
    void TearDown() override {
        SimDevices::TearDown();
        if (saved) {
            ::setenv("GENICAM_GENTL64_PATH", saved->c_str(), 1);
        }
    }

    std::optional<std::string> saved;
};

// The first update that finds no producer says so, naming the variable and what it holds;
// later updates stay silent.
TEST_F(WithoutAnyProducer, TheFirstUpdateSaysSoOnceNamingTheVariable) {
    // Declared outside the loop because the folder is deleted together with this object, and its
    // path is part of the expected message.
    QTemporaryDir empty;
    const std::string what =
        "GENICAM_GENTL64_PATH, the folders and .cti files (separated by ':') where producers are looked for";
    const struct {
        const char* variable;  // null: unset
        std::string message;
    } cases[] = {
        {nullptr, "No GenTL producer found: " + what + ", is not set."},
        {"", "No GenTL producer found: " + what + ", is not set."},
        {"folder", "No GenTL producer found in " + what + ": " + empty.path().toStdString()},
    };
    // The third case's "folder" is only a label: a non-empty value stands for the path of the
    // temporary folder, which is known only at run time. Null removes the variable, and the empty
    // string sets it to nothing, which must give the same message as unset.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variable == nullptr ? "unset" : c.variable);
        if (c.variable == nullptr) {
            ::unsetenv("GENICAM_GENTL64_PATH");
        } else {
            ::setenv("GENICAM_GENTL64_PATH", *c.variable == '\0' ? "" : empty.path().toLocal8Bit().constData(), 1);
        }
        // The notice comes once per manager, so each case needs a new one. The entries logged up
        // to this point are thrown away, which leaves only those of the three updates below.
        manager = std::make_unique<libkelvane::DeviceManager>();
        TakeEntries();
        for (int update = 0; update < 3; ++update) {
            manager->forceUpdate(false, 300);
        }
        std::vector<std::string> warnings;
        for (const auto& entry : TakeEntries()) {
            EXPECT_EQ(entry.level, utilx::log::Level::Warning) << entry.message;
            warnings.push_back(entry.message);
        }
        // Comparing whole vectors checks the count along with the text: three updates must give
        // exactly one warning.
        EXPECT_EQ(warnings, std::vector<std::string>{c.message});
        EXPECT_TRUE(manager->getVisibleModules().systems.empty());
    }
}

// A damaged GigE Vision producer file (one copy per kind of damage) beside the good USB3
// Vision producer, in the only folder the SDK searches.
class DamagedProducerBesideAGoodOne : public SimDevices {
protected:
    // The producer folder is read from the variable before the variable is pointed at the
    // temporary folder; the other way round, the copies would be looked for in the folder being
    // filled. A fatal check here leaves only this method, not the test.
    void BeforeLibraryStart() override {
        ASSERT_TRUE(directory.isValid());
        const QDir producers(QString::fromLocal8Bit(std::getenv("GENICAM_GENTL64_PATH")));
        ASSERT_TRUE(QFile::copy(producers.filePath("kelvane_sim_u3v.cti"), directory.filePath("kelvane_sim_u3v.cti")));
        const std::string original = damaged_producer::Read(producers.filePath("kelvane_sim_gev.cti").toStdString());
        // The number of files written so far serves as the index in the name, which gives
        // damaged_0.cti, damaged_1.cti and so on. The paths are kept because the reports are
        // matched by file.
        for (const damaged_producer::Damage& damage : damaged_producer::DamagedCopies(original)) {
            const std::string path =
                directory.filePath(QString("damaged_%1.cti").arg(damagedFiles.size())).toStdString();
            ASSERT_TRUE(damaged_producer::Write(path, damage.content));
            damagedFiles.push_back(path);
        }
        const QByteArray path = directory.path().toLocal8Bit();
        ::setenv("GENICAM_GENTL64_PATH", path.constData(), 1);
        ::setenv("GENICAM_GENTL32_PATH", path.constData(), 1);
    }

    QTemporaryDir directory;
    std::vector<std::string> damagedFiles;
};

TEST_F(DamagedProducerBesideAGoodOne, DiscoveryListsTheGoodProducersCamerasAndReportsEachDamagedFile) {
    // Without this check the loop over the files could pass with nothing in it.
    ASSERT_EQ(damagedFiles.size(), 3u);
    // Counts the entries that begin with the report for one file. The closing bracket is part of
    // the prefix, so a path can't match a longer one that starts the same way.
    const auto reportsAbout = [](const devices_test::Entries& entries, const std::string& file) {
        return std::count_if(entries.begin(), entries.end(), [&](const utilx::log::JournalEntry& entry) {
            return entry.message.rfind("Module update error:[CTI - " + file + "]", 0) == 0;
        });
    };
    manager->forceUpdate(false, 300);
    const devices_test::Entries laterEntries = TakeEntries();
    for (const std::string& file : damagedFiles) {
        EXPECT_EQ(reportsAbout(firstUpdateEntries, file), 1) << file;
        EXPECT_EQ(reportsAbout(laterEntries, file), 0) << file << " is reported once per run";
    }
    // The USB camera must be known and must open in spite of the damaged neighbours. The GigE
    // camera must not be listed, as this folder holds its producer only in damaged copies.
    EXPECT_FALSE(KeyOf(kUsb).isEmpty());
    ASSERT_NE(Open(kUsb), nullptr);
    for (const auto& descriptor : manager->getVisibleModules().deviceDescriptors) {
        EXPECT_NE(descriptor->SerialNumber(), kGigeA) << "a damaged file was loaded";
    }
}

}  // namespace
