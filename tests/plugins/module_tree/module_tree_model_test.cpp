#include "module_tree_item.h"
#include "module_tree_model.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QGuiApplication>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QJsonArray>
#include <QSignalSpy>

#include <vector>

#include "utilx/log/logging_journal.h"

namespace {

QGuiApplication& app() {
    static int argc = 1;
    static char name[] = "module_tree_test";
    static char* argv[] = {name, nullptr};
    static QGuiApplication instance(argc, argv);
    return instance;
}

QJsonObject tl(const QString& key) {
    return {{"key", key}, {"type", "tl"}, {"displayName", key}, {"tlType", "GEV"}, {"vendor", "Vyn"}};
}

QJsonObject ifc(const QString& key) {
    return {{"key", key}, {"type", "interface"}, {"displayName", key}, {"tlType", "GEV"}, {"vendor", "Vyn"}};
}

QJsonObject dev(const QString& key, const QString& name = QString(), int status = 1) {
    return {{"key", key},   {"type", "device"},         {"displayName", name.isEmpty() ? key : name},
            {"tlType", "U3V"}, {"vendor", "Vyn"},       {"serialnumber", "S-" + key},
            {"userDefinedName", "U"}, {"accessStatus", status}, {"opened", false}};
}

QJsonObject doc(const QJsonArray& tls, const QJsonArray& ifcs, const QJsonArray& devs) {
    return {{"tls", tls}, {"ifcs", ifcs}, {"devs", devs}};
}

// The tree as "key(child,child)" text, so a whole structure compares in one line.
QString dump(const QAbstractItemModel& model, const QModelIndex& parent = QModelIndex()) {
    QStringList parts;
    for (int r = 0; r < model.rowCount(parent); ++r) {
        const QModelIndex i = model.index(r, 0, parent);
        QString part = i.data(ModuleTreeModel::KeyRole).toString();
        const QString children = dump(model, i);
        if (!children.isEmpty()) {
            part += "(" + children + ")";
        }
        parts << part;
    }
    return parts.join(",");
}

const QJsonObject kBase = doc({tl("A"), tl("B")}, {ifc("A/i1"), ifc("A/i2"), ifc("B/i1")},
                              {dev("A/i1/d1"), dev("A/i1/d2"), dev("B/i1/d1")});

struct MergeCase {
    const char* name;
    QJsonObject second;
    QString tree;
    int inserts;
    int removes;
};

} // namespace

// The application must exist before the model loads its icons.
struct WithApplication {
    WithApplication() { app(); }
};

class ModuleTreeModelTest : public testing::Test, private WithApplication {
protected:
    ModuleTreeModel model;
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(ModuleTreeModelTest, FirstDocumentBuildsThreeLevels) {
    model.updateModel(kBase);
    EXPECT_EQ(dump(model), "A(A/i1(A/i1/d1,A/i1/d2),A/i2),B(B/i1(B/i1/d1))");
    EXPECT_EQ(model.columnCount(), 4);
    EXPECT_EQ(model.findIndex("A/i1/d2").data(ModuleTreeModel::KeyRole).toString(), "A/i1/d2");
    EXPECT_FALSE(model.findIndex("nope").isValid());
    EXPECT_FALSE(model.findIndex("rootItem").isValid());
}

TEST_F(ModuleTreeModelTest, MergesTable) {
    const MergeCase cases[] = {
        {"same document", kBase, "A(A/i1(A/i1/d1,A/i1/d2),A/i2),B(B/i1(B/i1/d1))", 0, 0},
        {"removed device", doc({tl("A"), tl("B")}, {ifc("A/i1"), ifc("A/i2"), ifc("B/i1")}, {dev("A/i1/d2"), dev("B/i1/d1")}),
         "A(A/i1(A/i1/d2),A/i2),B(B/i1(B/i1/d1))", 0, 1},
        {"removed transport layer takes its subtree", doc({tl("B")}, {ifc("B/i1")}, {dev("B/i1/d1")}),
         "B(B/i1(B/i1/d1))", 0, 1},
        // The orphaned interface is removed with its layer and is then not re-attached anywhere.
        {"removed layer, children still listed", doc({tl("B")}, {ifc("A/i1"), ifc("B/i1")}, {dev("B/i1/d1")}),
         "B(B/i1(B/i1/d1))", 0, 1},
        {"new device goes last", doc({tl("A"), tl("B")}, {ifc("A/i1"), ifc("A/i2"), ifc("B/i1")},
                                     {dev("A/i1/d0"), dev("A/i1/d1"), dev("A/i1/d2"), dev("B/i1/d1")}),
         "A(A/i1(A/i1/d1,A/i1/d2,A/i1/d0),A/i2),B(B/i1(B/i1/d1))", 1, 0},
        {"reordered interfaces keep their rows", doc({tl("A"), tl("B")}, {ifc("B/i1"), ifc("A/i1"), ifc("A/i2")},
                                             {dev("A/i1/d1"), dev("A/i1/d2"), dev("B/i1/d1")}),
         "A(A/i1(A/i1/d1,A/i1/d2),A/i2),B(B/i1(B/i1/d1))", 0, 0},
        {"empty document empties the tree", doc({}, {}, {}), "", 0, 2},
        {"device without a parent stays out", doc({tl("A"), tl("B")}, {ifc("A/i1"), ifc("A/i2"), ifc("B/i1")},
                                                  {dev("A/i1/d1"), dev("A/i1/d2"), dev("B/i1/d1"), dev("C/x/d9")}),
         "A(A/i1(A/i1/d1,A/i1/d2),A/i2),B(B/i1(B/i1/d1))", 0, 0},
    };
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(c.name);
        ModuleTreeModel m;
        QAbstractItemModelTester t(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
        m.updateModel(kBase);
        QSignalSpy inserted(&m, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&m, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
        m.updateModel(c.second);
        EXPECT_EQ(dump(m), c.tree);
        EXPECT_EQ(inserted.count(), c.inserts);
        EXPECT_EQ(removed.count(), c.removes);
        EXPECT_EQ(changed.count(), 0);
    }
}

TEST_F(ModuleTreeModelTest, MovedEntryKeepsItsRowButTakesTheNewObject) {
    model.updateModel(kBase);
    model.updateModel(doc({tl("A"), tl("B")}, {ifc("A/i1"), ifc("A/i2"), ifc("B/i1")},
                          {dev("A/i1/d1", "renamed"), dev("A/i1/d2"), dev("B/i1/d1")}));
    const QModelIndex d1 = model.findIndex("A/i1/d1");
    EXPECT_EQ(d1.row(), 0);
    EXPECT_EQ(d1.data().toString(), "renamed");
}

TEST_F(ModuleTreeModelTest, EntryWhoseParentWouldNowDifferIsNotMoved) {
    // "A/ii/d" contains both interface keys; the first listed one is its parent.
    model.updateModel(doc({tl("A")}, {ifc("A/ii"), ifc("A/i")}, {dev("A/ii/d")}));
    EXPECT_EQ(dump(model), "A(A/ii(A/ii/d),A/i)");
    QSignalSpy moved(&model, &QAbstractItemModel::rowsRemoved);
    model.updateModel(doc({tl("A")}, {ifc("A/i"), ifc("A/ii")}, {dev("A/ii/d", "again")}));
    EXPECT_EQ(dump(model), "A(A/ii(A/ii/d),A/i)");
    EXPECT_EQ(moved.count(), 0);
    EXPECT_EQ(model.findIndex("A/ii/d").data().toString(), "again");
}

TEST_F(ModuleTreeModelTest, OrphanEntryJoinsOnceItsParentIsListed) {
    model.updateModel(doc({tl("A")}, {ifc("B/i")}, {dev("B/i/d")}));
    EXPECT_EQ(dump(model), "A");
    model.updateModel(doc({tl("A"), tl("B")}, {ifc("B/i")}, {dev("B/i/d")}));
    EXPECT_EQ(dump(model), "A,B(B/i(B/i/d))");
}

TEST_F(ModuleTreeModelTest, KeyInsideTwoLayerKeysGoesUnderTheFirstListed) {
    model.updateModel(doc({tl("sys"), tl("sys2")}, {ifc("sys2/if")}, {}));
    EXPECT_EQ(dump(model), "sys(sys2/if),sys2");
    ModuleTreeModel other;
    other.updateModel(doc({tl("sys2"), tl("sys")}, {ifc("sys2/if")}, {}));
    EXPECT_EQ(dump(other), "sys2(sys2/if),sys");
}

TEST_F(ModuleTreeModelTest, TwiceListedDeviceKeepsTheSecondObject) {
    model.updateModel(doc({tl("A")}, {ifc("A/i")}, {dev("A/i/d", "descriptor", 1), dev("A/i/d", "opened", 5)}));
    EXPECT_EQ(dump(model), "A(A/i(A/i/d))");
    const QModelIndex d = model.findIndex("A/i/d");
    EXPECT_EQ(d.data().toString(), "opened");
    EXPECT_EQ(d.data(ModuleTreeModel::AccessStatusRole).toInt(), 5);
}

TEST_F(ModuleTreeModelTest, EntriesWithoutAKeyAreSkippedWithOneWarning) {
    model.updateModel(kBase);
    utilx::log::LoggingJournal::Instance().FetchEntries();
    QJsonObject keylessDevice = dev("A/i1/d9", "intruder");
    keylessDevice.remove("key");
    QJsonObject emptyKeyLayer = tl("");
    emptyKeyLayer["displayName"] = "intruder";
    QJsonObject keylessInterface = ifc("A/i9");
    keylessInterface.remove("key");
    keylessInterface["displayName"] = "intruder";
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    model.updateModel(doc({tl("A"), emptyKeyLayer, tl("B")}, {ifc("A/i1"), keylessInterface, ifc("A/i2"), ifc("B/i1")},
                          {keylessDevice, dev("A/i1/d1"), dev("A/i1/d2"), dev("B/i1/d1")}));
    EXPECT_EQ(dump(model), "A(A/i1(A/i1/d1,A/i1/d2),A/i2),B(B/i1(B/i1/d1))");
    EXPECT_EQ(inserted.count(), 0);
    // No item took the keyless entries' objects, the first of the tree least of all.
    for (const char* key : {"A", "A/i1", "A/i1/d1"}) {
        EXPECT_EQ(model.findIndex(key).data().toString(), key);
    }
    std::vector<utilx::log::JournalEntry> warnings;
    for (auto& entry : utilx::log::LoggingJournal::Instance().FetchEntries()) {
        if (entry.level == utilx::log::Level::Warning) {
            warnings.push_back(entry);
        }
    }
    ASSERT_EQ(warnings.size(), 1U);
    EXPECT_NE(warnings[0].message.find("without a key"), std::string::npos) << warnings[0].message;
}

TEST_F(ModuleTreeModelTest, ColumnsFontAndHeader) {
    QJsonObject d = dev("A/i/d", "Cam");
    model.updateModel(doc({tl("A")}, {ifc("A/i")}, {d}));
    const QModelIndex a = model.findIndex("A");
    const QModelIndex i = model.findIndex("A/i");
    const QModelIndex dv = model.findIndex("A/i/d");
    EXPECT_EQ(dv.data().toString(), "Cam");
    EXPECT_EQ(dv.sibling(dv.row(), 1).data().toString(), "Vyn");
    EXPECT_EQ(dv.sibling(dv.row(), 2).data().toString(), "S-A/i/d");
    EXPECT_EQ(dv.sibling(dv.row(), 3).data().toString(), "U");
    EXPECT_FALSE(a.sibling(a.row(), 1).data().isValid());
    EXPECT_FALSE(i.sibling(i.row(), 1).data().isValid());
    EXPECT_FALSE(a.sibling(a.row(), 2).data().isValid());
    EXPECT_TRUE(a.data(Qt::FontRole).value<QFont>().bold());
    EXPECT_TRUE(dv.data(Qt::FontRole).value<QFont>().bold());
    EXPECT_FALSE(i.data(Qt::FontRole).isValid());
    EXPECT_FALSE(dv.sibling(dv.row(), 1).data(Qt::FontRole).isValid());
    EXPECT_TRUE(dv.sibling(dv.row(), 2).data(Qt::ToolTipRole).toString().startsWith("<html><h3>Device</h3>"));
    const QStringList headers{"Camera", "Vendor", "Serialnumber", "User defined name"};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(model.headerData(c, Qt::Horizontal).toString(), headers[c]);
    }
    EXPECT_EQ(a.data(ModuleTreeModel::AccessStatusRole).toInt(), 3);
    EXPECT_EQ(i.data(ModuleTreeModel::AccessStatusRole).toInt(), 3);
    EXPECT_EQ(i.data(ModuleTreeModel::TypeRole).toString(), "interface");
    EXPECT_EQ(a.data(ModuleTreeModel::TransportLayerTypeRole).toString(), "GEV");
    EXPECT_EQ(a.flags(), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    EXPECT_FALSE(a.data(Qt::DecorationRole).isValid());
    EXPECT_EQ(i.data(Qt::DecorationRole).value<QIcon>().cacheKey() != 0, true);
}

namespace {

enum class Icon { Device, Hourglass, Product, InvalidIp, Lost, Recovered };

struct StateCase {
    const char* name;
    QJsonObject status;
    bool gev;
    Icon icon;
    bool enabled;
    bool ipInvalidRole;
    bool thisProcess;
    bool otherProcess;
};

QImage iconImage(const QVariant& v) {
    return v.value<QIcon>().pixmap(32, 32).toImage();
}

QImage expected(Icon icon) {
    static const char* const files[] = {":img/device.png", ":img/hourglass.png", ":img/kelvane.png",
                                        ":img/invalidIpAddress.png", ":img/networkConnectionLost.png",
                                        ":img/networkConnectionRecovered.png"};
    return QIcon(files[static_cast<int>(icon)]).pixmap(32, 32).toImage();
}

QJsonObject status(int accessStatus, bool opened, bool invalid = false, bool lost = false, bool back = false) {
    return {{"key", "A/i/d"}, {"accessStatus", accessStatus}, {"opened", opened}, {"isGevIpInvalid", invalid},
            {"isDisconnected", lost}, {"isReconnected", back}};
}

} // namespace

TEST_F(ModuleTreeModelTest, IconsFlagsAndRolesFollowAccessStatus) {
    const StateCase cases[] = {
        {"readwrite", status(1, false), false, Icon::Device, true, false, false, false},
        {"open rw", status(5, false), false, Icon::Product, true, false, true, false},
        {"open ro", status(6, false), false, Icon::Product, true, false, true, false},
        {"opened flag", status(3, true), false, Icon::Product, true, false, true, false},
        {"readonly", status(2, false), false, Icon::Hourglass, false, false, false, true},
        {"busy", status(4, false), false, Icon::Hourglass, false, false, false, true},
        {"busy but opened here", status(4, true), false, Icon::Product, true, false, true, false},
        {"no access", status(3, false), false, Icon::Device, false, false, false, false},
        {"gev invalid busy", status(4, false, true), true, Icon::InvalidIp, true, true, false, true},
        {"gev invalid and lost", status(5, true, true, true), true, Icon::InvalidIp, true, true, true, false},
        {"non-gev invalid flag", status(4, false, true), false, Icon::InvalidIp, false, false, false, true},
        {"lost", status(5, true, false, true, true), true, Icon::Lost, true, false, true, false},
        {"recovered", status(5, true, false, false, true), true, Icon::Recovered, true, false, true, false},
    };
    for (const StateCase& c : cases) {
        SCOPED_TRACE(c.name);
        ModuleTreeModel m;
        QAbstractItemModelTester t(&m, QAbstractItemModelTester::FailureReportingMode::Fatal);
        QJsonObject d = dev("A/i/d");
        // The address keys of an access-status object only reach items of a GEV transport layer.
        d["tlType"] = "GEV";
        d["isGevDevice"] = c.gev;
        m.updateModel(doc({tl("A")}, {ifc("A/i")}, {d}));
        const QModelIndex i = m.findIndex("A/i/d");
        QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
        ASSERT_TRUE(m.setData(i, c.status, ModuleTreeModel::AccessStatusRole));
        ASSERT_EQ(changed.count(), 1);
        const auto roles = changed.at(0).at(2).value<QVector<int>>();
        EXPECT_EQ(roles, (QVector<int>{259, 260}));
        EXPECT_EQ(changed.at(0).at(1).toModelIndex().column(), 3);
        EXPECT_EQ(iconImage(i.data(Qt::DecorationRole)), expected(c.icon));
        EXPECT_EQ(bool(m.flags(i) & Qt::ItemIsEnabled), c.enabled);
        EXPECT_EQ(bool(m.flags(i) & Qt::ItemIsSelectable), c.enabled);
        EXPECT_TRUE(m.flags(i) & Qt::ItemNeverHasChildren);
        EXPECT_EQ(i.data(260).toBool(), c.ipInvalidRole);
        EXPECT_EQ(i.data(261).toBool(), c.thisProcess);
        EXPECT_EQ(i.data(262).toBool(), c.otherProcess);
    }
}

TEST_F(ModuleTreeModelTest, AccessStatusReplacesAndRemovesKeys) {
    QJsonObject d = dev("A/i/d");
    d["tlType"] = "U3V";
    d["gevDeviceIp"] = "1.2.3.4";
    model.updateModel(doc({tl("A")}, {ifc("A/i")}, {d}));
    const QModelIndex i = model.findIndex("A/i/d");
    ASSERT_TRUE(model.setData(i, status(5, true, false, false, true), ModuleTreeModel::AccessStatusRole));
    EXPECT_EQ(iconImage(i.data(Qt::DecorationRole)), expected(Icon::Recovered));
    // An object without "isReconnected" clears the flag; a non-GEV item reports role 259 only.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    ASSERT_TRUE(model.setData(i, QJsonObject{{"key", "A/i/d"}, {"accessStatus", 5}, {"gevDeviceIp", "9.9.9.9"}},
                              ModuleTreeModel::AccessStatusRole));
    EXPECT_EQ(iconImage(i.data(Qt::DecorationRole)), expected(Icon::Product));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(2).value<QVector<int>>(), QVector<int>{259});
    // The address keys belong to GigE Vision items only: this one keeps what its document said.
    const QJsonObject held = static_cast<const ModuleTreeItem*>(i.internalPointer())->json();
    EXPECT_EQ(held.value("gevDeviceIp").toString(), "1.2.3.4");

    // A new modules document replaces the whole object, flags included.
    ASSERT_TRUE(model.setData(i, status(5, true, false, true), ModuleTreeModel::AccessStatusRole));
    EXPECT_EQ(iconImage(i.data(Qt::DecorationRole)), expected(Icon::Lost));
    model.updateModel(doc({tl("A")}, {ifc("A/i")}, {dev("A/i/d", "", 5)}));
    EXPECT_EQ(iconImage(i.data(Qt::DecorationRole)), expected(Icon::Product));

    EXPECT_FALSE(model.setData(i, status(1, false), Qt::EditRole));
    EXPECT_FALSE(model.setData(QModelIndex(), status(1, false), ModuleTreeModel::AccessStatusRole));
    EXPECT_EQ(i.data(ModuleTreeModel::AccessStatusRole).toInt(), 5);
}

TEST_F(ModuleTreeModelTest, GevAccessStatusCarriesAddresses) {
    QJsonObject d = dev("A/i/d");
    d["tlType"] = "GEV";
    d["isGevDevice"] = true;
    d["gevDeviceIp"] = "1.2.3.4";
    model.updateModel(doc({tl("A")}, {ifc("A/i")}, {d}));
    const QModelIndex i = model.findIndex("A/i/d");
    QJsonObject s = status(1, false, true);
    s["gevDeviceIp"] = "9.9.9.9";
    ASSERT_TRUE(model.setData(i, s, ModuleTreeModel::AccessStatusRole));
    EXPECT_TRUE(i.data(ModuleTreeModel::IpInvalidRole).toBool());
    EXPECT_NE(i.data(Qt::ToolTipRole).toString().indexOf("9.9.9.9"), -1);
    EXPECT_EQ(static_cast<const ModuleTreeItem*>(i.internalPointer())->json().value("gevDeviceIp").toString(),
              "9.9.9.9");
}
