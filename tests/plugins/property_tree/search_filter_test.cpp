// The search filter over a small item model carrying tree roles (levels, the invisible flag,
// enumeration entries, the descendant and ancestor rules, grouping titles) and once over the
// features of a simulated camera.

#include <gtest/gtest.h>

#include <QStandardItemModel>

#include "property_tree_item.h"
#include "property_tree_model.h"
#include "search_filter_proxy_model.h"
#include "sim_cameras.h"

namespace property_tree_test {
namespace {

using torv::core::nodes::NodeVisibility;

constexpr int kInvisible = 3;

// A row as the tree model answers it: display and node name, type, implemented, visibility.
QStandardItem* row(QStandardItem* parent, const QString& display, int visibility, int type = 0,
                   bool implemented = true, const QString& name = {}) {
    auto* item = new QStandardItem(display);
    item->setData(name.isEmpty() ? display : name, PropertyTreeItem::NameRole);
    item->setData(type, PropertyTreeItem::TypeRole);
    item->setData(implemented, PropertyTreeItem::ImplementedRole);
    item->setData(visibility, PropertyTreeItem::VisibilityRole);
    item->setData(visibility <= 0, PropertyTreeItem::BeginnerVisibleRole);
    item->setData(visibility <= 1, PropertyTreeItem::ExpertVisibleRole);
    item->setData(visibility <= 2, PropertyTreeItem::GuruVisibleRole);
    parent->appendRow({item, new QStandardItem(QStringLiteral("value"))});
    return item;
}

// Display names of the shown rows, depth first.
QStringList shown(const QAbstractItemModel& model, const QModelIndex& parent = {}) {
    QStringList names;
    for (int r = 0; r < model.rowCount(parent); ++r) {
        const QModelIndex index = model.index(r, 0, parent);
        names << index.data().toString() << shown(model, index);
    }
    return names;
}

class SearchFilterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureApplication();
        auto* group = new QStandardItem(QStringLiteral("Remote Device"));  // a grouping row: no roles
        source.appendRow({group, new QStandardItem()});
        QStandardItem* controls = row(group, "Controls", 0, 6);
        row(controls, "Exposure time", 0, 3, true, "ExposureTime");
        row(controls, "Binning", 1);
        QStandardItem* format = row(controls, "PixelFormat", 0, 7);
        row(format, "Mono8", 0, 8);
        QStandardItem* expert = row(group, "Expert stuff", 1, 6);
        row(expert, "Deep", 0);
        row(expert, "GuruOnly", 2);
        row(group, "Hidden", kInvisible);
        QStandardItem* missing = row(group, "Missing", 0, 6, false);
        row(missing, "Present", 0);
        proxy.setSourceModel(&source);
    }

    QStandardItemModel source;
    SearchFilterProxyModel proxy;
};

TEST_F(SearchFilterTest, LevelsInvisibleRowsAndSearchTextSelectTheRows) {
    const QStringList beginner = {"Remote Device", "Controls", "Exposure time", "PixelFormat", "Expert stuff",
                                  "Deep", "Missing", "Present"};
    struct Case {
        int level;
        bool invisible;
        QString pattern;
        bool regExp;
        QStringList expected;
    };
    const Case cases[] = {
        // Enumeration entries never show; a row hidden by level or not implemented shows for
        // a visible descendant.
        {0, false, "", false, beginner},
        {1, false, "", false,
         {"Remote Device", "Controls", "Exposure time", "Binning", "PixelFormat", "Expert stuff", "Deep", "Missing",
          "Present"}},
        {2, false, "", false,
         {"Remote Device", "Controls", "Exposure time", "Binning", "PixelFormat", "Expert stuff", "Deep", "GuruOnly",
          "Missing", "Present"}},
        {0, true, "", false,
         {"Remote Device", "Controls", "Exposure time", "PixelFormat", "Expert stuff", "Deep", "Hidden", "Missing",
          "Present"}},
        {7, false, "", false, {"Remote Device"}},
        {7, true, "", false, {"Remote Device", "Hidden"}},
        // Fixed text, case-insensitive, on display or node name; ancestors stay for the path.
        {0, false, "EXPO", false, {"Remote Device", "Controls", "Exposure time"}},
        {0, false, "exposuretime", false, {"Remote Device", "Controls", "Exposure time"}},
        {0, false, "control", false, {"Remote Device", "Controls", "Exposure time", "PixelFormat"}},
        {0, false, "deep", false, {"Remote Device", "Expert stuff", "Deep"}},
        {0, false, "mono", false, {}},
        {0, false, "guru", false, {}},
        {2, false, "guru", false, {"Remote Device", "Expert stuff", "GuruOnly"}},
        // A grouping row's title shows the rows below it that pass the visibility test and
        // whose ancestors do.
        {0, false, "remote", false, {"Remote Device", "Controls", "Exposure time", "PixelFormat"}},
        // A pattern matching the empty text gives every visible row its own match.
        {0, false, "q*", true, beginner},
        {0, false, "^(Binning|Deep)$", true, {"Remote Device", "Expert stuff", "Deep"}},
    };
    for (const Case& c : cases) {
        proxy.setVisibility(static_cast<NodeVisibility>(c.level));
        proxy.setShowInvisibleNodes(c.invisible);
        proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
        proxy.setFilterFixedString(c.pattern);
        if (c.regExp) {
            proxy.setFilterRegExp(c.pattern);
        }
        EXPECT_EQ(shown(proxy), c.expected) << c.level << " " << c.invisible << " '" << c.pattern.toStdString() << "'";
    }
}

TEST_F(SearchFilterTest, CaseSensitivityAndWildcardsComeFromTheBaseClass) {
    proxy.setFilterCaseSensitivity(Qt::CaseSensitive);
    proxy.setFilterFixedString("expo");
    EXPECT_TRUE(shown(proxy).isEmpty());
    proxy.setFilterWildcard("Exp*time");
    EXPECT_EQ(shown(proxy), QStringList({"Remote Device", "Controls", "Exposure time"}));
    EXPECT_FALSE(proxy.isEnumEntry(0, source.index(0, 0)));
    const QModelIndex format = source.index(2, 0, source.index(0, 0, source.index(0, 0)));
    ASSERT_EQ(format.data().toString(), "PixelFormat");
    EXPECT_TRUE(proxy.isEnumEntry(0, format));
}

class SearchFilterCameraTest : public SimCameraTest {};

TEST_F(SearchFilterCameraTest, SearchingGainShowsTheSelectorAndTheGainWithTheirCategory) {
    libkelvane::Camera* camera = open("40001001");
    ASSERT_NE(camera, nullptr);
    PropertyTreeModel model;
    QList<libkelvane::Features*> trees;
    for (auto* tree : camera->getFeatures()) {
        trees.append(tree);
    }
    model.populateFeatures(trees);
    SearchFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
    proxy.setFilterFixedString("Gain");
    const QStringList beginner = shown(proxy);
    // Gain sits below its selector; no other tree has a gain.
    EXPECT_EQ(beginner, QStringList({"Remote Device", "AnalogControl", "GainSelector", "Gain", "GainAuto"}));
    // Mirroring is an Expert matter.
    proxy.setFilterFixedString("Reverse");
    EXPECT_EQ(shown(proxy), QStringList());
    proxy.setVisibility(NodeVisibility::Expert);
    EXPECT_EQ(shown(proxy), QStringList({"Remote Device", "ImageFormatControl", "ReverseX", "ReverseY"}));

    // Without a pattern the invisible, not implemented and not available test rows behave
    // as their levels say.
    proxy.setFilterFixedString("Test");
    EXPECT_TRUE(shown(proxy).contains("TestHexNumber"));
    EXPECT_FALSE(shown(proxy).contains("TestInvisible"));
    EXPECT_FALSE(shown(proxy).contains("TestNotImplemented"));
    EXPECT_TRUE(shown(proxy).contains("TestNotAvailable"));
    proxy.setShowInvisibleNodes(true);
    EXPECT_TRUE(shown(proxy).contains("TestInvisible"));
    proxy.setVisibility(NodeVisibility::Beginner);
    // The test category is an Expert row: at Beginner level only the Beginner test rows
    // show below it, through their own match.
    EXPECT_TRUE(shown(proxy).contains("TestCount"));
}

}  // namespace
}  // namespace property_tree_test
