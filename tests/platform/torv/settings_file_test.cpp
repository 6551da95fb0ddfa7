// Settings files over a real node map: what is written, and that loading brings it back,
// selector by selector.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "c_boundary/last_error.h"
#include "genicam/node_map.h"
#include "genicam/testing/memory_port.h"
#include "settings_file.h"

namespace {

// Level has no fixed address: LevelAddress works it out from the selector, so Low (0) leads to
// 0x10 and High (1) to 0x14. SensorWidth is streamable but read-only and Scratch is writable but
// not streamable, so each lacks one of the two things a feature needs to be stored. A new register
// must keep clear of the others: Exposure, for one, takes the eight bytes 0x20 to 0x27.
const char* kDescription = R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="SettingsCamera" VendorName="Kelvane" StandardNameSpace="None"
    SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0" MajorVersion="1" MinorVersion="0"
    SubMinorVersion="0" ProductGuid="00000000-0000-0000-0000-000000000000"
    VersionGuid="00000000-0000-0000-0000-000000000000" xmlns="http://www.genicam.org/GenApi/Version_1_1">
  <Category Name="Root">
    <pFeature>Width</pFeature><pFeature>LevelSelector</pFeature><pFeature>Level</pFeature>
    <pFeature>Mode</pFeature><pFeature>Label</pFeature><pFeature>Mirror</pFeature><pFeature>Exposure</pFeature>
    <pFeature>SensorWidth</pFeature><pFeature>Scratch</pFeature>
  </Category>
  <IntReg Name="Width"><Streamable>Yes</Streamable><Address>0x0</Address><Length>4</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Enumeration Name="LevelSelector"><Streamable>Yes</Streamable><pSelected>Level</pSelected>
    <EnumEntry Name="EnumEntry_LevelSelector_Low"><Value>0</Value><Symbolic>Low</Symbolic></EnumEntry>
    <EnumEntry Name="EnumEntry_LevelSelector_High"><Value>1</Value><Symbolic>High</Symbolic></EnumEntry>
    <pValue>LevelSelectorReg</pValue></Enumeration>
  <IntReg Name="LevelSelectorReg"><Address>0x4</Address><Length>4</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <IntSwissKnife Name="LevelAddress"><pVariable Name="S">LevelSelector</pVariable><Formula>0x10 + S*4</Formula></IntSwissKnife>
  <IntReg Name="Level"><Streamable>Yes</Streamable><pAddress>LevelAddress</pAddress><Length>4</Length>
    <AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Enumeration Name="Mode"><Streamable>Yes</Streamable>
    <EnumEntry Name="EnumEntry_Mode_Slow"><Value>3</Value><Symbolic>Slow</Symbolic></EnumEntry>
    <EnumEntry Name="EnumEntry_Mode_Fast"><Value>5</Value><Symbolic>Fast</Symbolic></EnumEntry>
    <pValue>ModeReg</pValue></Enumeration>
  <IntReg Name="ModeReg"><Address>0x8</Address><Length>4</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <StringReg Name="Label"><Streamable>Yes</Streamable><Address>0x40</Address><Length>32</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort></StringReg>
  <Boolean Name="Mirror"><Streamable>Yes</Streamable><pValue>MirrorReg</pValue><OnValue>1</OnValue><OffValue>0</OffValue></Boolean>
  <IntReg Name="MirrorReg"><Address>0xC</Address><Length>4</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <FloatReg Name="Exposure"><Streamable>Yes</Streamable><Address>0x20</Address><Length>8</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort><Endianess>LittleEndian</Endianess></FloatReg>
  <IntReg Name="SensorWidth"><Streamable>Yes</Streamable><Address>0x28</Address><Length>4</Length><AccessMode>RO</AccessMode>
    <pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <IntReg Name="Scratch"><Address>0x2C</Address><Length>4</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Port Name="Device"/>
</RegisterDescription>
)";

class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        port_ = std::make_shared<genicam::testing::MemoryPort>(0x100);
        map_ = genicam::NodeMap::FromXml(kDescription, port_);
    }
    void TearDown() override { std::remove(path_.c_str()); }
    genicam::Node& N(const char* name) { return *map_->FindNode(name); }
    // A missing or empty file gives an empty text, so a search that expects to find nothing proves
    // something only beside one that must find a line.
    std::string FileText() {
        std::ostringstream text;
        text << std::ifstream(path_).rdbuf();
        return text.str();
    }
    // The selector has to be set before each Level, as it decides which register Level writes. It
    // is left on High.
    void SetLevels(std::int64_t low, std::int64_t high) {
        N("LevelSelector").SetCurrentEntryBySymbolic("Low");
        N("Level").SetIntValue(low);
        N("LevelSelector").SetCurrentEntryBySymbolic("High");
        N("Level").SetIntValue(high);
    }
    // Moves the selector and leaves it on the given entry, so a check of the selector itself has
    // to come first. The cache is bypassed so that the number comes from the register now
    // selected.
    std::int64_t LevelOf(const char* entry) {
        N("LevelSelector").SetCurrentEntryBySymbolic(entry);
        return N("Level").GetIntValue(genicam::CacheUse::Bypass);
    }

    std::shared_ptr<genicam::testing::MemoryPort> port_;
    std::shared_ptr<genicam::NodeMap> map_;
    // The process id keeps test processes that run at the same time from sharing a file.
    const std::string path_ = "/tmp/torv_settings_unit_" + std::to_string(::getpid()) + ".txt";
};

TEST_F(SettingsFile, RoundTripRestoresEveryStreamableValueAndEachSelectorEntry) {
    N("Width").SetIntValue(640);
    SetLevels(5, 7);
    // SetLevels left the selector on High; from Low, storing has to visit the other entry and come
    // back.
    N("LevelSelector").SetCurrentEntryBySymbolic("Low");
    N("Mode").SetCurrentEntryBySymbolic("Fast");
    // The label holds a real tab and a real backslash. A tab parts name from value in the file, so
    // the label cannot be written there as it is.
    N("Label").SetStringValue("left\tcam\\1");
    N("Mirror").SetBoolValue(true);
    // Seventeen significant digits, as many as a double can need: written with a stream's usual
    // six, it would come back as 1234.57.
    N("Exposure").SetFloatValue(1234.5678901234567);
    torv_impl::StoreSettings(*map_, path_);

    // Each value is changed first, so a load that did nothing would fail the checks below.
    // SetLevels also leaves the selector on High, so the Low expected afterwards must come from
    // the load.
    N("Width").SetIntValue(1);
    SetLevels(0, 0);
    N("Mode").SetCurrentEntryBySymbolic("Slow");
    N("Label").SetStringValue("");
    N("Mirror").SetBoolValue(false);
    N("Exposure").SetFloatValue(0);
    torv_impl::LoadSettings(*map_, path_);

    EXPECT_EQ(N("LevelSelector").CurrentEntry()->SymbolicValue(), "Low") << "the selector ends where it was";
    EXPECT_EQ(N("Width").GetIntValue(), 640);
    EXPECT_EQ(N("Mode").CurrentEntry()->SymbolicValue(), "Fast");
    EXPECT_EQ(N("Label").GetStringValue(), "left\tcam\\1");
    EXPECT_TRUE(N("Mirror").GetBoolValue());
    EXPECT_DOUBLE_EQ(N("Exposure").GetFloatValue(), 1234.5678901234567);
    EXPECT_EQ(LevelOf("Low"), 5);
    EXPECT_EQ(LevelOf("High"), 7);
}

TEST_F(SettingsFile, WritesOnlyStreamableWritableFeaturesAndSelectorsBeforeWhatTheySelect) {
    SetLevels(5, 7);
    torv_impl::StoreSettings(*map_, path_);
    const std::string text = FileText();
    EXPECT_EQ(text.find("SensorWidth"), std::string::npos) << "read-only";
    EXPECT_EQ(text.find("Scratch"), std::string::npos) << "not streamable";
    // Each selector line stands right before the Level it governs: read from the top, Low must be
    // selected before 5 is written, or the value would land in the other entry's register.
    EXPECT_NE(text.find("LevelSelector\tLow\nLevel\t5\nLevelSelector\tHigh\nLevel\t7\n"), std::string::npos) << text;
    EXPECT_EQ(N("LevelSelector").CurrentEntry()->SymbolicValue(), "High") << "storing leaves the selector as it was";
}

TEST_F(SettingsFile, FailuresAreCollectedWhileTheRestIsApplied) {
    // The temporary stream closes at the end of the statement, so the text is written out before
    // the load opens the file. Turbo is no entry of Mode and SensorWidth is read-only. Width
    // stands after the first bad line, so it is applied only if the load goes on past a failure.
    std::ofstream(path_) << "# Kelvane camera settings 1\nMode\tTurbo\nWidth\t800\nSensorWidth\t9\nExposure\tnan\n";
    try {
        torv_impl::LoadSettings(*map_, path_);
        FAIL() << "a file with bad lines loaded without complaint";
    } catch (const c_boundary::Error& e) {
        const std::string text = e.what();
        for (const char* named : {"Mode", "SensorWidth", "Exposure"}) {
            EXPECT_NE(text.find(named), std::string::npos) << text;
        }
        // SensorWidth ends in Width too, so the search takes in the space before the name; in
        // SensorWidth an r stands there.
        EXPECT_EQ(text.find(" Width (line"), std::string::npos) << "Width itself did not fail: " << text;
    }
    EXPECT_EQ(N("Width").GetIntValue(), 800);
}

}  // namespace
