// Camera settings files: round trips over selectors, partial loads with their report, and files
// that must be refused before anything is written.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "genicam/settings.h"
#include "settings_fixture.h"

namespace genicam::settings {
namespace {

using test::Camera;
using test::MakeCamera;

std::string StoreText(NodeMap& map) {
    std::ostringstream out;
    Store(map, out);
    return out.str();
}

// A line that cannot be applied shows up in the returned report, while a file that is broken as a
// whole makes Load throw. The tests below rely on that split.
LoadReport LoadText(NodeMap& map, const std::string& text) {
    std::istringstream in(text);
    return Load(map, in);
}

// A settings file around the given feature lines, with a matching trailer.
std::string FileWith(const std::vector<std::string>& lines) {
    std::string text = "#KelvaneCameraSettings\t1\n#Model\tSettingsCam\n#Vendor\tKelvane\n";
    for (const std::string& line : lines) text += line + "\n";
    // The trailer counts feature lines only, not the header: FileWith({"Width\t500"}) ends in
    // "#End\t1". An element with a line break inside would make the count disagree with the text.
    return text + "#End\t" + std::to_string(lines.size()) + "\n";
}

// Moves the selector first, because the feature then reads and writes the value that belongs to
// the chosen entry. The selector is left on that entry, so the last call in a series decides where
// it rests. For an integer feature the double is cut to a whole number.
void SetSelected(Camera& c, const char* selector, const char* entry, const char* feature, double value) {
    c[selector].SetCurrentEntryBySymbolic(entry);
    if (c[feature].Type() == InterfaceType::Float)
        c[feature].SetFloatValue(value);
    else
        c[feature].SetIntValue(std::int64_t(value));
}

// Gives every streamable feature of the fixture a value that differs from a fresh camera, and
// leaves the selectors on values other than their first.
void Customise(Camera& c) {
    // Width shrinks before OffsetX grows because each limits the other: an offset of 600 does not
    // fit while the width is still 1000. A stored file lists OffsetX first, so loading it meets
    // the same conflict.
    c["Width"].SetIntValue(400);
    c["OffsetX"].SetIntValue(600);
    c["PixelFormat"].SetCurrentEntryBySymbolic("RGB8");
    SetSelected(c, "GainSelector", "All", "Gain", 1.25);
    SetSelected(c, "GainSelector", "Blue", "Gain", 7.5);
    SetSelected(c, "GainSelector", "Blue", "BlackLevel", 33);
    // Red comes last on purpose: GainSelector then rests on an entry that is neither the fresh
    // camera's nor the one most recently added, and the tests expect to find it there.
    SetSelected(c, "GainSelector", "Red", "Gain", 2.5);
    SetSelected(c, "GainSelector", "Red", "BlackLevel", 22);
    for (const char* channel : {"A", "B"}) {
        c["ChannelSelector"].SetCurrentEntryBySymbolic(channel);
        for (int tap = 0; tap < 2; ++tap) {
            c["TapSelector"].SetIntValue(tap);
            // Every combination gets its own number, so a value stored under the wrong channel or
            // tap is noticed: channel A holds 100 and 101, channel B holds 110 and 111.
            c["TapGain"].SetIntValue(100 + (channel[0] - 'A') * 10 + tap);
        }
    }
    // TapSelector keeps a separate position per channel, so the channel has to be chosen before
    // each tap is set. Swapping the lines would move the tap of the wrong channel.
    c["ChannelSelector"].SetCurrentEntryBySymbolic("A");
    c["TapSelector"].SetIntValue(1);
    c["ChannelSelector"].SetCurrentEntryBySymbolic("B");
    c["TapSelector"].SetIntValue(0);  // channel B rests on tap 0, channel A on tap 1
    c["LUTEnable"].SetBoolValue(true);
    for (int i = 0; i < 4; ++i) {
        c["LUTIndex"].SetIntValue(i);
        // The table becomes 7, 8, 11, 16. Index 3 with value 16 is the entry that later tests look
        // up.
        c["LUTValue"].SetIntValue(i * i + 7);
    }
    c["LUTIndex"].SetIntValue(2);
    c["ExposureTime"].SetFloatValue(0.1 + 0.2);  // needs all 17 digits to come back exactly
    // The text holds a tab, a hash, brackets, an equals sign and a backslash, which all have a
    // meaning in the file format. It only survives if values are escaped and are not searched for
    // selectors.
    c["DeviceUserID"].SetStringValue("cam\t#1 [a=b]\\");
    // The zero byte in the middle shows that the register is handled by length and not as a
    // terminated string. In the file it reads dead007f.
    const std::uint8_t blob[] = {0xde, 0xad, 0x00, 0x7f};
    c["RawBlob"].WriteRegister(blob, sizeof blob);
}

TEST(CameraSettings, RoundTripRestoresEveryStreamableValueUnderEverySelector) {
    Camera source = MakeCamera();
    Customise(source);
    const std::string text = StoreText(*source.map);

    Camera target = MakeCamera();
    const LoadReport report = LoadText(*target.map, text);
    EXPECT_TRUE(report.Complete()) << report.Summary();

    // Storing both cameras steps every selector through every value: equal files mean equal
    // values everywhere, selector positions included.
    EXPECT_EQ(StoreText(*target.map), text);

    EXPECT_EQ(target["Width"].GetIntValue(), 400);  // OffsetX came first and needed a second pass
    EXPECT_EQ(target["OffsetX"].GetIntValue(), 600);
    EXPECT_EQ(target["GainSelector"].CurrentEntry()->SymbolicValue(), "Red");
    EXPECT_EQ(target["ChannelSelector"].CurrentEntry()->SymbolicValue(), "B");
    EXPECT_EQ(target["TapSelector"].GetIntValue(), 0);
    // The source left channel A on tap 1, but TapSelector is not written to the file, so the
    // target still has its fresh 0 here. Channel B has 0 in both cameras.
    target["ChannelSelector"].SetCurrentEntryBySymbolic("A");
    EXPECT_EQ(target["TapSelector"].GetIntValue(), 0)
        << "a selector the file does not hold keeps the target camera's own value";
    // The source rested on index 2. LUTIndex is not stored either, so the loader has to put it
    // back to where the target had it after stepping through the table.
    EXPECT_EQ(target["LUTIndex"].GetIntValue(), 0);
    // Exact comparison of doubles is intended: 0.1 + 0.2 is stored as 0.30000000000000004, and a
    // shorter form would come back as a different number.
    EXPECT_EQ(target["ExposureTime"].GetFloatValue(), 0.1 + 0.2);
    EXPECT_EQ(target["DeviceUserID"].GetStringValue(), "cam\t#1 [a=b]\\");
    target["LUTIndex"].SetIntValue(3);
    EXPECT_EQ(target["LUTValue"].GetIntValue(), 16);
}

TEST(CameraSettings, StoreWritesOnlyStreamableReadWriteFeaturesAndPutsSelectorsBack) {
    Camera c = MakeCamera();
    Customise(c);
    // This has to follow Customise, which still needs the Blue entry to write its gain and black
    // level. Blue thus holds real values that the store must leave out.
    c["BlueAvailable"].SetIntValue(0);  // Blue gain not available now
    const std::size_t writes_before_store = c.port->Writes();
    const std::string text = StoreText(*c.map);

    for (const char* line : {"OffsetX\t600", "Width\t400", "PixelFormat\tRGB8", "GainSelector\tRed",
                             "Gain[GainSelector=All]\t1.25", "Gain[GainSelector=Red]\t2.5",
                             "BlackLevel[GainSelector=Red]\t22", "TapGain[ChannelSelector=B,TapSelector=1]\t111",
                             "LUTValue[LUTIndex=3]\t16", "LUTEnable\ttrue", "ExposureTime\t0.30000000000000004",
                             "DeviceUserID\tcam\\t#1 [a=b]\\\\", "RawBlob\tdead007f"})
        EXPECT_NE(text.find(std::string("\n") + line + "\n"), std::string::npos) << line << "\n" << text;
    // The names of the two inner selectors carry a leading line break because they do occur inside
    // brackets, as in "TapGain[ChannelSelector=B,TapSelector=1]". Only a line of their own is
    // forbidden.
    for (const char* absent : {"GainSelector=Blue", "DeviceTemperature", "TestPattern", "AcquisitionStart",
                               "SensorWidth", "\nTapSelector", "\nLUTIndex"})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent;
    // Searching backwards from position 0 can match only at the very start, so this is a
    // starts-with check.
    EXPECT_EQ(text.rfind("#KelvaneCameraSettings\t1\n#Model\tSettingsCam\n#Vendor\tKelvane\n", 0), 0u);

    EXPECT_EQ(c["GainSelector"].CurrentEntry()->SymbolicValue(), "Red");
    EXPECT_EQ(c["ChannelSelector"].CurrentEntry()->SymbolicValue(), "B");
    // Bypassing the cache asks the camera itself, so a stale cached position cannot hide a
    // selector that was left moved.
    EXPECT_EQ(c["TapSelector"].GetIntValue(CacheUse::Bypass), 0);
    c["ChannelSelector"].SetCurrentEntryBySymbolic("A");
    EXPECT_EQ(c["TapSelector"].GetIntValue(CacheUse::Bypass), 1) << "inner selector moved under another channel";
    EXPECT_EQ(c["LUTIndex"].GetIntValue(), 2);
    EXPECT_GT(c.port->Writes(), writes_before_store) << "the selectors were stepped";
}

TEST(CameraSettings, LoadReportsEachLineItCannotApplyAndLeavesThatFeatureAlone) {
    struct Case {
        const char* line;
        const char* label;
        const char* reason_part;
        const char* feature;  // must keep its value
    };
    // An empty reason_part is found in every text, so those rows check only that the line failed
    // and under which label. A null feature means there is no value to compare afterwards, and the
    // full before-and-after comparison is left out.
    const Case cases[] = {
        {"ExposureTime\tfast", "ExposureTime", "not a number", "ExposureTime"},
        {"Width\t1+1", "Width", "not a decimal integer", "Width"},  // never evaluated
        {"Width\t5000", "Width", "", "Width"},
        {"Gain[GainSelector=Red]\t9", "Gain[GainSelector=Red]", "", "Gain"},
        {"Gain[GainSelector=Blue]\t3", "Gain[GainSelector=Blue]", "Blue", "Gain"},
        {"PixelFormat\tMono99", "PixelFormat", "not an entry", "PixelFormat"},
        {"Width[GainSelector=Red]\t5", "Width[GainSelector=Red]", "not a selector", "Width"},
        {"Gain[GainSelector=Red,GainSelector=All]\t5", "Gain[GainSelector=Red,GainSelector=All]", "named twice", "Gain"},
        {"NoSuchFeature\t1", "NoSuchFeature", "no feature", nullptr},
        {"TestPattern\t3", "TestPattern", "not a feature kept", "TestPattern"},
        {"AcquisitionStart\t1", "AcquisitionStart", "not a feature kept", nullptr},
        {"DeviceTemperature\t20", "DeviceTemperature", "", "DeviceTemperature"},
        {"RawBlob\tdeadbe", "RawBlob", "3 bytes", nullptr},
        {"LUTEnable\tyes", "LUTEnable", "'true' or 'false'", "LUTEnable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Camera cam = MakeCamera();
        cam["BlueAvailable"].SetIntValue(0);
        cam["GainSelector"].SetCurrentEntryBySymbolic("Red");
        // Red gets a gain of its own and the selector then goes back to All. A failing line such
        // as "Gain[GainSelector=Red]\t9" has to leave both alone: Red stays at 1.5 and the
        // selector is on All again.
        cam["Gain"].SetFloatValue(1.5);
        cam["GainSelector"].SetCurrentEntryBySymbolic("All");
        // Taken before the load, this text later serves to rebuild the same starting state on a
        // second camera.
        const std::string before = c.feature ? StoreText(*cam.map) : "";
        const std::string other_line = "LUTValue[LUTIndex=1]\t42";

        const LoadReport report = LoadText(*cam.map, FileWith({"PixelFormat\tMono16", c.line, other_line}));

        ASSERT_EQ(report.failed.size(), 1u) << report.Summary();
        EXPECT_EQ(report.failed[0].line, 5u);
        EXPECT_EQ(report.failed[0].feature, c.label);
        EXPECT_NE(report.failed[0].reason.find(c.reason_part), std::string::npos) << report.failed[0].reason;
        EXPECT_NE(report.Summary().find(std::string(c.label) + " (line 5): "), std::string::npos);
        EXPECT_EQ(report.applied, 2u);
        EXPECT_EQ(cam["PixelFormat"].CurrentEntry()->SymbolicValue(), "Mono16");
        cam["LUTIndex"].SetIntValue(1);
        EXPECT_EQ(cam["LUTValue"].GetIntValue(), 42);
        // Index 0 is where the fresh camera stood. Both cameras end with the index there before
        // their stored texts are compared.
        cam["LUTIndex"].SetIntValue(0);
        EXPECT_EQ(cam["GainSelector"].CurrentEntry()->SymbolicValue(), "All");
        // For the bad PixelFormat line the value to keep is Mono16 from the good line before it,
        // which is already checked above.
        if (c.feature && std::string(c.feature) != "PixelFormat") {
            // Everything but the two applied lines reads as before.
            Camera expected = MakeCamera();
            // Blue has to be switched off here as well, since availability decides which lines a
            // store writes and the two texts would otherwise differ.
            expected["BlueAvailable"].SetIntValue(0);
            LoadText(*expected.map, before);
            // The two good lines are repeated by hand, through direct setters, so the expected
            // state does not depend on the load being tested.
            expected["PixelFormat"].SetCurrentEntryBySymbolic("Mono16");
            expected["LUTIndex"].SetIntValue(1);
            expected["LUTValue"].SetIntValue(42);
            expected["LUTIndex"].SetIntValue(0);
            EXPECT_EQ(StoreText(*cam.map), StoreText(*expected.map));
        }
    }
}

TEST(CameraSettings, LoadRefusesBrokenFilesBeforeWritingAnything) {
    // The intact file from which the truncated and over-full cases are cut or extended. It differs
    // from a fresh camera, so applying any of it would show.
    const std::string good = FileWith({"Width\t500"});
    // 2u << 20 gives 2,097,152 digits, enough to pass the limit on the length of one line.
    const std::string long_value(2u << 20, '1');
    // The binary row passes a length, because a string built from a plain literal would end at the
    // zero byte. Cutting seven characters into "Width\t500" leaves "Width\t5", a well-formed line
    // with a plausible value, so only the absent #End record reveals the loss.
    const struct {
        const char* name;
        std::string text;
        const char* reason_part;
    } cases[] = {
        {"empty", "", "empty file"},
        {"foreign", "<?xml version=\"1.0\"?>\n<RegisterDescription/>\n", "not a camera settings file"},
        {"newer version", "#KelvaneCameraSettings\t2\n#Model\tx\n#Vendor\ty\n#End\t0\n", "version '2'"},
        {"binary", std::string("#KelvaneCameraSettings\t1\n#Model\t\0x\n", 34), "NUL"},
        {"no model", "#KelvaneCameraSettings\t1\n#Vendor\tKelvane\n#End\t0\n", "#Model"},
        {"truncated at a line end", good.substr(0, good.find("#End")), "truncated"},
        {"truncated inside a line", good.substr(0, good.find("Width\t500") + 7), "truncated"},
        {"count off", "#KelvaneCameraSettings\t1\n#Model\tx\n#Vendor\ty\nWidth\t500\n#End\t2\n", "counts 2"},
        {"no tab", FileWith({"Width 500"}), "no tab"},
        {"bad escape", FileWith({"Width\t5\\q"}), "bad escape"},
        {"open bracket", FileWith({"Gain[GainSelector=Red\t1"}), "not closed"},
        {"selector without value", FileWith({"Gain[GainSelector]\t1"}), "Selector=Value"},
        {"after the end", good + "Width\t600\n", "after the #End"},
        {"unknown record", FileWith({"#Comment\tx"}), "unknown record"},
        {"over-long line", FileWith({"Width\t" + long_value}), "longer than"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Camera cam = MakeCamera();
        // Counted after the camera is set up, so that only writes made by the load matter. An
        // equal count also rules out writing a value and then undoing it, which the width check
        // alone would miss.
        const std::size_t writes = cam.port->Writes();
        try {
            LoadText(*cam.map, c.text);
            // Returning normally is the failure here. The handler below accepts only the library's
            // own error type, so another exception would still fail the test.
            ADD_FAILURE() << "loaded";
        } catch (const Error& e) {
            EXPECT_EQ(e.Kind(), ErrorKind::InvalidArgument);
            EXPECT_NE(std::string(e.what()).find(c.reason_part), std::string::npos) << e.what();
        }
        EXPECT_EQ(cam.port->Writes(), writes);
        EXPECT_EQ(cam["Width"].GetIntValue(), 1000);
    }
    Camera cam = MakeCamera();
    // A record behind #End is refused in the table above, but a blank line there is accepted, even
    // with a carriage return in it.
    EXPECT_TRUE(LoadText(*cam.map, "\xEF\xBB\xBF" + good + "\r\n").Complete()) << "byte-order mark, CR LF, blank line";
}

TEST(CameraSettings, FilesOnDiskAreReplacedOnlyByACompleteStore) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("kelvane_settings_" + std::to_string(std::hash<std::thread::id>()(std::this_thread::get_id())));
    // Leftovers of an earlier run have to go, because the test later expects exactly one entry in
    // this folder.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "camera.cset").string();

    Camera c = MakeCamera();
    Customise(c);
    StoreToFile(*c.map, path);
    Camera target = MakeCamera();
    EXPECT_TRUE(LoadFromFile(*target.map, path).Complete());
    EXPECT_EQ(target["OffsetX"].GetIntValue(), 600);

    // A feature that cannot be read fails the store; the earlier file stays as it was.
    std::ifstream in(path);
    // The extra parentheses around the first iterator keep this from being read as a function
    // declaration.
    const std::string earlier((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The register lies at 0x10000 but the port has only 64 bytes, so reading it fails in the
    // middle of a store.
    auto broken = NodeMap::FromXml(
        R"(<RegisterDescription ModelName="M" VendorName="V" SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0" MajorVersion="1" MinorVersion="0" SubMinorVersion="0" ProductGuid="0" VersionGuid="0">
             <IntReg Name="Far"><Address>0x10000</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Streamable>Yes</Streamable></IntReg>
             <Port Name="Device"/></RegisterDescription>)",
        std::make_shared<testing::MemoryPort>(64));
    try {
        // Uses the same path as the good store, so a store that opened the target straight away
        // would already have emptied it by the time the read fails.
        StoreToFile(*broken, path);
        ADD_FAILURE() << "stored";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("'Far' could not be read"), std::string::npos) << e.what();
    }
    std::ifstream again(path);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>()), earlier);
    // The one entry is camera.cset itself. A second would be a partial file from the failed store.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1)
        << "temporary file left behind";

    EXPECT_THROW(LoadFromFile(*target.map, (dir / "missing.cset").string()), Error);
    EXPECT_THROW(StoreToFile(*c.map, (dir / "no_such_dir" / "x.cset").string()), Error);
    std::filesystem::remove_all(dir);
}

TEST(CameraSettings, LoadSetsOuterSelectorsFirstWhateverTheirOrderInTheLine) {
    Camera c = MakeCamera();
    // The inner selector is named first. Followed literally, tap 1 would be set while channel A is
    // still selected, moving A's tap and leaving B on tap 0.
    const LoadReport report = LoadText(*c.map, FileWith({"TapGain[TapSelector=1,ChannelSelector=B]\t77"}));
    EXPECT_TRUE(report.Complete()) << report.Summary();
    // Values are read from the port's memory, not through the map, so no selector has to move.
    // Channel B adds 8 bytes and tap 1 adds 4 to the start at 0x50, which gives 0x5c.
    EXPECT_EQ(c.port->PeekValue<std::uint32_t>(0x50 + 8 + 4), 77u) << "written under channel B, tap 1";
    EXPECT_EQ(c.port->PeekValue<std::uint32_t>(0x44), 0u) << "channel A's tap selector untouched";
    EXPECT_EQ(c.port->PeekValue<std::uint32_t>(0x48), 0u) << "channel B's tap selector set back";
    EXPECT_EQ(c.port->PeekValue<std::uint32_t>(0x40), 0u) << "channel selector set back";
}

TEST(CameraSettings, StoreFailsRatherThanWriteAnIncompleteFile) {
    // The root element stays open here; each case adds its nodes and the closing tag is appended
    // when the map is built.
    const char* head = R"(<RegisterDescription ModelName="M" VendorName="V" SchemaMajorVersion="1" SchemaMinorVersion="1"
        SchemaSubMinorVersion="0" MajorVersion="1" MinorVersion="0" SubMinorVersion="0" ProductGuid="0" VersionGuid="0">
        <Port Name="Device"/>)";
    // Index runs from 0 to 100000, which is 100001 values and above the limit of 65536. Its cell
    // address is multiplied by 0, so each single read would succeed and only the number of steps
    // can make the store fail.
    const struct {
        const char* name;
        const char* nodes;
        const char* reason_part;
    } cases[] = {
        {"unreadable register",
         R"(<IntReg Name="Far"><Address>0x10000</Address><Length>4</Length><AccessMode>RW</AccessMode>
            <pPort>Device</pPort><Streamable>Yes</Streamable></IntReg>)",
         "'Far' could not be read"},
        {"selector with too many values",
         R"(<Integer Name="Index"><Value>0</Value><Min>0</Min><Max>100000</Max><pSelected>Cell</pSelected></Integer>
            <IntSwissKnife Name="CellAddress"><pVariable Name="I">Index</pVariable><Formula>I*0</Formula></IntSwissKnife>
            <IntReg Name="Cell"><pAddress>CellAddress</pAddress><Length>4</Length><AccessMode>RW</AccessMode>
            <pPort>Device</pPort><Streamable>Yes</Streamable></IntReg>)",
         "'Index' has more than 65536 values"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto map = NodeMap::FromXml(std::string(head) + c.nodes + "</RegisterDescription>",
                                    std::make_shared<testing::MemoryPort>(64));
        std::ostringstream out;
        try {
            Store(*map, out);
            ADD_FAILURE() << "stored";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason_part), std::string::npos) << e.what();
        }
        // Not even the header may have been written, so a store has to collect everything before
        // it touches the stream.
        EXPECT_TRUE(out.str().empty());
    }
}

TEST(CameraSettings, RunsUnderTheCallersLockAndLeavesItBalanced) {
    Camera c = MakeCamera();
    Customise(c);
    // Store and Load run while this thread already holds the lock, so they would hang here if the
    // lock could not be taken again by its owner.
    c.map->Lock();
    const std::string text = StoreText(*c.map);
    EXPECT_TRUE(LoadText(*c.map, text).Complete());
    bool other_thread_got_it = true;
    // The attempt has to come from another thread, since the owner could simply take the lock once
    // more. A refusal shows that neither call released more than it had taken.
    std::thread([&] { other_thread_got_it = c.map->TryLock(); }).join();
    EXPECT_FALSE(other_thread_got_it);
    c.map->Unlock();
    // After the single Unlock the lock has to be free. This time the helper thread expects to get
    // it, so it also gives it back before ending.
    std::thread([&] {
        other_thread_got_it = c.map->TryLock();
        if (other_thread_got_it) c.map->Unlock();
    }).join();
    EXPECT_TRUE(other_thread_got_it) << "store or load left the lock held";
}

}  // namespace
}  // namespace genicam::settings
