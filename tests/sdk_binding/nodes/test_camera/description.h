/*
 * Supplies the address layout and the GenICam XML from which the test camera is built. Features in
 * the XML mostly point to register nodes, and those read and write through the port named Device,
 * which producer.cpp serves from memory. The constants and the XML are tied together only by equal
 * numbers: the addresses 0x100, 0x140 and 0x144 appear again as literals inside the text, so a
 * change has to be made in both places. The description itself is read through the same port, from
 * an address range of its own.
 */
#pragma once
// The GenICam description of the nodes test camera: every node kind, a selector, a polled
// register, a command that never finishes and one that finishes at once.

namespace nodes_test_camera {

// Register addresses of the camera's port.
constexpr unsigned kTemperatureAddress = 0x100;  // counts up on every read
// Plain storage in the producer. A command counts as done once its register no longer reads the
// command value, and here the written 1 stays.
constexpr unsigned kStuckCommandAddress = 0x140;  // keeps what is written: never done
// The producer drops the write, so the register keeps reading 0, which differs from the command
// value 1.
constexpr unsigned kQuickCommandAddress = 0x144;  // ignores writes: done at once
// The built-in description has no node for this address or for kCommandCountAddress, but the port
// serves both whichever description is in use.
constexpr unsigned kCountedCommandAddress = 0x148;  // done at once, each non-zero write counted
// The count is returned only for reads of exactly four bytes.
constexpr unsigned kCommandCountAddress = 0x14C;    // reads how many writes were counted
// Each register must end within this size. The highest one in the description is DeviceUserName,
// which ends at 0x400 + 16 = 0x410.
constexpr unsigned kRegisterSpaceSize = 0x1000;
// Far above the register space, so an address belongs either to the registers or to the
// description and never to both.
constexpr unsigned long long kDescriptionAddress = 0x10000000ull;

// GainSelector drives two features in different ways. Gain picks a register by index: 0 gives
// GainAll at 0x10, 1 gives GainRed at 0x18, and any other value, such as 2, falls to GainBlue at
// 0x20. BlackLevel computes its address as 0x40 + S*4, so the entries All, Red and Blue use 0x40,
// 0x44 and 0x48. A further entry would take 0x4C, still below ReverseXReg at 0x60.
inline const char* Description() {
    // The XML declaration must be the very first text of a document, so nothing, not even a line
    // break, may come between the opening parenthesis and it. The raw string ends at the first
    // closing parenthesis followed by a quote, so that pair must not occur in the XML.
    return R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="NodesTestCamera" VendorName="Kelvane" StandardNameSpace="None"
    SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0"
    MajorVersion="1" MinorVersion="0" SubMinorVersion="0" ToolTip="nodes test camera" ProductGuid="0" VersionGuid="0">
  <Category Name="Root">
    <pFeature>ImageControl</pFeature><pFeature>EmptyCategory</pFeature>
  </Category>
  <Category Name="ImageControl">
    <pFeature>GainSelector</pFeature><pFeature>Gain</pFeature><pFeature>BlackLevel</pFeature>
    <pFeature>ReverseX</pFeature><pFeature>LUTValueAll</pFeature><pFeature>DeviceTemperature</pFeature>
    <pFeature>ExposureTime</pFeature><pFeature>PacketSize</pFeature><pFeature>DeviceUserName</pFeature>
    <pFeature>StuckCommand</pFeature><pFeature>QuickCommand</pFeature>
  </Category>
  <Category Name="EmptyCategory"></Category>

  <Enumeration Name="GainSelector">
    <pSelected>Gain</pSelected><pSelected>BlackLevel</pSelected>
    <EnumEntry Name="All"><Value>0</Value></EnumEntry>
    <EnumEntry Name="Red"><Value>1</Value></EnumEntry>
    <EnumEntry Name="Blue"><Value>2</Value></EnumEntry>
    <pValue>GainSelectorReg</pValue>
  </Enumeration>
  <IntReg Name="GainSelectorReg"><Address>0x0</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Float Name="Gain">
    <pIndex>GainSelector</pIndex>
    <pValueIndexed Index="0">GainAll</pValueIndexed>
    <pValueIndexed Index="1">GainRed</pValueIndexed>
    <pValueDefault>GainBlue</pValueDefault>
  </Float>
  <FloatReg Name="GainAll"><Address>0x10</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Endianess>LittleEndian</Endianess></FloatReg>
  <FloatReg Name="GainRed"><Address>0x18</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Endianess>LittleEndian</Endianess></FloatReg>
  <FloatReg Name="GainBlue"><Address>0x20</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Endianess>LittleEndian</Endianess></FloatReg>
  <IntSwissKnife Name="BlackLevelAddress"><pVariable Name="S">GainSelector</pVariable><Formula>0x40 + S*4</Formula></IntSwissKnife>
  <IntReg Name="BlackLevel"><pAddress>BlackLevelAddress</pAddress><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>

  <Boolean Name="ReverseX"><pValue>ReverseXReg</pValue><OnValue>1</OnValue><OffValue>0</OffValue></Boolean>
  <IntReg Name="ReverseXReg"><Address>0x60</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>

  <Register Name="LUTValueAll"><Address>0x200</Address><Length>16</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></Register>

  <IntReg Name="DeviceTemperature"><Address>0x100</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort><PollingTime>100</PollingTime><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>

  <Float Name="ExposureTime">
    <ToolTip>Exposure</ToolTip><Description>How long the sensor collects light.</Description>
    <DisplayName>Exposure Time</DisplayName><Visibility>Expert</Visibility><Streamable>Yes</Streamable>
    <pValue>ExposureTimeReg</pValue><Min>10</Min><Max>1000000</Max><Unit>us</Unit>
    <Representation>Logarithmic</Representation><DisplayNotation>Scientific</DisplayNotation><DisplayPrecision>3</DisplayPrecision>
  </Float>
  <FloatReg Name="ExposureTimeReg"><Address>0x28</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Endianess>LittleEndian</Endianess></FloatReg>

  <Integer Name="PacketSize">
    <Visibility>Guru</Visibility><Streamable>Yes</Streamable>
    <pValue>PacketSizeReg</pValue><Min>576</Min><Max>9000</Max><Inc>4</Inc><Unit>B</Unit><Representation>HexNumber</Representation>
  </Integer>
  <IntReg Name="PacketSizeReg"><Address>0x30</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>

  <StringReg Name="DeviceUserName"><Streamable>Yes</Streamable><Address>0x400</Address><Length>16</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></StringReg>

  <Command Name="StuckCommand"><pValue>StuckCommandReg</pValue><CommandValue>1</CommandValue></Command>
  <IntReg Name="StuckCommandReg"><Address>0x140</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Cachable>NoCache</Cachable><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <Command Name="QuickCommand"><pValue>QuickCommandReg</pValue><CommandValue>1</CommandValue></Command>
  <IntReg Name="QuickCommandReg"><Address>0x144</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Cachable>NoCache</Cachable><Sign>Unsigned</Sign><Endianess>LittleEndian</Endianess></IntReg>

  <Port Name="Device"/>
</RegisterDescription>
)";
}

}  // namespace nodes_test_camera
