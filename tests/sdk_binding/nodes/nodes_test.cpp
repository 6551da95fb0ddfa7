// The node classes over a simulated camera: every getter and setter of the kinds the camera
// has, related nodes, and changed callbacks.
#include <atomic>
#include <mutex>
#include <thread>

#include "camera_fixture.h"

namespace torv_nodes_test {
namespace {

using namespace torv::core;
using namespace torv::core::nodes;

using NodesTest = SimulatedCamera;

// The cast from int lets the table go outside the enumeration. Values 0 to 8 must each give their
// name, while 9 (the first value past them), -1 and 100 must give an empty text instead of
// failing.
TEST(NodeTypeText, NamesEveryKindAndNothingElse) {
    const std::vector<std::pair<int, std::string>> cases = {
        {0, "Integer"}, {1, "Boolean"},  {2, "Command"},     {3, "Float"},
        {4, "String"},  {5, "Register"}, {6, "Category"},    {7, "Enumeration"},
        {8, "EnumerationEntry"},         {9, ""},            {-1, ""},
        {100, ""},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(ToString(static_cast<NodeType>(value)), text) << value;
    }
}

// Looks each node up through the untyped FindNode, so only the getters common to all node kinds
// are used. WidthMaxValue is the one row that is not a feature: it can be found by name like the
// others, but IsFeature must be false.
TEST_F(NodesTest, CommonFactsFollowTheDescription) {
    struct Case {
        std::string name;
        NodeType type;
        NodeAccessStatus access;
        bool isFeature;
    };
    const std::vector<Case> cases = {
        {"Width", NodeType::Integer, NodeAccessStatus::ReadWrite, true},
        {"SensorWidth", NodeType::Integer, NodeAccessStatus::ReadOnly, true},
        {"ExposureTime", NodeType::Float, NodeAccessStatus::ReadWrite, true},
        {"DeviceVendorName", NodeType::String, NodeAccessStatus::ReadOnly, true},
        {"DeviceUserID", NodeType::String, NodeAccessStatus::ReadWrite, true},
        {"AcquisitionStart", NodeType::Command, NodeAccessStatus::ReadWrite, true},
        {"PixelFormat", NodeType::Enumeration, NodeAccessStatus::ReadWrite, true},
        {"Root", NodeType::Category, NodeAccessStatus::ReadOnly, true},
        {"WidthMaxValue", NodeType::Integer, NodeAccessStatus::ReadOnly, false},
    };
    for (const auto& expected : cases) {
        // The checks below do not name the node they look at, so the trace adds the row's name to
        // a failure message.
        SCOPED_TRACE(expected.name);
        const auto node = map_->FindNode(expected.name);
        EXPECT_EQ(node->Name(), expected.name);
        EXPECT_EQ(node->DisplayName(), expected.name) << "the display name defaults to the name";
        EXPECT_EQ(node->Type(), expected.type);
        EXPECT_EQ(node->AccessStatus(), expected.access);
        EXPECT_EQ(node->IsFeature(), expected.isFeature);
        EXPECT_EQ(node->Visibility(), NodeVisibility::Beginner);
        EXPECT_EQ(node->PollingTime(), 0);
        EXPECT_EQ(node->ToolTip(), node->Description()) << "the tool tip defaults to the description";
    }
    // The registers behind the features are not cached; the features keep the default mode.
    EXPECT_EQ(map_->FindNode("WidthReg")->CachingMode(), NodeCachingMode::NoCache);
    // Width and WidthReg are separate nodes with modes of their own, so the mode of the register
    // must not show through on the feature.
    EXPECT_EQ(map_->FindNode("Width")->CachingMode(), NodeCachingMode::WriteThrough);
}

// The order of the writes matters. Width is set to 640 first because the maximum of OffsetX is
// computed from it, and OffsetX is then set to 16, which lowers the maximum of Width in turn.
TEST_F(NodesTest, IntegerNodeReadsWritesAndRefuses) {
    const auto width = map_->FindNode<IntegerNode>("Width");
    const auto offsetX = map_->FindNode<IntegerNode>("OffsetX");
    const int64_t sensorWidth = map_->FindNode<IntegerNode>("SensorWidth")->Value();
    EXPECT_EQ(width->Minimum(), 8);
    EXPECT_EQ(width->Increment(), 8);
    EXPECT_EQ(width->IncrementType(), NodeIncrementType::Fixed);
    EXPECT_EQ(width->Representation(), NodeRepresentation::PureNumber);
    EXPECT_EQ(width->Unit(), "");

    // Valid values start at the minimum and go up by the increment: 640 is 8 + 79 * 8. The 643
    // tried further down is 635 above the minimum, which is not a multiple of 8.
    width->SetValue(640);
    EXPECT_EQ(width->Value(), 640);
    // The plain read may be answered from the cache. This one bypasses it, so it shows that the
    // value reached the camera.
    EXPECT_EQ(width->Value(NodeCacheUsePolicy::BypassCache), 640);
    // The limits are live: the maximum of OffsetX follows Width.
    EXPECT_EQ(offsetX->Maximum(), sensorWidth - 640);
    offsetX->SetValue(16);
    EXPECT_EQ(width->Maximum(), sensorWidth - 16);

    // The limit is read at this moment, after OffsetX has lowered it, so the refusal is tested
    // against the live maximum and not a fixed number.
    EXPECT_THROW(width->SetValue(width->Maximum() + 8), OutOfRangeException);
    EXPECT_THROW(width->SetValue(643), OutOfRangeException) << "off the increment";
    // Zero is a multiple of 8, so it is the minimum of 8 that rules it out and not the increment.
    EXPECT_THROW(width->SetValue(0), OutOfRangeException);
    EXPECT_EQ(width->Value(), 640) << "a refused write changes nothing";
    // A read-only node must be refused for its access and not for the value, hence a different
    // exception type from the range checks above.
    EXPECT_THROW(map_->FindNode<IntegerNode>("SensorWidth")->SetValue(8), BadAccessException);
}

TEST_F(NodesTest, FloatNodeReadsWritesAndRefuses) {
    const auto exposure = map_->FindNode<FloatNode>("ExposureTime");
    EXPECT_DOUBLE_EQ(exposure->Minimum(), 10.0);
    EXPECT_DOUBLE_EQ(exposure->Maximum(), 1000000.0);
    EXPECT_EQ(exposure->Unit(), "us");
    EXPECT_EQ(exposure->IncrementType(), NodeIncrementType::None);
    EXPECT_EQ(exposure->Representation(), NodeRepresentation::PureNumber);
    EXPECT_EQ(exposure->DisplayNotation(), NodeDisplayNotation::Automatic);
    EXPECT_GE(exposure->DisplayPrecision(), 0);
    // The node reports no increment type, so no value is expected here. The test only asks that
    // the getter can still be called without an exception.
    EXPECT_NO_THROW(exposure->Increment());

    // 2500.5 has a fraction that binary floating point holds exactly, so a loss on the way to the
    // camera and back would show as a real difference.
    exposure->SetValue(2500.5);
    EXPECT_DOUBLE_EQ(exposure->Value(), 2500.5);
    // One value below the minimum of 10 and one above the maximum of 1000000. The uncached read
    // that follows shows that neither replaced 2500.5 in the camera.
    EXPECT_THROW(exposure->SetValue(5.0), OutOfRangeException);
    EXPECT_THROW(exposure->SetValue(2e6), OutOfRangeException);
    EXPECT_DOUBLE_EQ(exposure->Value(NodeCacheUsePolicy::BypassCache), 2500.5);
    EXPECT_EQ(map_->FindNode<FloatNode>("Gain")->Unit(), "");
}

TEST_F(NodesTest, StringNodeReadsWritesAndRefuses) {
    EXPECT_EQ(map_->FindNode<StringNode>("DeviceSerialNumber")->Value(), "40001002");
    const auto userId = map_->FindNode<StringNode>("DeviceUserID");
    // The limit is taken from the node, so the boundary checks below hold for whatever length the
    // camera's register has.
    const int64_t maximum = userId->MaximumLength();
    EXPECT_GT(maximum, 0);
    userId->SetValue("line 3 left");
    EXPECT_EQ(userId->Value(), "line 3 left");
    userId->SetValue("");
    EXPECT_EQ(userId->Value(), "") << "an empty text is written as its terminating zero";
    // Exactly the maximum number of characters must fit and come back whole. One character more
    // must be refused, not cut off.
    userId->SetValue(std::string(static_cast<size_t>(maximum), 'x'));
    EXPECT_EQ(userId->Value(NodeCacheUsePolicy::BypassCache), std::string(static_cast<size_t>(maximum), 'x'));
    EXPECT_THROW(userId->SetValue(std::string(static_cast<size_t>(maximum) + 1, 'y')), Exception);
    EXPECT_THROW(map_->FindNode<StringNode>("DeviceVendorName")->SetValue("Other"), BadAccessException);
}

TEST_F(NodesTest, CommandNodeExecutesAndWaits) {
    const auto start = map_->FindNode<CommandNode>("AcquisitionStart");
    const auto stop = map_->FindNode<CommandNode>("AcquisitionStop");
    EXPECT_NO_THROW(start->Execute());
    EXPECT_NO_THROW(start->WaitUntilDone(500));
    EXPECT_NO_THROW(stop->Execute());
    // ~Timeout{0} has every bit set, which is the largest value of an unsigned type. The wait must
    // accept it and still return once the command is done.
    EXPECT_NO_THROW(stop->WaitUntilDone(~Timeout{0}));
}

// Covers the three overloads of SetCurrentEntry: by symbolic name, by integer value and by entry
// object. Each is checked by comparing pointers, which works only because Entries, CurrentEntry
// and FindNode hand out the same objects.
TEST_F(NodesTest, EnumerationSetsItsEntryThreeWaysAndHandsOutTheMapsObjects) {
    const auto mode = map_->FindNode<EnumerationNode>("AcquisitionMode");
    const auto entries = mode->Entries();
    ASSERT_EQ(entries.size(), 3u);
    std::vector<std::string> symbols;
    for (const auto& entry : entries) {
        ASSERT_NE(entry, nullptr);
        symbols.push_back(entry->SymbolicValue());
        EXPECT_EQ(entry, map_->FindNode(entry->Name())) << "entries are the map's own objects";
    }
    EXPECT_EQ(symbols, (std::vector<std::string>{"Continuous", "SingleFrame", "MultiFrame"}));
    // A second call must return the same pointers in the same order, not equal copies. The indices
    // used below rely on that order: 0 is Continuous, 1 SingleFrame, 2 MultiFrame.
    EXPECT_EQ(mode->Entries(), entries);

    mode->SetCurrentEntry("SingleFrame");
    EXPECT_EQ(mode->CurrentEntry(), entries[1]);
    // The number comes from the entry itself, so the test does not depend on how the camera
    // numbers its modes.
    mode->SetCurrentEntry(entries[2]->Value());
    EXPECT_EQ(mode->CurrentEntry(NodeCacheUsePolicy::BypassCache), entries[2]);
    mode->SetCurrentEntry(entries[0]);
    EXPECT_EQ(mode->CurrentEntry(), entries[0]);
    EXPECT_EQ(mode->CurrentEntry()->SymbolicValue(), "Continuous");

    EXPECT_THROW(mode->SetCurrentEntry("Sometimes"), InvalidArgumentException);
    // The explicit int64_t picks the overload that takes a value, so this is a lookup by number
    // that finds no entry.
    EXPECT_THROW(mode->SetCurrentEntry(int64_t{9999}), InvalidArgumentException);
    // A try block is used instead of EXPECT_THROW because the message is compared too. ADD_FAILURE
    // covers the case where nothing is thrown, which would otherwise pass unnoticed.
    try {
        // The typed empty pointer selects the overload that takes an entry.
        mode->SetCurrentEntry(std::shared_ptr<EnumerationEntryNode>());
        ADD_FAILURE() << "no exception";
    } catch (const InvalidArgumentException& error) {
        EXPECT_STREQ(error.what(), "The given entry is a nullptr!");
    }
    EXPECT_EQ(mode->CurrentEntry(), entries[0]) << "refused settings leave the camera as it was";

    // While the transport-layer parameters are locked the mode is not writable.
    map_->FindNode<IntegerNode>("TLParamsLocked")->SetValue(1);
    EXPECT_EQ(mode->AccessStatus(), NodeAccessStatus::ReadOnly);
    EXPECT_THROW(mode->SetCurrentEntry(entries[1]), BadAccessException);
    // Access is evaluated anew after each change of the lock, so the same node object turns
    // writable again without another lookup.
    map_->FindNode<IntegerNode>("TLParamsLocked")->SetValue(0);
    EXPECT_EQ(mode->AccessStatus(), NodeAccessStatus::ReadWrite);
}

TEST_F(NodesTest, CategorySubNodesAreTheMapsObjectsInDescriptionOrder) {
    const auto root = map_->FindNode<CategoryNode>("Root");
    std::vector<std::string> names;
    for (const auto& child : root->SubNodes()) {
        names.push_back(child->Name());
        EXPECT_EQ(child, map_->FindNode(child->Name()));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"DeviceControl", "ImageFormatControl", "AcquisitionControl",
                                               "AnalogControl", "TransportLayerControl"}));
    // SubNodes returns base class pointers, so the cast is needed to reach the children of a
    // child. Index 3 is AnalogControl in the list above, and the cast gives null if that node is
    // not a category.
    const auto analog = std::dynamic_pointer_cast<CategoryNode>(root->SubNodes()[3]);
    ASSERT_NE(analog, nullptr);
    const auto gain = analog->SubNodes();
    ASSERT_EQ(gain.size(), 1u);
    EXPECT_EQ(gain[0], map_->FindNode<FloatNode>("Gain"));
}

TEST_F(NodesTest, NodesWithoutSelectorsRelateToNone) {
    // The simulated cameras have no selectors; both directions read a count of 0.
    for (const char* name : {"Width", "PixelFormat", "Root"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(map_->FindNode(name)->SelectedNodes().empty());
        EXPECT_TRUE(map_->FindNode(name)->SelectingNodes().empty());
    }
}

// Counts the calls of a changed callback and remembers the node it was given.
struct Changes {
    // Guards calls and nodes, because a notification may arrive on another thread while the test
    // is polling Calls().
    std::mutex mutex;
    int calls = 0;
    // These are owning pointers. A test that checks when a node is released must clear them first,
    // or they keep it alive.
    std::vector<std::shared_ptr<Node>> nodes;

    // The returned callback captures this, so the object must stay in place until the callback is
    // unregistered.
    Node::ChangedCallback Callback() {
        return [this](const std::shared_ptr<Node>& node) {
            std::lock_guard<std::mutex> lock(mutex);
            ++calls;
            nodes.push_back(node);
        };
    }
    int Calls() {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
};

// The callback is registered on OffsetX but the write goes to Width, so this also covers
// notification through a dependency.
TEST_F(NodesTest, ChangedCallbacksDeliverTheRegisteringNodeAndStopOnUnregister) {
    const auto offsetX = map_->FindNode<IntegerNode>("OffsetX");
    const auto width = map_->FindNode<IntegerNode>("Width");
    Changes changes;
    const auto handle = offsetX->RegisterChangedCallback(changes.Callback());
    ASSERT_NE(handle, nullptr);

    width->SetValue(256);  // OffsetX depends on Width
    // Waits for at least one call and not for an exact number, since one write may lead to several
    // notifications.
    ASSERT_TRUE(WaitFor([&] { return changes.Calls() > 0; }));
    {
        std::lock_guard<std::mutex> lock(changes.mutex);
        for (const auto& node : changes.nodes) {
            EXPECT_EQ(node, offsetX) << "the callback gets the map's own object of the registering node";
        }
    }

    offsetX->UnregisterChangedCallback(handle);
    // Read after unregistering, so that calls delivered up to that point are already part of the
    // number compared below.
    const int afterUnregister = changes.Calls();
    // With the registration still in place both writes would concern OffsetX: the first moves its
    // maximum, the second its value.
    width->SetValue(512);
    offsetX->SetValue(8);
    // There is no event to wait for when nothing should happen, so the test allows some time for a
    // stray call to arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(changes.Calls(), afterUnregister);
    EXPECT_THROW(offsetX->UnregisterChangedCallback(handle), InvalidArgumentException)
        << "the SDK refuses a handle that is no longer registered";
}

TEST_F(NodesTest, SeveralRegistrationsAreEachCalledAndRemovedAlone) {
    const auto width = map_->FindNode<IntegerNode>("Width");
    Changes first;
    Changes second;
    const auto firstHandle = width->RegisterChangedCallback(first.Callback());
    const auto secondHandle = width->RegisterChangedCallback(second.Callback());
    // Two registrations on one node need distinct handles, or removing one could not leave the
    // other in place.
    EXPECT_NE(firstHandle, secondHandle);
    width->SetValue(320);
    ASSERT_TRUE(WaitFor([&] { return first.Calls() > 0 && second.Calls() > 0; }));
    width->UnregisterChangedCallback(firstHandle);
    const int firstCalls = first.Calls();
    const int secondCalls = second.Calls();
    width->SetValue(328);
    // The call to the second callback shows that this write was notified, so the unchanged count
    // of the first means it was removed and not that nothing was sent.
    ASSERT_TRUE(WaitFor([&] { return second.Calls() > secondCalls; }));
    EXPECT_EQ(first.Calls(), firstCalls);
    width->UnregisterChangedCallback(secondHandle);
}

// A stateful callback (here one that numbers its calls) is the same object on every call.
TEST_F(NodesTest, AStatefulCallbackKeepsItsStateBetweenNotifications) {
    // Copies of this object share mutex and seen through their pointers, but each copy has its own
    // count. If every notification ran a fresh copy, seen would hold 1, 1, 1; one kept object
    // gives 1, 2, 3.
    struct Numbering {
        std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
        std::shared_ptr<std::vector<int>> seen = std::make_shared<std::vector<int>>();
        int count = 0;
        void operator()(const std::shared_ptr<Node>&) {
            std::lock_guard<std::mutex> lock(*mutex);
            seen->push_back(++count);
        }
    };
    // Being const, this object cannot be called itself, as operator() changes count. The
    // registration therefore has to work on a copy.
    const Numbering numbering;
    auto seen = [&] {
        std::lock_guard<std::mutex> lock(*numbering.mutex);
        return *numbering.seen;
    };
    const auto width = map_->FindNode<IntegerNode>("Width");
    const auto handle = width->RegisterChangedCallback(numbering);
    // Each value differs from the one before and lies on the increment of 8. Waiting after each
    // write gives at least one call per write, hence at least three in the end.
    for (const std::int64_t value : {320, 328, 336}) {
        const size_t before = seen().size();
        width->SetValue(value);
        ASSERT_TRUE(WaitFor([&] { return seen().size() > before; }));
    }
    width->UnregisterChangedCallback(handle);
    const std::vector<int> calls = seen();
    ASSERT_GE(calls.size(), 3u);
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i], static_cast<int>(i) + 1) << "call " << i << " saw the count of a fresh copy";
    }
    EXPECT_EQ(numbering.count, 0) << "the registration holds its own copy";
}

TEST_F(NodesTest, AThrowingCallbackIsContainedAndLaterChangesStillArrive) {
    const auto width = map_->FindNode<IntegerNode>("Width");
    std::atomic<int> thrown{0};
    const auto throwing = width->RegisterChangedCallback([&](const std::shared_ptr<Node>&) {
        // Counted before the throw, so the number proves that the callback ran although it never
        // returned normally.
        ++thrown;
        throw std::runtime_error("a user's callback failed");
    });
    // A handler for std::exception alone would contain the first callback but let this int
    // through, so both kinds are registered.
    const auto throwingOther = width->RegisterChangedCallback([&](const std::shared_ptr<Node>&) {
        ++thrown;
        throw 42;  // not even a std::exception
    });
    width->SetValue(160);
    ASSERT_TRUE(WaitFor([&] { return thrown >= 2; }));
    const int before = thrown;
    width->SetValue(168);
    EXPECT_TRUE(WaitFor([&] { return thrown > before; })) << "the SDK keeps delivering after a throw";
    EXPECT_EQ(width->Value(), 168);
    // Both lambdas refer to the local counter, so they are removed before it goes out of scope.
    width->UnregisterChangedCallback(throwing);
    width->UnregisterChangedCallback(throwingOther);
}

TEST_F(NodesTest, ACallbackMayUnregisterItself) {
    const auto width = map_->FindNode<IntegerNode>("Width");
    std::atomic<int> calls{0};
    std::atomic<bool> unregistered{false};
    Node::ChangedCallbackHandle handle = nullptr;
    std::mutex handleMutex;
    {
        // The callback needs the handle that this very call returns. Holding the mutex until the
        // handle is stored makes an early notification on another thread wait for it. The block
        // ends before SetValue, since a callback run from there must be able to take the mutex.
        std::lock_guard<std::mutex> lock(handleMutex);
        handle = width->RegisterChangedCallback([&](const std::shared_ptr<Node>& node) {
            ++calls;
            std::lock_guard<std::mutex> inner(handleMutex);
            // exchange returns the old value, so only the first call unregisters. A second attempt
            // would use a handle that is no longer registered, which is refused with an exception.
            if (!unregistered.exchange(true)) {
                node->UnregisterChangedCallback(handle);
            }
        });
    }
    width->SetValue(96);
    ASSERT_TRUE(WaitFor([&] { return unregistered.load(); }));
    const int afterUnregister = calls;
    width->SetValue(104);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(calls, afterUnregister);
}

TEST_F(NodesTest, ARegistrationKeepsItsNodeUntilUnregistered) {
    auto width = map_->FindNode<IntegerNode>("Width");
    // A weak pointer observes the node without being one of its owners.
    const std::weak_ptr<Node> watch = width;
    Changes changes;
    const auto handle = width->RegisterChangedCallback(changes.Callback());
    width->SetValue(200);
    ASSERT_TRUE(WaitFor([&] { return changes.Calls() > 0; }));
    map_.reset();
    {
        std::lock_guard<std::mutex> lock(changes.mutex);
        // The recorded pointers own the node as well. With the map, these and width released, the
        // registration is the only owner left.
        changes.nodes.clear();
    }
    width.reset();
    ASSERT_FALSE(watch.expired()) << "the registration holds the node";
    // lock() makes a temporary owner that keeps the node alive during the call and is gone at the
    // end of the statement, so the check below can already see it released.
    watch.lock()->UnregisterChangedCallback(handle);
    EXPECT_TRUE(watch.expired()) << "unregistering lets the node go";
}

// A camera or interface that goes away (its link dropped) takes its nodes and their
// registrations with it in the SDK. Unregistering afterwards must still let the node go: a kept
// registration would hold its node, and the node the registration, for the rest of the process.
TEST_F(NodesTest, UnregisteringOnANodeOfAClosedCameraLetsTheNodeGo) {
    auto width = map_->FindNode<IntegerNode>("Width");
    const std::weak_ptr<Node> watch = width;
    Changes changes;
    // Two registrations are made so that both have to be dropped before the node can go; releasing
    // only one would leave it alive.
    const auto first = width->RegisterChangedCallback(changes.Callback());
    const auto second = width->RegisterChangedCallback(changes.Callback());
    // The camera is closed while both registrations are still in place and width still holds the
    // node, so the calls below run on an object whose camera is gone.
    CloseCamera();
    map_.reset();
    EXPECT_NO_THROW(width->UnregisterChangedCallback(first)) << "the SDK ended the registration with the node";
    EXPECT_NO_THROW(width->UnregisterChangedCallback(second));
    width.reset();
    EXPECT_TRUE(watch.expired()) << "no registration is left holding the node";
}

TEST_F(NodesTest, ANodeNotOwnedBySharedPointerCannotRegister) {
    TORV_NODE* handle = nullptr;
    // The length 6 counts the five letters of Width and the terminating zero.
    ASSERT_EQ(TORV_NodeMap_FindNode(mapHandle_, "Width", 6, &handle), 0);
    // Built on the stack with an empty map pointer. Reading the name needs no owner, but a
    // registration has to hold its node through a shared pointer, and std::bad_weak_ptr is what
    // shared_from_this throws when there is none.
    Node loose(handle, std::weak_ptr<NodeMap>());
    EXPECT_EQ(loose.Name(), "Width");
    EXPECT_THROW(loose.RegisterChangedCallback([](const std::shared_ptr<Node>&) {}), std::bad_weak_ptr);
}

}  // namespace
}  // namespace torv_nodes_test
