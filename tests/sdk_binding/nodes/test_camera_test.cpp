// The node classes against the nodes test camera: booleans, raw registers, selectors, polling,
// commands that finish or not, and the display facts of integers and floats.
#include <atomic>
#include <cstdio>
#include <thread>
#include <unistd.h>

#include "camera_fixture.h"

namespace torv_nodes_test {
namespace {

using namespace torv::core;
using namespace torv::core::nodes;

using TestCameraNodes = TestCamera;

TEST_F(TestCameraNodes, EveryKindReportsItsCommonFacts) {
    struct Case {
        std::string name;
        std::string typeText;
        NodeAccessStatus access;
        NodeVisibility visibility;
        bool isFeature;
    };
    // The entry's node name is asked from the map instead of being spelled out. The loop hands it
    // back to FindNode, so this row also shows that an entry can be found by its own name.
    const std::string entry = map_->FindNode<EnumerationNode>("GainSelector")->Entries().at(0)->Name();
    const std::vector<Case> cases = {
        {"PacketSize", "Integer", NodeAccessStatus::ReadWrite, NodeVisibility::Guru, true},
        {"ReverseX", "Boolean", NodeAccessStatus::ReadWrite, NodeVisibility::Beginner, true},
        {"QuickCommand", "Command", NodeAccessStatus::ReadWrite, NodeVisibility::Beginner, true},
        {"ExposureTime", "Float", NodeAccessStatus::ReadWrite, NodeVisibility::Expert, true},
        {"DeviceUserName", "String", NodeAccessStatus::ReadWrite, NodeVisibility::Beginner, true},
        {"LUTValueAll", "Register", NodeAccessStatus::ReadWrite, NodeVisibility::Beginner, true},
        {"ImageControl", "Category", NodeAccessStatus::ReadOnly, NodeVisibility::Beginner, true},
        {"GainSelector", "Enumeration", NodeAccessStatus::ReadWrite, NodeVisibility::Beginner, true},
        {entry, "EnumerationEntry", NodeAccessStatus::ReadOnly, NodeVisibility::Beginner, false},
        {"DeviceTemperature", "Integer", NodeAccessStatus::ReadOnly, NodeVisibility::Beginner, true},
    };
    for (const auto& expected : cases) {
        // All rows share the same assertions, so the trace is what tells which node a failure
        // belongs to.
        SCOPED_TRACE(expected.name);
        const auto node = map_->FindNode(expected.name);
        EXPECT_EQ(node->Name(), expected.name);
        EXPECT_EQ(ToString(node->Type()), expected.typeText);
        EXPECT_EQ(node->AccessStatus(), expected.access);
        EXPECT_EQ(node->Visibility(), expected.visibility);
        EXPECT_EQ(node->IsFeature(), expected.isFeature);
        // The caching mode and polling time are left open here; it is enough that each kind of
        // node in the table answers without throwing.
        EXPECT_NO_THROW(node->CachingMode());
        EXPECT_NO_THROW(node->PollingTime());
    }
}

TEST_F(TestCameraNodes, BooleanNodeReadsAndWrites) {
    const auto reverse = map_->FindNode<BooleanNode>("ReverseX");
    EXPECT_EQ(reverse->Type(), NodeType::Boolean);
    EXPECT_FALSE(reverse->Value());
    reverse->SetValue(true);
    EXPECT_TRUE(reverse->Value());
    EXPECT_EQ(map_->FindNode<IntegerNode>("ReverseXReg")->Value(), 1) << "true is written as 1";
    reverse->SetValue(false);
    // Reading past the cache shows that the false reached the device and is not just a value kept
    // from the write.
    EXPECT_FALSE(reverse->Value(NodeCacheUsePolicy::BypassCache));
    // A register value the boolean does not know is refused rather than guessed.
    map_->FindNode<IntegerNode>("ReverseXReg")->SetValue(7);
    // The 7 went in through the integer node, so the boolean reads past its cache to be sure to
    // meet it rather than the false from before.
    EXPECT_THROW(reverse->Value(NodeCacheUsePolicy::BypassCache), Exception);
}

TEST_F(TestCameraNodes, RegisterNodeReadsAndWritesRawBytes) {
    const auto lut = map_->FindNode<RegisterNode>("LUTValueAll");
    EXPECT_EQ(lut->Type(), NodeType::Register);
    EXPECT_EQ(lut->Address(), 0x200u);
    EXPECT_EQ(lut->Length(), 16u);
    // The register starts as zeros, so the pattern written next cannot be mistaken for the old
    // content.
    EXPECT_EQ(lut->Read(16), std::vector<uint8_t>(16, 0));

    std::vector<uint8_t> table(16);
    // The bytes run from 0xA0 to 0xAF and are all different, so a shifted, swapped or shortened
    // transfer fails the comparison.
    for (size_t index = 0; index < table.size(); ++index) {
        table[index] = static_cast<uint8_t>(0xA0 + index);
    }
    lut->Write(table);
    EXPECT_EQ(lut->Read(16), table);
    EXPECT_EQ(lut->Read(4, NodeCacheUsePolicy::BypassCache), std::vector<uint8_t>(table.begin(), table.begin() + 4))
        << "a shorter read gives the register's first bytes";
    EXPECT_THROW(lut->Read(17), Exception) << "more than the register holds";
    // One byte too many, and filled with 1, which occurs nowhere in table: had the first bytes
    // been written before the refusal, the next read would show them.
    EXPECT_THROW(lut->Write(std::vector<uint8_t>(17, 1)), Exception);
    EXPECT_EQ(lut->Read(16), table) << "a refused write changes nothing";
}

TEST_F(TestCameraNodes, SelectorLinksRunBothWaysAndGiveTheMapsObjects) {
    const auto selector = map_->FindNode<EnumerationNode>("GainSelector");
    const auto gain = map_->FindNode("Gain");
    const auto blackLevel = map_->FindNode("BlackLevel");
    // Comparing shared pointers compares addresses, so the links must lead to the very objects
    // that FindNode returned, and in this order.
    EXPECT_EQ(selector->SelectedNodes(), (std::vector<std::shared_ptr<Node>>{gain, blackLevel}));
    EXPECT_EQ(gain->SelectingNodes(), (std::vector<std::shared_ptr<Node>>{selector}));
    EXPECT_EQ(blackLevel->SelectingNodes(), (std::vector<std::shared_ptr<Node>>{selector}));
    // Each link has one direction: the selected node selects nothing itself, and nothing selects
    // the selector.
    EXPECT_TRUE(gain->SelectedNodes().empty());
    EXPECT_TRUE(selector->SelectingNodes().empty());
}

TEST_F(TestCameraNodes, EachSelectorEntryKeepsItsOwnValues) {
    const auto selector = map_->FindNode<EnumerationNode>("GainSelector");
    const auto gain = map_->FindNode<FloatNode>("Gain");
    const auto blackLevel = map_->FindNode<IntegerNode>("BlackLevel");
    const auto entries = selector->Entries();
    ASSERT_EQ(entries.size(), 3u);
    // All entries are written before the first is read back; if they shared one value, only the
    // last would survive. Gain and BlackLevel get 1.5 and 5, then 2.5 and 15, then 3.5 and 25.
    for (size_t index = 0; index < entries.size(); ++index) {
        selector->SetCurrentEntry(entries[index]);
        gain->SetValue(1.5 + static_cast<double>(index));
        blackLevel->SetValue(static_cast<int64_t>(10 * index + 5));
    }
    for (size_t index = 0; index < entries.size(); ++index) {
        SCOPED_TRACE(entries[index]->SymbolicValue());
        // This round chooses the entry by its symbolic text, where the first used the entry
        // object, so both ways of selecting are covered.
        selector->SetCurrentEntry(entries[index]->SymbolicValue());
        EXPECT_EQ(selector->CurrentEntry(), entries[index]);
        EXPECT_DOUBLE_EQ(gain->Value(), 1.5 + static_cast<double>(index));
        EXPECT_EQ(blackLevel->Value(), static_cast<int64_t>(10 * index + 5));
    }
}

// Counts the calls of a changed callback.
struct CallCount {
    // Atomic, so that a callback arriving on another thread can count while the test reads.
    std::atomic<int> calls{0};
    // The callback keeps a pointer to this object, so the CallCount must outlive the registration
    // and must not be moved or copied meanwhile.
    Node::ChangedCallback Callback() {
        return [this](const std::shared_ptr<Node>&) { ++calls; };
    }
};

TEST_F(TestCameraNodes, SelectedNodesReportAChangeOfTheirSelector) {
    const auto selector = map_->FindNode<EnumerationNode>("GainSelector");
    const auto gain = map_->FindNode("Gain");
    CallCount changes;
    const auto handle = gain->RegisterChangedCallback(changes.Callback());
    // Nothing is written to Gain itself, so the callback can only come through its link to the
    // selector.
    selector->SetCurrentEntry("Blue");
    // The report may arrive after SetCurrentEntry has returned, and how many calls come is left
    // open.
    EXPECT_TRUE(WaitFor([&] { return changes.calls > 0; }));
    // The counter lives on this stack frame, so the callback has to be gone before the test
    // returns.
    gain->UnregisterChangedCallback(handle);
}

TEST_F(TestCameraNodes, PolledNodesReportWhenTheirTimeRunsOut) {
    const auto temperature = map_->FindNode<IntegerNode>("DeviceTemperature");
    EXPECT_EQ(temperature->PollingTime(), 100);
    const int64_t first = temperature->Value();
    CallCount changes;
    const auto handle = temperature->RegisterChangedCallback(changes.Callback());

    // The elapsed time is the argument, not the clock: 60 reported plus 50 slept would already
    // exceed the 100 ms polling time. The sleep only gives an unwanted callback time to show up.
    map_->PollNodes(60);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(changes.calls, 0) << "60 of 100 ms have passed";
    map_->PollNodes(60);
    // The reported times add up over calls, 60 + 60 = 120. The test stops here on failure, since
    // the comparison below needs a poll that took effect.
    ASSERT_TRUE(WaitFor([&] { return changes.calls > 0; })) << "120 of 100 ms have passed";
    EXPECT_GT(temperature->Value(), first) << "the polled node was read again";

    temperature->UnregisterChangedCallback(handle);
    // The count is taken after unregistering, so a call that came in before that does no harm. The
    // 500 ms reported next are five polling times, enough to make the node due again.
    const int afterUnregister = changes.calls;
    map_->PollNodes(500);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(changes.calls, afterUnregister);
}

TEST_F(TestCameraNodes, PollingRunsWhileAnotherThreadIsInTheMap) {
    // The poller polls without the lock while other threads read and write.
    const auto packetSize = map_->FindNode<IntegerNode>("PacketSize");
    std::atomic<bool> stop{false};
    std::thread poller([&] {
        while (!stop) {
            // Each round reports more than the 100 ms polling time of DeviceTemperature, so there
            // is something due every time and the poller keeps working in the map.
            map_->PollNodes(200);
        }
    });
    // The values go from 576 to 972, a hundred writes. Each is allowed, because PacketSize starts
    // at 576 and moves in steps of 4.
    for (int64_t value = 576; value < 976; value += 4) {
        packetSize->SetValue(value);
        EXPECT_EQ(packetSize->Value(), value);
    }
    // The thread uses stop by reference and must be joined before both go out of scope; destroying
    // a thread that is still joinable ends the process. The loop above uses EXPECT, not ASSERT, so
    // a wrong value does not skip this.
    stop = true;
    poller.join();
}

TEST_F(TestCameraNodes, CommandWaitsEndInTimeOrTimeOut) {
    const auto quick = map_->FindNode<CommandNode>("QuickCommand");
    quick->Execute();
    EXPECT_NO_THROW(quick->WaitUntilDone(1000));
    const auto stuck = map_->FindNode<CommandNode>("StuckCommand");
    stuck->Execute();
    // This command is expected never to report its end, so a short limit is enough and keeps the
    // test quick.
    EXPECT_THROW(stuck->WaitUntilDone(20), TimeoutException);
}

TEST_F(TestCameraNodes, DisplayFactsOfFloatsAndIntegers) {
    const auto exposure = map_->FindNode<FloatNode>("ExposureTime");
    EXPECT_EQ(exposure->DisplayName(), "Exposure Time");
    EXPECT_EQ(exposure->Description(), "How long the sensor collects light.");
    EXPECT_EQ(exposure->ToolTip(), "Exposure");
    EXPECT_EQ(exposure->Visibility(), NodeVisibility::Expert);
    EXPECT_TRUE(exposure->IsStreamable());
    EXPECT_TRUE(exposure->IsFeature());
    EXPECT_EQ(exposure->Representation(), NodeRepresentation::Logarithmic);
    EXPECT_EQ(exposure->DisplayNotation(), NodeDisplayNotation::Scientific);
    EXPECT_EQ(exposure->DisplayPrecision(), 3);
    EXPECT_EQ(exposure->Unit(), "us");

    const auto packetSize = map_->FindNode<IntegerNode>("PacketSize");
    EXPECT_EQ(packetSize->Visibility(), NodeVisibility::Guru);
    EXPECT_EQ(packetSize->Representation(), NodeRepresentation::HexNumber);
    EXPECT_EQ(packetSize->Unit(), "B");
    EXPECT_EQ(packetSize->IncrementType(), NodeIncrementType::Fixed);
    EXPECT_EQ(packetSize->Increment(), 4);
    EXPECT_EQ(packetSize->Minimum(), 576);
    EXPECT_EQ(packetSize->Maximum(), 9000);
    // 578 lies between minimum and maximum but not on the increment: after 576 comes 580. A value
    // off the grid is thus refused with the same exception type as one outside the limits.
    EXPECT_THROW(packetSize->SetValue(578), OutOfRangeException);
    // The node can still be found by name; only its standing as a feature is denied.
    EXPECT_FALSE(map_->FindNode("GainSelectorReg")->IsFeature()) << "not reachable from Root";
    EXPECT_FALSE(map_->FindNode("GainSelectorReg")->IsStreamable());
}

TEST_F(TestCameraNodes, StringRegisterKeepsItsLength) {
    const auto name = map_->FindNode<StringNode>("DeviceUserName");
    EXPECT_EQ(name->MaximumLength(), 16);
    name->SetValue("left camera");
    EXPECT_EQ(name->Value(), "left camera");
    // One character more than the maximum of 16. The refusal must leave the earlier text whole,
    // not cut or half replaced.
    EXPECT_THROW(name->SetValue(std::string(17, 'x')), Exception);
    EXPECT_EQ(name->Value(), "left camera");
}

TEST_F(TestCameraNodes, CategoriesWithoutSubNodesNeedNoMap) {
    const auto empty = map_->FindNode<CategoryNode>("EmptyCategory");
    const auto imageControl = map_->FindNode<CategoryNode>("ImageControl");
    EXPECT_TRUE(empty->SubNodes().empty());
    EXPECT_EQ(imageControl->SubNodes().size(), 11u);
    // The nodes held here do not keep the map alive. ImageControl needs it to turn its entries
    // into nodes and therefore throws, while the empty category has nothing to look up.
    map_.reset();
    EXPECT_TRUE(empty->SubNodes().empty()) << "the count is read first";
    EXPECT_THROW(imageControl->SubNodes(), InternalErrorException);
}

TEST_F(TestCameraNodes, SettingsFilesCarryTheStreamableNodes) {
    // mkstemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char pathTemplate[] = "/tmp/kelvane_nodes_camera_XXXXXX";
    const int descriptor = mkstemp(pathTemplate);
    ASSERT_GE(descriptor, 0);
    // Only the unique name is needed; the map is given the path, not the descriptor.
    close(descriptor);
    const std::string path = pathTemplate;
    const auto exposure = map_->FindNode<FloatNode>("ExposureTime");
    const auto packetSize = map_->FindNode<IntegerNode>("PacketSize");
    const auto name = map_->FindNode<StringNode>("DeviceUserName");
    exposure->SetValue(800.0);
    packetSize->SetValue(1500);
    name->SetValue("stored");
    try {
        // The lock ends with the try block, so it is no longer held when the nodes are written
        // below.
        const auto lock = map_->Lock();
        map_->StoreToFile(path);
    } catch (const NotImplementedException& error) {
        // GTEST_SKIP returns from the test at once, so the temporary file has to be removed before
        // it.
        std::remove(path.c_str());
        GTEST_SKIP() << "the SDK does not write settings files yet: " << error.what();
    }
    // All three nodes get values other than the stored ones, so the checks at the end pass only if
    // loading really brings the old ones back.
    exposure->SetValue(20.0);
    packetSize->SetValue(9000);
    name->SetValue("changed");
    {
        const auto lock = map_->Lock();
        map_->LoadFromFile(path);
    }
    EXPECT_DOUBLE_EQ(exposure->Value(), 800.0);
    EXPECT_EQ(packetSize->Value(), 1500);
    EXPECT_EQ(name->Value(), "stored");
    std::remove(path.c_str());
}

}  // namespace
}  // namespace torv_nodes_test
