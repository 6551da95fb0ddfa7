/*
 * Builds a small simulated camera: an XML description and a memory-backed port holding the
 * register values that description refers to. The two halves are tied together by address, so a
 * register moved in the XML must also be moved in the values poked into the port. The features are
 * chosen to depend on one another through limits, selectors and availability, so the order in
 * which they are written matters. Each call to MakeCamera creates a new port and a new node map,
 * and changes made through one camera do not show in another.
 */
#include "settings_fixture.h"

#include <cstdint>

namespace genicam::settings::test {

// Width and OffsetX limit each other: each maximum is the sensor width of 1000 minus the other
// value. Going from Width 1000, OffsetX 0 to Width 400, OffsetX 600 works only with Width first,
// because OffsetX has a maximum of 0 until then. Going back needs OffsetX first. Streamable is set
// on purpose on some features and left out on others: TestPattern is writable but not marked,
// while DeviceTemperature is marked but read-only.
std::string CameraDescription() {
    // Selectors come in several shapes. Gain picks one of three registers by index, BlackLevel
    // computes its address, and the tap selector is nested: its own register depends on the
    // channel. Channel B with tap 1 puts TapSelector at 0x44 + 4 = 0x48 and TapGain at 0x50 + 8 +
    // 4 = 0x5C. LUTIndex has no register at all, so its value lives in the node map and not in
    // port memory. The register ranges do not overlap, and a new one has to keep clear of the
    // computed addresses too.
    return R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="SettingsCam" VendorName="Kelvane" StandardNameSpace="None"
    SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0"
    MajorVersion="1" MinorVersion="0" SubMinorVersion="0" ToolTip="test" ProductGuid="0" VersionGuid="0">
  <Category Name="Root">
    <pFeature>ImageFormat</pFeature><pFeature>Analog</pFeature><pFeature>Channels</pFeature>
    <pFeature>Lut</pFeature><pFeature>Misc</pFeature>
  </Category>
  <Category Name="ImageFormat"><pFeature>OffsetX</pFeature><pFeature>Width</pFeature><pFeature>PixelFormat</pFeature><pFeature>SensorWidth</pFeature></Category>
  <Category Name="Analog"><pFeature>GainSelector</pFeature><pFeature>Gain</pFeature><pFeature>BlackLevel</pFeature></Category>
  <Category Name="Channels"><pFeature>ChannelSelector</pFeature><pFeature>TapSelector</pFeature><pFeature>TapGain</pFeature></Category>
  <Category Name="Lut"><pFeature>LUTEnable</pFeature><pFeature>LUTIndex</pFeature><pFeature>LUTValue</pFeature></Category>
  <Category Name="Misc">
    <pFeature>ExposureTime</pFeature><pFeature>DeviceTemperature</pFeature><pFeature>DeviceUserID</pFeature>
    <pFeature>RawBlob</pFeature><pFeature>TestPattern</pFeature><pFeature>AcquisitionStart</pFeature>
  </Category>

  <Integer Name="SensorWidth"><Value>1000</Value></Integer>
  <Integer Name="OffsetX"><pValue>OffsetXReg</pValue><Min>0</Min><pMax>OffsetXMax</pMax><Streamable>Yes</Streamable></Integer>
  <IntReg Name="OffsetXReg"><Address>0x04</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
  <IntSwissKnife Name="OffsetXMax"><pVariable Name="S">SensorWidth</pVariable><pVariable Name="W">Width</pVariable><Formula>S-W</Formula></IntSwissKnife>
  <Integer Name="Width"><pValue>WidthReg</pValue><Min>1</Min><pMax>WidthMax</pMax><Streamable>Yes</Streamable></Integer>
  <IntReg Name="WidthReg"><Address>0x00</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
  <IntSwissKnife Name="WidthMax"><pVariable Name="S">SensorWidth</pVariable><pVariable Name="O">OffsetX</pVariable><Formula>S-O</Formula></IntSwissKnife>
  <Enumeration Name="PixelFormat">
    <EnumEntry Name="Mono8"><Value>1</Value></EnumEntry>
    <EnumEntry Name="Mono16"><Value>2</Value></EnumEntry>
    <EnumEntry Name="RGB8"><Value>3</Value></EnumEntry>
    <pValue>PixelFormatReg</pValue><Streamable>Yes</Streamable>
  </Enumeration>
  <IntReg Name="PixelFormatReg"><Address>0x08</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>

  <Enumeration Name="GainSelector">
    <pSelected>Gain</pSelected><pSelected>BlackLevel</pSelected>
    <EnumEntry Name="All"><Value>0</Value></EnumEntry>
    <EnumEntry Name="Red"><Value>1</Value></EnumEntry>
    <EnumEntry Name="Blue"><pIsAvailable>BlueAvailable</pIsAvailable><Value>2</Value></EnumEntry>
    <pValue>GainSelectorReg</pValue><Streamable>Yes</Streamable>
  </Enumeration>
  <IntReg Name="GainSelectorReg"><Address>0x0C</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
  <IntReg Name="BlueAvailable"><Address>0x9C</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
  <Float Name="Gain">
    <pIndex>GainSelector</pIndex>
    <pValueIndexed Index="0">GainAllReg</pValueIndexed>
    <pValueIndexed Index="1">GainRedReg</pValueIndexed>
    <pValueDefault>GainBlueReg</pValueDefault>
    <Min>0</Min><Max>8</Max><Streamable>Yes</Streamable>
  </Float>
  <FloatReg Name="GainAllReg"><Address>0x10</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></FloatReg>
  <FloatReg Name="GainRedReg"><Address>0x18</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></FloatReg>
  <FloatReg Name="GainBlueReg"><Address>0x20</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></FloatReg>
  <IntSwissKnife Name="BlackLevelAddress"><pVariable Name="S">GainSelector</pVariable><Formula>0x28 + S*4</Formula></IntSwissKnife>
  <IntReg Name="BlackLevel"><pAddress>BlackLevelAddress</pAddress><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Streamable>Yes</Streamable></IntReg>

  <Enumeration Name="ChannelSelector">
    <pSelected>TapSelector</pSelected>
    <EnumEntry Name="A"><Value>0</Value></EnumEntry>
    <EnumEntry Name="B"><Value>1</Value></EnumEntry>
    <pValue>ChannelSelectorReg</pValue><Streamable>Yes</Streamable>
  </Enumeration>
  <IntReg Name="ChannelSelectorReg"><Address>0x40</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
  <IntSwissKnife Name="TapSelectorAddress"><pVariable Name="C">ChannelSelector</pVariable><Formula>0x44 + C*4</Formula></IntSwissKnife>
  <IntReg Name="TapSelectorReg"><pAddress>TapSelectorAddress</pAddress><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
  <Integer Name="TapSelector"><pValue>TapSelectorReg</pValue><Min>0</Min><Max>1</Max><pSelected>TapGain</pSelected></Integer>
  <IntSwissKnife Name="TapGainAddress"><pVariable Name="C">ChannelSelector</pVariable><pVariable Name="T">TapSelector</pVariable><Formula>0x50 + C*8 + T*4</Formula></IntSwissKnife>
  <IntReg Name="TapGain"><pAddress>TapGainAddress</pAddress><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Streamable>Yes</Streamable></IntReg>

  <Boolean Name="LUTEnable"><pValue>LUTEnableReg</pValue><Streamable>Yes</Streamable></Boolean>
  <IntReg Name="LUTEnableReg"><Address>0x60</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
  <Integer Name="LUTIndex"><Value>0</Value><Min>0</Min><Max>3</Max><pSelected>LUTValue</pSelected></Integer>
  <IntSwissKnife Name="LUTValueAddress"><pVariable Name="I">LUTIndex</pVariable><Formula>0x100 + I*4</Formula></IntSwissKnife>
  <IntReg Name="LUTValue"><pAddress>LUTValueAddress</pAddress><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Streamable>Yes</Streamable></IntReg>

  <FloatReg Name="ExposureTime"><Address>0x70</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Streamable>Yes</Streamable></FloatReg>
  <FloatReg Name="DeviceTemperature"><Address>0x78</Address><Length>8</Length><AccessMode>RO</AccessMode><pPort>Device</pPort><Streamable>Yes</Streamable></FloatReg>
  <StringReg Name="DeviceUserID"><Address>0x80</Address><Length>16</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Streamable>Yes</Streamable></StringReg>
  <Register Name="RawBlob"><Address>0x90</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Streamable>Yes</Streamable></Register>
  <IntReg Name="TestPattern"><Address>0x94</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
  <Command Name="AcquisitionStart"><pValue>AcquisitionStartReg</pValue><CommandValue>1</CommandValue><Streamable>Yes</Streamable></Command>
  <IntReg Name="AcquisitionStartReg"><Address>0x98</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
  <Port Name="Device"/>
</RegisterDescription>
)";
}

// The caller gets both the port and the map, so a test can drive features through nodes and then
// check or change the raw bytes underneath.
Camera MakeCamera() {
    Camera camera;
    // The highest register is the last LUT entry at 0x100 + 3*4 = 0x10C, four bytes long, so 4096
    // bytes leave ample room.
    camera.port = std::make_shared<testing::MemoryPort>(4096);
    // Width has a minimum of 1, so a register holding 0 would start the camera outside its own
    // limits. The full 1000 leaves no room for an offset until Width is reduced.
    camera.port->PokeValue<std::uint32_t>(0x00, 1000);  // Width
    // The enumeration has entries for 1, 2 and 3 only, so a 0 here would match no pixel format.
    camera.port->PokeValue<std::uint32_t>(0x08, 1);     // PixelFormat Mono8
    // This register decides whether the Blue entry of GainSelector is available. A test can write
    // 0 to it to take the entry away.
    camera.port->PokeValue<std::uint32_t>(0x9C, 1);     // Blue gain available
    // The map is built after the pokes, so no node can have cached a value from before them. It is
    // given the same port object the caller receives.
    camera.map = NodeMap::FromXml(CameraDescription(), camera.port);
    return camera;
}

}  // namespace genicam::settings::test
