// The feature tree of a node map: its shape, lookups by name, the routing of reads and writes,
// polling and the counted deletion.
#include "camera_acquisition.h"
#include "feature_fixture.h"
#include "libkelvane/devices/node_map.h"
#include "libkelvane/features/feature.h"
#include "libkelvane/features/features.h"

namespace {

using feature_test::CameraAcquisition;
using feature_test::CameraTest;
using feature_test::settle;
using feature_test::waitFor;
using libkelvane::Feature;
using libkelvane::Features;
namespace nodes = torv::core::nodes;

class FeatureTree : public CameraTest {
protected:
    void TearDown() override {
        tree_.reset();
        wrapped_.reset();
        CameraTest::TearDown();
    }

    void build(const std::string& tag) {
        wrapped_ = std::make_shared<libkelvane::NodeMap>(nodeMap_);
        acquisition_ = std::make_unique<CameraAcquisition>(nodeMap_);
        tree_ = std::make_unique<Features>(tag, "Remote Device", wrapped_, acquisition_.get(),
                                           [](const QString&) {});
        settle();
    }

    QStringList childNames(const Feature* feature) const {
        QStringList names;
        for (int row = 0; row < feature->childCount(); ++row) {
            names.append(feature->child(row)->data(Feature::NameRole).toString());
        }
        return names;
    }

    std::shared_ptr<libkelvane::NodeMap> wrapped_;
    std::unique_ptr<CameraAcquisition> acquisition_;
    std::unique_ptr<Features> tree_;
};

TEST_F(FeatureTree, MirrorsTheCategoriesOfASimulatedCameraWithSelectedFeaturesBelowTheirSelectors) {
    ASSERT_NO_FATAL_FAILURE(openSimulatedCamera("40001001"));
    build("[40001001]");
    auto rootNode = std::dynamic_pointer_cast<nodes::CategoryNode>(nodeMap_->FindNode("Root"));
    QStringList categories;
    for (const auto& sub : rootNode->SubNodes()) {
        categories.append(QString::fromStdString(sub->Name()));
    }
    Feature* root = tree_->getFeature("Root");
    EXPECT_EQ(childNames(root), categories);
    EXPECT_TRUE(tree_->contains("Root"));
    EXPECT_FALSE(tree_->data("Root", Feature::ValueRole).isValid());

    Feature* selector = tree_->getFeature("GainSelector");
    ASSERT_NE(selector, nullptr);
    EXPECT_EQ(tree_->getFeature("Gain")->parent(), selector);
    EXPECT_TRUE(childNames(selector).contains("Gain"));
    EXPECT_EQ(tree_->getFeature("ExposureTime")->parent()->data(Feature::TypeRole).toInt(), 6);
    EXPECT_TRUE(tree_->data("Width", Feature::ValueRole).isValid());
    EXPECT_FALSE(tree_->contains("NoSuchFeature"));
    EXPECT_EQ(tree_->displayName(), "Remote Device");
}

// ChunkEnable is read-only under ChunkSelector Image and writable under every other entry, as
// the camera's description says; the tree follows each change of the selector, and the camera
// takes every chunk off that the tree offers to switch off.
TEST_F(FeatureTree, ChunkEnableIsReadOnlyForTheImageEntryOnly) {
    ASSERT_NO_FATAL_FAILURE(openSimulatedCamera("40001001"));
    build("[40001001]");
    const QStringList entries = tree_->data("ChunkSelector", Feature::EntrySymbolicNamesRole).toStringList();
    ASSERT_GE(entries.size(), 2);
    // From the last entry back to Image, so that Image is reached by a change of the selector.
    for (auto entry = entries.crbegin(); entry != entries.crend(); ++entry) {
        SCOPED_TRACE(entry->toStdString());
        ASSERT_TRUE(tree_->setData("ChunkSelector", *entry, Feature::ValueRole));
        ASSERT_TRUE(waitFor([&] { return tree_->data("ChunkSelector", Feature::ValueRole).toString() == *entry; }));
        const bool image = *entry == "Image";
        // The change reaches the tree from the engine's own notification thread.
        EXPECT_TRUE(waitFor([&] { return tree_->data("ChunkEnable", Feature::WriteableRole).toBool() == !image; }));
        EXPECT_EQ(node<nodes::BooleanNode>("ChunkEnable")->AccessStatus(),
                  image ? nodes::NodeAccessStatus::ReadOnly : nodes::NodeAccessStatus::ReadWrite);
        if (!image) {
            ASSERT_TRUE(tree_->setData("ChunkEnable", false, Feature::ValueRole));
            settle();
            EXPECT_FALSE(node<nodes::BooleanNode>("ChunkEnable")->Value(nodes::NodeCacheUsePolicy::BypassCache));
        }
    }
    EXPECT_TRUE(node<nodes::BooleanNode>("ChunkEnable")->Value(nodes::NodeCacheUsePolicy::BypassCache));
}

class DescribedTree : public FeatureTree {
protected:
    void SetUp() override {
        FeatureTree::SetUp();
        ASSERT_NO_FATAL_FAILURE(openTestCamera("tree.xml"));
        build("[N0001]");
    }
};

TEST_F(DescribedTree, DuplicatesFollowTheOrderOfTheDescription) {
    // Listed before its selector: once in the category and once below the selector, whose copy
    // the name leads to.
    Feature* duplicates = tree_->getFeature("Duplicates");
    EXPECT_EQ(childNames(duplicates), QStringList({"Level", "LevelSelector", "Shared", "Inner"}));
    EXPECT_EQ(tree_->getFeature("Level")->parent(), tree_->getFeature("LevelSelector"));
    // Listed in two categories: a feature in each; the name leads to the one made last.
    EXPECT_EQ(tree_->getFeature("Shared")->parent(), tree_->getFeature("Inner"));
    // Listed after its selector: only below the selector.
    EXPECT_EQ(childNames(tree_->getFeature("AnalogControl")), QStringList({"GainSelector"}));

    Feature* lowerRoot = tree_->getFeature("root");
    ASSERT_NE(lowerRoot, nullptr);
    EXPECT_NE(lowerRoot, tree_->getFeature("Root"));
    EXPECT_EQ(tree_->data("root", Feature::ValueRole), QVariant(qlonglong(3)));
}

TEST_F(DescribedTree, SelectorsThatSelectEachOtherLoadWithAWarning) {
    Feature* a = tree_->getFeature("CycleA");
    Feature* b = tree_->getFeature("CycleB");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->parent(), a);
    EXPECT_EQ(b->childCount(), 0);
    // The warning was logged while the tree was built, before the fixture's journal was read.
}

TEST_F(DescribedTree, SetDataRoutesFlagsQueuedAndDirectWrites) {
    EXPECT_FALSE(tree_->setData("NoSuchFeature", 1, Feature::ValueRole));

    EXPECT_TRUE(tree_->setData("Shared", false, Feature::PublishChangesRole));
    EXPECT_FALSE(tree_->data("Shared", Feature::PublishChangesRole).toBool());

    // Queued: true at once, the write happens on the pool.
    EXPECT_TRUE(tree_->setData("ExposureTime", 250.0, Feature::ValueRole));
    ASSERT_TRUE(waitFor([&] { return node<nodes::FloatNode>("ExposureTime")->Value() == 250.0; }));

    // Direct: the write's own result.
    EXPECT_TRUE(tree_->setData("ExposureTime", false, Feature::AsyncNodeAccessRole));
    EXPECT_TRUE(tree_->setData("ExposureTime", 300.0, Feature::ValueRole));
    EXPECT_DOUBLE_EQ(node<nodes::FloatNode>("ExposureTime")->Value(), 300.0);
    EXPECT_TRUE(tree_->setData("Width", false, Feature::AsyncNodeAccessRole));
    EXPECT_FALSE(tree_->setData("Width", 5, Feature::ValueRole));  // below the minimum
}

TEST_F(DescribedTree, ALockedFeatureWrittenDuringAcquisitionStopsWritesRereadsThePixelFormatAndRestarts) {
    acquisition_->startAcquisition();
    ASSERT_TRUE(waitFor([&] { return !tree_->getFeature("Width")->isWriteable(); }));
    // The camera changed its pixel format behind the cache's back; the restart must use it.
    node<nodes::IntegerNode>("PixelFormatValue")->SetValue(17825799);
    acquisition_->clearCalls();
    EXPECT_TRUE(tree_->setData("Width", 320, Feature::ValueRole));
    ASSERT_TRUE(waitFor([&] { return acquisition_->calls().size() == 4; }));
    EXPECT_EQ(acquisition_->calls(), (std::vector<std::string>{"pause", "wait", "pixelFormat Mono16", "resume"}));
    EXPECT_EQ(node<nodes::IntegerNode>("Width")->Value(), 320);
    EXPECT_TRUE(acquisition_->isAcquisitionRunning());
    EXPECT_FALSE(tree_->getFeature("Width")->isWriteableBlocking());
}

TEST_F(DescribedTree, SelectorDataIsReadAndWrittenThroughTheTree) {
    EXPECT_TRUE(tree_->setSelectorData("GainSelector", "AnalogAll", "Gain", 4.0, Feature::ValueRole));
    // Written at once, not queued.
    EXPECT_EQ(node<nodes::EnumerationNode>("GainSelector")->CurrentEntry()->SymbolicValue(), "AnalogAll");
    EXPECT_DOUBLE_EQ(node<nodes::FloatNode>("Gain")->Value(), 4.0);
    EXPECT_FALSE(tree_->setSelectorData("GainSelector", "AnalogAll", "NoSuchFeature", 1.0, Feature::ValueRole));
    EXPECT_FALSE(tree_->selectorData("NoSuchSelector", "AnalogAll", "Gain").value.isValid());
}

TEST_F(DescribedTree, PollingIsSwitchedOnAndOff) {
    EXPECT_TRUE(tree_->pollingDisabled());
    tree_->setPollingDisabled(false);
    EXPECT_FALSE(tree_->pollingDisabled());
    tree_->setPollingDisabled(true);
    EXPECT_TRUE(tree_->pollingDisabled());
}

TEST_F(DescribedTree, DeletionEndsOnceEveryFeatureHasAnswered) {
    int ready = 0;
    QObject::connect(tree_.get(), &Features::readyForDeletion, [&] { ++ready; });
    tree_->getReadyForDeletion();
    EXPECT_FALSE(tree_->isReadyForDeletion());
    ASSERT_TRUE(waitFor([&] { return ready == 1; }));
    EXPECT_TRUE(tree_->isReadyForDeletion());
    EXPECT_TRUE(tree_->getFeature("Width")->isReadyForDeletion());
    settle();
    EXPECT_EQ(ready, 1);
}

class BrokenTree : public FeatureTree {};

TEST_F(BrokenTree, ANodeMapWithoutRootCannotBeBuilt) {
    ASSERT_NO_FATAL_FAILURE(openTestCamera("no_root.xml"));
    EXPECT_THROW(build("[N0001]"), std::exception);
}

TEST_F(BrokenTree, SelectorCycleIsReportedWhileBuilding) {
    ASSERT_NO_FATAL_FAILURE(openTestCamera("tree.xml"));
    build("[N0001]");
    const auto journal = takeJournal();
    int warnings = 0;
    for (const auto& entry : journal) {
        if (entry.level == utilx::log::Level::Warning && entry.message.find("CycleA") != std::string::npos) {
            ++warnings;
            EXPECT_EQ(entry.category, "[N0001]");
        }
    }
    EXPECT_EQ(warnings, 1);
}

}  // namespace
