// Systems and interfaces: the cache of reported children, found and lost reports, and what
// may and may not leave the C callbacks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "fake_torv/fake_torv.h"
#include "fake_tree.h"
#include "torv/core/device_descriptor.h"
#include "torv/core/interface.h"
#include "torv/core/interface_descriptor.h"

namespace {

using namespace torv::core;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class SystemTest : public ::testing::Test {
protected:
    fake_tree::Sdk sdk;
    fake_tree::Sdk::OpenedSystem opened = sdk.OpenSystem();
    std::shared_ptr<System>& system = opened.system;
};

TEST_F(SystemTest, NothingIsListedBeforeTheFirstUpdate) {
    EXPECT_TRUE(system->Interfaces().empty());
    EXPECT_EQ(sdk.interfaceFound.Count(), 0u);
}

TEST_F(SystemTest, TheSameInterfaceReportedTwiceIsOneDescriptor) {
    auto* descriptor = fake_torv::NewHandle<TORV_INTERFACE_DESCRIPTOR>();
    std::vector<std::shared_ptr<InterfaceDescriptor>> received;
    system->RegisterInterfaceFoundCallback(
        [&received](const std::shared_ptr<InterfaceDescriptor>& found) { received.push_back(found); });
    sdk.ReportInterfaceFound(descriptor);
    system->UpdateInterfaces(100);
    sdk.ReportInterfaceFound(descriptor);
    system->UpdateInterfaces(100);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], received[1]);
    EXPECT_THAT(system->Interfaces(), ElementsAre(received[0]));
    // The internal registrations were made once; the SDK was asked twice.
    EXPECT_EQ(sdk.interfaceLost.Count(), 1u);
    EXPECT_EQ(fake_torv::Calls(TORV_System_UpdateInterfaces), 2);
}

TEST_F(SystemTest, ALostInterfaceIsForgottenAndComesBackAsANewDescriptorAtTheEnd) {
    auto* first = fake_torv::NewHandle<TORV_INTERFACE_DESCRIPTOR>();
    auto* second = fake_torv::NewHandle<TORV_INTERFACE_DESCRIPTOR>();
    sdk.ReportInterfaceFound(first);
    sdk.ReportInterfaceFound(second);
    system->UpdateInterfaces(100);
    const auto before = system->Interfaces();
    ASSERT_EQ(before.size(), 2u);

    sdk.ReportInterfaceLost(fake_tree::DefaultId(first));
    system->UpdateInterfaces(100);
    EXPECT_THAT(system->Interfaces(), ElementsAre(before[1]));

    sdk.ReportInterfaceFound(first);
    system->UpdateInterfaces(100);
    const auto after = system->Interfaces();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0], before[1]);
    EXPECT_NE(after[1], before[0]);
    EXPECT_EQ(after[1]->Key(), before[0]->Key());
    // The descriptor handed out before stays usable.
    EXPECT_EQ(before[0]->Key(), fake_tree::DefaultKey("TORV_InterfaceDescriptor_GetKey", first));
}

TEST_F(SystemTest, TwoKeysWithOneIdKeepTheFirstKeyForLostReports) {
    auto* first = fake_torv::NewHandle<TORV_INTERFACE_DESCRIPTOR>();
    auto* second = fake_torv::NewHandle<TORV_INTERFACE_DESCRIPTOR>();
    fake_torv::On(TORV_ModuleDescriptor_GetID, [](TORV_MODULE_DESCRIPTOR*, char* id, size_t* size) {
        return fake_torv::WriteText("shared-id", id, size);
    });
    sdk.ReportInterfaceFound(first);
    sdk.ReportInterfaceFound(second);
    system->UpdateInterfaces(100);
    const auto both = system->Interfaces();
    sdk.ReportInterfaceLost("shared-id");
    system->UpdateInterfaces(100);
    EXPECT_THAT(system->Interfaces(), ElementsAre(both[1]));
}

TEST_F(SystemTest, LostReportsPassTheIdWithoutItsTerminatingZero) {
    std::vector<std::string> lost;
    system->RegisterInterfaceLostCallback([&lost](const std::string& id) { lost.push_back(id); });
    sdk.ReportInterfaceLost("1234567");  // reported with size 8
    system->UpdateInterfaces(100);
    EXPECT_THAT(lost, ElementsAre("1234567"));
}

TEST_F(SystemTest, AnUnknownLostIdIsIgnored) {
    sdk.ReportInterfaceFound(fake_torv::NewHandle<TORV_INTERFACE_DESCRIPTOR>());
    system->UpdateInterfaces(100);
    sdk.ReportInterfaceLost("never-seen");
    EXPECT_NO_THROW(system->UpdateInterfaces(100));
    EXPECT_EQ(system->Interfaces().size(), 1u);
}

TEST_F(SystemTest, AFailureInsideAFoundReportLeavesTheUpdateAfterTheOtherReports) {
    auto* broken = fake_torv::NewHandle<TORV_INTERFACE_DESCRIPTOR>();
    auto* fine = fake_torv::NewHandle<TORV_INTERFACE_DESCRIPTOR>();
    fake_torv::On(TORV_InterfaceDescriptor_GetKey, [broken](TORV_INTERFACE_DESCRIPTOR* descriptor, char* key, size_t* size) {
        if (descriptor == broken) {
            return fake_torv::Fail(11, "descriptor vanished");
        }
        return fake_torv::WriteText("fine", key, size);
    });
    sdk.ReportInterfaceFound(broken);
    sdk.ReportInterfaceFound(fine);
    try {
        system->UpdateInterfaces(100);
        FAIL() << "the failed report was lost";
    } catch (const NotFoundException& e) {
        EXPECT_THAT(e.what(), HasSubstr("descriptor vanished"));
    }
    EXPECT_EQ(system->Interfaces().size(), 1u);
    // The failure belongs to that update only.
    EXPECT_NO_THROW(system->UpdateInterfaces(100));
}

TEST_F(SystemTest, AUserCallbackFailureIsCarriedOutOfTheUpdate) {
    system->RegisterInterfaceFoundCallback(
        [](const std::shared_ptr<InterfaceDescriptor>&) { throw BadAccessException("cannot open"); });
    sdk.ReportInterfaceFound(fake_torv::NewHandle<TORV_INTERFACE_DESCRIPTOR>());
    EXPECT_THROW(system->UpdateInterfaces(100), BadAccessException);

    system->RegisterInterfaceLostCallback([](const std::string&) { throw std::runtime_error("lost failed"); });
    sdk.ReportInterfaceLost("x");
    EXPECT_THROW(system->UpdateInterfaces(100), std::runtime_error);
}

TEST_F(SystemTest, DestroyingUnregistersEverythingBeforeTheSystemIsClosed) {
    system->RegisterInterfaceFoundCallback([](const std::shared_ptr<InterfaceDescriptor>&) {});
    system->RegisterInterfaceLostCallback([](const std::string&) {});
    system->UpdateInterfaces(100);  // adds the two internal registrations
    system.reset();
    EXPECT_EQ(sdk.interfaceFound.Count(), 0u);
    EXPECT_EQ(sdk.interfaceLost.Count(), 0u);
    const auto log = fake_torv::CallLog("TORV_System_");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "TORV_System_Destruct");
    EXPECT_EQ(fake_torv::Calls(TORV_System_Destruct), 1);
}

TEST_F(SystemTest, ARefusedUnregistrationDoesNotStopTheDestructor) {
    system->RegisterInterfaceFoundCallback([](const std::shared_ptr<InterfaceDescriptor>&) {});
    fake_torv::FailNext(TORV_System_UnregisterInterfaceFoundCallback, 2);
    EXPECT_NO_THROW(system.reset());
    EXPECT_EQ(fake_torv::Calls(TORV_System_Destruct), 1);
}

TEST_F(SystemTest, AFoundReportThatRacesTheDestructorIsIgnored) {
    int calls = 0;
    system->RegisterInterfaceFoundCallback([&calls](const std::shared_ptr<InterfaceDescriptor>&) { ++calls; });
    auto* late = fake_torv::NewHandle<TORV_INTERFACE_DESCRIPTOR>();
    // The SDK delivers one more report while the destructor unregisters.
    fake_torv::On(TORV_System_UnregisterInterfaceFoundCallback,
                  [this, late](TORV_SYSTEM*, TORV_INTERFACE_FOUND_CALLBACK* handle) {
                      sdk.interfaceFound.Fire(late);
                      return sdk.interfaceFound.Unregister(handle);
                  });
    EXPECT_NO_THROW(system.reset());
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(sdk.interfaceFound.Count(), 0u);
    EXPECT_EQ(fake_torv::Calls(TORV_System_Destruct), 1);
}

TEST_F(SystemTest, InterfacesAreOpenedAnewAndKnowTheirSystemWhileItLives) {
    sdk.ReportInterfaceFound(fake_torv::NewHandle<TORV_INTERFACE_DESCRIPTOR>());
    system->UpdateInterfaces(100);
    const auto descriptor = system->Interfaces().at(0);
    const auto first = descriptor->OpenInterface();
    const auto second = descriptor->OpenInterface();
    EXPECT_NE(first, second);
    EXPECT_EQ(first->ParentSystem(), system);
    system.reset();
    try {
        first->ParentSystem();
        FAIL() << "an expired system was returned";
    } catch (const InternalErrorException& e) {
        EXPECT_STREQ(e.what(), "Pointer has expired!");
    }
}

TEST_F(SystemTest, InterfacesCacheTheirDevicesLikeSystemsCacheInterfaces) {
    sdk.ReportInterfaceFound(fake_torv::NewHandle<TORV_INTERFACE_DESCRIPTOR>());
    system->UpdateInterfaces(100);
    const auto interface = system->Interfaces().at(0)->OpenInterface();
    auto* camera = fake_torv::NewHandle<TORV_DEVICE_DESCRIPTOR>();
    std::vector<std::string> lost;
    interface->RegisterDeviceLostCallback([&lost](const std::string& id) { lost.push_back(id); });
    sdk.ReportDeviceFound(camera);
    sdk.ReportDeviceFound(camera);
    interface->UpdateDevices(300);
    ASSERT_EQ(interface->Devices().size(), 1u);
    EXPECT_EQ(interface->Devices()[0]->ParentInterface(), interface);
    sdk.ReportDeviceLost(fake_tree::DefaultId(camera));
    interface->UpdateDevices(300);
    EXPECT_TRUE(interface->Devices().empty());
    EXPECT_THAT(lost, ElementsAre(fake_tree::DefaultId(camera)));
}

}  // namespace
