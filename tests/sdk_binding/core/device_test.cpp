// Device descriptors, opening a device, and what an opened device reads on first use.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "device_fixture.h"
#include "torv/core/data_stream_descriptor.h"
#include "torv/core/device.h"
#include "torv/core/remote_device.h"

namespace {

using namespace torv::core;
using ::testing::ElementsAre;

using DeviceDescriptorTest = fake_tree::DeviceFixture;

TEST_F(DeviceDescriptorTest, IsOpenableIsTrueOnlyForPositiveAnswersAndPassesTheAccessType) {
    // The answer is taken as a signed number and has to be above zero: 5 counts as true, but -1
    // counts as false, which a plain test for nonzero would get wrong.
    for (const auto& [answer, expected] : std::vector<std::pair<int, bool>>{{1, true}, {0, false}, {-1, false}, {5, true}}) {
        int passedType = 0;
        // The capture copies answer under its own name, since a lambda can't portably capture a
        // structured binding before C++20.
        fake_torv::On(TORV_DeviceDescriptor_GetIsOpenable, [&, answer = answer](TORV_DEVICE_DESCRIPTOR* handle, int type,
                                                                                TORV_BOOL8* openable) {
            EXPECT_EQ(handle, deviceHandle);
            passedType = type;
            *openable = static_cast<TORV_BOOL8>(answer);
            return 0;
        });
        EXPECT_EQ(descriptor->IsOpenable(DeviceAccessType::Exclusive), expected) << answer;
        // Exclusive reaches the SDK as 4. The tests below pin Control to 3 and ReadOnly to 2, so
        // the enum's values must stay in step with the SDK's.
        EXPECT_EQ(passedType, 4);
    }
}

TEST_F(DeviceDescriptorTest, EachOpenIsANewDeviceWhoseParentIsTheInterface) {
    int accessType = 0;
    fake_torv::On(TORV_DeviceDescriptor_OpenDevice, [&](TORV_DEVICE_DESCRIPTOR*, int type, TORV_DEVICE** device) {
        accessType = type;
        *device = fake_torv::NewHandle<TORV_DEVICE>();
        return 0;
    });
    const auto first = descriptor->OpenDevice(DeviceAccessType::Control);
    EXPECT_EQ(accessType, 3);
    const auto second = descriptor->OpenDevice(DeviceAccessType::ReadOnly);
    EXPECT_EQ(accessType, 2);
    // Nothing is cached: a second call opens a second device, even while the first is still held.
    EXPECT_NE(first, second);
    EXPECT_EQ(first->ParentInterface(), interface);
}

TEST_F(DeviceDescriptorTest, OpenedCallbacksReceiveTheUninitialisedDevice) {
    std::shared_ptr<Device> received;
    descriptor->RegisterDeviceOpenedCallback([&](const std::shared_ptr<Device>& device) {
        received = device;
        // The callback runs before the streams have been read, so it can act on the device first.
        // The first DataStreams call afterwards brings the count from 0 to 1.
        EXPECT_EQ(fake_torv::Calls(TORV_Device_GetNumDataStreams), 0);
    });
    const auto device = descriptor->OpenDevice(DeviceAccessType::Control);
    EXPECT_EQ(received, device);
    device->DataStreams();
    EXPECT_EQ(fake_torv::Calls(TORV_Device_GetNumDataStreams), 1);
}

TEST_F(DeviceDescriptorTest, AThrowingOpenedCallbackClosesTheNewDevice) {
    // The caller never gets the device when a callback throws, so the descriptor's call has to
    // close it, and the exception comes out unchanged.
    descriptor->RegisterDeviceOpenedCallback([](const std::shared_ptr<Device>&) { throw NotAvailableException("no"); });
    EXPECT_THROW(descriptor->OpenDevice(DeviceAccessType::Control), NotAvailableException);
    EXPECT_EQ(fake_torv::Calls(TORV_Device_Destruct), 1);
}

TEST_F(DeviceDescriptorTest, AFailedKeyReadGivesTheOpenedDeviceBack) {
    // Otherwise a device opened for control would stay locked for the rest of the process.
    fake_torv::FailNext(TORV_Device_GetKey, 14);
    EXPECT_THROW(descriptor->OpenDevice(DeviceAccessType::Control), NotAvailableException);
    EXPECT_EQ(fake_torv::Calls(TORV_Device_Destruct), 1);
}

TEST_F(DeviceDescriptorTest, AFailedOpenChangesNothing) {
    // Here the SDK hands over no device at all, so no callback may run and nothing may be
    // destroyed.
    fake_torv::FailNext(TORV_DeviceDescriptor_OpenDevice, 4);
    int opened = 0;
    descriptor->RegisterDeviceOpenedCallback([&opened](const std::shared_ptr<Device>&) { ++opened; });
    EXPECT_THROW(descriptor->OpenDevice(DeviceAccessType::Exclusive), BadAccessException);
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(fake_torv::Calls(TORV_Device_Destruct), 0);
}

TEST_F(DeviceDescriptorTest, ADescriptorOutlivingItsInterfaceStillOpensDevices) {
    // The descriptor does not keep its interface alive. Opening still works through its own
    // handle, while asking for the parent throws instead of returning null.
    interface.reset();
    const auto device = descriptor->OpenDevice(DeviceAccessType::ReadOnly);
    EXPECT_THROW(device->ParentInterface(), InternalErrorException);
    EXPECT_THROW(descriptor->ParentInterface(), InternalErrorException);
}

TEST_F(DeviceDescriptorTest, AFailedKeyReadOfAFoundDeviceIsCarriedOutOfTheUpdate) {
    // The fixture's device had its key read during construction, so the failure hits the device
    // reported next.
    fake_torv::FailNext(TORV_DeviceDescriptor_GetKey, 1);
    sdk.ReportDeviceFound(fake_torv::NewHandle<TORV_DEVICE_DESCRIPTOR>());
    EXPECT_THROW(interface->UpdateDevices(300), InternalErrorException);
    // The one entry is the fixture's device; the one whose key could not be read is not listed.
    EXPECT_EQ(interface->Devices().size(), 1u);
    EXPECT_EQ(fake_torv::Calls(TORV_DeviceDescriptor_RegisterInformationChangedCallback), 0);
}

TEST_F(DeviceDescriptorTest, InformationChangedReportsReachTheCallbackAndAreUnregisteredWithTheDescriptor) {
    fake_tree::Registrations<TORV_DEVICE_INFORMATION_CHANGED_CALLBACK> registrations;
    fake_torv::On(TORV_DeviceDescriptor_RegisterInformationChangedCallback,
                  [&](TORV_DEVICE_DESCRIPTOR*, TORV_DEVICE_INFORMATION_CHANGED_CALLBACK callback, void* context,
                      TORV_DEVICE_INFORMATION_CHANGED_CALLBACK** handle) { return registrations.Register(callback, context, handle); });
    fake_torv::On(TORV_DeviceDescriptor_UnregisterInformationChangedCallback,
                  [&](TORV_DEVICE_DESCRIPTOR*, TORV_DEVICE_INFORMATION_CHANGED_CALLBACK* handle) {
                      return registrations.Unregister(handle);
                  });
    std::vector<DeviceInformationRole> received;
    // The fixture built the descriptor before the handlers above were scripted, so the
    // registration with the SDK must happen here, when a callback is added, for Fire to reach it.
    descriptor->RegisterInformationChangedCallback(
        [&received](const std::vector<DeviceInformationRole>& roles) { received = roles; });
    const int roles[] = {2, 0};
    registrations.Fire(static_cast<const int*>(roles), size_t{2});
    // The numbers are translated in the order given: 2 becomes DisplayName and 0 becomes
    // AccessStatus.
    EXPECT_THAT(received, ElementsAre(DeviceInformationRole::DisplayName, DeviceInformationRole::AccessStatus));

    // A throwing callback must not unwind into the SDK.
    descriptor->RegisterInformationChangedCallback([](const std::vector<DeviceInformationRole>&) { throw 1; });
    EXPECT_NO_THROW(registrations.Fire(static_cast<const int*>(roles), size_t{2}));

    // Lets go of the owners above the descriptor as well, so that the last reset really ends it.
    // The handlers refer to the local registrations, so the unregistering has to happen before the
    // test returns.
    interface.reset();
    opened.system.reset();
    descriptor.reset();
    EXPECT_EQ(registrations.Count(), 0u);
}

using DeviceTest = fake_tree::DeviceFixture;

TEST_F(DeviceTest, ConcurrentFirstAccessReadsStreamsAndRemoteDeviceOnce) {
    fake_torv::On(TORV_Device_GetNumDataStreams, [](TORV_DEVICE*, size_t* count) {
        *count = 2;
        return 0;
    });
    const auto device = descriptor->OpenDevice(DeviceAccessType::Control);
    std::shared_ptr<RemoteDevice> remote;
    // Either thread may come first. Both calls need the same initialisation, so one runs it and
    // the other must wait for the result instead of reading again.
    std::thread other([&] { remote = device->RemoteDevice(); });
    const auto streams = device->DataStreams();
    // The join comes before remote is read, since the other thread writes it.
    other.join();
    EXPECT_EQ(fake_torv::Calls(TORV_Device_GetNumDataStreams), 1);
    EXPECT_EQ(fake_torv::Calls(TORV_Device_GetRemoteDevice), 1);
    EXPECT_EQ(device->RemoteDevice(), remote);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(device->DataStreams(), streams);
    EXPECT_NE(streams[0]->Key(), streams[1]->Key());
}

TEST_F(DeviceTest, ADeviceWithoutStreamsStillHasARemoteDevice) {
    const auto device = descriptor->OpenDevice(DeviceAccessType::Control);
    EXPECT_TRUE(device->DataStreams().empty());
    ASSERT_NE(device->RemoteDevice(), nullptr);
    device->RemoteDevice()->ModuleHandle();
    EXPECT_EQ(fake_torv::Calls(TORV_RemoteDevice_ToModule), 1);
}

TEST_F(DeviceTest, AFailedInitialisationIsRunAgainOnTheNextAccess) {
    const auto device = descriptor->OpenDevice(DeviceAccessType::Control);
    // The stream count is read before the remote device, so the failure strikes halfway through
    // the initialisation.
    fake_torv::FailNext(TORV_Device_GetRemoteDevice, 11);
    EXPECT_THROW(device->DataStreams(), NotFoundException);
    EXPECT_NE(device->RemoteDevice(), nullptr);
    // The failed attempt read the count once and the next access read it again: a half-finished
    // initialisation is not kept but started over.
    EXPECT_EQ(fake_torv::Calls(TORV_Device_GetNumDataStreams), 2);
}

TEST_F(DeviceTest, ADeviceIsClosedExactlyOnceEvenIfNeverInitialised) {
    // The returned pointer is dropped at the end of this statement, which closes the device before
    // any stream was asked for.
    descriptor->OpenDevice(DeviceAccessType::Control);
    EXPECT_EQ(fake_torv::Calls(TORV_Device_Destruct), 1);
    EXPECT_EQ(fake_torv::Calls(TORV_Device_GetNumDataStreams), 0);
}

TEST_F(DeviceTest, AccessStatusAndTextsComeFromTheSdkOnEveryCall) {
    fake_torv::On(TORV_Device_GetAccessStatus, [](TORV_DEVICE*, int* status) {
        *status = 5;
        return 0;
    });
    const auto device = descriptor->OpenDevice(DeviceAccessType::Control);
    EXPECT_EQ(device->AccessStatus(), DeviceAccessStatus::OpenReadWrite);
    device->DisplayName();
    device->DisplayName();
    // Two texts at two SDK calls each make 4; a stored name would have left the count at 2.
    EXPECT_EQ(fake_torv::Calls(TORV_Device_GetDisplayName), 4);  // two calls per text
}

}  // namespace
