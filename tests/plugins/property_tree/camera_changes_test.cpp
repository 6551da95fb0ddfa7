// What the tree shows of values the camera changes by itself, or that change under a summary
// row, against what the camera holds as the SDK reads it: no refresh is asked for, the rows
// follow the SDK's notices.

#include <atomic>
#include <chrono>

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <libkelvane/acquisition/acquisition_controller.h>
#include <libkelvane/devices/device.h>
#include <libkelvane/devices/device_node_maps.h>
#include <libkelvane/devices/node_map.h>
#include <torv/core/node_map.h>
#include <torv/core/nodes/enumeration_node.h>
#include <torv/core/nodes/float_node.h>
#include <torv/core/nodes/integer_node.h>

#include "property_tree_item.h"
#include "property_tree_model.h"
#include "sim_cameras.h"

namespace property_tree_test {
namespace {

class CameraChangesTest : public SimCameraTest {
protected:
    void TearDown() override {
        if (camera != nullptr) camera->getAcquisitionController()->stopAcquisition();
        SimCameraTest::TearDown();
    }
    void openAndShow(const char* serial) {
        camera = open(serial);
        ASSERT_NE(camera, nullptr);
        QList<libkelvane::Features*> trees;
        for (auto* tree : camera->getFeatures()) trees.append(tree);
        model.populateFeatures(trees);
    }
    std::shared_ptr<torv::core::NodeMap> remoteMap() const {
        return camera->getDevice()->getNodeMaps()->getRemoteDeviceNodeMap()->getSource();
    }
    QVariant shown(const char* name) const {
        const QModelIndex index = PropertyTreeModel::getNodeIndex(name, &model);
        EXPECT_TRUE(index.isValid()) << name;
        return index.sibling(index.row(), 1).data(PropertyTreeItem::ValueRole);
    }

    libkelvane::Camera* camera = nullptr;
    PropertyTreeModel model;
};

TEST_F(CameraChangesTest, TheExposureRowShowsWhatTheCamerasAutomaticExposureSets) {
    openAndShow("40001001");
    ASSERT_TRUE(feature(camera, "Remote Device", "ExposureAuto")->setData(QString("Off")));
    ASSERT_TRUE(feature(camera, "Remote Device", "ExposureTime")->setData(10000.0));
    ASSERT_TRUE(waitFor([&] { return shown("ExposureTime").toDouble() == 10000.0; }));

    ASSERT_TRUE(feature(camera, "Remote Device", "ExposureAuto")->setData(QString("Continuous")));
    camera->getAcquisitionController()->startAcquisition();
    ASSERT_TRUE(waitFor([&] { return shown("ExposureTime").toDouble() != 10000.0; }))
        << shown("ExposureTime").toDouble();
    auto map = remoteMap();
    auto exposure = map->FindNode<torv::core::nodes::FloatNode>("ExposureTime");
    const double held = exposure->Value(torv::core::nodes::NodeCacheUsePolicy::BypassCache);
    EXPECT_NE(held, 10000.0);
    EXPECT_TRUE(waitFor([&] { return shown("ExposureTime").toDouble() == held; }))
        << shown("ExposureTime").toDouble() << " shown, " << held << " held";

    // A higher overall gain, set past the tree, makes the camera shorten its exposure while it
    // runs: nothing of the tree's own doing brings the new time.
    {
        torv::core::NodeMap::ScopedNodeMapLock lock(map);
        map->FindNode<torv::core::nodes::EnumerationNode>("GainSelector")->SetCurrentEntry(std::string("All"));
        map->FindNode<torv::core::nodes::FloatNode>("Gain")->SetValue(2.0);
    }
    ASSERT_TRUE(waitFor([&] { return shown("ExposureTime").toDouble() != held; }))
        << shown("ExposureTime").toDouble();
    const double shorter = exposure->Value(torv::core::nodes::NodeCacheUsePolicy::BypassCache);
    EXPECT_NEAR(shorter, held / 2, 0.01);
    EXPECT_TRUE(waitFor([&] { return shown("ExposureTime").toDouble() == shorter; }))
        << shown("ExposureTime").toDouble() << " shown, " << shorter << " held";
    camera->getAcquisitionController()->stopAcquisition();
    ASSERT_TRUE(feature(camera, "Remote Device", "ExposureAuto")->setData(QString("Off")));
}

// The AOI row sums up four features; a change of any of them, also one made past the tree
// (a region drawn on the image writes through the SDK), shows in the row.
TEST_F(CameraChangesTest, TheAoiRowFollowsEveryChangeOfTheRegion) {
    openAndShow("40001001");
    auto map = remoteMap();
    auto width = map->FindNode<torv::core::nodes::IntegerNode>("Width");
    auto offsetX = map->FindNode<torv::core::nodes::IntegerNode>("OffsetX");
    const qlonglong height = map->FindNode<torv::core::nodes::IntegerNode>("Height")->Value();
    width->SetValue(320);
    offsetX->SetValue(16);
    const QString expected = QString("[(16,0), 320 x %1]").arg(height);
    EXPECT_TRUE(waitFor([&] { return shown("AOI").toString() == expected; })) << shown("AOI").toString().toStdString();
}

// The gain selector's row shows the gains under every entry, which it reads by stepping the
// selector through them. A camera adjusting its gain on every frame must not have the selector
// written through all its entries on every frame: those sweeps come at most once a second.
TEST_F(CameraChangesTest, TheCamerasGainChangesStepTheSelectorAtMostOnceASecond) {
    openAndShow("40001001");
    auto map = remoteMap();
    auto selector = map->FindNode<torv::core::nodes::EnumerationNode>("GainSelector");
    auto gain = map->FindNode<torv::core::nodes::FloatNode>("Gain");
    auto exposure = map->FindNode<torv::core::nodes::FloatNode>("ExposureTime");
    const int perSweep = 2 * int(selector->Entries().size());
    std::atomic<int> selectorWrites{0};
    std::atomic<int> gainChanges{0};
    auto selectorHandle = selector->RegisterChangedCallback(
        [&](const std::shared_ptr<torv::core::nodes::Node>&) { ++selectorWrites; });
    auto gainHandle =
        gain->RegisterChangedCallback([&](const std::shared_ptr<torv::core::nodes::Node>&) { ++gainChanges; });
    ASSERT_TRUE(feature(camera, "Remote Device", "ExposureAuto")->setData(QString("Off")));
    ASSERT_TRUE(feature(camera, "Remote Device", "GainAuto")->setData(QString("Continuous")));
    waitFor([] { return false; }, std::chrono::milliseconds(1500));  // the writes' own sweeps are done

    QElapsedTimer clock;
    clock.start();
    const int writesBefore = selectorWrites;
    const int gainsBefore = gainChanges;
    camera->getAcquisitionController()->startAcquisition();
    for (int step = 0; step < 30; ++step) {
        exposure->SetValue(1000.0 + 300.0 * (step % 10));  // the camera answers with a new gain
        waitFor([] { return false; }, std::chrono::milliseconds(100));
    }
    camera->getAcquisitionController()->stopAcquisition();
    waitFor([] { return false; }, std::chrono::milliseconds(1500));  // the held-back sweep comes due
    const qint64 seconds = clock.elapsed() / 1000;
    const int gains = gainChanges - gainsBefore;
    const int writes = selectorWrites - writesBefore;
    ASSERT_GE(gains, 10) << "the camera changed its gain frame by frame";
    EXPECT_LE(writes, int(seconds + 2) * perSweep) << gains << " gain changes, " << seconds << " s";
    EXPECT_GT(writes, 0) << "the row still learns the camera's gains";
    selector->UnregisterChangedCallback(selectorHandle);
    gain->UnregisterChangedCallback(gainHandle);
}

}  // namespace
}  // namespace property_tree_test

namespace property_tree_test {
namespace {

// What the camera holds under each colour entry, read by stepping the selector under the map's
// lock and putting it back. The steps are heard by the row, so this is read only after what the
// row shows has been taken.
double heldUnder(const std::shared_ptr<torv::core::NodeMap>& map, const char* entry) {
    torv::core::NodeMap::ScopedNodeMapLock lock(map);
    auto selector = map->FindNode<torv::core::nodes::EnumerationNode>("GainSelector");
    auto gain = map->FindNode<torv::core::nodes::FloatNode>("Gain");
    const std::string before = selector->CurrentEntry()->SymbolicValue();
    selector->SetCurrentEntry(std::string(entry));
    const double held = gain->Value(torv::core::nodes::NodeCacheUsePolicy::BypassCache);
    selector->SetCurrentEntry(before);
    return held;
}

// A white balance changes the red and the blue gain at once, whichever entry the selector stands
// on. The selector's row holds the gains under every entry (the colour rows of the camera
// settings read them from it): once the camera's notice is in, both must show what the camera
// holds.
TEST_F(CameraChangesTest, AWhiteBalanceReachesTheRedAndTheBlueEntriesOfTheSelectorsRow) {
    openAndShow("40001001");
    auto map = remoteMap();
    double green = 1.5;
    // The camera balances the analog colour gains, the ones it offers first.
    for (const char* standing : {"All", "AnalogRed", "AnalogBlue"}) {
        SCOPED_TRACE(standing);
        green += 0.25;
        ASSERT_TRUE(feature(camera, "Remote Device", "GainSelector")->setData(QString(standing)));
        // Green's gain set past the row, so that the balance will change red and blue.
        {
            torv::core::NodeMap::ScopedNodeMapLock lock(map);
            auto selector = map->FindNode<torv::core::nodes::EnumerationNode>("GainSelector");
            selector->SetCurrentEntry(std::string("Green"));
            map->FindNode<torv::core::nodes::FloatNode>("Gain")->SetValue(green);
            selector->SetCurrentEntry(std::string(standing));
        }
        waitFor([] { return false; }, std::chrono::milliseconds(1500));  // the selector's own sweeps are done
        const auto shownUnder = [&](const char* entry) {
            const auto block = feature(camera, "Remote Device", "GainSelector")
                                   ->data(libkelvane::Feature::SelectorBlockRole)
                                   .value<SelectorBlock>();
            return block.entries.value(entry).features.value("Gain").value.toDouble();
        };
        ASSERT_TRUE(feature(camera, "Remote Device", "BalanceWhiteAuto")->setData(QString("Once")));
        waitFor([] { return false; }, std::chrono::milliseconds(2500));  // every notice is in
        const double redShown = shownUnder("AnalogRed");
        const double blueShown = shownUnder("AnalogBlue");
        const double redHeld = heldUnder(map, "AnalogRed");
        const double blueHeld = heldUnder(map, "AnalogBlue");
        EXPECT_NE(redHeld, 1.0);
        EXPECT_DOUBLE_EQ(redShown, redHeld);
        EXPECT_DOUBLE_EQ(blueShown, blueHeld);
    }
}

}  // namespace
}  // namespace property_tree_test
