// The gain and colour rows per offered gain selector entries, on USB3 cameras made for it.

#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QVBoxLayout>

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

    GainAutoGroupBox* gain = nullptr;
    WhiteBalanceAutoGroupBox* whiteBalance = nullptr;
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

}  // namespace
}  // namespace camera_settings_test
