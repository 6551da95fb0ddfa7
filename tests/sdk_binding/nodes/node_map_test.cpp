// The node map over a simulated camera: one object per node, typed lookups, the lock, the
// whole-map operations and what happens once the map or the camera is gone.
#include <atomic>
#include <cstdio>
#include <set>
#include <thread>
#include <typeinfo>

#include "camera_fixture.h"
#include "torv/core/buffer.h"
#include "torv/core/event.h"

namespace torv_nodes_test {
namespace {

using namespace torv::core;
using namespace torv::core::nodes;

using NodeMapTest = SimulatedCamera;

TEST_F(NodeMapTest, FindNodeGivesTheMapsOneObjectPerNode) {
    const auto width = map_->FindNode("Width");
    ASSERT_NE(width, nullptr);
    EXPECT_EQ(map_->FindNode("Width"), width);
    EXPECT_EQ(map_->FindNode<IntegerNode>("Width"), width);

    const auto all = map_->Nodes();
    std::set<std::string> names;
    size_t widthCount = 0;
    for (const auto& node : all) {
        names.insert(node->Name());
        widthCount += node == width ? 1 : 0;
    }
    EXPECT_EQ(widthCount, 1u) << "the object FindNode gives is the one in the node list";
    EXPECT_EQ(names.size(), all.size()) << "every SDK node is listed once";
    EXPECT_TRUE(names.count("Root") && names.count("PixelFormat") && names.count("ExposureTime"));

    // The list is a copy: changing it leaves the map as it was.
    auto copy = map_->Nodes();
    copy.clear();
    EXPECT_EQ(map_->Nodes().size(), all.size());
    EXPECT_EQ(map_->Nodes(), all);
}

TEST_F(NodeMapTest, EachNodeIsAnObjectOfTheClassItsTypeCallsFor) {
    struct Case {
        NodeType type;
        std::function<bool(const std::shared_ptr<Node>&)> isOfClass;
    };
    const std::vector<Case> cases = {
        {NodeType::Integer, [](const auto& n) { return std::dynamic_pointer_cast<IntegerNode>(n) != nullptr; }},
        {NodeType::Boolean, [](const auto& n) { return std::dynamic_pointer_cast<BooleanNode>(n) != nullptr; }},
        {NodeType::Command, [](const auto& n) { return std::dynamic_pointer_cast<CommandNode>(n) != nullptr; }},
        {NodeType::Float, [](const auto& n) { return std::dynamic_pointer_cast<FloatNode>(n) != nullptr; }},
        {NodeType::String, [](const auto& n) { return std::dynamic_pointer_cast<StringNode>(n) != nullptr; }},
        {NodeType::Register, [](const auto& n) { return std::dynamic_pointer_cast<RegisterNode>(n) != nullptr; }},
        {NodeType::Category, [](const auto& n) { return std::dynamic_pointer_cast<CategoryNode>(n) != nullptr; }},
        {NodeType::Enumeration, [](const auto& n) { return std::dynamic_pointer_cast<EnumerationNode>(n) != nullptr; }},
        {NodeType::EnumerationEntry,
         [](const auto& n) { return std::dynamic_pointer_cast<EnumerationEntryNode>(n) != nullptr; }},
    };
    std::set<int> seenTypes;
    size_t plainNodes = 0;
    for (const auto& node : map_->Nodes()) {
        SCOPED_TRACE(node->Name());
        const NodeType type = node->Type();
        seenTypes.insert(static_cast<int>(type));
        for (const auto& kind : cases) {
            EXPECT_EQ(kind.isOfClass(node), kind.type == type) << ToString(kind.type);
        }
        if (static_cast<unsigned>(type) > 8u) {
            EXPECT_EQ(typeid(*node), typeid(Node)) << "a node of another kind is a plain Node";
            ++plainNodes;
        }
    }
    EXPECT_GT(plainNodes, 0u) << "the description's port is a node of no typed kind";
    for (NodeType expected : {NodeType::Integer, NodeType::Command, NodeType::Float, NodeType::String,
                              NodeType::Category, NodeType::Enumeration, NodeType::EnumerationEntry}) {
        EXPECT_TRUE(seenTypes.count(static_cast<int>(expected))) << ToString(expected);
    }
}

TEST_F(NodeMapTest, TypedLookupOfAnotherClassIsAnInvalidCast) {
    auto expectInvalidCast = [](const std::function<void()>& lookup) {
        try {
            lookup();
            ADD_FAILURE() << "no exception";
        } catch (const InvalidCastException& error) {
            EXPECT_STREQ(error.what(), "Invalid node cast!");
        }
    };
    expectInvalidCast([&] { map_->FindNode<FloatNode>("Width"); });
    expectInvalidCast([&] { map_->FindNode<EnumerationNode>("Width"); });
    expectInvalidCast([&] { map_->FindNode<IntegerNode>("PixelFormat"); });
    // A plain node never casts to a typed class.
    for (const auto& node : map_->Nodes()) {
        if (static_cast<unsigned>(node->Type()) > 8u) {
            const std::string name = node->Name();
            EXPECT_EQ(map_->FindNode(name), node);
            expectInvalidCast([&] { map_->FindNode<IntegerNode>(name); });
            expectInvalidCast([&] { map_->FindNode<CategoryNode>(name); });
        }
    }
}

TEST_F(NodeMapTest, UnknownNamesAreJudgedByTheSdk) {
    for (const char* name : {"NoSuchFeature", "", "width"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(map_->FindNode(name), NotFoundException);
        EXPECT_THROW(map_->FindNode<IntegerNode>(name), NotFoundException);
    }
    EXPECT_NE(map_->FindNode("Width"), nullptr) << "a failed lookup leaves the map usable";
}

TEST_F(NodeMapTest, ThreadsDemandingTheNodesAtOnceShareOneBuild) {
    std::vector<std::shared_ptr<Node>> seen(8);
    std::vector<std::thread> threads;
    for (size_t index = 0; index < seen.size(); ++index) {
        threads.emplace_back([&, index] { seen[index] = map_->FindNode("OffsetX"); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const auto& node : seen) {
        EXPECT_EQ(node, seen.front());
    }
    EXPECT_NE(seen.front(), nullptr);
}

TEST_F(NodeMapTest, AMapNotOwnedBySharedPointerCannotLockOrBuildNodes) {
    NodeMap onStack(mapHandle_);
    EXPECT_THROW(onStack.Lock(), std::bad_weak_ptr);
    EXPECT_THROW(onStack.FindNode("Width"), std::bad_weak_ptr);
    // The failed build is not counted as done.
    EXPECT_THROW(onStack.Nodes(), std::bad_weak_ptr);
}

TEST_F(NodeMapTest, LockIsReentrantOnItsThreadAndExclusiveAcrossThreads) {
    const auto width = map_->FindNode<IntegerNode>("Width");
    std::atomic<bool> otherRead{false};
    std::thread other;
    {
        const auto outer = map_->Lock();
        const auto inner = map_->Lock();  // the same thread takes it again without blocking
        width->SetValue(640);
        other = std::thread([&] {
            EXPECT_EQ(width->Value(), 320);
            otherRead = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(otherRead) << "another thread read the map while it was locked";
        width->SetValue(320);
        EXPECT_EQ(width->Value(), 320);
    }
    other.join();
    EXPECT_TRUE(otherRead);
    // Every lock was given back: another thread can take and release it.
    std::thread([&] { map_->Lock(); }).join();
}

TEST_F(NodeMapTest, ALockKeepsItsMapAliveAndUnlocksBeforeTheMapGoes) {
    const std::weak_ptr<NodeMap> watch = map_;
    auto lock = map_->Lock();
    map_.reset();
    EXPECT_FALSE(watch.expired()) << "the lock owns the map";
    lock.reset();
    EXPECT_TRUE(watch.expired());
    // The SDK map is unlocked: another thread locks it through a new wrapper.
    auto again = std::make_shared<NodeMap>(mapHandle_);
    std::thread([&] { again->Lock(); }).join();
}

TEST_F(NodeMapTest, FailingLockHoldsNothing) {
    CloseCamera();
    EXPECT_THROW(map_->Lock(), InvalidInstanceException);
}

TEST_F(NodeMapTest, EmptyBufferOrEventIsRefusedBeforeTheSdk) {
    try {
        map_->UpdateChunkNodes(std::shared_ptr<Buffer>());
        ADD_FAILURE() << "no exception";
    } catch (const InvalidArgumentException& error) {
        EXPECT_STREQ(error.what(), "The given buffer is a nullptr!");
    }
    try {
        map_->UpdateEventNodes(std::unique_ptr<Event>());
        ADD_FAILURE() << "no exception";
    } catch (const InvalidArgumentException& error) {
        EXPECT_STREQ(error.what(), "The given event is a nullptr!");
    }
}

TEST_F(NodeMapTest, PollingAdvancesWithoutTheNodesBeingBuilt) {
    EXPECT_NO_THROW(map_->PollNodes(200));
    EXPECT_NO_THROW(map_->PollNodes(0));
    CloseCamera();
    EXPECT_THROW(map_->PollNodes(200), InvalidInstanceException);
}

TEST_F(NodeMapTest, SettingsFilesRoundTripUnderTheLock) {
    char pathTemplate[] = "/tmp/kelvane_nodes_settings_XXXXXX";
    const int descriptor = mkstemp(pathTemplate);
    ASSERT_GE(descriptor, 0);
    close(descriptor);
    const std::string path = pathTemplate;
    const auto exposure = map_->FindNode<FloatNode>("ExposureTime");
    exposure->SetValue(1234.0);
    try {
        const auto lock = map_->Lock();
        map_->StoreToFile(path);
    } catch (const NotImplementedException& error) {
        std::remove(path.c_str());
        GTEST_SKIP() << "the SDK does not write settings files yet: " << error.what();
    }
    exposure->SetValue(5678.0);
    {
        const auto lock = map_->Lock();
        map_->LoadFromFile(path);
    }
    EXPECT_DOUBLE_EQ(exposure->Value(), 1234.0);
    EXPECT_THROW(map_->LoadFromFile(path + ".missing"), Exception);
    std::remove(path.c_str());
}

TEST_F(NodeMapTest, NodesOutliveTheirMapButLoseItsLookups) {
    const auto root = map_->FindNode<CategoryNode>("Root");
    const auto width = map_->FindNode<IntegerNode>("Width");
    const auto mode = map_->FindNode<EnumerationNode>("AcquisitionMode");
    map_.reset();
    EXPECT_EQ(width->Name(), "Width") << "the node's own SDK calls still work";
    mode->SetCurrentEntry("SingleFrame");
    EXPECT_THROW(mode->CurrentEntry(), InternalErrorException);
    EXPECT_THROW(mode->Entries(), InternalErrorException);
    EXPECT_TRUE(width->SelectedNodes().empty()) << "a count of 0 needs no map";
    try {
        root->SubNodes();
        ADD_FAILURE() << "no exception";
    } catch (const InternalErrorException& error) {
        EXPECT_STREQ(error.what(), "Pointer has expired!");
    }
}

TEST_F(NodeMapTest, AMapOfAClosedCameraReportsTheSdkErrorOnEveryDemand) {
    CloseCamera();
    EXPECT_THROW(map_->FindNode("Width"), InvalidInstanceException);
    EXPECT_THROW(map_->Nodes(), InvalidInstanceException) << "a failed build is tried again";
}

}  // namespace
}  // namespace torv_nodes_test
