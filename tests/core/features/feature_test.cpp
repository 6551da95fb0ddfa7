// Reading a feature: the roles it computes itself, change logging and announcement, and the
// selector block its selected features keep current.
#include "feature_fixture.h"
#include "libkelvane/features/feature.h"
#include "libkelvane/features/properties_cache.h"

namespace {

using feature_test::CameraTest;
using feature_test::settle;
using feature_test::waitFor;
using libkelvane::Feature;
namespace nodes = torv::core::nodes;

class FeatureReading : public CameraTest {
protected:
    void SetUp() override {
        CameraTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(openTestCamera("node_kinds.xml"));
        root_ = std::make_unique<Feature>("[N0001]", "Root", nullptr);
    }
    void TearDown() override {
        root_.reset();
        CameraTest::TearDown();
    }

    Feature* add(const std::string& name, Feature* parent = nullptr) {
        auto* feature = new Feature("[N0001]", nodeMap_, nodeMap_->FindNode(name), nullptr,
                                    parent != nullptr ? parent : root_.get());
        QObject::connect(feature, &Feature::dataChanged,
                         [this](QString changed, QVector<int> roles) { changes_.push_back({changed, roles}); });
        return feature;
    }

    std::unique_ptr<Feature> root_;
    std::vector<std::pair<QString, QVector<int>>> changes_;
};

TEST_F(FeatureReading, RootAnswersNeutrally) {
    for (int role = Feature::kFirstRole; role <= Feature::kLastRole; ++role) {
        EXPECT_FALSE(root_->data(role).isValid()) << role;
    }
    EXPECT_EQ(root_->getInterfaceType(), nodes::NodeType::Register);
    EXPECT_FALSE(root_->hasNode());
    EXPECT_FALSE(root_->setData(1));
    EXPECT_FALSE(root_->isWriteableBlocking());
}

TEST_F(FeatureReading, RolesOutsideTheTableAreLoggedAndInvalid) {
    Feature* binning = add("Binning");
    takeJournal();
    EXPECT_FALSE(binning->data(256).isValid());
    EXPECT_FALSE(binning->data(295).isValid());
    EXPECT_FALSE(binning->data(Feature::UnavailableEntrySymbolicNamesRole).isValid());
    const auto journal = takeJournal();
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal.front().message, "256");
    EXPECT_EQ(journal.back().message, "295");
    EXPECT_EQ(journal.front().category, "Unknown Role");
    EXPECT_EQ(journal.front().level, utilx::log::Level::Warning);
}

TEST_F(FeatureReading, VisibilityRolesByLevel) {
    const struct {
        const char* name;
        bool beginner, expert, guru;
    } cases[] = {
        {"Exposure", true, true, true},
        {"Binning", false, true, true},
        {"Stepped", false, false, true},
        {"Listed", false, false, false},
    };
    for (const auto& c : cases) {
        Feature* feature = add(c.name);
        EXPECT_EQ(feature->data(Feature::BeginnerVisibleRole).toBool(), c.beginner) << c.name;
        EXPECT_EQ(feature->data(Feature::ExpertVisibleRole).toBool(), c.expert) << c.name;
        EXPECT_EQ(feature->data(Feature::GuruVisibleRole).toBool(), c.guru) << c.name;
    }
}

TEST_F(FeatureReading, ComputedRolesOfNumbers) {
    Feature* binning = add("Binning");
    EXPECT_EQ(binning->data(Feature::TypeRole).userType(), int(QMetaType::Int));
    EXPECT_EQ(binning->data(Feature::TypeRole).toInt(), 0);
    EXPECT_EQ(binning->propertiesCache()->data(Feature::TypeRole).userType(), qMetaTypeId<nodes::NodeType>());
    EXPECT_EQ(binning->data(Feature::DisplayNameRole).toString(), "Binning Factor");
    EXPECT_TRUE(binning->data(Feature::AsyncNodeAccessRole).toBool());
    EXPECT_TRUE(binning->data(Feature::PublishChangesRole).toBool());

    EXPECT_EQ(add("Big")->data(Feature::ValueTextRole).toString(), "5000000000");
    node<nodes::FloatNode>("Scientific")->SetValue(123456789.0);
    Feature* scientific = add("Scientific");
    EXPECT_EQ(scientific->data(Feature::ValueTextRole).toString(), "1.23457e+08");
    EXPECT_EQ(add("Mode")->data(Feature::ValueTextRole).toString(), "Alpha");
}

TEST_F(FeatureReading, GeneratedValueListsOfNumbersAreBounded) {
    const struct {
        const char* name;
        QStringList entries;
    } cases[] = {
        {"Binning", {"1", "2", "3", "4"}},
        {"Stepped", {"0", "4", "8"}},
        {"Halves", {"0.5", "1", "1.5", "2"}},
        {"Hidden", {"0"}},  // nothing cached: minimum and maximum 0
        {"Fine", {}},       // 10 to 1e6 in steps of 0.01: far too many to list
        {"Wide", {}},       // the whole 32-bit range
    };
    for (const auto& c : cases) {
        Feature* feature = add(c.name);
        EXPECT_EQ(feature->data(Feature::EntryDisplayNamesRole).toStringList(), c.entries) << c.name;
        EXPECT_TRUE(feature->data(Feature::UnavailableEntryDisplayNamesRole).toStringList().isEmpty()) << c.name;
    }
    EXPECT_EQ(add("Mode")->data(Feature::EntryDisplayNamesRole).toStringList(),
              QStringList({"Alpha", "Beta", "Gamma"}));
}

TEST_F(FeatureReading, OnlyValueMinimumAndMaximumChangesAreLogged) {
    Feature* binning = add("Binning");
    Feature* mode = add("Mode");
    settle();
    takeJournal();
    node<nodes::IntegerNode>("Binning")->SetValue(2);
    ASSERT_TRUE(waitFor([&] { return !changes_.empty(); }));
    auto journal = takeJournal();
    EXPECT_EQ(countMessage(journal, "<- [Binning Factor] Value changed: 2"), 1);
    EXPECT_EQ(journal.front().category, "[N0001]");
    EXPECT_EQ(journal.front().level, utilx::log::Level::Info);
    EXPECT_EQ(changes_.back().first, "Binning");

    // An enumeration's change also carries its entry roles: not logged.
    changes_.clear();
    node<nodes::EnumerationNode>("Mode")->SetCurrentEntry("C");
    ASSERT_TRUE(waitFor([&] { return !changes_.empty(); }));
    EXPECT_TRUE(changes_.back().second.contains(Feature::ValueRole));
    EXPECT_TRUE(takeJournal().empty());

    changes_.clear();
    binning->invalidate(false);
    mode->invalidate(false);
    EXPECT_TRUE(takeJournal().empty());
    EXPECT_EQ(changes_.size(), 2u);
}

TEST_F(FeatureReading, WithPublishingOffChangesAreLoggedButNotAnnounced) {
    Feature* binning = add("Binning");
    binning->setPublishChanges(false);
    settle();
    takeJournal();
    node<nodes::IntegerNode>("Binning")->SetValue(4);
    ASSERT_TRUE(waitFor([&] { return binning->data(Feature::ValueRole).toInt() == 4; }));
    settle();
    EXPECT_TRUE(changes_.empty());
    EXPECT_EQ(countMessage(takeJournal(), "<- [Binning Factor] Value changed: 4"), 1);
}

TEST_F(FeatureReading, SelectedFeatureKeepsItsSelectorsBlockCurrent) {
    Feature* selector = add("GainSelector");
    Feature* gain = add("Gain", selector);
    settle();
    node<nodes::FloatNode>("Gain")->SetValue(5.5);  // under DigitalAll
    ASSERT_TRUE(waitFor([&] { return gain->data(Feature::ValueRole).toDouble() == 5.5; }));
    settle();
    const SelectedNodeData digital = gain->selectorData(*selector, "DigitalAll");
    EXPECT_DOUBLE_EQ(digital.value.toDouble(), 5.5);
    EXPECT_EQ(digital.accessStatus.value<nodes::NodeAccessStatus>(), nodes::NodeAccessStatus::ReadWrite);

    takeJournal();
    const SelectedNodeData unknown = gain->selectorData(*selector, "NoSuchEntry");
    EXPECT_FALSE(unknown.value.isValid());
    EXPECT_TRUE(takeJournal().empty());

    Feature* mode = add("Mode");
    EXPECT_FALSE(gain->selectorData(*mode, "A").value.isValid());
    const auto journal = takeJournal();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal.front().message, "Gain doesn't have a selector Mode");
    EXPECT_EQ(journal.front().category, "Feature::selectorData");
}

TEST_F(FeatureReading, SetCacheDataStoresAndAnnouncesOnlyWriteableValues) {
    Feature* binning = add("Binning");
    binning->setCacheData(Feature::ValueRole, QVariant());
    root_->setCacheData(Feature::ValueRole, 3);
    add("Counter")->setCacheData(Feature::ValueRole, qlonglong(99));  // read-only
    EXPECT_TRUE(changes_.empty());

    binning->setCacheData(Feature::ValueRole, qlonglong(3));
    ASSERT_EQ(changes_.size(), 1u);
    EXPECT_EQ(changes_.front().second, QVector<int>({Feature::ValueRole}));
    EXPECT_EQ(binning->data(Feature::ValueRole), QVariant(qlonglong(3)));
}

TEST_F(FeatureReading, TreeShape) {
    Feature* numbers = add("Numbers");
    Feature* first = add("Binning", numbers);
    Feature* second = add("Stepped", numbers);
    EXPECT_EQ(numbers->childCount(), 2);
    EXPECT_EQ(numbers->child(1), second);
    EXPECT_EQ(numbers->child(2), nullptr);
    EXPECT_EQ(first->row(), 0);
    EXPECT_EQ(second->row(), 1);
    EXPECT_EQ(first->parent(), numbers);
    EXPECT_EQ(root_->row(), 0);
    EXPECT_EQ(first->objectName(), "Binning Factor");
    EXPECT_FALSE(numbers->removeChildren(1, numbers->childCount()));
    EXPECT_EQ(numbers->childCount(), 2);
    EXPECT_TRUE(numbers->removeChildren(0, numbers->childCount()));
    EXPECT_EQ(numbers->childCount(), 0);
}

TEST_F(FeatureReading, DeletionChainEndsWhenTheCacheIsReady) {
    Feature* binning = add("Binning");
    int ready = 0;
    QObject::connect(binning, &Feature::readyForDeletion, [&] { ++ready; });
    binning->getReadyForDeletion();
    ASSERT_TRUE(waitFor([&] { return ready == 1; }));
    EXPECT_TRUE(binning->isReadyForDeletion());

    int rootReady = 0;
    QObject::connect(root_.get(), &Feature::readyForDeletion, [&] { ++rootReady; });
    root_->getReadyForDeletion();
    EXPECT_EQ(rootReady, 1);
}

}  // namespace
