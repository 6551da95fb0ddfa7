// The gain and colour rows per offered gain selector entries, on USB3 cameras made for it.

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QVBoxLayout>

#include <libkelvane/acquisition/acquisition_controller.h>
#include <libkelvane/devices/device.h>
#include <libkelvane/devices/device_node_maps.h>
#include <libkelvane/devices/node_map.h>
#include <libkelvane/widgets/node_double_spin_box.h>
#include <torv/core/node_map.h>
#include <torv/core/nodes/enumeration_node.h>
#include <torv/core/nodes/float_node.h>

#include "gain_auto_group_box.h"
#include "settings_fixture.h"
#include "white_balance_auto_group_box.h"

namespace camera_settings_test {
namespace {

class GainRows : public SettingsTest {
protected:
    void SetUp() override {
        ::setenv("KELVANE_SIM_U3V_CONFIG", KELVANE_GAIN_PROFILES_U3V_CONFIG, 1);
        SettingsTest::SetUp();
        auto* layout = new QVBoxLayout(host.get());
        gain = new GainAutoGroupBox(host.get());
        whiteBalance = new WhiteBalanceAutoGroupBox(host.get());
        layout->addWidget(gain);
        layout->addWidget(whiteBalance);
        host->show();
    }
    void TearDown() override {
        SettingsTest::TearDown();
        ::unsetenv("KELVANE_SIM_U3V_CONFIG");
    }

    // Binds the white balance rows, opens and selects the USB3 camera 60001004, and waits until
    // its red and blue rows show.
    void openColourRows() {
        whiteBalance->init(proxy.get());
        camera = open("60001004");
        ASSERT_NE(camera, nullptr);
        select("60001004");
        red = child<libkelvane::NodeDoubleSpinBox>("doubleSpinBoxRed");
        blue = child<libkelvane::NodeDoubleSpinBox>("doubleSpinBoxBlue");
        ASSERT_TRUE(red != nullptr && blue != nullptr);
        ASSERT_TRUE(waitFor([&] { return red->isVisible() && blue->isVisible(); }));
    }

    GainAutoGroupBox* gain = nullptr;
    WhiteBalanceAutoGroupBox* whiteBalance = nullptr;
    // Set by openColourRows.
    libkelvane::Camera* camera = nullptr;
    libkelvane::NodeDoubleSpinBox* red = nullptr;
    libkelvane::NodeDoubleSpinBox* blue = nullptr;
};

struct Profile {
    const char* serial;
    std::vector<const char*> shown;
    std::vector<const char*> hidden;
};

TEST_F(GainRows, EachProfileShowsTheRowsOfItsEntries) {
    // Bound after the dialog is built, before any camera: rows must be right once features come.
    gain->init(proxy.get());
    whiteBalance->init(proxy.get());
    const std::vector<Profile> profiles = {
        {"60001001", {"sliderAnalogAll", "sliderDigitalAll", "sliderRed", "sliderGreen", "sliderBlue"},
         {"sliderAll", "sliderRedAnalog", "sliderGreenDigital"}},
        {"60001002", {"sliderAnalogAll"}, {"sliderAll", "sliderDigitalAll"}},
        {"60001003", {"sliderAll", "sliderRed", "sliderGreenDigital", "sliderBlue"},
         {"sliderAnalogAll", "sliderDigitalAll", "sliderGreen", "sliderGreenAnalog", "sliderRedDigital"}},
        {"60001004", {"sliderAll", "sliderRed", "sliderGreen", "sliderBlue"},
         {"sliderAnalogAll", "sliderDigitalAll", "sliderRedAnalog"}},
        // Gain not available under DigitalAll and AnalogRed: those entries count as not offered.
        {"60001005", {"sliderAll", "sliderAnalogAll", "sliderRedDigital", "sliderGreen"},
         {"sliderDigitalAll", "sliderRedAnalog", "sliderRed"}},
    };
    for (const Profile& profile : profiles) {
        SCOPED_TRACE(profile.serial);
        select(profile.serial);
        auto visible = [&](const char* name) {
            auto* w = host->findChild<QWidget*>(QString::fromLatin1(name));
            EXPECT_NE(w, nullptr) << name;
            return w != nullptr && w->isVisible();
        };
        EXPECT_TRUE(waitFor([&] {
            for (const char* name : profile.shown) {
                if (!visible(name)) return false;
            }
            for (const char* name : profile.hidden) {
                if (visible(name)) return false;
            }
            return true;
        }));
        for (const char* name : profile.shown) EXPECT_TRUE(visible(name)) << name;
        for (const char* name : profile.hidden) EXPECT_FALSE(visible(name)) << name;
    }
}

// A white balance Once changes the red and blue gains in the camera and falls back to Off at
// once. The colour rows then show the gains the camera holds, as the SDK reads them under each
// entry: the camera announces the change, nothing else would bring it.
TEST_F(GainRows, AWhiteBalanceShowsTheGainsTheCameraSet) {
    ASSERT_NO_FATAL_FAILURE(openColourRows());
    const double redBefore = red->value();
    const double blueBefore = blue->value();

    proxy->setData("BalanceWhiteAuto", "Once", libkelvane::Feature::ValueRole);
    ASSERT_TRUE(waitFor([&] {
        return std::abs(red->value() - redBefore) > 0.005 || std::abs(blue->value() - blueBefore) > 0.005;
    })) << red->value() << " " << blue->value();
    auto map = camera->getDevice()->getNodeMaps()->getRemoteDeviceNodeMap()->getSource();
    auto selector = map->FindNode<torv::core::nodes::EnumerationNode>("GainSelector");
    auto gain = map->FindNode<torv::core::nodes::FloatNode>("Gain");
    double redHeld = 0;
    double blueHeld = 0;
    {
        // Undisturbed by the rows' own reading, which steps the selector through its entries.
        torv::core::NodeMap::ScopedNodeMapLock lock(map);
        const std::string entry = selector->CurrentEntry()->SymbolicValue();
        auto held = [&](const char* under) {
            selector->SetCurrentEntry(std::string(under));
            return gain->Value(torv::core::nodes::NodeCacheUsePolicy::BypassCache);
        };
        redHeld = held("Red");
        blueHeld = held("Blue");
        selector->SetCurrentEntry(entry);
    }
    ASSERT_TRUE(waitFor([&] {
        return std::abs(red->value() - redHeld) < 0.005 && std::abs(blue->value() - blueHeld) < 0.005;
    }))
        << red->value() << " " << redHeld << ", " << blue->value() << " " << blueHeld;
    EXPECT_NE(redHeld, redBefore);
    EXPECT_TRUE(waitFor([&] { return value("BalanceWhiteAuto").toString() == "Off"; }))
        << value("BalanceWhiteAuto").toString().toStdString();

    // Running continuously, the balance follows the green gain at the camera's first frame.
    // Green is set past the rows and the rows have settled before the acquisition starts, so
    // only the camera's notice brings the red gain it then sets.
    auto setAndWait = [&](const char* name, const char* text) {
        proxy->setData(name, text, libkelvane::Feature::ValueRole);
        EXPECT_TRUE(waitFor([&] { return value(name).toString() == text; })) << name << " " << text;
    };
    setAndWait("AcquisitionMode", "Continuous");
    {
        torv::core::NodeMap::ScopedNodeMapLock lock(map);
        const std::string entry = selector->CurrentEntry()->SymbolicValue();
        selector->SetCurrentEntry(std::string("Green"));
        gain->SetValue(2.0);
        selector->SetCurrentEntry(entry);
    }
    setAndWait("BalanceWhiteAuto", "Continuous");
    waitFor([] { return false; }, std::chrono::milliseconds(300));
    ASSERT_LT(std::abs(red->value() - redHeld), 0.005) << "no frame yet, no new balance";
    camera->getAcquisitionController()->startAcquisition();
    ASSERT_TRUE(waitFor([&] { return std::abs(red->value() - redHeld) > 0.005; })) << red->value();
    {
        torv::core::NodeMap::ScopedNodeMapLock lock(map);
        const std::string entry = selector->CurrentEntry()->SymbolicValue();
        selector->SetCurrentEntry(std::string("Red"));
        redHeld = gain->Value(torv::core::nodes::NodeCacheUsePolicy::BypassCache);
        selector->SetCurrentEntry(entry);
    }
    EXPECT_TRUE(waitFor([&] { return std::abs(red->value() - redHeld) < 0.005; }))
        << red->value() << " " << redHeld;
    camera->getAcquisitionController()->stopAcquisition();
    setAndWait("BalanceWhiteAuto", "Off");
}

// As above, but the rows have settled before the balance runs: nothing of the camera's opening
// is still under way to bring the gains, only the camera's notice does. The selector stands on
// All, as at power-on, so neither colour is the entry the camera stands on.
TEST_F(GainRows, AWhiteBalanceOnceReachesTheColourRowsAfterTheRowsHaveSettled) {
    ASSERT_NO_FATAL_FAILURE(openColourRows());
    waitFor([] { return false; }, std::chrono::milliseconds(1500));
    auto map = camera->getDevice()->getNodeMaps()->getRemoteDeviceNodeMap()->getSource();
    auto selector = map->FindNode<torv::core::nodes::EnumerationNode>("GainSelector");
    auto gain = map->FindNode<torv::core::nodes::FloatNode>("Gain");
    ASSERT_EQ(selector->CurrentEntry()->SymbolicValue(), "All");

    proxy->setData("BalanceWhiteAuto", "Once", libkelvane::Feature::ValueRole);
    EXPECT_TRUE(waitFor([&] { return value("BalanceWhiteAuto").toString() == "Off"; }));
    waitFor([] { return false; }, std::chrono::milliseconds(2000));  // every notice is in
    const double redShown = red->value();
    const double blueShown = blue->value();
    double redHeld = 0;
    double blueHeld = 0;
    {
        torv::core::NodeMap::ScopedNodeMapLock lock(map);
        auto held = [&](const char* under) {
            selector->SetCurrentEntry(std::string(under));
            return gain->Value(torv::core::nodes::NodeCacheUsePolicy::BypassCache);
        };
        redHeld = held("Red");
        blueHeld = held("Blue");
        selector->SetCurrentEntry(std::string("All"));
    }
    EXPECT_NE(redHeld, 1.0);
    EXPECT_NEAR(redShown, redHeld, 0.005);
    EXPECT_NEAR(blueShown, blueHeld, 0.005);
}

// On a camera offering analog colour gains the Colour page shows those rows first; the camera's
// own white balance sets them, so they show its result rather than staying at 1.00x.
TEST_F(GainRows, TheCamerasWhiteBalanceShowsInTheAnalogColourRows) {
    whiteBalance->init(proxy.get());
    camera = open("60001007");
    ASSERT_NE(camera, nullptr);
    select("60001007");
    auto* red = child<libkelvane::NodeDoubleSpinBox>("doubleSpinBoxRedAnalog");
    auto* blue = child<libkelvane::NodeDoubleSpinBox>("doubleSpinBoxBlueAnalog");
    ASSERT_TRUE(red != nullptr && blue != nullptr);
    ASSERT_TRUE(waitFor([&] { return red->isVisible() && blue->isVisible(); }));
    EXPECT_FALSE(child<libkelvane::NodeDoubleSpinBox>("doubleSpinBoxRed")->isVisible());

    proxy->setData("BalanceWhiteAuto", "Once", libkelvane::Feature::ValueRole);
    EXPECT_TRUE(waitFor([&] { return std::abs(red->value() - 1.0 / 0.9) < 0.005 && std::abs(blue->value() - 1.0 / 0.7) < 0.005; }))
        << red->value() << " " << blue->value();
}

}  // namespace
}  // namespace camera_settings_test
