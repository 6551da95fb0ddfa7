// The gain selector combo box with its use case on the simulated cameras: the entries each gain
// channel offers, the current entry, writes and outside changes of "GainSelector", and enabling.

#include <cstdlib>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QStringList>
#include <QTest>
#include <QVBoxLayout>

#include <libkelvane/widgets/gain_selector_use_case.h>

#include "gain_selector_combo_box.h"
#include "settings_fixture.h"

namespace camera_settings_test {
namespace {

using libkelvane::GainSelectorUseCase;

const QStringList kChannels = {"All", "Red", "Green", "Blue"};

// What one channel's box shows: its entries (enabled iff there are any) and the entry shown
// (empty: none).
struct Shown {
    QStringList entries;
    QString current;
};

class GainSelectorBoxes : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        auto* layout = new QVBoxLayout(host.get());
        for (const QString& channel : kChannels) {
            useCases[channel] = new GainSelectorUseCase(proxy.get(), channel, host.get());
            boxes[channel] = new GainSelectorComboBox(host.get());
            boxes[channel]->init(useCases[channel], proxy.get());
            layout->addWidget(boxes[channel]);
        }
        host->show();
    }

    static QStringList items(const GainSelectorComboBox* box) {
        QStringList texts;
        for (int i = 0; i < box->count(); ++i) texts << box->itemText(i);
        return texts;
    }

    bool shows(const QString& channel, const Shown& expected) const {
        const GainSelectorComboBox* box = boxes.at(channel);
        return items(box) == expected.entries && box->currentText() == expected.current &&
               box->isEnabled() == !expected.entries.isEmpty();
    }
    void expectShows(const std::map<QString, Shown>& expected) {
        EXPECT_TRUE(waitFor([&] {
            for (const auto& [channel, shown] : expected) {
                if (!shows(channel, shown)) return false;
            }
            return true;
        }));
        for (const auto& [channel, shown] : expected) {
            const GainSelectorComboBox* box = boxes.at(channel);
            EXPECT_EQ(items(box), shown.entries) << channel.toStdString();
            EXPECT_EQ(box->currentText(), shown.current) << channel.toStdString();
            EXPECT_EQ(box->isEnabled(), !shown.entries.isEmpty()) << channel.toStdString();
            EXPECT_EQ(useCases.at(channel)->getSelectors(), shown.entries) << channel.toStdString();
            EXPECT_EQ(useCases.at(channel)->isGainImplemented(), !shown.entries.isEmpty()) << channel.toStdString();
        }
    }

    std::map<QString, GainSelectorUseCase*> useCases;
    std::map<QString, GainSelectorComboBox*> boxes;
};

class GainSelectorProfiles : public GainSelectorBoxes {
protected:
    void SetUp() override {
        ::setenv("KELVANE_SIM_U3V_CONFIG", KELVANE_GAIN_PROFILES_U3V_CONFIG, 1);
        GainSelectorBoxes::SetUp();
    }
    void TearDown() override {
        GainSelectorBoxes::TearDown();
        ::unsetenv("KELVANE_SIM_U3V_CONFIG");
    }
};

struct ProfileCase {
    const char* serial;
    std::map<QString, Shown> channels;
};

TEST_F(GainSelectorProfiles, EachChannelListsItsAvailableEntriesAndShowsTheCurrentOne) {
    const std::vector<ProfileCase> cases = {
        // Starts on AnalogAll; no colour entries at all.
        {"60001001",
         {{"All", {{"AnalogAll", "DigitalAll"}, "AnalogAll"}}, {"Red", {{}, ""}}, {"Blue", {{}, ""}}}},
        {"60001002", {{"All", {{"AnalogAll"}, "AnalogAll"}}, {"Green", {{}, ""}}}},
        // Green has its digital entry only.
        {"60001003",
         {{"All", {{"All"}, "All"}}, {"Red", {{"Red"}, ""}}, {"Green", {{"DigitalGreen"}, ""}},
          {"Blue", {{"Blue"}, ""}}}},
        // Gain is not available under DigitalAll and AnalogRed: they are not offered.
        {"60001005",
         {{"All", {{"All", "AnalogAll"}, "All"}}, {"Red", {{"DigitalRed"}, ""}}, {"Green", {{}, ""}}}},
    };
    for (const ProfileCase& c : cases) {
        SCOPED_TRACE(c.serial);
        select(c.serial);
        expectShows(c.channels);
    }
}

TEST_F(GainSelectorProfiles, ChoosingWritesTheSelectorAndOutsideChangesAreFollowed) {
    select("60001005");
    expectShows({{"All", {{"All", "AnalogAll"}, "All"}}, {"Red", {{"DigitalRed"}, ""}}});

    // The user picks the next entry with the keyboard, as on a closed combo box.
    QTest::keyClick(boxes.at("All"), Qt::Key_Down);
    ASSERT_TRUE(waitFor([&] { return value("GainSelector").toString() == "AnalogAll"; }))
        << value("GainSelector").toString().toStdString();
    expectShows({{"All", {{"All", "AnalogAll"}, "AnalogAll"}}, {"Red", {{"DigitalRed"}, ""}}});

    // Choosing another channel's only entry moves the camera there; the "All" box shows none.
    QTest::keyClick(boxes.at("Red"), Qt::Key_Down);
    ASSERT_TRUE(waitFor([&] { return value("GainSelector").toString() == "DigitalRed"; }));
    expectShows({{"All", {{"All", "AnalogAll"}, ""}}, {"Red", {{"DigitalRed"}, "DigitalRed"}}});

    // A change made elsewhere is followed.
    proxy->setData("GainSelector", "All", libkelvane::Feature::ValueRole);
    ASSERT_TRUE(waitFor([&] { return value("GainSelector").toString() == "All"; }));
    expectShows({{"All", {{"All", "AnalogAll"}, "All"}}, {"Red", {{"DigitalRed"}, ""}}});
}

TEST_F(GainSelectorBoxes, ACameraWithoutSelectorOrNoCameraOffersNothingAndIsDisabled) {
    for (const auto& [channel, useCase] : useCases) {
        EXPECT_TRUE(useCase->getSelectors().isEmpty()) << channel.toStdString();
        EXPECT_TRUE(useCase->getSelector().isEmpty()) << channel.toStdString();
        EXPECT_FALSE(useCase->isGainImplemented()) << channel.toStdString();
    }

    select("40001001");  // every entry of a colour camera
    expectShows({{"All", {{"All", "AnalogAll", "DigitalAll"}, "All"}},
                 {"Red", {{"Red", "AnalogRed", "DigitalRed"}, ""}},
                 {"Blue", {{"Blue", "AnalogBlue", "DigitalBlue"}, ""}}});

    // HO0042 has "Gain" but no "GainSelector": the boxes empty and turn off on the switch.
    select("HO0042");
    ASSERT_TRUE(proxy->hasFeature("Gain"));
    expectShows({{"All", {{}, ""}}, {"Red", {{}, ""}}, {"Green", {{}, ""}}, {"Blue", {{}, ""}}});

    select("40001001");
    expectShows({{"All", {{"All", "AnalogAll", "DigitalAll"}, "All"}}});
    closeCamera("40001001");
    closeCamera("HO0042");
    ASSERT_TRUE(proxy->getKey().isEmpty());
    expectShows({{"All", {{}, ""}}, {"Red", {{}, ""}}});
}

}  // namespace
}  // namespace camera_settings_test
