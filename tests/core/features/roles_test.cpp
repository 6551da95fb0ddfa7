// Role numbers, the meta-types node facts travel as, and selector data lookups.
#include <gtest/gtest.h>

#include <QMetaType>
#include <QVariant>

#include "libkelvane/features/feature.h"
#include "libkelvane/features/feature_meta_types.h"

namespace {

using libkelvane::Feature;
namespace nodes = torv::core::nodes;

TEST(FeatureRoles, NumbersAreFixedFromUserRolePlusOne) {
    EXPECT_EQ(Feature::PropertyRoles::ReadableRole, 257);
    EXPECT_EQ(Feature::PropertyRoles::ValueRole, 269);
    EXPECT_EQ(Feature::PropertyRoles::SelectorBlockRole, 270);
    EXPECT_EQ(Feature::PropertyRoles::UnavailableEntrySymbolicNamesRole, 280);
    EXPECT_EQ(Feature::PropertyRoles::SelectorInfoRole, 287);
    EXPECT_EQ(Feature::PropertyRoles::AccessStatusRole, 290);
    EXPECT_EQ(Feature::PropertyRoles::PublishChangesRole, 294);
}

TEST(FeatureMetaTypes, AreRegisteredUnderTheirFullNames) {
    libkelvane::registerFeatureMetaTypes();
    const struct {
        const char* name;
        int id;
    } cases[] = {
        {"torv::core::nodes::NodeAccessStatus", qMetaTypeId<nodes::NodeAccessStatus>()},
        {"torv::core::nodes::NodeCachingMode", qMetaTypeId<nodes::NodeCachingMode>()},
        {"torv::core::nodes::NodeType", qMetaTypeId<nodes::NodeType>()},
        {"torv::core::nodes::NodeVisibility", qMetaTypeId<nodes::NodeVisibility>()},
        {"torv::core::nodes::NodeRepresentation", qMetaTypeId<nodes::NodeRepresentation>()},
        {"torv::core::nodes::NodeDisplayNotation", qMetaTypeId<nodes::NodeDisplayNotation>()},
        {"SelectorBlock", qMetaTypeId<SelectorBlock>()},
        {"std::shared_ptr<torv::core::nodes::Node>", qMetaTypeId<std::shared_ptr<nodes::Node>>()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QMetaType::type(c.name), c.id) << c.name;
    }
    EXPECT_EQ(QMetaType::sizeOf(qMetaTypeId<nodes::NodeAccessStatus>()), 4);
}

TEST(FeatureMetaTypes, EnumerationsConvertToAndFromIntWithoutLosingTheValue) {
    libkelvane::registerFeatureMetaTypes();
    const QVariant status = QVariant::fromValue(nodes::NodeAccessStatus::ReadOnly);
    bool ok = false;
    EXPECT_EQ(status.toInt(&ok), 3);
    EXPECT_TRUE(ok);
    EXPECT_EQ(status.toLongLong(), 3);
    EXPECT_EQ(QVariant::fromValue(nodes::NodeType::Enumeration).toInt(), 7);
    EXPECT_EQ(QVariant::fromValue(nodes::NodeVisibility::Guru).toInt(), 2);

    EXPECT_TRUE(QVariant(4).canConvert<nodes::NodeAccessStatus>());
    EXPECT_EQ(QVariant(4).value<nodes::NodeAccessStatus>(), nodes::NodeAccessStatus::ReadWrite);
    EXPECT_EQ(QVariant(qlonglong(6)).value<nodes::NodeType>(), nodes::NodeType::Category);
    EXPECT_EQ(QVariant(5).value<nodes::NodeRepresentation>(), nodes::NodeRepresentation::IPV4Address);

    // Equal enumeration values compare equal, as the cache's change detection needs.
    EXPECT_EQ(QVariant::fromValue(nodes::NodeAccessStatus::ReadWrite),
              QVariant::fromValue(nodes::NodeAccessStatus::ReadWrite));
    EXPECT_NE(QVariant::fromValue(nodes::NodeAccessStatus::ReadWrite),
              QVariant::fromValue(nodes::NodeAccessStatus::ReadOnly));
}

TEST(SelectorData, LookupsOfMissingEntriesOrFeaturesGiveFiveInvalidValues) {
    libkelvane::registerFeatureMetaTypes();
    SelectorBlock block;
    SelectedNodeData gain;
    gain.value = 2.5;
    gain.accessStatus = QVariant::fromValue(nodes::NodeAccessStatus::ReadWrite);
    block.entries["DigitalAll"].features["Gain"] = gain;

    const QVariant carried = QVariant::fromValue(block);
    ASSERT_TRUE(carried.canConvert<SelectorBlock>());
    SelectorBlock copy = carried.value<SelectorBlock>();
    EXPECT_DOUBLE_EQ(copy.entries["DigitalAll"].features["Gain"].value.toDouble(), 2.5);

    for (const SelectedNodeData& missing :
         {copy.entries["AnalogAll"].features["Gain"], copy.entries["DigitalAll"].features["BlackLevel"]}) {
        EXPECT_FALSE(missing.minimum.isValid());
        EXPECT_FALSE(missing.maximum.isValid());
        EXPECT_FALSE(missing.increment.isValid());
        EXPECT_FALSE(missing.value.isValid());
        EXPECT_FALSE(missing.accessStatus.isValid());
    }
}

}  // namespace
