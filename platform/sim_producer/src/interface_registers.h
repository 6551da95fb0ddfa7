#pragma once
// Register addresses of the GigE Vision-like interface module: the interface's own network
// settings and, behind DeviceSelector, the listed devices' addresses and force-IP features.

#include <cstdint>

namespace ksim::interface_regs {

constexpr uint64_t kInterfaceID = 0x0000;  // 64-byte text
constexpr uint64_t kInterfaceType = 0x0040;

constexpr uint64_t kSubnetIPAddress = 0x0100;
constexpr uint64_t kSubnetMask = 0x0104;
constexpr uint64_t kGateway = 0x0108;
constexpr uint64_t kMACAddress = 0x0110;  // 8 bytes

// Index into the device list as of the last IFUpdateDeviceList.
constexpr uint64_t kDeviceSelector = 0x0200;
constexpr uint64_t kDeviceSelectorMax = 0x0204;
constexpr uint64_t kDeviceID = 0x0210;  // 64-byte text
constexpr uint64_t kDeviceIPAddress = 0x0250;
constexpr uint64_t kDeviceSubnetMask = 0x0254;
constexpr uint64_t kDeviceGateway = 0x0258;
constexpr uint64_t kDeviceMACAddress = 0x0260;  // 8 bytes
constexpr uint64_t kDeviceForceIPAddress = 0x0270;
constexpr uint64_t kDeviceForceSubnetMask = 0x0274;
constexpr uint64_t kDeviceForceGateway = 0x0278;
constexpr uint64_t kDeviceForceIP = 0x027C;  // write 1: the selected device takes the force values

}  // namespace ksim::interface_regs
