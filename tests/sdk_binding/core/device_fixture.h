/*
 * Walks the scripted SDK through one discovery in the constructor, from system to interface to
 * device, so a test body starts with the interface opened and the device listed.
 */
#pragma once
// A device descriptor found on an opened interface of the scripted SDK.

#include <memory>

#include "fake_tree.h"
#include "torv/core/device_descriptor.h"
#include "torv/core/interface.h"
#include "torv/core/interface_descriptor.h"

namespace fake_tree {

class DeviceFixture : public ::testing::Test {
protected:
    DeviceFixture() {
        sdk.ReportInterfaceFound(fake_torv::NewHandle<TORV_INTERFACE_DESCRIPTOR>());
        opened.system->UpdateInterfaces(100);
        interface = opened.system->Interfaces().at(0)->OpenInterface();
        deviceHandle = fake_torv::NewHandle<TORV_DEVICE_DESCRIPTOR>();
        sdk.ReportDeviceFound(deviceHandle);
        interface->UpdateDevices(300);
        descriptor = interface->Devices().at(0);
    }

    Sdk sdk;
    // Initialised from sdk, so it must stay declared after it: members are built in declaration
    // order and destroyed in reverse.
    Sdk::OpenedSystem opened = sdk.OpenSystem();
    std::shared_ptr<torv::core::Interface> interface;
    TORV_DEVICE_DESCRIPTOR* deviceHandle = nullptr;
    std::shared_ptr<torv::core::DeviceDescriptor> descriptor;
};

}  // namespace fake_tree
