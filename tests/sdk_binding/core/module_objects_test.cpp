// What every module object shares: parent links, lazy one-time reading of node maps and port,
// handle conversions asked on every use, ports and their URLs, the texts of the enumerations,
// and handles given back when a half-built object fails.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include "fake_torv/fake_torv.h"
#include "fake_tree.h"
#include "torv/core/device_access.h"
#include "torv/core/event_type.h"
#include "torv/core/lock_or_throw.h"
#include "torv/core/port.h"
#include "torv/core/port_url.h"
#include "torv/torv.h"

namespace {

using namespace torv::core;
using ::testing::ElementsAre;

// A default-constructed weak_ptr counts as expired, so it stands in for a child whose parent is
// gone. The text is compared in full, so a changed wording breaks this test.
TEST(LockOrThrow, ExpiredLinkNamesTheFault) {
    try {
        LockOrThrow(std::weak_ptr<int>());
        FAIL() << "an empty link was locked";
    } catch (const InternalErrorException& e) {
        EXPECT_STREQ(e.what(), "Pointer has expired!");
    }
    // The local shared_ptr must stay alive through the next line, since the weak_ptr made from it
    // owns nothing. Equality here means the same object, not merely another 7.
    auto alive = std::make_shared<int>(7);
    EXPECT_EQ(LockOrThrow(std::weak_ptr<int>(alive)), alive);
}

class ModuleTest : public ::testing::Test {
protected:
    // The order of these two members matters: members are built top to bottom and destroyed in
    // reverse, so the opened system goes while the fake SDK still exists.
    fake_tree::Sdk sdk;
    fake_tree::Sdk::OpenedSystem opened = sdk.OpenSystem();
};

// The two prefixes leave out TORV_System_ToModule, so this says nothing about handle conversions.
// Nothing in the test touches the system first, because any access to its node maps or port would
// start the reading.
TEST_F(ModuleTest, NothingIsReadBeforeItIsFirstNeeded) {
    EXPECT_TRUE(fake_torv::CallLog("TORV_Module_").empty());
    EXPECT_TRUE(fake_torv::CallLog("TORV_Port_").empty());
}

TEST_F(ModuleTest, NodeMapsAndPortAreReadOnceAndShared) {
    // An empty result still counts as read. The three accesses below therefore cost one count call
    // in all, rather than a new one each time the list is found empty.
    EXPECT_TRUE(opened.system->NodeMaps().empty());
    const auto port = opened.system->Port();
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(opened.system->Port(), port);
    EXPECT_EQ(fake_torv::Calls(TORV_Module_GetNumNodeMaps), 1);
    EXPECT_EQ(fake_torv::Calls(TORV_Module_GetPort), 1);
}

TEST_F(ModuleTest, NodeMapsAreListedInIndexOrderAndKeptForTheModulesLife) {
    std::vector<size_t> indices;
    fake_torv::On(TORV_Module_GetNumNodeMaps, [](TORV_MODULE*, size_t* count) {
        *count = 2;
        return 0;
    });
    // Each call hands out a fresh handle and records its index, so the test can tell both the
    // order of the calls and whether any index was asked twice.
    fake_torv::On(TORV_Module_GetNodeMap, [&indices](TORV_MODULE* module, size_t index, TORV_NODE_MAP** nodeMap) {
        EXPECT_NE(module, nullptr);
        indices.push_back(index);
        *nodeMap = fake_torv::NewHandle<TORV_NODE_MAP>();
        return 0;
    });
    const auto nodeMaps = opened.system->NodeMaps();
    ASSERT_EQ(nodeMaps.size(), 2u);
    EXPECT_NE(nodeMaps[0], nodeMaps[1]);
    // The second listing must equal the first without new SDK calls: a repeated read would leave
    // 0, 1, 0, 1 in the recorded indices.
    EXPECT_EQ(opened.system->NodeMaps(), nodeMaps);
    EXPECT_THAT(indices, ElementsAre(0u, 1u));
    // The module handle is converted once for the whole read.
    EXPECT_EQ(fake_torv::Calls(TORV_System_ToModule), 1);
}

// Node maps and port are read as one unit. The first access counts the node maps and then fails at
// the port with code 11; nothing is kept, so the second access counts them again. That gives two
// calls of each function, not two port reads beside a single count.
TEST_F(ModuleTest, AFailedPortReadLeavesTheModuleUninitialisedSoTheNextAccessRebuildsAll) {
    fake_torv::FailNext(TORV_Module_GetPort, 11);
    EXPECT_THROW(opened.system->Port(), NotFoundException);
    EXPECT_NE(opened.system->Port(), nullptr);
    EXPECT_EQ(fake_torv::Calls(TORV_Module_GetNumNodeMaps), 2);
    EXPECT_EQ(fake_torv::Calls(TORV_Module_GetPort), 2);
}

// Eight threads race for the first access. Each must get a port, and the later ones must find the
// finished reading rather than start their own.
TEST_F(ModuleTest, ConcurrentFirstAccessReadsOnce) {
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([this] { EXPECT_NE(opened.system->Port(), nullptr); });
    }
    // All threads are joined before the count is checked, so no reading can still be under way,
    // and because a joinable std::thread that is destroyed terminates the program.
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(fake_torv::Calls(TORV_Module_GetNumNodeMaps), 1);
}

// The handles are not cached: two requests for the module handle make two conversions, and the
// event-supporting handle has a conversion of its own. No node map or port is touched here, as
// that would add a module conversion to the count.
TEST_F(ModuleTest, HandleConversionsAreAskedOnEveryUse) {
    opened.system->ModuleHandle();
    opened.system->ModuleHandle();
    opened.system->EventSupportingModuleHandle();
    EXPECT_EQ(fake_torv::Calls(TORV_System_ToModule), 2);
    EXPECT_EQ(fake_torv::Calls(TORV_System_ToEventSupportingModule), 1);
}

TEST_F(ModuleTest, PortListsItsUrlsOnceInIndexOrder) {
    std::vector<size_t> askedIndices;
    fake_torv::On(TORV_Port_GetNumURLs, [](TORV_PORT*, size_t* count) {
        *count = 2;
        return 0;
    });
    fake_torv::On(TORV_Port_GetURL, [&askedIndices](TORV_PORT*, size_t index, TORV_PORT_URL** url) {
        askedIndices.push_back(index);
        *url = fake_torv::NewHandle<TORV_PORT_URL>();
        return 0;
    });
    fake_torv::On(TORV_PortURL_GetFileRegisterAddress, [](TORV_PORT_URL*, unsigned long long* address) {
        *address = 0x10000ull;
        return 0;
    });
    fake_torv::On(TORV_PortURL_GetFileSize, [](TORV_PORT_URL*, unsigned long long* size) {
        *size = 4321;
        return 0;
    });
    const auto port = opened.system->Port();
    const auto urls = port->URLs();
    ASSERT_EQ(urls.size(), 2u);
    EXPECT_EQ(port->URLs(), urls);
    EXPECT_THAT(askedIndices, ElementsAre(0u, 1u));
    EXPECT_EQ(urls[0]->FileRegisterAddress(), 0x10000u);
    EXPECT_EQ(urls[1]->FileSize(), 4321u);
    // No answer was installed for the file name, so the fake's default text comes back, which
    // begins with the name of the function called.
    EXPECT_THAT(urls[0]->FileName(), ::testing::StartsWith("TORV_PortURL_GetFileName:"));
}

TEST_F(ModuleTest, PortWithoutUrlsGivesAnEmptyList) {
    // The vector's at(0) throws std::out_of_range only if the list itself was delivered and is
    // empty; a failing SDK call would surface as another exception type.
    EXPECT_THROW(opened.system->Port()->URLs().at(0), std::out_of_range);
}

TEST_F(ModuleTest, PortPassesBytesUnchangedInBothDirections) {
    std::vector<unsigned char> written;
    unsigned long long writtenAddress = 0;
    fake_torv::On(TORV_Port_Read, [](TORV_PORT*, unsigned long long address, void* data, size_t size) {
        EXPECT_EQ(address, 0x0934u);
        EXPECT_EQ(size, 4u);
        // Four different values, so that swapped or repeated bytes would show up in the result.
        const unsigned char delivered[] = {0x01, 0x02, 0x03, 0x04};
        std::memcpy(data, delivered, size);
        return 0;
    });
    fake_torv::On(TORV_Port_Write, [&](TORV_PORT*, unsigned long long address, const void* data, size_t size) {
        writtenAddress = address;
        // The bytes are copied during the call, since the pointer is only known to be valid until
        // the call returns.
        written.assign(static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + size);
        return 0;
    });
    const auto port = opened.system->Port();
    EXPECT_THAT(port->Read(0x0934, 4), ElementsAre(0x01, 0x02, 0x03, 0x04));
    port->Write(0x0A00, {0xDE, 0xAD});
    EXPECT_EQ(writtenAddress, 0x0A00u);
    EXPECT_THAT(written, ElementsAre(0xDE, 0xAD));
    // Register access needs no URL list.
    EXPECT_EQ(fake_torv::Calls(TORV_Port_GetNumURLs), 0);

    // The forced failure has to answer in place of the function installed above, which would
    // otherwise object to address 0. Code 7 becomes InvalidAddressException.
    fake_torv::FailNext(TORV_Port_Read, 7);
    EXPECT_THROW(port->Read(0, 4), InvalidAddressException);
}

TEST(EnumerationTexts, EventTypes) {
    // The values probe the edges: 1 is a gap between known types, 6 and 999 enclose the unassigned
    // range, and 1000 and 5000 both fall in the custom range. An unknown value gives an empty
    // text, not an exception.
    const std::vector<std::pair<int, std::string>> cases = {
        {0, "Error"},    {2, "FeatureInvalidate"}, {3, "FeatureChange"}, {4, "RemoteDevice"}, {5, "Module"},
        {1000, "Custom"}, {5000, "Custom"},         {1, ""},              {6, ""},             {999, ""},
        {-1, ""}};
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(ToString(static_cast<EventType>(value)), text) << value;
    }
}

TEST(EnumerationTexts, DeviceAccessStatus) {
    // Unlike the event types, the known values start at 1, so 0 belongs with the unknown ones and
    // gives an empty text.
    const std::vector<std::pair<int, std::string>> cases = {
        {1, "ReadWrite"},     {2, "ReadOnly"},     {3, "NoAccess"}, {4, "Busy"},   {5, "OpenReadWrite"},
        {6, "OpenReadOnly"},  {1000, "Custom"},    {5000, "Custom"}, {0, ""},      {7, ""},
        {999, ""},            {-3, ""}};
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(ToString(static_cast<DeviceAccessStatus>(value)), text) << value;
    }
}

// A half-built object has no destructor run: the handle it was given must still go back.
TEST(HalfBuiltObjects, ProducerLibraryAndSystemGiveTheirHandleBackWhenTheKeyReadFails) {
    fake_tree::Sdk sdk;
    TORV_PRODUCER_LIBRARY* constructed = nullptr;
    fake_torv::On(TORV_ProducerLibrary_Construct, [&](const char* path, size_t size, TORV_PRODUCER_LIBRARY** library) {
        EXPECT_EQ(std::string(path), "/p/x.cti");
        EXPECT_EQ(size, 9u);  // the length counts the terminating zero
        constructed = *library = fake_torv::NewHandle<TORV_PRODUCER_LIBRARY>();
        return 0;
    });
    std::vector<TORV_PRODUCER_LIBRARY*> destructed;
    // The handles are recorded instead of merely counted, so the check below proves that the one
    // constructed is the one given back, and exactly once.
    fake_torv::On(TORV_ProducerLibrary_Destruct, [&](TORV_PRODUCER_LIBRARY* library) {
        destructed.push_back(library);
        return 0;
    });
    fake_torv::FailNext(TORV_ProducerLibrary_GetKey, 1);
    EXPECT_THROW(ProducerLibrary::Open("/p/x.cti"), InternalErrorException);
    EXPECT_THAT(destructed, ElementsAre(constructed));

    // The forced key failure was used up by the first attempt, so this open succeeds. The library
    // is held in a variable because the system opened from it needs its parent alive.
    auto library = ProducerLibrary::Open("/p/x.cti");
    fake_torv::FailNext(TORV_System_GetKey, 10);
    EXPECT_THROW(library->SystemDescriptor()->OpenSystem(), InvalidInstanceException);
    EXPECT_EQ(fake_torv::Calls(TORV_System_Destruct), 1);
}

TEST(HalfBuiltObjects, ANullHandleFromAFailureWithoutLastErrorIsRefused) {
    fake_tree::Sdk sdk;
    // The output pointer is left unwritten and the last error carries code 0, so the error code
    // alone would not reveal the failure. The open must still throw, and must not go on to read a
    // key through a null handle.
    fake_torv::On(TORV_ProducerLibrary_Construct, [](const char*, size_t, TORV_PRODUCER_LIBRARY**) {
        return fake_torv::Fail(0, "");  // a failure the SDK forgot to describe
    });
    EXPECT_THROW(ProducerLibrary::Open("/p/x.cti"), InternalErrorException);
    EXPECT_EQ(fake_torv::Calls(TORV_ProducerLibrary_GetKey), 0);
}

TEST(ProducerLibrary, SystemDescriptorIsReadOnceAndRetriedAfterAFailure) {
    fake_tree::Sdk sdk;
    auto library = ProducerLibrary::Open("/p/x.cti");
    fake_torv::FailNext(TORV_ProducerLibrary_GetSystem, 1);
    EXPECT_THROW(library->SystemDescriptor(), InternalErrorException);
    const auto descriptor = library->SystemDescriptor();
    EXPECT_EQ(library->SystemDescriptor(), descriptor);
    // Three requests make two SDK calls: the failed one, which leaves nothing behind, and the
    // successful one, whose descriptor the third request shares.
    EXPECT_EQ(fake_torv::Calls(TORV_ProducerLibrary_GetSystem), 2);

    // Each open is a new system whose parent is the library.
    const auto first = descriptor->OpenSystem();
    const auto second = descriptor->OpenSystem();
    EXPECT_NE(first, second);
    EXPECT_EQ(fake_torv::Calls(TORV_SystemDescriptor_OpenSystem), 2);

    // Systems and their descriptor refer to the library only weakly.
    library.reset();
    // The descriptor and both systems are still in scope here, so a strong link from any of them
    // would keep the library alive and leave this count at 0.
    EXPECT_EQ(fake_torv::Calls(TORV_ProducerLibrary_Destruct), 1);
}

}  // namespace
