// The property tree model over the feature trees of open simulated cameras: shape, value texts,
// flags, writes through the model, row-local change notices, refresh and node lookup.

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <torv/core/node_map.h>
#include <torv/core/nodes/string_node.h>
#include <libkelvane/devices/device.h>
#include <libkelvane/devices/device_node_maps.h>
#include <libkelvane/devices/node_map.h>

#include "property_tree_item.h"
#include "property_tree_model.h"
#include "search_filter_proxy_model.h"
#include "sim_cameras.h"

namespace property_tree_test {
namespace {

using libkelvane::Camera;
using libkelvane::Features;

// Drives PropertyTreeModel with the feature trees of simulated cameras. Most tests open a camera,
// pass its trees to populateFeatures, find a row by node name and then read it through data and
// flags, write it through setData and submit, or watch the signals that come back. Populating
// replaces the previous content and invalidates indexes taken before it, so indexes are looked up
// afterwards. Changes from the camera may arrive later than the call that caused them, and the
// tests wait for those instead of checking at once.
QList<Features*> treesOf(Camera* camera) {
    QList<Features*> trees;
    for (auto* tree : camera->getFeatures()) {
        trees.append(tree);
    }
    return trees;
}

// Each test gets a fresh fixture, and so an empty model. The model belongs to the derived class
// and is therefore destroyed before the base fixture.
class PropertyTreeModelTest : public SimCameraTest {
protected:
    // The lookup gives the name column, and the value is its sibling in column 1. A fatal
    // assertion cannot be used in a function that returns a value, so an unknown name is recorded
    // as a failure and an invalid index is returned.
    QModelIndex valueIndex(const QString& name) const {
        const QModelIndex index = PropertyTreeModel::getNodeIndex(name, &model);
        EXPECT_TRUE(index.isValid()) << name.toStdString();
        return index.sibling(index.row(), 1);
    }

    PropertyTreeModel model;
};

TEST_F(PropertyTreeModelTest, AnEmptyModelHasNoRowsAndTheTwoColumnHeaders) {
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.columnCount(), 2);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "Property");
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Value");
    EXPECT_FALSE(model.headerData(0, Qt::Vertical).isValid());
    EXPECT_FALSE(model.headerData(1, Qt::Horizontal, Qt::ToolTipRole).isValid());
    // With no edit waiting there is nothing to submit, and the model reports that as false.
    EXPECT_FALSE(model.submit());
}

TEST_F(PropertyTreeModelTest, TheTreesOfTwoCamerasPassTheModelTesterAndKeepTheCamerasOrder) {
    // The tester is attached while the model is empty, so it also watches both fills and the final
    // clearing. In fatal mode a broken model rule aborts the run at the point where it happens.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    for (const char* serial : {"40001001", "HO0042"}) {
        Camera* camera = open(serial);
        ASSERT_NE(camera, nullptr);
        // The second camera is loaded without clearing first. The group list below must still hold
        // five titles, not ten, which shows that populating replaces the rows.
        model.populateFeatures(treesOf(camera));
        QStringList groups;
        for (int row = 0; row < model.rowCount(); ++row) {
            groups << model.index(row, 0).data().toString();
            EXPECT_GT(model.rowCount(model.index(row, 0)), 0) << serial << " " << groups.last().toStdString();
            // Grouping rows have no value: the second column is empty and cannot be enabled or
            // edited.
            EXPECT_FALSE(model.index(row, 1).data().isValid());
            EXPECT_EQ(model.flags(model.index(row, 1)), Qt::ItemIsSelectable);
        }
        EXPECT_EQ(groups, QStringList({"System", "Interface", "Local Device", "Remote Device", "DataStream"}));
        // Rows follow the feature tree: the remote root's first category first.
        const QModelIndex remote = model.index(3, 0);
        EXPECT_EQ(model.index(0, 0, remote).data(PropertyTreeItem::NameRole).toString(), "DeviceControl");
    }
    model.clearModel();
    EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(PropertyTreeModelTest, ValueAndEditTextsFollowTypeRepresentationAndUnit) {
    Camera* camera = open("40001001");
    ASSERT_NE(camera, nullptr);
    // A value of seven digits is needed to make the digit grouping visible in the display text.
    ASSERT_TRUE(feature(camera, "Remote Device", "ExposureTime")->setData(1000000.0));
    model.populateFeatures(treesOf(camera));
    struct Case {
        const char* name;
        QString display;
        QVariant edit;
    };
    // The display text carries the unit and the edit text does not: "500 us" is edited as "500". A
    // register shows its bytes in hexadecimal, each followed by a space, but hands out the raw
    // bytes for editing. An invalid edit value stands for a row that offers no edit text, such as
    // a switch or a command.
    const Case cases[] = {
        {"TestHexNumber", "0xFF", QString("0xFF")},
        {"GevInterfaceSubnetIPAddress", "192.168.10.1", QString("192.168.10.1")},
        {"GevInterfaceSubnetMask", "255.255.255.0", QString("255.255.255.0")},
        {"GevInterfaceMACAddress", "02:4B:49:A8:0A:01", QString("02:4B:49:A8:0A:01")},
        {"TestOffset", "-42", QString("-42")},
        {"TestCount", "500 us", QString("500")},
        // The system locale groups digits in the display only; the edit text parses back.
        {"ExposureTime", "1,000,000.0 us", QString("1000000.0")},
        {"Gain", "1.00", QString("1.00")},
        {"TestScientific", "1.2e-04 s", QString("1.2e-04")},
        {"PixelFormat", "Bayer RG 8", QString("Bayer RG 8")},
        {"TestChoice", "%2 percent", QString("%2 percent")},
        {"TestRegister", "0a ff ", QByteArray("\x0a\xff", 2)},
        {"TestNotAvailable", "NA", QVariant()},
        {"TestLabel", "Fixed label", QString("Fixed label")},
        {"TestSwitch", "true", QVariant()},
        {"AcquisitionStart", "", QVariant()},
    };
    for (const Case& c : cases) {
        const QModelIndex index = valueIndex(c.name);
        EXPECT_EQ(index.data(Qt::DisplayRole).toString(), c.display) << c.name;
        // For the feature that is not available, just the display text "NA" is pinned; its edit
        // value is left open.
        if (QString(c.name) != "TestNotAvailable") {
            EXPECT_EQ(index.data(Qt::EditRole), c.edit) << c.name;
        }
        EXPECT_FALSE(index.sibling(index.row(), 0).data(Qt::EditRole).isValid()) << c.name;
    }
    // Zero in hexadecimal keeps one digit.
    ASSERT_TRUE(feature(camera, "Remote Device", "TestHexNumber")->setData(0));
    // The model is not populated again after the write, so the row has to follow the feature's new
    // value by itself.
    EXPECT_EQ(valueIndex("TestHexNumber").data().toString(), "0x0");
    // The tool tip is the feature's, in both columns.
    EXPECT_EQ(valueIndex("TestChoice").data(Qt::ToolTipRole).toString(), "A choice");
    const QModelIndex choiceName = PropertyTreeModel::getNodeIndex("TestChoice", &model);
    EXPECT_EQ(choiceName.data(Qt::ToolTipRole).toString(), "A choice");
    // Tree roles answer in both columns; an enumeration's value is the symbolic name.
    EXPECT_EQ(choiceName.data(PropertyTreeItem::ValueRole).toString(), "Second");
    EXPECT_EQ(valueIndex("TestChoice").data(PropertyTreeItem::ValueRole).toString(), "Second");
}

TEST_F(PropertyTreeModelTest, FlagsFollowTypeAndAccess) {
    Camera* camera = open("40001001");
    ASSERT_NE(camera, nullptr);
    model.populateFeatures(treesOf(camera));
    // The three sets build on one another. A row can be enabled without being editable: ReverseX
    // and AcquisitionStart are usable but take no typed text, while a row that is merely
    // selectable, such as SensorWidth, shows its value greyed out in the usual Qt views.
    const Qt::ItemFlags selectable = Qt::ItemIsSelectable;
    const Qt::ItemFlags enabled = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    const Qt::ItemFlags editable = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable;
    const std::pair<const char*, Qt::ItemFlags> cases[] = {
        {"ReverseX", enabled},          {"TestSwitch", selectable},   {"AcquisitionStart", enabled},
        {"FileAccessBuffer", enabled},  {"TestRegister", selectable}, {"TestCount", editable},
        {"SensorWidth", selectable},    {"ExposureTime", editable},   {"DeviceTemperature", selectable},
        {"TestNote", editable},         {"TestLabel", selectable},    {"PixelFormat", editable},
        {"TestNotAvailable", selectable},
    };
    for (const auto& [name, flags] : cases) {
        const QModelIndex index = valueIndex(name);
        EXPECT_EQ(model.flags(index), flags) << name;
        // The name column stays enabled even where the value beside it is not.
        EXPECT_EQ(model.flags(index.sibling(index.row(), 0)), enabled) << name;
    }
    EXPECT_EQ(model.flags(QModelIndex()), Qt::NoItemFlags);
}

TEST_F(PropertyTreeModelTest, AnEditIsQueuedSubmittedOnceAndReachesTheCamera) {
    Camera* camera = open("40001001");
    ASSERT_NE(camera, nullptr);
    model.populateFeatures(treesOf(camera));
    const QModelIndex note = valueIndex("TestNote");
    // The spy must exist before the edit, or the notice that the wait below looks for could be
    // missed.
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);

    // Just the edit role starts a write; the same value under the display role is refused and
    // leaves nothing to submit.
    EXPECT_FALSE(model.setData(note, QString("World"), Qt::DisplayRole));
    EXPECT_TRUE(model.setData(note, QString("World"), Qt::EditRole));
    EXPECT_TRUE(model.submit());
    // The first submit took the waiting edit, so the second finds none.
    EXPECT_FALSE(model.submit());

    // Reaches the node beneath the feature, so that the result can be checked without going
    // through the model under test.
    auto remote = camera->getDevice()->getNodeMaps()->getRemoteDeviceNodeMap()->getSource();
    auto node = remote->FindNode<torv::core::nodes::StringNode>("TestNote");
    // The new value arrives as a change of the row itself, both columns.
    ASSERT_TRUE(waitFor([&] {
        for (const auto& change : changes) {
            if (change.at(0).value<QModelIndex>() == note.sibling(note.row(), 0) &&
                change.at(1).value<QModelIndex>() == note) {
                return true;
            }
        }
        return false;
    }));
    EXPECT_EQ(note.data().toString(), "World");
    // Bypassing the cache keeps a remembered value from satisfying the check.
    EXPECT_EQ(node->Value(torv::core::nodes::NodeCacheUsePolicy::BypassCache), "World");

    // Without asynchronous access the write is blocking and reports its result.
    EXPECT_TRUE(model.setData(note, false, PropertyTreeItem::AsyncNodeAccessRole));
    EXPECT_FALSE(note.data(PropertyTreeItem::AsyncNodeAccessRole).toBool());
    // In this mode the write is done when setData returns: the node is read at once without
    // waiting, and there is nothing left for submit.
    EXPECT_TRUE(model.setData(note, QString("Direct"), Qt::EditRole));
    EXPECT_EQ(node->Value(torv::core::nodes::NodeCacheUsePolicy::BypassCache), "Direct");
    EXPECT_FALSE(model.submit());
    // Grouping rows take nothing.
    EXPECT_FALSE(model.setData(model.index(0, 1), QString("x"), Qt::EditRole));
}

TEST_F(PropertyTreeModelTest, APendingEditIsForgottenByAReset) {
    Camera* camera = open("40001001");
    ASSERT_NE(camera, nullptr);
    model.populateFeatures(treesOf(camera));
    ASSERT_TRUE(model.setData(valueIndex("TestNote"), QString("Gone"), Qt::EditRole));
    // Populating with the same camera is enough to drop the edit, even though an equal row exists
    // again afterwards.
    model.populateFeatures(treesOf(camera));
    EXPECT_FALSE(model.submit());
    // The index is looked up again because the reset made the earlier one invalid.
    ASSERT_TRUE(model.setData(valueIndex("TestNote"), QString("Gone"), Qt::EditRole));
    model.clearModel();
    EXPECT_FALSE(model.submit());
}

TEST_F(PropertyTreeModelTest, AChangeRefreshesOnlyItsOwnRowAmongEqualNames) {
    Camera* camera = open("40001001");
    ASSERT_NE(camera, nullptr);
    model.populateFeatures(treesOf(camera));
    // "DeviceVendorName" is in the local and the remote device's node maps.
    const QModelIndex local = PropertyTreeModel::getNodeIndex("DeviceVendorName", &model);
    ASSERT_TRUE(local.isValid());
    ASSERT_EQ(local.parent().parent().data().toString(), "Local Device");
    QModelIndex remote;
    const QModelIndex remoteGroup = model.index(3, 0);
    // The search starts at the first child of the remote group and covers that subtree, so the
    // equal name in the local device's tree cannot be hit. One hit is requested, so the loop runs
    // at most once.
    for (const QModelIndex& hit : model.match(model.index(0, 0, remoteGroup), PropertyTreeItem::NameRole,
                                              "DeviceVendorName", 1, Qt::MatchRecursive)) {
        remote = hit;
    }
    ASSERT_TRUE(remote.isValid());
    ASSERT_EQ(local.data().toString(), remote.data().toString());

    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    // The signal is sent by hand and no value changes, so the single notice expected below comes
    // from this emission. A model that looked the row up by its name would announce the local
    // device's row instead.
    emit feature(camera, "Remote Device", "DeviceVendorName")
        ->dataChanged("DeviceVendorName", {libkelvane::Feature::ValueRole, libkelvane::Feature::SelectorBlockRole});
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0).at(0).value<QModelIndex>(), remote);
    EXPECT_EQ(changes.at(0).at(1).value<QModelIndex>(), remote.sibling(remote.row(), 1));
    // The selector block role has no tree role and drops out, which leaves the value role alone.
    EXPECT_EQ(changes.at(0).at(2).value<QVector<int>>(), QVector<int>({PropertyTreeItem::ValueRole}));
}

TEST_F(PropertyTreeModelTest, UpdateRefreshesEveryFeatureAndAnnouncesALayoutChange) {
    QSignalSpy aboutToChange(&model, &QAbstractItemModel::layoutAboutToBeChanged);
    QSignalSpy changed(&model, &QAbstractItemModel::layoutChanged);
    // Even an empty model announces the layout change, once before and once after.
    model.update();
    EXPECT_EQ(aboutToChange.count(), 1);
    EXPECT_EQ(changed.count(), 1);

    Camera* camera = open("40001001");
    ASSERT_NE(camera, nullptr);
    model.populateFeatures(treesOf(camera));
    // The temperature drifts: a refresh brings its new value as a change of its row.
    const QModelIndex temperature = valueIndex("DeviceTemperature");
    QSignalSpy rows(&model, &QAbstractItemModel::dataChanged);
    model.update();
    // The count runs on from the update of the empty model: one then and one now, so populating in
    // between must not announce a layout change.
    EXPECT_EQ(changed.count(), 2);
    EXPECT_TRUE(waitFor([&] {
        for (const auto& change : rows) {
            // The second argument is the bottom right cell of the change, so it is compared with
            // the value column's index.
            if (change.at(1).value<QModelIndex>() == temperature) return true;
        }
        return false;
    }));
}

TEST_F(PropertyTreeModelTest, NodesAreFoundByNodeNameNotByGroupingTitle) {
    // Looking up a name in an empty model gives an invalid index.
    EXPECT_FALSE(PropertyTreeModel::getNodeIndex("Width", &model).isValid());
    Camera* camera = open("40001001");
    ASSERT_NE(camera, nullptr);
    model.populateFeatures(treesOf(camera));
    const QModelIndex width = PropertyTreeModel::getNodeIndex("Width", &model);
    ASSERT_TRUE(width.isValid());
    EXPECT_EQ(width.column(), 0);
    EXPECT_EQ(width.data(PropertyTreeItem::NameRole).toString(), "Width");
    EXPECT_FALSE(PropertyTreeModel::getNodeIndex("Remote Device", &model).isValid());
    EXPECT_FALSE(PropertyTreeModel::getNodeIndex("NoSuchNode", &model).isValid());
    // Node names are matched with their case, so "width" does not find "Width".
    EXPECT_FALSE(PropertyTreeModel::getNodeIndex("width", &model).isValid());

    SearchFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    // The lookup also works on a proxy. The index it returns belongs to the proxy and has to be
    // mapped to the source before it can be compared with one from the model.
    const QModelIndex throughProxy = PropertyTreeModel::getNodeIndex("Width", &proxy);
    ASSERT_TRUE(throughProxy.isValid());
    EXPECT_EQ(proxy.mapToSource(throughProxy), width);
}

}  // namespace
}  // namespace property_tree_test
