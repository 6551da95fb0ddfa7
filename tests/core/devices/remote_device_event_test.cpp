// How remote-device event data is read by transport layer and written into the journal message,
// fed as bytes: both header layouts, short data, payloads around the four bytes shown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libkelvane/devices/node_map.h"

namespace {

using libkelvane::NodeMap;
using Bytes = std::vector<unsigned char>;

// A USB3 Vision header: reserved, event ID and an 8-byte little-endian time stamp.
Bytes U3vHeader(std::uint64_t timestamp) {
    Bytes header = {0x0c, 0x00, 0x01, 0x90};
    for (int i = 0; i < 8; ++i) {
        header.push_back(static_cast<unsigned char>(timestamp >> (8 * i)));
    }
    return header;
}

// A GigE Vision header: reserved, event ID, stream channel, then block ID and time stamp
// big-endian.
Bytes GevHeader(std::uint16_t blockId, std::uint64_t timestamp) {
    Bytes header = {0x00, 0x00, 0x90, 0x01, 0x00, 0x00};
    header.push_back(static_cast<unsigned char>(blockId >> 8));
    header.push_back(static_cast<unsigned char>(blockId));
    for (int i = 7; i >= 0; --i) {
        header.push_back(static_cast<unsigned char>(timestamp >> (8 * i)));
    }
    return header;
}

Bytes WithoutLastByte(Bytes data) {
    data.pop_back();
    return data;
}

Bytes Join(Bytes header, const Bytes& payload) {
    header.insert(header.end(), payload.begin(), payload.end());
    return header;
}

struct EventCase {
    const char* name;
    std::string tlType;
    std::uint64_t id;
    Bytes data;
    std::string message;
};

void PrintTo(const EventCase& event, std::ostream* out) { *out << event.name; }

class EventMessage : public ::testing::TestWithParam<EventCase> {};

TEST_P(EventMessage, IsExact) {
    const EventCase& event = GetParam();
    EXPECT_EQ(NodeMap::remoteDeviceEventMessage(event.id, event.data, event.tlType).toStdString(), event.message);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, EventMessage,
    ::testing::Values(
        EventCase{"U3vHeaderOnly", "U3V", 0x9001, U3vHeader(0x0102030405060708),
                  "ID: 0x9001 TimeStamp: 72623859790382856"},
        EventCase{"U3vThreePayloadBytes", "U3V", 0x9001, Join(U3vHeader(7), {0xab, 0x0c, 0xff}),
                  "ID: 0x9001 TimeStamp: 7 Data: 0xAB0CFF (Data-Length: 3)"},
        EventCase{"U3vFourPayloadBytes", "U3V", 0x9001, Join(U3vHeader(7), {1, 2, 3, 4}),
                  "ID: 0x9001 TimeStamp: 7 Data: 0x01020304 (Data-Length: 4)"},
        EventCase{"U3vFivePayloadBytes", "U3V", 0x9001, Join(U3vHeader(7), {1, 2, 3, 4, 5}),
                  "ID: 0x9001 TimeStamp: 7 Data: 0x01020304... (Data-Length: 5)"},
        EventCase{"U3vHasNoFrameId", "U3V", 0x9001, Join(U3vHeader(0), {0xde, 0xad}),
                  "ID: 0x9001 Data: 0xDEAD (Data-Length: 2)"},
        EventCase{"GevHeaderOnly", "GEV", 0x42, GevHeader(0x1234, 0x0000000100000002),
                  "ID: 0x0042 FrameID: 4660 TimeStamp: 4294967298"},
        EventCase{"GevOnePayloadByte", "GEV", 0x9000, Join(GevHeader(3, 9), {0x7f}),
                  "ID: 0x9000 FrameID: 3 TimeStamp: 9 Data: 0x7F (Data-Length: 1)"},
        EventCase{"GevZeroBlockAndTimeLeftOut", "GEV", 0x9000, Join(GevHeader(0, 0), {1, 2, 3, 4, 5, 6}),
                  "ID: 0x9000 Data: 0x01020304... (Data-Length: 6)"},
        EventCase{"GevShorterThanHeader", "GEV", 0x9001, WithoutLastByte(GevHeader(5, 5)),
                  "ID: 0x9001"},
        EventCase{"U3vShorterThanHeader", "U3V", 0x9001, Bytes(11, 0xff), "ID: 0x9001"},
        EventCase{"EmptyData", "GEV", 0x9001, Bytes(), "ID: 0x9001"},
        EventCase{"UnknownTransport", "CXP", 0x9001, Join(GevHeader(5, 5), {1}), "ID: 0x9001"},
        EventCase{"TransportComparedCaseSensitively", "gev", 0x9001, Join(GevHeader(5, 5), {1}), "ID: 0x9001"},
        EventCase{"SmallIdPaddedToFourDigits", "CXP", 0x5, Bytes(), "ID: 0x0005"},
        EventCase{"LongIdLowerCase", "CXP", 0x123456789abcULL, Bytes(), "ID: 0x123456789abc"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RemoteDeviceEventData, PointsIntoTheDataBehindTheHeader) {
    const Bytes gev = Join(GevHeader(0xffff, UINT64_MAX), {9, 8});
    const auto parsedGev = NodeMap::parseRemoteDeviceEventData(gev, "GEV");
    EXPECT_EQ(parsedGev.frameId, 0xffffu);
    EXPECT_EQ(parsedGev.timestamp, UINT64_MAX);
    EXPECT_EQ(parsedGev.payloadSize, 2u);
    EXPECT_EQ(parsedGev.payload, gev.data() + 16);

    const Bytes u3v = U3vHeader(UINT64_MAX);
    const auto parsedU3v = NodeMap::parseRemoteDeviceEventData(u3v, "U3V");
    EXPECT_EQ(parsedU3v.timestamp, UINT64_MAX);
    EXPECT_EQ(parsedU3v.frameId, 0u);
    EXPECT_EQ(parsedU3v.payloadSize, 0u);
    EXPECT_EQ(parsedU3v.payload, nullptr);

    const auto parsedShort = NodeMap::parseRemoteDeviceEventData(Bytes(15, 0xff), "GEV");
    EXPECT_EQ(parsedShort.timestamp, 0u);
    EXPECT_EQ(parsedShort.frameId, 0u);
    EXPECT_EQ(parsedShort.payload, nullptr);
}

}  // namespace
