// Writing each kind of feature: what reaches the camera, what the cache holds afterwards and
// what the journal shows.
#include <limits>

#include "feature_fixture.h"
#include "libkelvane/features/feature.h"
#include "libkelvane/features/properties_cache.h"

namespace {

using feature_test::CameraTest;
using feature_test::settle;
using libkelvane::Feature;
namespace nodes = torv::core::nodes;

class FeatureWriting : public CameraTest {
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
        QObject::connect(feature, &Feature::dataChanged, [this](QString, QVector<int> roles) {
            announced_.push_back(roles);
        });
        settle();
        takeJournal();
        return feature;
    }

    std::unique_ptr<Feature> root_;
    std::vector<QVector<int>> announced_;
};

TEST_F(FeatureWriting, IntegerRepresentationsChangeWhatIsWritten) {
    Feature* address = add("DeviceAddress");
    EXPECT_TRUE(address->setData(QString("192.168.0.10")));
    EXPECT_EQ(node<nodes::IntegerNode>("DeviceAddress")->Value(), int64_t(0xC0A8000A));
    EXPECT_EQ(address->data(Feature::ValueRole), QVariant(qlonglong(0xC0A8000A)));
    EXPECT_EQ(countMessage(takeJournal(), "-> [DeviceAddress] Set value from 0 to 192.168.0.10"), 1);

    // Fewer than four parts is no address: refused, the camera keeps its value.
    EXPECT_FALSE(address->setData(QString("10.0.1")));
    EXPECT_EQ(node<nodes::IntegerNode>("DeviceAddress")->Value(), int64_t(0xC0A8000A));

    Feature* enable = add("Enable");
    EXPECT_TRUE(enable->setData(true));
    EXPECT_EQ(node<nodes::IntegerNode>("Enable")->Value(), 1);
    EXPECT_EQ(enable->data(Feature::ValueRole).userType(), int(QMetaType::Bool));
    EXPECT_TRUE(enable->data(Feature::ValueRole).toBool());

    Feature* binning = add("Binning");
    EXPECT_TRUE(binning->setData(QString("3")));
    EXPECT_EQ(node<nodes::IntegerNode>("Binning")->Value(), 3);
    EXPECT_EQ(binning->data(Feature::ValueRole), QVariant(qlonglong(3)));
}

TEST_F(FeatureWriting, IntegersArriveExactlyAndNeverWrap) {
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    const struct {
        const char* name;
        QVariant written;
        qint64 received;  // for a refused write: the value the camera keeps
        bool accepted;
    } cases[] = {
        {"Offset", qlonglong(kMax), kMax, true},
        {"Offset", qlonglong(kMin), kMin, true},
        {"Offset", qlonglong(9007199254740993LL), 9007199254740993LL, true},  // 2^53 + 1, no double holds it
        {"Offset", QString("9007199254740993"), 9007199254740993LL, true},
        {"Offset", QString("-9223372036854775808"), kMin, true},
        // Numbers beyond the 64-bit range, as doubles and texts, stop at its ends.
        {"Offset", 9223372036854775807.0, kMax, true},
        {"Offset", -1e30, kMin, true},
        {"Offset", QString("9223372036854776000"), kMax, true},
        {"Offset", qulonglong(18446744073709551615ULL), kMax, true},
        {"Offset", 12.0, 12, true},
        {"Offset", QString("no number"), 0, true},
        // Beyond a narrower node's range the camera refuses; nothing wraps into it.
        {"Big", 1e30, 5000000000LL, false},
        {"Big", -1e30, 5000000000LL, false},
        {"Big", qulonglong(18446744073709551615ULL), 5000000000LL, false},
    };
    for (const auto& c : cases) {
        const std::string trace = std::string(c.name) + " " + c.written.toString().toStdString();
        Feature* feature = add(c.name);
        EXPECT_EQ(feature->setData(c.written), c.accepted) << trace;
        EXPECT_EQ(node<nodes::IntegerNode>(c.name)->Value(), c.received) << trace;
        EXPECT_EQ(feature->data(Feature::ValueRole), QVariant(qlonglong(c.received))) << trace;
    }
}

TEST_F(FeatureWriting, FloatsAreClampedAndRoundedAsTheyAreShown) {
    const struct {
        const char* name;
        double written;
        double received;
    } cases[] = {
        {"Exposure", 123.4564, 123.456},     // three decimals
        {"Exposure", 5, 10},                 // below the minimum
        {"Exposure", 2000, 1000},            // above the maximum
        {"Precise", 12345.67, 12345.67},     // never cut to significant digits
        {"Precise", 12345.678, 12345.68},
        {"Scientific", 123456, 123000},      // two decimals of the mantissa
        {"Unrounded", 12345.678901, 12345.678901},  // precision 0: untouched
    };
    for (const auto& c : cases) {
        Feature* feature = add(c.name);
        EXPECT_TRUE(feature->setData(c.written)) << c.name;
        EXPECT_DOUBLE_EQ(node<nodes::FloatNode>(c.name)->Value(), c.received) << c.name << " " << c.written;
        EXPECT_DOUBLE_EQ(feature->data(Feature::ValueRole).toDouble(), c.received) << c.name;
    }
}

TEST_F(FeatureWriting, JournalShowsTheRequestedValueAndTheAnnouncementTheWrittenOne) {
    Feature* exposure = add("Exposure");
    EXPECT_TRUE(exposure->setData(2000.0));
    const auto journal = takeJournal();
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal.front().message, "-> [Exposure Time] Set value from 100 to 2000");
    EXPECT_EQ(journal.front().category, "[N0001]");
    EXPECT_EQ(journal.front().level, utilx::log::Level::Info);
    EXPECT_EQ(journal.back().message, "<- [Exposure Time] Value changed: 1000");
    ASSERT_FALSE(announced_.empty());
    EXPECT_EQ(announced_.back(), QVector<int>({Feature::ValueRole}));
}

TEST_F(FeatureWriting, CommandsExecuteAndWaitForDone) {
    Feature* quick = add("QuickCommand");
    EXPECT_TRUE(quick->setData(QVariant()));
    EXPECT_EQ(countMessage(takeJournal(), "-> [QuickCommand] Executing command ..."), 1);
    EXPECT_TRUE(announced_.empty());

    Feature* stuck = add("StuckCommand");
    EXPECT_FALSE(stuck->setData(true));
    const auto journal = takeJournal();
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal.front().message.rfind("-> [StuckCommand] Couldn't set value 'true': ", 0), 0u)
        << journal.front().message;
    EXPECT_EQ(journal.front().level, utilx::log::Level::Warning);
}

TEST_F(FeatureWriting, EnumerationsByDisplayOrSymbolicName) {
    Feature* mode = add("Mode");
    EXPECT_TRUE(mode->setData(QString("Gamma")));
    EXPECT_EQ(node<nodes::EnumerationNode>("Mode")->CurrentEntry()->SymbolicValue(), "C");
    EXPECT_EQ(mode->data(Feature::ValueRole).toString(), "C");
    EXPECT_TRUE(mode->setData(QString("A")));
    EXPECT_EQ(node<nodes::EnumerationNode>("Mode")->CurrentEntry()->SymbolicValue(), "A");
    EXPECT_EQ(mode->data(Feature::ValueRole).toString(), "A");
    takeJournal();

    EXPECT_FALSE(mode->setData(QString("Nothing")));
    EXPECT_TRUE(takeJournal().empty());

    // An entry the camera does not offer now is refused by the camera.
    announced_.clear();
    EXPECT_FALSE(mode->setData(QString("Beta")));
    EXPECT_EQ(node<nodes::EnumerationNode>("Mode")->CurrentEntry()->SymbolicValue(), "A");
    ASSERT_EQ(announced_.size(), 1u);
    EXPECT_EQ(mode->data(Feature::ValueRole).toString(), "A");
}

TEST_F(FeatureWriting, RegistersStringsAndBooleans) {
    Feature* lut = add("Lut");
    const QByteArray bytes("\x10\x20\x30\x40\x50\x60\x70\x80\x90\xa0\xb0\xc0\xd0\xe0\xf0\xff", 16);
    EXPECT_TRUE(lut->setData(bytes));
    const auto read = node<nodes::RegisterNode>("Lut")->Read(16);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(read.data()), 16), bytes);
    EXPECT_EQ(lut->data(Feature::ValueRole).toByteArray(), bytes);

    Feature* userName = add("UserName");
    EXPECT_TRUE(userName->setData(QString("Kamera Süd")));
    EXPECT_EQ(node<nodes::StringNode>("UserName")->Value(), "Kamera Süd");

    Feature* flag = add("Flag");
    EXPECT_TRUE(flag->setData(true));
    EXPECT_TRUE(node<nodes::BooleanNode>("Flag")->Value());
    EXPECT_TRUE(flag->data(Feature::ValueRole).toBool());
}

TEST_F(FeatureWriting, RefusedWriteIsLoggedWithTheNodeNameAndTheOldValueReannounced) {
    Feature* binning = add("Binning");
    EXPECT_FALSE(binning->setData(9));
    EXPECT_EQ(node<nodes::IntegerNode>("Binning")->Value(), 1);
    // The failure, then the re-announced old value.
    const auto journal = takeJournal();
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal.front().message.rfind("-> [Binning] Couldn't set value '9': ", 0), 0u) << journal.front().message;
    EXPECT_EQ(journal.front().category, "[N0001]");
    EXPECT_EQ(journal.front().level, utilx::log::Level::Warning);
    EXPECT_EQ(journal.back().message, "<- [Binning Factor] Value changed: 1");
    ASSERT_EQ(announced_.size(), 1u);
    EXPECT_EQ(announced_.front(), QVector<int>({Feature::ValueRole}));
    EXPECT_EQ(binning->data(Feature::ValueRole), QVariant(qlonglong(1)));
}

TEST_F(FeatureWriting, WriteUnderASelectorEntrySwitchesTheSelectorOnlyWhenNeeded) {
    Feature* selector = add("GainSelector");
    Feature* gain = add("Gain", selector);
    EXPECT_TRUE(gain->setSelectorData(*selector, QString("AnalogAll"), 3.0));
    auto journal = takeJournal();
    EXPECT_EQ(countMessage(journal, "-> [GainSelector] Set value from DigitalAll to AnalogAll"), 1);
    EXPECT_EQ(countMessage(journal, "-> [Gain] Set value from 0 to 3"), 1);
    EXPECT_EQ(node<nodes::EnumerationNode>("GainSelector")->CurrentEntry()->SymbolicValue(), "AnalogAll");
    EXPECT_DOUBLE_EQ(node<nodes::FloatNode>("Gain")->Value(), 3.0);
    // The selector's cache learns the new entry's display name from the camera's notification.
    ASSERT_TRUE(feature_test::waitFor(
        [&] { return selector->data(Feature::ValueTextRole).toString() == "Analog All"; }));
    settle();
    takeJournal();

    // Already on the entry (given by its display name): only the gain is written.
    EXPECT_TRUE(gain->setSelectorData(*selector, QString("Analog All"), 4.0));
    journal = takeJournal();
    EXPECT_EQ(countMessage(journal, "-> [Gain] Set value from 3 to 4"), 1);
    for (const auto& entry : journal) {
        EXPECT_EQ(entry.message.find("-> [GainSelector]"), std::string::npos) << entry.message;
    }

    Feature* mode = add("Mode");
    EXPECT_FALSE(gain->setSelectorData(*mode, QString("A"), 5.0));
    EXPECT_EQ(countMessage(takeJournal(), "Gain doesn't have a selector Mode"), 1);
    EXPECT_DOUBLE_EQ(node<nodes::FloatNode>("Gain")->Value(), 4.0);
}

TEST_F(FeatureWriting, WriteabilityIsReadFromTheCameraAtThatMoment) {
    EXPECT_TRUE(add("WriteOnly")->isWriteableBlocking());
    EXPECT_TRUE(add("Binning")->isWriteableBlocking());
    EXPECT_FALSE(add("Counter")->isWriteableBlocking());
    EXPECT_FALSE(add("Hidden")->isWriteableBlocking());
}

TEST_F(FeatureWriting, KindsWithoutAValueWriteNothing) {
    EXPECT_FALSE(add("Numbers")->setData(1));
    EXPECT_TRUE(takeJournal().empty());
    EXPECT_TRUE(add("Binning")->submit());
}

}  // namespace
