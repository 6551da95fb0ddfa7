// The images: pixel formats with their PFNC layouts, brightness against exposure x gain, and
// a scene that moves.

#include "stream_fixture.h"

#include <frame_renderer.h>
#include <pixel_formats.h>

#include <cmath>
#include <cstring>

namespace ksim_test {
namespace {

using namespace ksim::remote;

// Reads sample i of a row of samples in the given layout, from the PFNC bit layouts.
uint32_t Sample(const uint8_t* row, size_t i, const std::string& layout) {
    // The byte layouts are read directly: one byte per sample, or two with the low byte first. The
    // bytes 0x34 0x01 give 0x134, which is 308.
    if (layout == "8") return row[i];
    if (layout == "16") return row[2 * i] | (row[2 * i + 1] << 8);
    if (layout == "g40") {
        // Four 10-bit samples share five bytes: the first four bytes hold the upper eight bits of
        // one sample each, the fifth the lower two bits of all four. Sample 5 is the second of the
        // group at byte 5, so it is byte 6 shifted left by 2 plus bits 2 and 3 of byte 9.
        const uint8_t* group = row + (i / 4) * 5;
        return (group[i % 4] << 2) | ((group[4] >> (2 * (i % 4))) & 0x3);
    }
    if (layout == "g24") {
        // Two 12-bit samples share three bytes: the upper eight bits of each, then one byte with
        // the lower four bits of the even sample in its low half and those of the odd sample in
        // its high half.
        const uint8_t* group = row + (i / 2) * 3;
        return (group[i % 2] << 4) | ((group[2] >> (4 * (i % 2))) & 0xF);
    }
    // The remaining layouts are packed without gaps, lowest bit first, so a sample can straddle
    // two bytes. Sample 1 of 10p covers bits 10 to 19: bits 2 to 7 of byte 1, then bits 0 to 3 of
    // byte 2. The caller handles rgb and bgr itself; here they would be read as 12-bit samples.
    const size_t bits = layout == "10p" ? 10 : 12;
    uint32_t value = 0;
    for (size_t b = 0; b < bits; ++b) {
        const size_t bit = i * bits + b;
        if (row[bit / 8] & (1u << (bit % 8))) value |= 1u << b;
    }
    return value;
}

// The layout says how samples are stored, bits how far their values reach, and the two can differ:
// Mono10 takes 16 bits per pixel in memory, but its largest value is 1023.
struct FormatCase {
    const char* name;
    uint32_t pfnc;
    const char* layout;    // "8", "16", "10p", "12p", "g40", "g24", "rgb", "bgr"
    int bits;
    const char* mosaic;    // "" for mono and RGB/BGR, else the colours of the first two rows
};

class Formats : public StreamFixture, public ::testing::WithParamInterface<FormatCase> {};

// Colour channel (0 red, 1 green, 2 blue) of a Bayer site from the format's name.
int Channel(const std::string& mosaic, uint32_t x, uint32_t y) {
    // The coordinates count from the corner of the region, so the phase is right only for even
    // offsets, such as the 16 and 2 used below. In GRBG, x=1 y=0 gives index 1, R, channel 0; x=0
    // y=1 gives index 2, B, channel 2.
    const char c = mosaic[(y % 2) * 2 + (x % 2)];
    return c == 'R' ? 0 : c == 'G' ? 1 : 2;
}

// Compares each pixel of a delivered frame with what SceneValue gives for the same region, frame
// number and mirroring, so no stored images are needed.
TEST_P(Formats, FrameMatchesTheFormatsLayoutAndSize) {
    const FormatCase& c = GetParam();
    Open("gev", "40001001");
    // Upright, then mirrored both ways: the layout and the mosaic phase hold either way.
    for (const bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "reversed" : "upright");
        ASSERT_EQ(gentl().WriteInt(remote, ksim::remote::kReverseX, reversed ? 1 : 0), GC_ERR_SUCCESS);
        ASSERT_EQ(gentl().WriteInt(remote, ksim::remote::kReverseY, reversed ? 1 : 0), GC_ERR_SUCCESS);
        constexpr uint32_t kWidth = 64, kHeight = 8;
        // SetSize puts both offsets back to 0, so they have to be written after it, on the second
        // pass too.
        SetSize(kWidth, kHeight);
        ASSERT_EQ(gentl().WriteInt(remote, ksim::remote::kOffsetX, 16), GC_ERR_SUCCESS);
        ASSERT_EQ(gentl().WriteInt(remote, ksim::remote::kOffsetY, 2), GC_ERR_SUCCESS);
        ASSERT_EQ(gentl().WriteInt(remote, kPixelFormat, c.pfnc), GC_ERR_SUCCESS) << c.name;
        SetRate(200);
        const std::string layout = c.layout;
        const size_t bitsPerPixel = layout == "8"                       ? 8
                                    : layout == "16"                    ? 16
                                    : layout == "10p" || layout == "g40" ? 10
                                    : layout == "12p" || layout == "g24" ? 12
                                                                         : 24;
        // 64 pixels fill whole bytes in each layout, so there is no padding and each row starts on
        // a byte boundary: at 10 bits a row takes 80 bytes and the frame 640.
        const size_t bytes = kWidth * kHeight * bitsPerPixel / 8;
        EXPECT_EQ(PayloadSize(), bytes);
        // The second pass adds two buffers to the two already announced, so QueueAll then queues
        // four.
        Announce(2);
        QueueAll();
        Start();
        BUFFER_HANDLE buffer = Wait();
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(gentl().BufferValue<uint64_t>(stream, buffer, BUFFER_INFO_PIXELFORMAT), c.pfnc);
        EXPECT_EQ(gentl().BufferValue<uint64_t>(stream, buffer, BUFFER_INFO_PIXELFORMAT_NAMESPACE),
                  uint64_t{PIXELFORMAT_NAMESPACE_PFNC_32BIT});
        EXPECT_EQ(gentl().BufferValue<size_t>(stream, buffer, BUFFER_INFO_SIZE_FILLED), bytes);
        EXPECT_EQ(gentl().BufferValue<size_t>(stream, buffer, BUFFER_INFO_XOFFSET), 16u);

        const auto* base = static_cast<const uint8_t*>(gentl().BufferValue<void*>(stream, buffer, BUFFER_INFO_BASE));
        ksim::FrameParams params;
        params.format = ksim::FindPixelFormat(c.pfnc);
        ASSERT_NE(params.format, nullptr);
        params.width = kWidth;
        params.height = kHeight;
        params.offsetX = 16;
        params.offsetY = 2;
        // The scene moves, so the expected values must belong to the frame that was delivered,
        // whichever number it has.
        params.frameIndex = FrameId(buffer);
        params.reverseX = params.reverseY = reversed;
        const double maximum = (1u << c.bits) - 1;
        const std::string mosaic = c.mosaic;
        for (uint32_t y = 0; y < kHeight; ++y) {
            const uint8_t* row = base + y * kWidth * bitsPerPixel / 8;
            for (uint32_t x = 0; x < kWidth; ++x) {
                if (layout == "rgb" || layout == "bgr") {
                    for (int channel = 0; channel < 3; ++channel) {
                        // In bgr the order is turned round: red, channel 0, is read from byte 2
                        // and blue, channel 2, from byte 0.
                        const int byte = layout == "rgb" ? channel : 2 - channel;
                        const double expected = std::round(ksim::SceneValue(params, x, y, channel) * maximum);
                        ASSERT_EQ(row[3 * x + byte], expected) << "pixel " << x << "," << y << " channel " << channel;
                    }
                    continue;
                }
                // A format without a mosaic shows the green channel of the scene.
                const int channel = mosaic.empty() ? 1 : Channel(mosaic, x, y);
                const double expected = std::round(ksim::SceneValue(params, x, y, channel) * maximum);
                ASSERT_EQ(Sample(row, x, layout), expected) << "pixel " << x << "," << y;
            }
        }
        Stop();
        // Takes the buffers out of the stream's queues, so that the next pass can queue them
        // again.
        ASSERT_EQ(gentl().DSFlushQueue(stream, ACQ_QUEUE_ALL_DISCARD), GC_ERR_SUCCESS);
    }
}

// The mosaic strings name the colours of row 0 then row 1, as the PFNC names do.
INSTANTIATE_TEST_SUITE_P(
    AllFormats, Formats,
    ::testing::Values(FormatCase{"Mono8", 0x01080001, "8", 8, ""}, FormatCase{"Mono10", 0x01100003, "16", 10, ""},
                      FormatCase{"Mono12", 0x01100005, "16", 12, ""}, FormatCase{"Mono10p", 0x010A0046, "10p", 10, ""},
                      FormatCase{"Mono12p", 0x010C0047, "12p", 12, ""},
                      FormatCase{"BayerRG8", 0x01080009, "8", 8, "RGGB"},
                      FormatCase{"BayerGR8", 0x01080008, "8", 8, "GRBG"},
                      FormatCase{"BayerGB8", 0x0108000A, "8", 8, "GBRG"},
                      FormatCase{"BayerBG8", 0x0108000B, "8", 8, "BGGR"},
                      FormatCase{"BayerRG12", 0x01100011, "16", 12, "RGGB"},
                      FormatCase{"BayerGR12", 0x01100010, "16", 12, "GRBG"},
                      FormatCase{"BayerGB12", 0x01100012, "16", 12, "GBRG"},
                      FormatCase{"BayerBG12", 0x01100013, "16", 12, "BGGR"},
                      FormatCase{"BayerRG12p", 0x010C0059, "12p", 12, "RGGB"},
                      FormatCase{"BayerGR12p", 0x010C0057, "12p", 12, "GRBG"},
                      FormatCase{"BayerGB12p", 0x010C0055, "12p", 12, "GBRG"},
                      FormatCase{"BayerBG12p", 0x010C0053, "12p", 12, "BGGR"},
                      FormatCase{"BayerRG10p", 0x010A0058, "10p", 10, "RGGB"},
                      FormatCase{"Mono10g40VYN", 0x4000000F, "g40", 10, ""},
                      FormatCase{"Mono12g24VYN", 0x4000001F, "g24", 12, ""},
                      FormatCase{"BayerGB10g40VYN", 0x40000002, "g40", 10, "GBRG"},
                      FormatCase{"BayerBG12g24VYN", 0x40000014, "g24", 12, "BGGR"},
                      FormatCase{"RGB8", 0x02180014, "rgb", 8, ""}, FormatCase{"BGR8", 0x02180015, "bgr", 8, ""}),
    [](const auto& info) { return std::string(info.param.name); });

class Images : public StreamFixture {
protected:
    // Mean sample of the next frame of the Mono8 camera.
    double NextMean() {
        BUFFER_HANDLE buffer = Wait();
        // A mean cannot be negative, so -1 marks a frame that did not come; Wait has already
        // reported the failure.
        if (buffer == nullptr) return -1;
        const auto* base = static_cast<const uint8_t*>(gentl().BufferValue<void*>(stream, buffer, BUFFER_INFO_BASE));
        double sum = 0;
        for (size_t i = 0; i < 256 * 64; ++i) sum += base[i];
        // Queued again only after the sum is done, because the producer may then overwrite the
        // memory.
        EXPECT_EQ(gentl().DSQueueBuffer(stream, buffer), GC_ERR_SUCCESS);
        return sum / (256 * 64);
    }
    void Expose(double exposureTime, double gain) {
        ASSERT_EQ(gentl().WriteFloat(remote, kExposureTime, exposureTime), GC_ERR_SUCCESS);
        ASSERT_EQ(gentl().WriteFloat(remote, kGain, gain), GC_ERR_SUCCESS);
        // Settings apply from the next rendered frame on: drop every frame that may have been
        // rendered before (one per buffer, plus one being filled).
        for (int i = 0; i < 4; ++i) NextMean();
    }
};

// Brightness is judged as a ratio to the first setting, 4000 x 1.0. So 2000 x 3.0 must give 6000 /
// 4000 = 1.5. The ratios hold only while the samples stay below 255, which the last step exceeds
// on purpose.
TEST_F(Images, BrightnessFollowsExposureTimesGain) {
    Open("gev", "40001002");
    SetSize(256, 64);
    SetRate(300);
    Announce(3);
    QueueAll();
    Start();
    Expose(4000, 1.0);
    const double base = NextMean();
    // A very dark base would let the rounding to whole grey values swamp the ratios; this also
    // stops the test if NextMean returned -1.
    ASSERT_GT(base, 10.0);
    Expose(8000, 1.0);
    EXPECT_NEAR(NextMean() / base, 2.0, 0.03);
    Expose(4000, 2.0);
    EXPECT_NEAR(NextMean() / base, 2.0, 0.03) << "gain and exposure time weigh alike";
    Expose(2000, 3.0);
    EXPECT_NEAR(NextMean() / base, 1.5, 0.03);
    Expose(1000000, 16.0);
    // The mean is exactly 255 only if each of the 256 x 64 samples is at the maximum.
    EXPECT_EQ(NextMean(), 255.0) << "clipped at the format's maximum";
    Stop();
}

TEST_F(Images, ConsecutiveFramesDiffer) {
    Open("u3v", "50002001");
    SetSize(128, 32);
    Announce(3);
    QueueAll();
    Start();
    std::vector<uint8_t> previous;
    for (int i = 0; i < 5; ++i) {
        BUFFER_HANDLE buffer = Wait();
        ASSERT_NE(buffer, nullptr);
        const auto* base = static_cast<const uint8_t*>(gentl().BufferValue<void*>(stream, buffer, BUFFER_INFO_BASE));
        // A copy is needed, since the buffer goes back to the producer before the next frame is
        // compared. Five frames give four comparisons.
        std::vector<uint8_t> frame(base, base + 128 * 32);
        if (!previous.empty()) {
            EXPECT_NE(frame, previous) << "frame " << i;
        }
        previous = std::move(frame);
        ASSERT_EQ(gentl().DSQueueBuffer(stream, buffer), GC_ERR_SUCCESS);
    }
    Stop();
}

}  // namespace
}  // namespace ksim_test
