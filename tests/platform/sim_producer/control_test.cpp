// The test control: hot-plug, loss, another host, fault injection, update delays; and both
// producers loaded side by side.

#include "stream_fixture.h"

#include <interface_registers.h>

#include <chrono>
#include <thread>

namespace ksim_test {
namespace {

using namespace ksim::remote;

// Updates the interface's device list, then reads the IDs in list order, so comparing two results
// also compares the order. Whether the update saw a difference comes back through changed, and
// calling this again without a change resets it to 0.
std::vector<std::string> DeviceIds(GenTL& gentl, IF_HANDLE itf, bool8_t* changed) {
    EXPECT_EQ(gentl.IFUpdateDeviceList(itf, changed, 100), GC_ERR_SUCCESS);
    uint32_t count = 0;
    gentl.IFGetNumDevices(itf, &count);
    std::vector<std::string> ids;
    for (uint32_t i = 0; i < count; ++i) ids.push_back(gentl.DeviceId(itf, i));
    return ids;
}

// Polls the device list until it reads ids (a restarting camera takes a moment to boot).
bool WaitListed(GenTL& gentl, IF_HANDLE itf, const std::vector<std::string>& ids) {
    bool8_t changed = 0;
    // The steady clock keeps the five seconds immune to changes of the system time. The list must
    // match exactly, including its order; after the deadline the result is false and the caller
    // decides what that means.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        if (DeviceIds(gentl, itf, &changed) == ids) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST(Control, DevicesAndInterfacesComeAndGo) {
    OpenProducer producer("gev");
    ASSERT_TRUE(producer.ok);
    GenTL& gentl = producer.gentl;
    IF_HANDLE eth0 = producer.OpenInterface("GEV-eth0");
    bool8_t changed = 0;
    // The baseline for the rest of the test: later comparisons against it cover both which cameras
    // are listed and their order.
    const auto all = DeviceIds(gentl, eth0, &changed);
    ASSERT_EQ(all.size(), 3u);

    // The control functions take the bare serial number, while the transport layer lists the same
    // camera as "GEV-" followed by it.
    ASSERT_EQ(gentl.KelvaneSim_UnplugDevice("40001002"), GC_ERR_SUCCESS);
    EXPECT_EQ(DeviceIds(gentl, eth0, &changed), (std::vector<std::string>{"GEV-40001001", "GEV-40001003"}));
    EXPECT_EQ(changed, 1);
    DEV_HANDLE device = nullptr;
    // The update above has dropped the camera from the list, so its ID is unknown, not merely busy
    // or unreachable.
    EXPECT_EQ(gentl.IFOpenDevice(eth0, "GEV-40001002", DEVICE_ACCESS_CONTROL, &device), GC_ERR_INVALID_ID);
    ASSERT_EQ(gentl.KelvaneSim_PlugDevice("40001002"), GC_ERR_SUCCESS);
    EXPECT_EQ(DeviceIds(gentl, eth0, &changed), all) << "same IDs, same order after coming back";
    EXPECT_EQ(changed, 1);
    // A second update with nothing changed in between must report no change. Without this check a
    // producer that always answered 1 would pass.
    DeviceIds(gentl, eth0, &changed);
    EXPECT_EQ(changed, 0);

    ASSERT_EQ(gentl.KelvaneSim_UnplugInterface("GEV-eth1"), GC_ERR_SUCCESS);
    ASSERT_EQ(gentl.TLUpdateInterfaceList(producer.system, &changed, 100), GC_ERR_SUCCESS);
    EXPECT_EQ(changed, 1);
    uint32_t count = 0;
    gentl.TLGetNumInterfaces(producer.system, &count);
    EXPECT_EQ(count, 1u);
    ASSERT_EQ(gentl.KelvaneSim_PlugInterface("GEV-eth1"), GC_ERR_SUCCESS);
    gentl.TLUpdateInterfaceList(producer.system, &changed, 100);
    gentl.TLGetNumInterfaces(producer.system, &count);
    EXPECT_EQ(count, 2u);
    // The interface has to come back at its old index, not just be counted again.
    EXPECT_EQ(gentl.InterfaceId(producer.system, 1), "GEV-eth1");

    // Unplugging an interface takes its cameras with it; an open handle of it stays valid
    // but can no longer list anything. Interfaces are named by ID or by configured name.
    ASSERT_EQ(gentl.KelvaneSim_UnplugInterface("eth0"), GC_ERR_SUCCESS);
    // The error is "not available" and not "invalid handle", because the handle itself is still
    // good. The count of 0 shows that the three cameras listed before are not left behind.
    EXPECT_EQ(gentl.IFUpdateDeviceList(eth0, &changed, 100), GC_ERR_NOT_AVAILABLE);
    gentl.IFGetNumDevices(eth0, &count);
    EXPECT_EQ(count, 0u);
    ASSERT_EQ(gentl.KelvaneSim_PlugInterface("GEV-eth0"), GC_ERR_SUCCESS);
    // The handle opened before the unplug is used again here without reopening, and lists the same
    // cameras in the same order.
    EXPECT_EQ(DeviceIds(gentl, eth0, &changed), all);

    // A name that matches nothing and a null name are told apart by their error codes.
    EXPECT_EQ(gentl.KelvaneSim_UnplugDevice("nope"), GC_ERR_INVALID_ID);
    EXPECT_EQ(gentl.KelvaneSim_PlugInterface(nullptr), GC_ERR_INVALID_PARAMETER);
}

// Gives these tests a suite name of their own while taking everything else from StreamFixture.
class Loss : public StreamFixture {};

TEST_F(Loss, LostDeviceFailsItsHandlesUntilReopened) {
    Open("gev", "40001001");
    SetSize(64, 16);
    SetRate(200);
    Announce(3);
    QueueAll();
    Start();
    // At least one image has to arrive before the loss, otherwise the silence afterwards would
    // prove nothing.
    ASSERT_NE(Wait(), nullptr);

    ASSERT_EQ(gentl().KelvaneSim_SetDeviceLost("40001001", 1), GC_ERR_SUCCESS);
    size_t size = 4;
    int32_t value = 0;
    EXPECT_EQ(gentl().GCReadPort(remote, kWidth, &value, &size), GC_ERR_IO);
    // No more images: drain what was delivered before, then the stream stays silent.
    EVENT_NEW_BUFFER_DATA data{};
    size_t dataSize = sizeof data;
    int drained = 0;
    while (gentl().EventGetData(event, &data, &dataSize, 50) == GC_ERR_SUCCESS) ++drained;
    // Three buffers were announced and the drain loop hands none back, so no more than three
    // events can be waiting.
    EXPECT_LE(drained, 3) << "only buffers filled before the loss";
    // The queue is empty by now, so a timeout is the expected result: a frame arriving here would
    // mean that the lost camera is still sending.
    Wait(50, GC_ERR_TIMEOUT);
    bool8_t changed = 0;
    EXPECT_EQ(DeviceIds(gentl(), producer->interfaces.front(), &changed).size(), 2u);

    ASSERT_EQ(gentl().KelvaneSim_SetDeviceLost("40001001", 0), GC_ERR_SUCCESS);
    EXPECT_EQ(DeviceIds(gentl(), producer->interfaces.front(), &changed).size(), 3u);
    // The size is both input and output, so it is set again before reusing it for a 4-byte read.
    size = 4;
    EXPECT_EQ(gentl().GCReadPort(remote, kWidth, &value, &size), GC_ERR_IO) << "the old connection stays broken";
    DEV_HANDLE again = nullptr;
    // The camera is listed again, but the handle from before the loss still counts as an open
    // device. It has to be closed before the camera can be opened anew.
    EXPECT_EQ(gentl().IFOpenDevice(producer->interfaces.front(), "GEV-40001001", DEVICE_ACCESS_CONTROL, &again),
              GC_ERR_RESOURCE_IN_USE)
        << "still open here until closed";

    // Closing everything and opening again gives a working camera with its settings kept.
    TearDown();
    Open("gev", "40001001");
    // The width read after reopening is 1936, not the 64 passed to SetSize at the start.
    EXPECT_EQ(gentl().ReadInt(remote, kWidth), 1936);
}

// Force-IP through the interface's device enumeration gives the camera on a foreign subnet a
// usable address; its ID stays, and a restart brings back its persistent address.
TEST(Control, ForceIpAndDeviceResetKeepTheDeviceId) {
    namespace regs = ksim::interface_regs;
    OpenProducer producer("gev");
    ASSERT_TRUE(producer.ok);
    GenTL& gentl = producer.gentl;
    IF_HANDLE eth0 = producer.OpenInterface("GEV-eth0");
    bool8_t changed = 0;
    const auto ids = DeviceIds(gentl, eth0, &changed);
    EXPECT_EQ(gentl.ReadInt(eth0, regs::kSubnetIPAddress), 0xC0A80A01);  // 192.168.10.1

    // Walk the selector to the camera, as the network configuration does.
    int64_t index = -1;
    // The selector's maximum is the highest valid index, hence the inclusive bound. With three
    // cameras it runs over 0, 1 and 2, and index stays -1 if the camera is not found, which the
    // check below turns into a failure.
    for (int64_t i = 0; i <= gentl.ReadInt(eth0, regs::kDeviceSelectorMax); ++i) {
        ASSERT_EQ(gentl.WriteInt(eth0, regs::kDeviceSelector, i), GC_ERR_SUCCESS);
        char id[64] = {};
        size_t size = sizeof id;
        ASSERT_EQ(gentl.GCReadPort(eth0, regs::kDeviceID, id, &size), GC_ERR_SUCCESS);
        if (std::string(id) == "GEV-40001003") index = i;
    }
    ASSERT_EQ(index, 2);
    // One past the maximum must be refused. The camera's index is written again afterwards, so
    // what follows does not rest on the state a refused write leaves behind.
    EXPECT_EQ(gentl.WriteInt(eth0, regs::kDeviceSelector, 3), GC_ERR_INVALID_VALUE);
    ASSERT_EQ(gentl.WriteInt(eth0, regs::kDeviceSelector, index), GC_ERR_SUCCESS);
    EXPECT_EQ(gentl.ReadInt(eth0, regs::kDeviceIPAddress), 0xAC100014);  // 172.16.0.20
    // A MAC address has 48 bits and does not fit the 4-byte registers used for the IP values, so 8
    // bytes are read.
    EXPECT_NE(gentl.ReadInt(eth0, regs::kDeviceMACAddress, 8), 0);
    EXPECT_EQ(gentl.DeviceAccess(eth0, "GEV-40001003"), DEVICE_ACCESS_STATUS_NOACCESS);

    // These three writes only prepare the values. The camera keeps its old address until
    // kDeviceForceIP is written below.
    ASSERT_EQ(gentl.WriteInt(eth0, regs::kDeviceForceIPAddress, 0xC0A80A32), GC_ERR_SUCCESS);  // 192.168.10.50
    ASSERT_EQ(gentl.WriteInt(eth0, regs::kDeviceForceSubnetMask, 0xFFFFFF00), GC_ERR_SUCCESS);
    ASSERT_EQ(gentl.WriteInt(eth0, regs::kDeviceForceGateway, 0xC0A80AFE), GC_ERR_SUCCESS);
    // The force values belong to the selected camera only.
    ASSERT_EQ(gentl.WriteInt(eth0, regs::kDeviceSelector, 0), GC_ERR_SUCCESS);
    EXPECT_EQ(gentl.ReadInt(eth0, regs::kDeviceForceIPAddress), 0);
    // The selector was moved to camera 0 for the check above. It must point back at the camera
    // before the force is triggered, as the command acts on the selected one.
    ASSERT_EQ(gentl.WriteInt(eth0, regs::kDeviceSelector, index), GC_ERR_SUCCESS);
    ASSERT_EQ(gentl.WriteInt(eth0, regs::kDeviceForceIP, 1), GC_ERR_SUCCESS) << gentl.LastErrorText();

    EXPECT_EQ(DeviceIds(gentl, eth0, &changed), ids) << "same IDs after the force";
    EXPECT_EQ(gentl.ReadInt(eth0, regs::kDeviceIPAddress), 0xC0A80A32);
    EXPECT_EQ(gentl.ReadInt(eth0, regs::kDeviceGateway), 0xC0A80AFE);
    EXPECT_EQ(gentl.DeviceAccess(eth0, "GEV-40001003"), DEVICE_ACCESS_STATUS_READWRITE);

    DEV_HANDLE device = nullptr;
    ASSERT_EQ(gentl.IFOpenDevice(eth0, "GEV-40001003", DEVICE_ACCESS_CONTROL, &device), GC_ERR_SUCCESS);
    PORT_HANDLE remote = nullptr;
    gentl.DevGetPort(device, &remote);
    ASSERT_EQ(gentl.WriteInt(remote, kWidth, 320), GC_ERR_SUCCESS);
    // The reset write itself succeeds; it is the next access that finds the connection gone. The
    // handle still has to be closed, and closing it works although the camera no longer answers.
    ASSERT_EQ(gentl.WriteInt(remote, kDeviceReset, 1), GC_ERR_SUCCESS);
    EXPECT_EQ(gentl.WriteInt(remote, kWidth, 320), GC_ERR_IO) << "the restart ends the connection";
    ASSERT_EQ(gentl.DevClose(device), GC_ERR_SUCCESS);

    // Gone while it boots, then back under the same ID.
    EXPECT_EQ(DeviceIds(gentl, eth0, &changed), (std::vector<std::string>{"GEV-40001001", "GEV-40001002"}));
    ASSERT_TRUE(WaitListed(gentl, eth0, ids));
    // Its persistent address is back after the restart, so the camera is listed but out of reach
    // again.
    EXPECT_EQ(gentl.DeviceAccess(eth0, "GEV-40001003"), DEVICE_ACCESS_STATUS_NOACCESS)
        << "a forced address lasts until the restart";
    // The settings check uses another camera, since 40001003 can no longer be opened. The width is
    // set to 640 first, so that reading 1936 after the restart can only come from the reset.
    device = producer.OpenDevice("40001001");
    ASSERT_NE(device, nullptr);
    gentl.DevGetPort(device, &remote);
    ASSERT_EQ(gentl.WriteInt(remote, kWidth, 640), GC_ERR_SUCCESS);
    ASSERT_EQ(gentl.WriteInt(remote, kDeviceReset, 1), GC_ERR_SUCCESS);
    ASSERT_EQ(gentl.DevClose(device), GC_ERR_SUCCESS);
    ASSERT_TRUE(WaitListed(gentl, eth0, ids));
    device = producer.OpenDevice("40001001");
    ASSERT_NE(device, nullptr);
    gentl.DevGetPort(device, &remote);
    EXPECT_EQ(gentl.ReadInt(remote, kWidth), 1936) << "settings are back at their power-on values";
}

TEST(Control, DeviceOpenedByAnotherHostOpensReadOnly) {
    OpenProducer producer("u3v");
    ASSERT_TRUE(producer.ok);
    GenTL& gentl = producer.gentl;
    ASSERT_EQ(gentl.KelvaneSim_SetDeviceBusy("50002001", 1), GC_ERR_SUCCESS);
    IF_HANDLE usb = producer.OpenInterface("U3V-usb0");
    EXPECT_EQ(gentl.DeviceAccess(usb, "U3V-50002001"), DEVICE_ACCESS_STATUS_BUSY);
    DEV_HANDLE device = nullptr;
    // Both refused opens must leave nothing behind: the read-only open right after them succeeds,
    // where a leftover handle would give "resource in use".
    EXPECT_EQ(gentl.IFOpenDevice(usb, "U3V-50002001", DEVICE_ACCESS_CONTROL, &device), GC_ERR_ACCESS_DENIED);
    EXPECT_EQ(gentl.IFOpenDevice(usb, "U3V-50002001", DEVICE_ACCESS_EXCLUSIVE, &device), GC_ERR_ACCESS_DENIED);
    ASSERT_EQ(gentl.IFOpenDevice(usb, "U3V-50002001", DEVICE_ACCESS_READONLY, &device), GC_ERR_SUCCESS);
    // Once opened here, the status reports this side's read-only handle and no longer the other
    // host.
    EXPECT_EQ(gentl.DeviceAccess(usb, "U3V-50002001"), DEVICE_ACCESS_STATUS_OPEN_READONLY);
    PORT_HANDLE remote = nullptr;
    gentl.DevGetPort(device, &remote);
    EXPECT_EQ(gentl.ReadInt(remote, kWidth), 1920);
    EXPECT_EQ(gentl.WriteInt(remote, kWidth, 640), GC_ERR_ACCESS_DENIED);
    // Starts at 1, so the check for 0 passes only if the query really wrote its answer.
    bool8_t writable = 1;
    size_t size = sizeof writable;
    INFO_DATATYPE type;
    ASSERT_EQ(gentl.GCGetPortInfo(remote, PORT_INFO_ACCESS_WRITE, &type, &writable, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(writable, 0);
    // The read-only handle from above is still open, and a second open from the same side is
    // refused even with the same access.
    EXPECT_EQ(gentl.IFOpenDevice(usb, "U3V-50002001", DEVICE_ACCESS_READONLY, &device), GC_ERR_RESOURCE_IN_USE);
    EXPECT_EQ(gentl.IFOpenDevice(usb, "U3V-50002001", DEVICE_ACCESS_NONE, &device), GC_ERR_INVALID_PARAMETER);
}

TEST(Control, InjectedFailureHitsOnlyTheNextCallOfThatFunction) {
    OpenProducer producer("gev");
    ASSERT_TRUE(producer.ok);
    GenTL& gentl = producer.gentl;
    struct Case {
        const char* function;
        GC_ERROR error;
    };
    // The same function is failed twice with different codes, which shows that the error returned
    // is the one asked for and that a used-up failure can be set again.
    for (const Case& c : {Case{"TLGetNumInterfaces", GC_ERR_IO}, Case{"TLGetNumInterfaces", GC_ERR_BUSY}}) {
        ASSERT_EQ(gentl.KelvaneSim_FailNextCall(c.function, c.error), GC_ERR_SUCCESS);
        // 99 is a marker: if it survives the failed call, the call returned before touching its
        // output.
        uint32_t count = 99;
        EXPECT_EQ(gentl.TLGetNumInterfaces(producer.system, &count), c.error);
        EXPECT_EQ(count, 99u) << "a failed call does nothing";
        EXPECT_NE(gentl.LastErrorText().find("injected"), std::string::npos);
        EXPECT_EQ(gentl.TLGetNumInterfaces(producer.system, &count), GC_ERR_SUCCESS);
        EXPECT_EQ(count, 2u);
    }
    // A pending failure can be cancelled, and one function's failure leaves others alone.
    ASSERT_EQ(gentl.KelvaneSim_FailNextCall("DSQueueBuffer", GC_ERR_TIMEOUT), GC_ERR_SUCCESS);
    uint32_t count = 0;
    EXPECT_EQ(gentl.TLGetNumInterfaces(producer.system, &count), GC_ERR_SUCCESS);
    // Passing success as the error removes the pending failure. The outer GC_ERR_SUCCESS is the
    // result of the control call itself.
    ASSERT_EQ(gentl.KelvaneSim_FailNextCall("DSQueueBuffer", GC_ERR_SUCCESS), GC_ERR_SUCCESS);

    DEV_HANDLE device = producer.OpenDevice("40001002");
    DS_HANDLE stream = nullptr;
    ASSERT_EQ(gentl.DevOpenDataStream(device, "Stream0", &stream), GC_ERR_SUCCESS);
    BUFFER_HANDLE buffer = nullptr;
    // Nothing is acquired into this buffer; it exists so that DSQueueBuffer can be called with
    // valid handles and show that the cancelled failure is gone.
    ASSERT_EQ(gentl.DSAllocAndAnnounceBuffer(stream, 64, nullptr, &buffer), GC_ERR_SUCCESS);
    EXPECT_EQ(gentl.DSQueueBuffer(stream, buffer), GC_ERR_SUCCESS) << "the cancelled failure did not fire";
    ASSERT_EQ(gentl.KelvaneSim_FailNextCall("DSStartAcquisition", GC_ERR_RESOURCE_EXHAUSTED), GC_ERR_SUCCESS);
    EXPECT_EQ(gentl.DSStartAcquisition(stream, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_RESOURCE_EXHAUSTED);
    // Starts at 1 so that reading 0 proves that the stream answered, and that the failed start did
    // not leave it acquiring.
    bool8_t grabbing = 1;
    size_t size = sizeof grabbing;
    INFO_DATATYPE type;
    gentl.DSGetInfo(stream, STREAM_INFO_IS_GRABBING, &type, &grabbing, &size);
    EXPECT_EQ(grabbing, 0);
}

TEST(Control, AnInfoFailureHitsOnlyTheNextQueryOfThatCommandOrEveryQueryOfOneCamera) {
    OpenProducer producer("gev");
    ASSERT_TRUE(producer.ok);
    GenTL& gentl = producer.gentl;
    char text[1024] = {};
    INFO_DATATYPE type;
    // The size is reset on each call, because the query overwrites it with the length of its
    // answer. Without that, a long text after a short one would seem to have too little room.
    const auto systemInfo = [&](TL_INFO_CMD command) {
        size_t size = sizeof text;
        return gentl.TLGetInfo(producer.system, command, &type, text, &size);
    };
    const auto libraryInfo = [&](TL_INFO_CMD command) {
        size_t size = sizeof text;
        return gentl.GCGetInfo(command, &type, text, &size);
    };
    // Folds the error and the value into one result: a failed query gives -1, which is not one of
    // the access status values.
    const auto accessStatus = [&](IF_HANDLE itf, const char* id) {
        int32_t status = 0;
        size_t size = sizeof status;
        return gentl.IFGetDeviceInfo(itf, id, DEVICE_INFO_ACCESS_STATUS, &type, &status, &size) == GC_ERR_SUCCESS
                   ? status
                   : -1;
    };
    // The failure is tied to a function and a command together. The next two queries each match
    // only one of the two, so they must succeed without using the failure up, and the third one
    // gets it.
    ASSERT_EQ(gentl.KelvaneSim_FailNextInfoCall("TLGetInfo", TL_INFO_DISPLAYNAME, GC_ERR_IO), GC_ERR_SUCCESS);
    EXPECT_EQ(systemInfo(TL_INFO_ID), GC_ERR_SUCCESS) << "another command of the function answers";
    EXPECT_EQ(libraryInfo(TL_INFO_DISPLAYNAME), GC_ERR_SUCCESS) << "another function asking for it answers";
    EXPECT_EQ(systemInfo(TL_INFO_DISPLAYNAME), GC_ERR_IO);
    EXPECT_NE(gentl.LastErrorText().find("injected"), std::string::npos);
    EXPECT_EQ(systemInfo(TL_INFO_DISPLAYNAME), GC_ERR_SUCCESS) << "only the next call fails";
    ASSERT_EQ(gentl.KelvaneSim_FailNextInfoCall("TLGetInfo", TL_INFO_VENDOR, GC_ERR_IO), GC_ERR_SUCCESS);
    ASSERT_EQ(gentl.KelvaneSim_FailNextInfoCall("TLGetInfo", TL_INFO_VENDOR, GC_ERR_SUCCESS), GC_ERR_SUCCESS);
    EXPECT_EQ(systemInfo(TL_INFO_VENDOR), GC_ERR_SUCCESS) << "cancelled";
    EXPECT_EQ(gentl.KelvaneSim_FailNextInfoCall(nullptr, TL_INFO_VENDOR, GC_ERR_IO), GC_ERR_INVALID_PARAMETER);

    IF_HANDLE eth0 = producer.OpenInterface("GEV-eth0");
    bool8_t changed = 0;
    ASSERT_EQ(gentl.IFUpdateDeviceList(eth0, &changed, 100), GC_ERR_SUCCESS);
    ASSERT_EQ(gentl.KelvaneSim_FailDeviceInfo("40001002", DEVICE_INFO_ACCESS_STATUS, GC_ERR_BUSY), GC_ERR_SUCCESS);
    // Unlike the one-shot failures above, a failure set for one camera stays until it is
    // cancelled. Asking three times, with another camera in between, shows that neither repetition
    // nor other queries clear it.
    for (int query = 0; query < 3; ++query) {
        EXPECT_EQ(accessStatus(eth0, "GEV-40001002"), -1) << "keeps failing";
        EXPECT_EQ(accessStatus(eth0, "GEV-40001001"), DEVICE_ACCESS_STATUS_READWRITE) << "other cameras answer";
    }
    size_t size = sizeof text;
    EXPECT_EQ(gentl.IFGetDeviceInfo(eth0, "GEV-40001002", DEVICE_INFO_SERIAL_NUMBER, &type, text, &size),
              GC_ERR_SUCCESS) << "other commands about the camera answer";
    ASSERT_EQ(gentl.KelvaneSim_FailDeviceInfo("40001002", DEVICE_INFO_ACCESS_STATUS, GC_ERR_SUCCESS), GC_ERR_SUCCESS);
    EXPECT_EQ(accessStatus(eth0, "GEV-40001002"), DEVICE_ACCESS_STATUS_READWRITE);
    EXPECT_EQ(gentl.KelvaneSim_FailDeviceInfo("99999999", DEVICE_INFO_ACCESS_STATUS, GC_ERR_IO), GC_ERR_INVALID_ID);
}

TEST(Control, UpdatesTakeTheirDelayButNoLongerThanTheTimeout) {
    OpenProducer producer("u3v");
    ASSERT_TRUE(producer.ok);
    GenTL& gentl = producer.gentl;
    // With a delay of 300 ms, a timeout of 20 ms must cut the update short and still report
    // success, while a timeout of 1000 ms lets the full delay pass.
    ASSERT_EQ(gentl.KelvaneSim_SetUpdateDelay(300), GC_ERR_SUCCESS);
    using Clock = std::chrono::steady_clock;
    auto started = Clock::now();
    bool8_t changed = 0;
    ASSERT_EQ(gentl.TLUpdateInterfaceList(producer.system, &changed, 20), GC_ERR_SUCCESS);
    // The bound of 250 ms leaves a slow machine ample room over the 20 ms timeout, yet stays below
    // the 300 ms that an uncut delay would take.
    EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(250));
    IF_HANDLE usb = producer.OpenInterface("U3V-usb0");
    // The clock is restarted after the interface is opened, so that time spent opening it cannot
    // count towards the delay being measured.
    started = Clock::now();
    ASSERT_EQ(gentl.IFUpdateDeviceList(usb, &changed, 1000), GC_ERR_SUCCESS);
    EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(300));
}

TEST(Control, BothProducersWorkSideBySide) {
    // Both libraries are loaded into one process at the same time, so any state they shared by
    // accident would show up below.
    OpenProducer gev("gev");
    OpenProducer u3v("u3v");
    ASSERT_TRUE(gev.ok && u3v.ok);
    EXPECT_EQ(gev.gentl.TLText(gev.system, TL_INFO_TLTYPE), "GEV");
    EXPECT_EQ(u3v.gentl.TLText(u3v.system, TL_INFO_TLTYPE), "U3V");
    // Handles of one producer mean nothing to the other.
    uint32_t count = 0;
    // The handle is valid in the producer that issued it, so the error shows that each one checks
    // handles against its own.
    EXPECT_EQ(u3v.gentl.TLGetNumInterfaces(gev.system, &count), GC_ERR_INVALID_HANDLE);
    ASSERT_EQ(gev.gentl.KelvaneSim_UnplugDevice("40001001"), GC_ERR_SUCCESS);
    // The serial belongs to a camera of the first producer, and unplugging it there must not make
    // it known to the second.
    EXPECT_EQ(u3v.gentl.KelvaneSim_UnplugDevice("40001001"), GC_ERR_INVALID_ID);
}

}  // namespace
}  // namespace ksim_test
