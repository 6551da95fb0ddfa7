// The device name queries on the simulated cameras: the producer's texts, "n.a." for an empty
// pointer or a failing query, and an empty text kept empty.
#include <gtest/gtest.h>

#include "sim_camera.h"
#include "torv/core/nodes.h"
#include "torv/core/remote_device.h"
#include "torv_common/device_queries.h"

namespace camera_services_test {
namespace {

using torv::core::Device;
using torv::core::DeviceDescriptor;

constexpr int kIoError = -1010;

class DeviceQueries : public SimSession {};

TEST_F(DeviceQueries, ReadTheProducersTextsFromDescriptorAndOpenedDevice) {
    const auto descriptor = Descriptor("40001001");
    ASSERT_NE(descriptor, nullptr);
    EXPECT_EQ(torv_common::getSerialNumber(descriptor), "40001001");
    EXPECT_EQ(torv_common::getModelName(descriptor), "VG-1936C");
    EXPECT_EQ(torv_common::getVersion(descriptor), descriptor->Version());
    EXPECT_FALSE(torv_common::getVersion(descriptor).empty());

    const auto device = descriptor->OpenDevice(torv::core::DeviceAccessType::Control);
    EXPECT_EQ(torv_common::getSerialNumber(device), "40001001");
    EXPECT_EQ(torv_common::getModelName(device), "VG-1936C");
    EXPECT_EQ(torv_common::getVersion(device), descriptor->Version());
}

TEST_F(DeviceQueries, AnEmptyPointerIsNotAvailable) {
    const std::shared_ptr<Device> device;
    const std::shared_ptr<DeviceDescriptor> descriptor;
    for (const std::string& text :
         {torv_common::getSerialNumber(device), torv_common::getModelName(device),
          torv_common::getUserDefinedName(device), torv_common::getVersion(device),
          torv_common::getSerialNumber(descriptor), torv_common::getModelName(descriptor),
          torv_common::getUserDefinedName(descriptor), torv_common::getVersion(descriptor)}) {
        EXPECT_EQ(text, "n.a.");
    }
}

TEST_F(DeviceQueries, AFailingQueryIsNotAvailableAndTheNextOneReadsAgain) {
    const auto descriptor = Descriptor("40001002");
    ASSERT_NE(descriptor, nullptr);
    const auto device = descriptor->OpenDevice(torv::core::DeviceAccessType::Control);

    FailNextCall(device, "DevGetInfo", kIoError);
    // What a camera's log category then reads.
    EXPECT_EQ("[" + torv_common::getSerialNumber(device) + "]", "[n.a.]");
    EXPECT_EQ(torv_common::getSerialNumber(device), "40001002");

    FailNextCall(device, "IFGetDeviceInfo", kIoError);
    EXPECT_EQ(torv_common::getVersion(descriptor), "n.a.");
    EXPECT_EQ(torv_common::getSerialNumber(descriptor), "40001002");
}

TEST_F(DeviceQueries, AnEmptyUserDefinedNameStaysEmpty) {
    const auto descriptor = Descriptor("40001002");
    ASSERT_NE(descriptor, nullptr);
    const auto device = descriptor->OpenDevice(torv::core::DeviceAccessType::Control);
    EXPECT_EQ(torv_common::getUserDefinedName(device), "");
    EXPECT_EQ(torv_common::getUserDefinedName(descriptor), "");

    const auto map = device->RemoteDevice()->NodeMaps().at(0);
    map->FindNode<torv::core::nodes::StringNode>("DeviceUserID")->SetValue("Left");
    EXPECT_EQ(torv_common::getUserDefinedName(device), "Left");
    EXPECT_EQ(torv_common::getUserDefinedName(descriptor), "Left");
}

}  // namespace
}  // namespace camera_services_test
