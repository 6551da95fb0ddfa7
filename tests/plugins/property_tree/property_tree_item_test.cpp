// The property tree item: tree roles against feature roles, change notices in tree roles, the
// unknown-role warning, and the tree structure.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "description_builder.h"
#include "property_tree_item.h"
#include "sim_cameras.h"

namespace property_tree_test {
namespace {

using libkelvane::Feature;

// Pins PropertyTreeItem on its own, with no tree model in between. The first test fixes the two
// number mappings the rest leans on: featureRoleFor leads from a tree role to the feature role
// that is read, and treeRoleForChange leads from a changed feature role back to a tree role. The
// camera tests then wrap a feature of a simulated camera in an item and follow reads from item to
// feature and notices from feature to item. The last test needs no camera and covers the child
// list.
TEST(PropertyTreeItemRoles, TreeRolesStandForTheFeatureRolesShiftedFrom270On) {
    // tree role, the feature role it answers (0: not answered), the feature role passed on as it.
    struct Case {
        int tree;
        int answers;
        int passedOnFrom;
    };
    // The two mappings are not inverses of each other, so both columns are needed. Tree role 279
    // reads feature role 280, yet a change of 280 is not passed on; tree role 285 reads nothing,
    // yet a change of 286 is passed on as 285.
    const Case cases[] = {
        {257, 257, 257}, {258, 258, 258}, {259, 259, 259}, {260, 260, 260}, {261, 261, 261}, {262, 262, 262},
        {263, 263, 263}, {264, 264, 264}, {265, 265, 265}, {266, 266, 266}, {267, 0, 267},   {268, 268, 268},
        {269, 269, 269}, {270, 271, 271}, {271, 272, 272}, {272, 273, 273}, {273, 274, 274}, {274, 275, 275},
        {275, 276, 276}, {276, 277, 277}, {277, 278, 278}, {278, 279, 279}, {279, 280, 0},   {280, 281, 0},
        {281, 282, 0},   {282, 283, 283}, {283, 284, 0},   {284, 285, 285}, {285, 0, 286},   {286, 0, 287},
        {287, 288, 288}, {288, 289, 289}, {289, 290, 290}, {290, 0, 291},   {291, 0, 292},   {292, 293, 293},
        {293, 0, 0},
    };
    for (const Case& c : cases) {
        // The item gives its own answer for these two roles, as the next test expects, so the
        // table's number is not compared. Their change mapping is still checked below wherever the
        // row names a source.
        if (c.tree != PropertyTreeItem::DescriptionRole && c.tree != PropertyTreeItem::TypeRole) {
            EXPECT_EQ(PropertyTreeItem::featureRoleFor(c.tree), c.answers) << c.tree;
        }
        if (c.passedOnFrom != 0) {
            EXPECT_EQ(PropertyTreeItem::treeRoleForChange(c.passedOnFrom), c.tree) << c.tree;
        }
    }
    // Feature role 270 has no counterpart because tree role 269 stands for 269 and tree role 270
    // already for 271. The values 256 and 295 lie just outside the mapped range on either side.
    for (const int featureRole : {270, 280, 281, 282, 284, 294, 256, 295}) {
        EXPECT_EQ(PropertyTreeItem::treeRoleForChange(featureRole), 0) << featureRole;
    }
    EXPECT_EQ(PropertyTreeItem::featureRoleFor(256), 0);
    EXPECT_EQ(PropertyTreeItem::featureRoleFor(294), 0);
}

class PropertyTreeItemTest : public SimCameraTest {};

TEST_F(PropertyTreeItemTest, AnItemAnswersItsFeaturesRolesAndWarnsOfTheOthers) {
    libkelvane::Camera* camera = open("40001001");
    ASSERT_NE(camera, nullptr);
    Feature* gain = feature(camera, "Remote Device", "Gain");
    ASSERT_NE(gain, nullptr);
    PropertyTreeItem root("rootItem", nullptr);
    auto* item = new PropertyTreeItem(gain, &root);
    // The constructor that takes a feature lists the item with its parent, so no appendChild call
    // is made here. The constructor that takes a name does not, as the structure test shows.
    ASSERT_EQ(root.childCount(), 1);
    EXPECT_EQ(item->row(), 0);
    EXPECT_EQ(item->getDisplayName(), "Gain");
    // Drops what opening the camera and building the item may have logged, so that the entries
    // read after the loop belong to the loop.
    takeJournal();

    for (int tree = PropertyTreeItem::ReadableRole; tree <= PropertyTreeItem::PublishChangesRole; ++tree) {
        const int answers = PropertyTreeItem::featureRoleFor(tree);
        if (tree == PropertyTreeItem::DescriptionRole) {
            EXPECT_EQ(item->data(tree).toString(), DescriptionBuilder::buildDescription(gain));
        } else if (tree == PropertyTreeItem::TypeRole) {
            EXPECT_EQ(item->data(tree), QVariant(3));
        } else if (answers != 0) {
            EXPECT_EQ(item->data(tree), gain->data(answers)) << tree;
        } else {
            EXPECT_FALSE(item->data(tree).isValid()) << tree;
        }
    }
    // One warning per request of a role that is not answered, the role its message.
    const auto entries = takeJournal();
    QStringList unknown;
    for (const auto& entry : entries) {
        if (entry.category == "Unknown Role") {
            EXPECT_EQ(entry.level, utilx::log::Level::Warning);
            unknown << QString::fromStdString(entry.message);
        }
    }
    // These are the rows with 0 in the answers column of the first test's table, in ascending
    // order as the loop asks for them. Giving one of them an answer means changing both places.
    EXPECT_EQ(unknown, QStringList({"267", "285", "286", "290", "291", "293"}));
    item->data(PropertyTreeItem::ToolTipRole);
    // A number beyond the listed tree roles is treated like a listed one without an answer: it is
    // reported under the number that was asked for.
    item->data(300);
    QStringList again;
    for (const auto& entry : takeJournal()) {
        again << QString::fromStdString(entry.message + "/" + entry.category);
    }
    EXPECT_EQ(again, QStringList({"267/Unknown Role", "300/Unknown Role"}));
}

TEST_F(PropertyTreeItemTest, FeatureChangesArePassedOnInTreeRoles) {
    libkelvane::Camera* camera = open("40001001");
    ASSERT_NE(camera, nullptr);
    Feature* width = feature(camera, "Remote Device", "Width");
    PropertyTreeItem root("rootItem", nullptr);
    auto* item = new PropertyTreeItem(width, &root);
    QSignalSpy spy(item, &PropertyTreeItem::dataChanged);
    // Roles without a tree role drop out and the rest keep their order: of the four roles in the
    // third case, two remain. The first case loses its single role and still expects a notice,
    // with an empty list.
    const std::pair<QVector<int>, QVector<int>> cases[] = {
        {{Feature::SelectorBlockRole}, {}},
        {{Feature::TypeRole, Feature::MinimumRole}, {PropertyTreeItem::TypeRole, PropertyTreeItem::MinimumRole}},
        {{Feature::ValueRole, Feature::ValueTextRole, Feature::EntryDisplayNamesRole, Feature::PublishChangesRole},
         {PropertyTreeItem::ValueRole, PropertyTreeItem::EntryDisplayNamesRole}},
        {{Feature::AsyncNodeAccessRole, 300}, {PropertyTreeItem::AsyncNodeAccessRole}},
    };
    for (const auto& [featureRoles, treeRoles] : cases) {
        // Without clearing, the count would grow from case to case and at(0) would keep showing
        // the first notice.
        spy.clear();
        emit width->dataChanged("Width", featureRoles);
        ASSERT_EQ(spy.count(), 1);
        EXPECT_EQ(spy.at(0).at(0).value<PropertyTreeItem*>(), item);
        EXPECT_EQ(spy.at(0).at(1).value<QVector<int>>(), treeRoles);
    }
}

TEST(PropertyTreeItemStructure, ChildrenAreRemovedOnlyWithinRange) {
    PropertyTreeItem root("rootItem", nullptr);
    for (const char* name : {"a", "b", "c"}) {
        root.appendChild(new PropertyTreeItem(name, &root));
    }
    EXPECT_EQ(root.child(2)->row(), 2);
    EXPECT_EQ(root.child(3), nullptr);
    EXPECT_EQ(root.child(-1), nullptr);
    EXPECT_FALSE(root.hasNode());
    EXPECT_FALSE(root.isWriteable());
    EXPECT_EQ(root.data(PropertyTreeItem::TypeRole), QVariant(0));
    EXPECT_TRUE(root.getToolTip().isEmpty());
    // A range reaching past the end is refused as a whole: asking for 4 of 3 children removes
    // none, rather than the 3 that exist.
    EXPECT_FALSE(root.removeChildren(0, 4));
    EXPECT_FALSE(root.removeChildren(-1, 1));
    EXPECT_EQ(root.childCount(), 3);
    // An empty range inside the list succeeds and removes nothing, so the next call still finds
    // "b" at position 1 and "c" moves up into its place.
    EXPECT_TRUE(root.removeChildren(1, 0));
    EXPECT_TRUE(root.removeChildren(1, 1));
    EXPECT_EQ(root.child(1)->getDisplayName(), "c");
    EXPECT_TRUE(root.removeChildren(0, 2));
    EXPECT_EQ(root.childCount(), 0);
    // Naming a parent in this constructor does not add the item to the parent's list, so looking
    // up its row finds nothing.
    PropertyTreeItem orphan("x", &root);
    EXPECT_EQ(orphan.row(), -1);  // not listed by its parent
}

}  // namespace
}  // namespace property_tree_test
