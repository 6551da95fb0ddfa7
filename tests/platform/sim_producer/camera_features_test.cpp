// The camera features as a consumer sees them: loaded into the GenICam engine and driven
// through the producer's remote port, with their effect checked in frames and registers.

#include "engine_fixture.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace ksim_test {
namespace {

using genicam::InterfaceType;

// An entry added here is looked up on the four cameras that NoCameraDefinesAHostSideName opens.
// The lookup goes through TryFindNode, so the name being absent is the passing result.
const char* const kHostSideNames[] = {"ExposureAutoHostEnable", "GainAutoHostEnable",
                                      "BalanceWhiteAutoHostEnable", "SkipFrames",
                                      "BalanceWhiteAutoHostSkipFrames", "GammaValue"};

// Adds nothing to EngineFixture except a suite name. gtest builds a new fixture object for each
// TEST_F, so members such as map, remote and stream do not carry over from one test to the next.
class Features : public EngineFixture {};

// Table-driven check of the node map: a feature that changes its interface type fails here even if
// its values still read correctly. A feature with no row in the tables is not noticed, so a new
// feature needs a row of its own.
TEST_F(Features, EveryListedFeatureEvaluatesWithItsType) {
    OpenCamera("gev", "40001001");
    const std::vector<std::pair<const char*, InterfaceType>> expected = {
        {"AcquisitionMode", InterfaceType::Enumeration},     {"AcquisitionFrameCount", InterfaceType::Integer},
        {"AcquisitionStart", InterfaceType::Command},        {"AcquisitionStop", InterfaceType::Command},
        {"AcquisitionAbort", InterfaceType::Command},        {"PixelFormat", InterfaceType::Enumeration},
        {"BinningHorizontal", InterfaceType::Integer},       {"BinningVertical", InterfaceType::Integer},
        {"BinningHorizontalMode", InterfaceType::Enumeration}, {"DecimationHorizontal", InterfaceType::Integer},
        {"DecimationVerticalMode", InterfaceType::Enumeration}, {"ReverseX", InterfaceType::Boolean},
        {"ReverseY", InterfaceType::Boolean},                {"AOI", InterfaceType::Category},
        {"GainSelector", InterfaceType::Enumeration},        {"Gain", InterfaceType::Float},
        {"BlackLevelSelector", InterfaceType::Enumeration},  {"BlackLevel", InterfaceType::Float},
        {"ExposureTime", InterfaceType::Float},              {"ExposureAuto", InterfaceType::Enumeration},
        {"GainAuto", InterfaceType::Enumeration},            {"BalanceWhiteAuto", InterfaceType::Enumeration},
        {"TriggerSelector", InterfaceType::Enumeration},     {"TriggerMode", InterfaceType::Enumeration},
        {"TriggerSource", InterfaceType::Enumeration},       {"TriggerActivation", InterfaceType::Enumeration},
        {"TriggerDelay", InterfaceType::Float},              {"TriggerSoftware", InterfaceType::Command},
        {"DeviceVendorName", InterfaceType::String},         {"DeviceModelName", InterfaceType::String},
        {"DeviceSerialNumber", InterfaceType::String},       {"DeviceFirmwareVersion", InterfaceType::String},
        {"DeviceUserID", InterfaceType::String},             {"DeviceReset", InterfaceType::Command},
        {"DeviceTemperature", InterfaceType::Float},         {"FileAccessControl", InterfaceType::Category},
        {"FileSelector", InterfaceType::Enumeration},        {"FileOperationSelector", InterfaceType::Enumeration},
        {"FileOperationExecute", InterfaceType::Command},    {"FileOpenMode", InterfaceType::Enumeration},
        {"FileAccessOffset", InterfaceType::Integer},        {"FileAccessLength", InterfaceType::Integer},
        {"FileAccessBuffer", InterfaceType::Register},       {"FileOperationStatus", InterfaceType::Enumeration},
        {"FileOperationResult", InterfaceType::Integer},     {"FileSize", InterfaceType::Integer},
    };
    // The ASSERT on the pointer leaves the test at the first missing name, because the lines after
    // it dereference the node. The EXPECT lines let the loop go on and report further mismatches
    // under their own names.
    for (const auto& [name, type] : expected) {
        SCOPED_TRACE(name);
        genicam::Node* node = map->TryFindNode(name);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->Type(), type);
        EXPECT_TRUE(node->IsFeature());
        // Categories and commands carry no value to read, so readability is asked of the
        // value-holding types alone.
        if (type != InterfaceType::Category && type != InterfaceType::Command) {
            EXPECT_TRUE(node->IsReadable());
        }
    }
    // Values that change by themselves are polled at their registers, where the schema has the
    // polling time: the temperature, and what the automatic functions change.
    for (const char* reg : {"DeviceTemperatureReg", "ExposureTimeReg", "GainReg"}) {
        // This is the same 1000 that TemperatureChangesOverTimeAndFirmwareVersionsDiffer passes to
        // PollNodes. If the polling time changes here, that call has to be looked at as well.
        EXPECT_EQ(Node(reg).PollingTime(), 1000) << reg;
    }

    // Chunk and event data: typed features, readable only once a buffer or event brings them.
    const std::vector<std::pair<const char*, InterfaceType>> data = {
        {"ChunkModeActive", InterfaceType::Boolean},       {"ChunkSelector", InterfaceType::Enumeration},
        {"ChunkEnable", InterfaceType::Boolean},           {"ChunkWidth", InterfaceType::Integer},
        {"ChunkHeight", InterfaceType::Integer},           {"ChunkPixelFormat", InterfaceType::Enumeration},
        {"ChunkTimestamp", InterfaceType::Integer},        {"ChunkFrameID", InterfaceType::Integer},
        {"ChunkExposureTime", InterfaceType::Float},       {"EventSelector", InterfaceType::Enumeration},
        {"EventNotification", InterfaceType::Enumeration}, {"TestEventGenerate", InterfaceType::Command},
        {"EventExposureEnd", InterfaceType::Integer},      {"EventExposureEndTimestamp", InterfaceType::Integer},
        {"EventExposureEndFrameID", InterfaceType::Integer}, {"EventTestTimestamp", InterfaceType::Integer},
    };
    // This loop leaves readability out, unlike the one above: values such as ChunkWidth are
    // present in the map before they can be read. The two checks after the loop pin down that
    // unreadable state.
    for (const auto& [name, type] : data) {
        SCOPED_TRACE(name);
        genicam::Node* node = map->TryFindNode(name);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->Type(), type);
        EXPECT_TRUE(node->IsFeature());
    }
    EXPECT_FALSE(Node("ChunkWidth").IsReadable()) << "no buffer yet";
    EXPECT_FALSE(Node("EventExposureEndFrameID").IsReadable()) << "no event yet";
}

// The host-side names belong to the viewer; no camera may define them, whatever its variant.
TEST(FeatureSets, NoCameraDefinesAHostSideName) {
    // These tests use OpenProducer directly instead of the fixture, since they visit several
    // cameras and need no stream.
    for (const char* kind : {"gev", "u3v"}) {
        OpenProducer producer(kind);
        ASSERT_TRUE(producer.ok);
        for (const char* serial : {"40001001", "40001002", "50002001", "HO0042"}) {
            // Pairs each serial with its producer: serials starting with 4 belong to "gev", the
            // rest to "u3v". For "gev" and "50002001" the comparison is true != false, so it is
            // skipped; for "u3v" and "HO0042" it is false != false, so it is opened.
            if ((std::string(kind) == "gev") != (serial[0] == '4')) continue;
            SCOPED_TRACE(serial);
            DEV_HANDLE device = producer.OpenDevice(serial);
            ASSERT_NE(device, nullptr);
            PORT_HANDLE port = nullptr;
            ASSERT_EQ(producer.gentl.DevGetPort(device, &port), GC_ERR_SUCCESS);
            // The map is built from the remote port, so it holds the camera's own description and
            // not that of the producer's device module.
            const auto nodes = LoadNodeMap(producer.gentl, port);
            for (const char* name : kHostSideNames) EXPECT_EQ(nodes->TryFindNode(name), nullptr) << name;
            producer.gentl.DevClose(device);
        }
    }
}

// The edge cases consumers meet: a camera offering only two acquisition modes and its own
// brightness parameters, another maker's camera without gain selector or file access.
TEST(FeatureSets, VariantsOfferWhatTheirModelHas) {
    OpenProducer producer("u3v");
    ASSERT_TRUE(producer.ok);
    GenTL& gentl = producer.gentl;
    // Opens the camera, fetches its remote port and builds a node map from the description found
    // there. Both maps stay alive together, so the two models are compared within one producer
    // session.
    auto load = [&](const char* serial) {
        DEV_HANDLE device = producer.OpenDevice(serial);
        PORT_HANDLE port = nullptr;
        gentl.DevGetPort(device, &port);
        return LoadNodeMap(gentl, port);
    };
    const auto vyn = load("50002001");
    std::vector<std::string> modes;
    // The names are collected in the order the camera lists them, and comparing whole vectors
    // checks that order as well as the absence of further modes such as MultiFrame.
    for (genicam::Node* entry : vyn->FindNode("AcquisitionMode")->Entries()) modes.push_back(entry->SymbolicValue());
    EXPECT_EQ(modes, (std::vector<std::string>{"Continuous", "SingleFrame"}));
    // A mode the camera does not list must be refused when it is asked for by number too, not just
    // by name.
    EXPECT_THROW(vyn->FindNode("AcquisitionMode")->SetCurrentEntryByValue(2), genicam::Error);
    EXPECT_EQ(vyn->FindNode("BrightnessAutoTarget")->Type(), InterfaceType::Integer);
    EXPECT_EQ(vyn->FindNode("BrightnessAutoTargetTolerance")->Type(), InterfaceType::Integer);
    EXPECT_EQ(vyn->FindNode("BrightnessAutoPercentile")->Type(), InterfaceType::Float);
    // rfind with position 0 can match at the very start and nowhere else, so this is a prefix
    // test: the vendor may go on after "VYN", but the name has to begin with it.
    EXPECT_EQ(vyn->FindNode("DeviceVendorName")->GetStringValue().rfind("VYN", 0), 0u);
    // stod stops at the first character that no longer fits a number, so a version like "2.7.1"
    // reads as 2.7 and passes. The other maker's camera below has to fall on the lower side of the
    // same limit.
    EXPECT_GE(std::stod(vyn->FindNode("DeviceFirmwareVersion")->GetStringValue()), 2.7);

    // Names that must be absent go through TryFindNode, names that must exist through FindNode.
    // Gain is still a float here: without a selector it stands for a single value instead of one
    // per entry.
    const auto other = load("HO0042");
    EXPECT_EQ(other->TryFindNode("GainSelector"), nullptr);
    EXPECT_EQ(other->TryFindNode("FileAccessControl"), nullptr);
    EXPECT_EQ(other->TryFindNode("FileSelector"), nullptr);
    EXPECT_EQ(other->FindNode("Gain")->Type(), InterfaceType::Float);
    EXPECT_EQ(other->FindNode("DeviceVendorName")->GetStringValue(), "Halden Optics");
    EXPECT_LT(std::stod(other->FindNode("DeviceFirmwareVersion")->GetStringValue()), 2.7);
}

// Consumers match pixel formats by number and show them by display name, so both are checked. The
// lookups use at(), which throws for a missing entry and so fails the test; operator[] would
// quietly compare with an empty pair.
TEST_F(Features, PixelFormatEntriesCarryPfncValuesAndReadableNames) {
    OpenCamera("gev", "40001001");
    genicam::Node& format = Node("PixelFormat");
    std::map<std::string, std::pair<int64_t, std::string>> entries;
    for (genicam::Node* entry : format.Entries()) {
        entries[entry->SymbolicValue()] = {entry->EntryValue(), entry->DisplayName()};
    }
    EXPECT_EQ(entries.at("Mono8").first, 0x01080001);
    EXPECT_EQ(entries.at("BayerRG8").first, 0x01080009);
    EXPECT_EQ(entries.at("RGB8").first, 0x02180014);
    EXPECT_EQ(entries.at("BayerRG8").second, "Bayer RG 8");
    EXPECT_EQ(format.CurrentEntry()->SymbolicValue(), "BayerRG8");
}

// Each gain entry keeps its own value and limits; the minimum is always 1.0.
TEST_F(Features, GainSelectorGivesEachEntryItsOwnValueAndLimits) {
    OpenCamera("gev", "40001001");
    // Each row holds entry, maximum and value to write. The values differ from row to row, so a
    // mix-up between entries shows, and they are exact in binary, so they can be compared with
    // EXPECT_EQ without a tolerance.
    const std::vector<std::tuple<const char*, double, double>> cases = {
        {"All", 16.0, 3.0},       {"Red", 4.0, 1.5},          {"Blue", 4.0, 2.5},
        {"AnalogAll", 8.0, 2.0},  {"DigitalAll", 4.0, 1.25},  {"DigitalGreen", 4.0, 3.5},
    };
    genicam::Node& gain = Node("Gain");
    for (const auto& [entry, max, value] : cases) {
        Select("GainSelector", entry);
        EXPECT_EQ(gain.GetFloatMin(), 1.0) << entry;
        EXPECT_EQ(gain.GetFloatMax(), max) << entry;
        gain.SetFloatValue(value);
    }
    // Reading back starts after the last write on purpose. If the entries shared one register,
    // each would now read 3.5, the value written last for DigitalGreen; reading straight after
    // each write would not show that.
    for (const auto& [entry, max, value] : cases) {
        Select("GainSelector", entry);
        EXPECT_EQ(gain.GetFloatValue(), value) << entry;
    }
    // 5.0 exceeds the 4.0 of DigitalAll but fits the 16.0 of All and the 8.0 of AnalogAll, so the
    // refusal proves that the limit follows the selector.
    Select("GainSelector", "DigitalAll");
    EXPECT_THROW(gain.SetFloatValue(5.0), genicam::Error) << "above this entry's own maximum";
    EXPECT_THROW(gain.SetFloatValue(0.5), genicam::Error);
    EXPECT_EQ(gain.GetFloatValue(), 1.25) << "a refused value changes nothing";
    // The camera itself refuses, whatever a consumer's checks.
    EXPECT_EQ(gentl().WriteFloat(remote, ksim::remote::kGain, 5.0), GC_ERR_INVALID_VALUE);

    // The entry is searched for in the list because selecting it by name is expected to throw.
    // Listed but unavailable is a state of its own: the entry exists in the description, yet
    // neither the engine nor the camera accepts it.
    genicam::Node* tap = nullptr;
    for (genicam::Node* entry : Node("GainSelector").Entries()) {
        if (entry->SymbolicValue() == "Tap1") tap = entry;
    }
    ASSERT_NE(tap, nullptr) << "listed";
    EXPECT_FALSE(tap->IsReadable()) << "but not available";
    EXPECT_THROW(Select("GainSelector", "Tap1"), genicam::Error);
    EXPECT_EQ(gentl().WriteInt(remote, ksim::remote::kGainSelector, ksim::remote::kGainTap1), GC_ERR_INVALID_VALUE);
}

// The overall black level reaches further than a colour channel's trim; each entry keeps its value.
TEST_F(Features, BlackLevelSelectorGivesEachEntryItsOwnLimits) {
    OpenCamera("gev", "40001001");
    // Red is written at exactly its maximum of 16.0, which shows that the limit itself is allowed.
    // The four values differ, so the second pass can tell the entries apart.
    const std::vector<std::tuple<const char*, double, double>> cases = {
        {"All", 64.0, 40.0}, {"Red", 16.0, 16.0}, {"Green", 16.0, 3.0}, {"Blue", 16.0, 7.5},
    };
    genicam::Node& black = Node("BlackLevel");
    for (const auto& [entry, max, value] : cases) {
        Select("BlackLevelSelector", entry);
        EXPECT_EQ(black.GetFloatMin(), 0.0) << entry;
        EXPECT_EQ(black.GetFloatMax(), max) << entry;
        black.SetFloatValue(value);
    }
    for (const auto& [entry, max, value] : cases) {
        Select("BlackLevelSelector", entry);
        EXPECT_EQ(black.GetFloatValue(), value) << entry;
    }
    Select("BlackLevelSelector", "Green");
    EXPECT_THROW(black.SetFloatValue(20.0), genicam::Error) << "allowed for All, not for a channel";
    EXPECT_THROW(black.SetFloatValue(-1.0), genicam::Error);
    EXPECT_EQ(black.GetFloatValue(), 3.0) << "a refused value changes nothing";
    // The camera itself refuses, whatever a consumer's checks.
    EXPECT_EQ(gentl().WriteFloat(remote, ksim::remote::kBlackLevel, 20.0), GC_ERR_INVALID_VALUE);
    // The same raw write that was refused with 20.0 under Green now accepts 64.0, so the camera
    // applies the limit of the entry selected at that moment. 64.0 and 64.5 bracket the boundary:
    // the maximum belongs to the range and the next half step does not.
    Select("BlackLevelSelector", "All");
    EXPECT_EQ(gentl().WriteFloat(remote, ksim::remote::kBlackLevel, 64.0), GC_ERR_SUCCESS);
    EXPECT_EQ(gentl().WriteFloat(remote, ksim::remote::kBlackLevel, 64.5), GC_ERR_INVALID_VALUE);
}

// The camera comes from the configuration text given here, and its serial has to match the one
// passed to OpenCamera. With a Mono8 sensor the colour entries of the gain selector disappear,
// while the listed but unavailable Tap1 stays.
TEST_F(Features, MonoCameraHasOnlyTheOverallGainFamilies) {
    OpenCamera("gev", "7", "[camera]\nvendor = VYN\nmodel = VG-64M\nserial = 7\nwidth = 64\nheight = 48\n"
                           "pixel_format = Mono8\naddress = 192.168.10.70\n");
    std::vector<std::string> entries;
    for (genicam::Node* entry : Node("GainSelector").Entries()) entries.push_back(entry->SymbolicValue());
    EXPECT_EQ(entries, (std::vector<std::string>{"All", "AnalogAll", "DigitalAll", "Tap1"}));
    EXPECT_EQ(map->TryFindNode("BalanceWhiteAuto"), nullptr) << "nothing to balance";
    EXPECT_NE(map->TryFindNode("ExposureAuto"), nullptr);
}

// The image follows exposure, the overall gain and the colour gains.
TEST_F(Features, ImageRespondsToExposureGainAndWhiteBalance) {
    // The steps build on each other: each compares a new frame with an earlier one and changes a
    // single setting in between. Moving a step or dropping one that restores a setting shifts the
    // reference of those after it.
    OpenCamera("gev", "40001001");
    Node("Width").SetIntValue(256);
    Node("Height").SetIntValue(64);
    Select("PixelFormat", "RGB8");
    const ChannelMeans base = MeansOfRgb8(Grab());
    // The checks below are ratios to this frame, so it must be bright enough that rounding to
    // whole grey levels does not drown them.
    ASSERT_GT(base.green, 10.0);
    EXPECT_LT(base.red, base.green);
    EXPECT_LT(base.blue, 0.8 * base.green) << "the scene is not balanced to start with";

    // Brightness is expected to be proportional to exposure. That holds only while the pixels stay
    // below 255, so a much brighter scene or starting exposure would flatten the ratio.
    Node("ExposureTime").SetFloatValue(2 * Node("ExposureTime").GetFloatValue());
    const ChannelMeans brighter = MeansOfRgb8(Grab());
    EXPECT_NEAR(brighter.green / base.green, 2.0, 0.1);

    // Exposure goes back to its first value, so that the factor of 1.5 can be measured against the
    // base frame with the gain alone changed.
    Node("ExposureTime").SetFloatValue(Node("ExposureTime").GetFloatValue() / 2);
    Select("GainSelector", "All");
    Node("Gain").SetFloatValue(1.5);
    EXPECT_NEAR(MeansOfRgb8(Grab()).green / base.green, 1.5, 0.1);
    Node("Gain").SetFloatValue(1.0);

    // No frame is grabbed between the selection and the read of the entry, so the one-time
    // adjustment has to be finished by the time Select returns.
    Select("BalanceWhiteAuto", "Once");
    EXPECT_EQ(Node("BalanceWhiteAuto").CurrentEntry()->SymbolicValue(), "Off") << "Once falls back to Off";
    const ChannelMeans balanced = MeansOfRgb8(Grab());
    EXPECT_NEAR(balanced.red / balanced.green, 1.0, 0.03);
    EXPECT_NEAR(balanced.blue / balanced.green, 1.0, 0.03);

    // White balance writes to the analog entry on this camera, so the raised gain is looked for
    // there. Under the plain Blue entry the value would still be the untouched one.
    Select("GainSelector", "AnalogBlue");
    const double blueGain = Node("Gain").GetFloatValue();
    EXPECT_GT(blueGain, 1.2) << "white balance raised blue";
    Node("Gain").SetFloatValue(1.0);
    const ChannelMeans lessBlue = MeansOfRgb8(Grab());
    // Undoing the gain must darken blue by just that factor: a gain of 1.43 would leave about 0.70
    // of the balanced mean. Green has to stay within one grey level, which shows that the entry
    // acts on its own channel.
    EXPECT_NEAR(lessBlue.blue / balanced.blue, 1.0 / blueGain, 0.03);
    EXPECT_NEAR(lessBlue.green, balanced.green, 1.0);

    // Black level adds to the signal instead of scaling it, so the check is a difference of 20
    // grey levels and not a ratio. The reference is lessBlue, the last frame taken before this
    // change.
    Select("BlackLevelSelector", "All");
    Node("BlackLevel").SetFloatValue(20.0);
    EXPECT_NEAR(MeansOfRgb8(Grab()).green - lessBlue.green, 20.0, 1.0);
}

// White balance sets the colour gains a viewer shows first: each channel's analog entry where
// the camera offers it, else its digital one, else the plain one; every other entry stays.
TEST_F(Features, WhiteBalanceSetsTheColourGainsShownFirst) {
    // red and blue name the entry expected to receive each channel's gain. The two are chosen
    // independently: the fourth case offers AnalogRed but neither AnalogBlue nor DigitalBlue, so
    // red goes to the analog entry and blue to the plain one.
    const struct {
        const char* entries;  // gain_selector_entries; empty: every entry
        const char* red;
        const char* blue;
    } cases[] = {
        {"", "AnalogRed", "AnalogBlue"},
        {"All, Red, Green, Blue, DigitalAll, DigitalRed, DigitalGreen, DigitalBlue", "DigitalRed", "DigitalBlue"},
        {"All, Red, Green, Blue", "Red", "Blue"},
        {"All, AnalogAll, DigitalAll, AnalogRed, DigitalRed, Blue", "AnalogRed", "Blue"},
        // Gain not available under AnalogRed: it counts as not offered.
        {"All, AnalogAll, DigitalAll, AnalogRed, DigitalRed, Blue\ngain_unavailable_under = AnalogRed", "DigitalRed",
         "Blue"},
    };
    int serial = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entries);
        // Each case gets a serial of its own, 61001 to 61005, used both in the configuration and
        // to open the camera.
        const std::string id = "6100" + std::to_string(++serial);
        std::string config = "[camera]\nvendor = VYN\nmodel = VG-64C\nserial = " + id +
                             "\nwidth = 64\nheight = 48\npixel_format = BayerRG8\naddress = 192.168.10.70\n";
        // Without this line the camera offers its full set of entries. The last case carries a
        // line break inside its string, so appending it writes two configuration lines: the entry
        // list and gain_unavailable_under.
        if (*c.entries != '\0') config += std::string("gain_selector_entries = ") + c.entries + "\n";
        // An ASSERT that fails inside OpenCamera returns from that function alone. This wrapper
        // ends the test as well, so the loop does not go on with a camera that was not opened.
        ASSERT_NO_FATAL_FAILURE(OpenCamera("gev", id, config));
        Select("BalanceWhiteAuto", "Once");
        int seen = 0;
        for (genicam::Node* entry : Node("GainSelector").Entries()) {
            const std::string name = entry->SymbolicValue();
            // Unavailable entries cannot be selected, and entries without a colour in question,
            // such as All or Green, are left unchecked.
            if (!entry->IsReadable() || (name.find("Red") == std::string::npos && name.find("Blue") == std::string::npos)) {
                continue;
            }
            Node("GainSelector").SetCurrentEntry(entry);
            if (!Node("Gain").IsReadable()) continue;  // not available under this entry
            // The expected gains are 1 / 0.9, about 1.111, for red and 1 / 0.7, about 1.429, for
            // blue; a red or blue entry that was not chosen must still be at 1.0. In the fourth
            // case AnalogRed reads 1.111, DigitalRed 1.0 and Blue 1.429.
            const double expected = name == c.red ? 1.0 / 0.9 : name == c.blue ? 1.0 / 0.7 : 1.0;
            EXPECT_NEAR(Node("Gain").GetFloatValue(), expected, 1e-6) << name;
            ++seen;
        }
        // Guards against a loop that skipped everything and so checked nothing. Two is the
        // smallest honest count: the last case passes over AnalogRed and is left with DigitalRed
        // and Blue.
        EXPECT_GE(seen, 2);
        // Closed as a consumer closes it, before the next configuration's producer opens.
        StreamFixture::TearDown();
    }
}

// The target is set before Once is selected, because the adjustment runs on that selection and
// would otherwise aim at the earlier target.
TEST_F(Features, AutoExposureAndGainReachTheTarget) {
    OpenCamera("u3v", "50002001");
    Node("Width").SetIntValue(256);
    Node("Height").SetIntValue(64);
    Select("PixelFormat", "RGB8");
    Node("BrightnessAutoTarget").SetIntValue(60);
    Select("ExposureAuto", "Once");
    EXPECT_EQ(Node("ExposureAuto").CurrentEntry()->SymbolicValue(), "Off");
    EXPECT_NEAR(MeansOfRgb8(Grab()).green, 60.0, 3.0);

    // ExposureAuto has fallen back to Off, so this value stays as written and gain is left as the
    // one means to reach the target. The check for a gain above 1.0 confirms that 5000 alone is
    // too dark for 60.
    Node("ExposureTime").SetFloatValue(5000.0);
    Select("GainAuto", "Continuous");
    EXPECT_NEAR(MeansOfRgb8(Grab()).green, 60.0, 3.0);
    EXPECT_GT(Node("Gain").GetFloatValue(), 1.0);
    EXPECT_THROW(Node("BrightnessAutoTarget").SetIntValue(255), genicam::Error);
}

// TriggerMode On: nothing without a trigger, one frame per software trigger.
TEST_F(Features, SoftwareTriggerYieldsOneFramePerTrigger) {
    OpenCamera("gev", "40001001");
    Node("Width").SetIntValue(64);
    Node("Height").SetIntValue(16);
    // At 200 frames per second a free-running camera would deliver about 30 frames within the 150
    // ms waits below, so a timeout there really means that the trigger held the frames back.
    Node("AcquisitionFrameRate").SetFloatValue(200.0);
    Select("TriggerSelector", "FrameStart");
    Select("TriggerMode", "On");
    Select("TriggerSource", "Software");
    Select("TriggerSelector", "AcquisitionStart");
    EXPECT_EQ(Node("TriggerMode").CurrentEntry()->SymbolicValue(), "Off") << "each selector has its own mode";
    // Back to FrameStart before going on: the trigger features act on the selected trigger,
    // including the later change of TriggerSource.
    Select("TriggerSelector", "FrameStart");
    EXPECT_EQ(Node("TriggerMode").CurrentEntry()->SymbolicValue(), "On");

    Announce(4);
    QueueAll();
    StartWithEngine();
    EXPECT_EQ(Wait(150, GC_ERR_TIMEOUT), nullptr) << "no frame without a trigger";
    Node("TriggerSoftware").Execute();
    BUFFER_HANDLE first = Wait();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Wait(150, GC_ERR_TIMEOUT), nullptr) << "exactly one frame per trigger";
    // Two triggers in quick succession must give two frames, and the wait after them shows that no
    // third one follows.
    Node("TriggerSoftware").Execute();
    Node("TriggerSoftware").Execute();
    EXPECT_NE(Wait(), nullptr);
    EXPECT_NE(Wait(), nullptr);
    EXPECT_EQ(Wait(150, GC_ERR_TIMEOUT), nullptr);

    // A trigger from a line the simulation has not: no frames, even with software triggers.
    Select("TriggerSource", "Line0");
    // The source was switched while the acquisition runs, so it takes effect without a restart.
    // The software trigger no longer matches the selected source and must be ignored.
    Node("TriggerSoftware").Execute();
    EXPECT_EQ(Wait(150, GC_ERR_TIMEOUT), nullptr);
    StopWithEngine();
}

TEST_F(Features, AcquisitionModesAbortAndStopInEngineOrder) {
    OpenCamera("gev", "40001001");
    Node("Width").SetIntValue(64);
    Node("Height").SetIntValue(16);
    // A frame every 10 ms makes the 200 ms waits below meaningful: a camera that kept running
    // would deliver about 20 frames in that time.
    Node("AcquisitionFrameRate").SetFloatValue(100.0);
    Announce(4);
    QueueAll();

    Select("AcquisitionMode", "MultiFrame");
    Node("AcquisitionFrameCount").SetIntValue(2);
    StartWithEngine();
    EXPECT_NE(Wait(), nullptr);
    EXPECT_NE(Wait(), nullptr);
    // The camera has finished its two frames, but the transport parameters stay locked until
    // StopWithEngine. That is why the mode change below is refused although no more frames are
    // coming.
    EXPECT_EQ(Wait(200, GC_ERR_TIMEOUT), nullptr) << "MultiFrame stops after its count";
    EXPECT_THROW(Select("AcquisitionMode", "Continuous"), genicam::Error) << "locked while TLParamsLocked";
    StopWithEngine();
    QueueAll();

    Select("AcquisitionMode", "Continuous");
    const auto begin = std::chrono::steady_clock::now();
    StartWithEngine();
    // Waiting for one frame makes sure that the acquisition is running when the abort arrives.
    EXPECT_NE(Wait(), nullptr);
    Node("AcquisitionAbort").Execute();
    EXPECT_TRUE(Node("AcquisitionAbort").IsDone());
    // Frames may have been delivered between the Wait above and the abort. Without discarding
    // them, the next Wait could return one of those and look like a frame sent after the abort.
    gentl().DSFlushQueue(stream, ACQ_QUEUE_OUTPUT_DISCARD);
    EXPECT_EQ(Wait(200, GC_ERR_TIMEOUT), nullptr) << "aborted: nothing more comes";
    StopWithEngine();
    // The measured time includes the 200 ms wait, so the limit leaves room for a slow machine and
    // still catches an abort or stop that hangs.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(2));
    EXPECT_THROW(Node("AcquisitionFrameCount").SetIntValue(0), genicam::Error);
}

// Binning and decimation shrink the sensor the AOI may use; the AOI shrinks with it.
TEST_F(Features, BinningAndDecimationLimitTheAoi) {
    OpenCamera("gev", "40001001");
    genicam::Node& width = Node("Width");
    // The maximum is the sensor width divided by binning times decimation: 1936 / 2 = 968, then
    // 968 / 2 = 484. Vertically binning alone is set, so the 304 expected below is a quarter of
    // 1216.
    EXPECT_EQ(width.GetIntMax(), 1936);
    Node("BinningHorizontal").SetIntValue(2);
    EXPECT_EQ(width.GetIntMax(), 968);
    EXPECT_EQ(width.GetIntValue(), 968) << "the AOI shrinks to fit";
    Node("DecimationHorizontal").SetIntValue(2);
    EXPECT_EQ(width.GetIntMax(), 484);
    EXPECT_THROW(Node("BinningHorizontal").SetIntValue(3), genicam::Error);
    EXPECT_EQ(gentl().WriteInt(remote, ksim::remote::kBinningHorizontal, 3), GC_ERR_INVALID_VALUE);
    Node("BinningVertical").SetIntValue(4);
    EXPECT_EQ(Node("Height").GetIntMax(), 304);
    // The camera starts in BayerRG8, one byte per pixel, so the payload is simply width times
    // height. At 484 by 304 that is 147136 bytes.
    EXPECT_EQ(PayloadSize(), static_cast<size_t>(width.GetIntValue() * Node("Height").GetIntValue()));
    Select("BinningHorizontalMode", "Average");
    Node("ReverseY").SetBoolValue(true);
    EXPECT_TRUE(Node("ReverseY").GetBoolValue());
}

// A camera of the given feature words (USB3, full feature set otherwise).
std::string WordCamera(const std::string& serial, const std::string& words) {
    // The 640 by 480 size and the one-byte Mono8 format are what the limits and payload sizes in
    // the tests below are worked out from, so changing them here breaks those numbers.
    return "[camera]\nvendor = Vyn\nmodel = VU-WORDS\nserial = " + serial +
           "\nwidth = 640\nheight = 480\npixel_format = Mono8\nfeatures = " + words + "\n";
}

// The words add their features only where asked: the built-in cameras keep their descriptions.
TEST_F(Features, FeatureWordsAddTheirFeaturesOnlyWhereAsked) {
    OpenCamera("u3v", "50002001");
    EXPECT_EQ(map->TryFindNode("TriggerOverlap"), nullptr);
    EXPECT_EQ(map->TryFindNode("AcquisitionFrameRateEnable"), nullptr);
    EXPECT_NE(map->TryFindNode("DecimationHorizontal"), nullptr);
    // The lock is set by hand, so the locking rules can be checked without buffers or a running
    // stream.
    Node("TLParamsLocked").SetIntValue(1);
    EXPECT_TRUE(Node("TriggerSelector").IsWritable()) << "no stricter locking without its word";
    EXPECT_TRUE(Node("AcquisitionFrameCount").IsWritable());
    Node("TLParamsLocked").SetIntValue(0);
}

// Binning without decimation: no decimation features at all, and binning alone limits the AOI.
TEST_F(Features, BinningWithoutDecimationLimitsTheAoiAlone) {
    OpenCamera("u3v", "71", WordCamera("71", "no_decimation"));
    for (const char* name : {"DecimationHorizontal", "DecimationVertical", "DecimationHorizontalMode",
                             "DecimationVerticalMode"}) {
        EXPECT_EQ(map->TryFindNode(name), nullptr) << name;
    }
    genicam::Node& width = Node("Width");
    EXPECT_EQ(width.GetIntMax(), 640);
    // With no decimation the limit is the sensor size over binning: 640 / 4 = 160 and 480 / 2 =
    // 240. The AOI then fills the whole height, which leaves an offset of 0 as the sole choice,
    // and the Mono8 payload is 160 * 240 = 38400 bytes.
    Node("BinningHorizontal").SetIntValue(4);
    EXPECT_EQ(width.GetIntMax(), 160);
    EXPECT_EQ(width.GetIntValue(), 160) << "the AOI shrinks to fit";
    Node("BinningVertical").SetIntValue(2);
    EXPECT_EQ(Node("Height").GetIntMax(), 240);
    EXPECT_EQ(Node("OffsetY").GetIntMax(), 0);
    EXPECT_EQ(PayloadSize(), static_cast<size_t>(160 * 240));
    Select("BinningVerticalMode", "Average");
    EXPECT_TRUE(Node("BinningHorizontal").IsFeature());
}

// The stricter camera locks the trigger selector and the frame count with the transport
// parameters; the selected trigger's own features stay writable.
TEST_F(Features, StrictLockingLocksTheTriggerSelectorAndTheFrameCount) {
    OpenCamera("u3v", "72", WordCamera("72", "strict_locking"));
    // Mode, count and selector are set before the lock, because the camera refuses them
    // afterwards. AcquisitionStart and 3 also serve as the values that the refused writes must
    // leave in place.
    Select("AcquisitionMode", "MultiFrame");
    Node("AcquisitionFrameCount").SetIntValue(3);
    Select("TriggerSelector", "AcquisitionStart");
    Node("TLParamsLocked").SetIntValue(1);
    for (const char* name : {"TriggerSelector", "AcquisitionFrameCount", "AcquisitionMode", "Width"}) {
        EXPECT_FALSE(Node(name).IsWritable()) << name;
        EXPECT_TRUE(Node(name).IsReadable()) << name;
    }
    EXPECT_THROW(Select("TriggerSelector", "FrameStart"), genicam::Error);
    EXPECT_THROW(Node("AcquisitionFrameCount").SetIntValue(5), genicam::Error);
    // The camera itself refuses, whatever a consumer's checks.
    EXPECT_EQ(gentl().WriteInt(remote, ksim::remote::kTriggerSelector, ksim::remote::kFrameStart),
              GC_ERR_ACCESS_DENIED);
    // Access denied, not invalid value: 5 is a valid count, which is accepted once the lock is
    // released at the end.
    EXPECT_EQ(gentl().WriteInt(remote, ksim::remote::kAcquisitionFrameCount, 5), GC_ERR_ACCESS_DENIED);
    for (const char* name : {"TriggerMode", "TriggerSource", "TriggerActivation", "TriggerDelay"}) {
        EXPECT_TRUE(Node(name).IsWritable()) << name;
    }
    // This write goes through under the lock and applies to AcquisitionStart, the trigger selected
    // earlier. The two checks after it show that the refused writes changed neither the selector
    // nor the count.
    Select("TriggerMode", "On");
    EXPECT_EQ(Node("TriggerSelector").CurrentEntry()->SymbolicValue(), "AcquisitionStart");
    EXPECT_EQ(Node("AcquisitionFrameCount").GetIntValue(), 3);

    Node("TLParamsLocked").SetIntValue(0);
    Select("TriggerSelector", "FrameStart");
    Node("AcquisitionFrameCount").SetIntValue(5);
    EXPECT_EQ(Node("AcquisitionFrameCount").GetIntValue(), 5);
}

// TriggerOverlap per trigger: Off ignores a trigger while the frame of an earlier one is still
// to come (the delay holds it back); PreviousFrame serves both.
TEST_F(Features, TriggerOverlapOffIgnoresATriggerWhileTheLastIsPending) {
    OpenCamera("u3v", "73", WordCamera("73", "trigger_overlap"));
    std::vector<std::string> entries;
    for (genicam::Node* entry : Node("TriggerOverlap").Entries()) entries.push_back(entry->SymbolicValue());
    EXPECT_EQ(entries, (std::vector<std::string>{"Off", "ReadOut", "PreviousFrame"}));
    EXPECT_TRUE(Node("TriggerOverlap").IsFeature());
    // ReadOut is written for AcquisitionStart so that FrameStart, still at Off, proves the
    // separate storage. The Off it reads is also the setting that the first half of the test
    // relies on.
    Select("TriggerSelector", "AcquisitionStart");
    Select("TriggerOverlap", "ReadOut");
    Select("TriggerSelector", "FrameStart");
    EXPECT_EQ(Node("TriggerOverlap").CurrentEntry()->SymbolicValue(), "Off") << "each trigger has its own";

    Node("Width").SetIntValue(64);
    Node("Height").SetIntValue(16);
    Node("AcquisitionFrameRate").SetFloatValue(200.0);
    Select("TriggerMode", "On");
    Select("TriggerSource", "Software");
    // The delay is in microseconds, so a trigger stays pending for 300 ms and the second one, sent
    // right behind it, falls well inside that time. The 600 ms wait below is twice the delay, long
    // enough for a wrongly accepted trigger to show its frame.
    Node("TriggerDelay").SetFloatValue(300000.0);
    Announce(4);
    QueueAll();
    StartWithEngine();
    Node("TriggerSoftware").Execute();
    Node("TriggerSoftware").Execute();
    EXPECT_NE(Wait(), nullptr);
    EXPECT_EQ(Wait(600, GC_ERR_TIMEOUT), nullptr) << "the second trigger came while the first was pending";

    // Changed while the acquisition runs. The same pair of triggers now has to give two frames, so
    // the overlap setting is the one difference between the halves.
    Select("TriggerOverlap", "PreviousFrame");
    Node("TriggerSoftware").Execute();
    Node("TriggerSoftware").Execute();
    EXPECT_NE(Wait(), nullptr);
    EXPECT_NE(Wait(), nullptr);
    StopWithEngine();
}

// AcquisitionFrameRateEnable off: the rate is read-only and refused, and the camera runs as
// fast as its exposure allows instead of at the written rate.
TEST_F(Features, FrameRateEnableSwitchesTheRateControl) {
    OpenCamera("u3v", "74", WordCamera("74", "frame_rate_enable"));
    genicam::Node& enable = Node("AcquisitionFrameRateEnable");
    EXPECT_EQ(enable.Type(), InterfaceType::Boolean);
    EXPECT_TRUE(enable.IsFeature());
    EXPECT_TRUE(enable.GetBoolValue()) << "on at power-on";
    // A rate of 1000 asks for a frame every millisecond. It is written before the control is
    // switched off, as it could not be written afterwards, and is far from what the exposure
    // permits.
    Node("AcquisitionFrameRate").SetFloatValue(1000.0);
    enable.SetBoolValue(false);
    EXPECT_FALSE(Node("AcquisitionFrameRate").IsWritable());
    EXPECT_TRUE(Node("AcquisitionFrameRate").IsReadable());
    EXPECT_THROW(Node("AcquisitionFrameRate").SetFloatValue(10.0), genicam::Error);
    EXPECT_EQ(gentl().WriteFloat(remote, ksim::remote::kAcquisitionFrameRate, 10.0), GC_ERR_ACCESS_DENIED);

    // 20 ms exposure: at most 50 frames per second, whatever the rate says. Frame n cannot
    // come before n-1 frame periods have passed, however slowly the test runs.
    Node("Width").SetIntValue(64);
    Node("Height").SetIntValue(16);
    Node("ExposureTime").SetFloatValue(20000.0);
    Announce(6);
    QueueAll();
    // Taken before the start, so start-up time can only lengthen the measurement. Six frames span
    // five periods of 20 ms, or 100 ms, and the limit of 90 ms leaves some tolerance; at the
    // written rate they would arrive within about 5 ms.
    const auto begin = std::chrono::steady_clock::now();
    StartWithEngine();
    for (int frame = 0; frame < 6; ++frame) ASSERT_NE(Wait(), nullptr) << frame;
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(90));
    StopWithEngine();

    // Switching the control back on must make the rate writable again, not just readable.
    enable.SetBoolValue(true);
    EXPECT_TRUE(Node("AcquisitionFrameRate").IsWritable());
    Node("AcquisitionFrameRate").SetFloatValue(25.0);
    EXPECT_EQ(Node("AcquisitionFrameRate").GetFloatValue(), 25.0);
}

TEST_F(Features, TemperatureChangesOverTimeAndFirmwareVersionsDiffer) {
    OpenCamera("gev", "40001001");
    EXPECT_EQ(Node("DeviceVendorName").GetStringValue(), "VYN");
    EXPECT_EQ(Node("DeviceFirmwareVersion").GetStringValue(), "2.7.1");
    // Bypass reads the register itself. A cached read could hand back the first value again, and
    // the comparison of the two readings would fail although the temperature had moved.
    const double first = Node("DeviceTemperature").GetFloatValue(genicam::CacheUse::Bypass);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    map->PollNodes(1000);
    const double second = Node("DeviceTemperature").GetFloatValue(genicam::CacheUse::Bypass);
    EXPECT_NE(first, second);
    EXPECT_GT(first, 30.0);
    EXPECT_LT(first, 60.0);
    Node("DeviceUserID").SetStringValue("bench 3");
    EXPECT_EQ(Node("DeviceUserID").GetStringValue(), "bench 3");
}

TEST_F(Features, LocalDeviceNamesItsProducer) {
    OpenCamera("u3v", "50002001");
    PORT_HANDLE local = device;  // the device module is a port of its own
    // The loader is the same as for a camera, but given the device module's port it finds the TL
    // names, which describe the producer and not the connected camera.
    const auto nodes = LoadNodeMap(gentl(), local);
    EXPECT_EQ(nodes->FindNode("TLVendorName")->GetStringValue(), "Vyn");
    EXPECT_EQ(nodes->FindNode("TLDisplayName")->GetStringValue(), "Kelvane simulated USB3 Vision producer");
    EXPECT_EQ(nodes->FindNode("TLVersion")->GetStringValue(), "1.0");
}

}  // namespace
}  // namespace ksim_test
