// Gamma correction, histograms, pixel lines and gain objects through the C interface.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>

#include "ipl_test_support.h"
#include "pixel_formats.h"

using namespace ipl_test;
namespace pf = torv_ipl_impl::pf;

namespace {

// Checks gamma correctors, histograms, pixel lines and gains through their C handles, looking at
// return codes as well as exact results. Corrector, histogram and line handles sit in unique_ptr
// aliases whose deleters call the matching Destruct, so a fatal assertion that leaves a test early
// still frees them. Images are built from known bytes, passed as raw handles and read back as
// bytes. Results of variable length are fetched in two calls, one for the count and one for the
// data. Expected values are worked out by hand or from a formula, except for pixel lines, which
// are compared with a converted, unpacked copy of the image.
struct GammaDeleter {
    void operator()(TORV_IPL_GAMMA_CORRECTOR* g) const { TORV_IPL_GammaCorrector_Destruct(g); }
};
using Gamma = std::unique_ptr<TORV_IPL_GAMMA_CORRECTOR, GammaDeleter>;

// Uses EXPECT because the fatal ASSERT macros need a function that returns void. After a failed
// construction the caller therefore still runs on with whatever handle came back.
Gamma NewGamma() {
    TORV_IPL_GAMMA_CORRECTOR_HANDLE handle = nullptr;
    EXPECT_EQ(TORV_IPL_GammaCorrector_Construct(&handle), 0);
    return Gamma(handle);
}

float GammaValue(TORV_IPL_GAMMA_CORRECTOR_HANDLE g) {
    // Zero lies below the smallest allowed gamma of 0.3, so a getter that reports success without
    // writing cannot pass for a valid value.
    float value = 0;
    EXPECT_EQ(TORV_IPL_GammaCorrector_GetGammaCorrectionValue(g, &value), 0);
    return value;
}

TEST(Gamma, StartsAtOneWithinItsRangeAndRefusesValuesOutsideIt) {
    Gamma gamma = NewGamma();
    float minimum = 0, maximum = 0;
    ASSERT_EQ(TORV_IPL_GammaCorrector_GetGammaCorrectionMin(gamma.get(), &minimum), 0);
    ASSERT_EQ(TORV_IPL_GammaCorrector_GetGammaCorrectionMax(gamma.get(), &maximum), 0);
    EXPECT_FLOAT_EQ(minimum, 0.3f);
    EXPECT_FLOAT_EQ(maximum, 3.0f);
    EXPECT_EQ(GammaValue(gamma.get()), 1.0f);

    // 1.37 has no exact float form, yet the comparison below is exact: the corrector must hand
    // back the same float, not one that was rounded or recomputed.
    const float set = 1.37f;
    ASSERT_EQ(TORV_IPL_GammaCorrector_SetGammaCorrectionValue(gamma.get(), &set), 0);
    EXPECT_EQ(GammaValue(gamma.get()), set);

    // 0.29 and 3.01 sit just beyond the limits 0.3 and 3.0, so a loose comparison in the range
    // check would show here.
    for (float bad : {0.0f, 0.29f, 3.01f, -1.0f}) {
        ExpectFailure(TORV_IPL_GammaCorrector_SetGammaCorrectionValue(gamma.get(), &bad),
                      TORV_IPL_RETURN_CODE_OUT_OF_RANGE, "outside");
    }
    // NaN compares false with both limits, so a check written as "below minimum or above maximum"
    // would let it through. It needs its own test and has its own return code.
    const float nan = std::nanf("");
    ExpectFailure(TORV_IPL_GammaCorrector_SetGammaCorrectionValue(gamma.get(), &nan),
                  TORV_IPL_RETURN_CODE_INVALID_ARGUMENT, "not a number");
    EXPECT_EQ(GammaValue(gamma.get()), set) << "a refused value changes nothing";
}

TEST(Gamma, CorrectsInPlaceAndLeavesValueOneUntouched) {
    Gamma gamma = NewGamma();
    // Bits above 12 survive at gamma 1: the image is not even read.
    Image deep = ImageFrom(pf::Mono12, 2, 1, Words({0xF400, 1024}));
    ASSERT_EQ(TORV_IPL_GammaCorrector_ProcessInPlace(gamma.get(), deep.get()), 0);
    EXPECT_EQ(Bytes(deep.get()), Words({0xF400, 1024}));

    const float two = 2.0f;
    ASSERT_EQ(TORV_IPL_GammaCorrector_SetGammaCorrectionValue(gamma.get(), &two), 0);
    // 0xF400 masked to 12 bits is 0x400, which is 1024, so both samples enter the curve with the
    // same value and must leave it equal.
    ASSERT_EQ(TORV_IPL_GammaCorrector_ProcessInPlace(gamma.get(), deep.get()), 0);
    // Bits above 12 are dropped now; round(4095 * sqrt(1024 / 4095)) = 2048.
    EXPECT_EQ(Bytes(deep.get()), Words({2048, 2048}));

    // Red goes from 64 to round(255 * sqrt(64 / 255)) = 128, while alpha holds the same 64 and
    // must keep it. 0 and 255 are fixed points of the curve.
    Image rgba = ImageFrom(pf::RGBa8, 1, 1, {64, 0, 255, 64});
    ASSERT_EQ(TORV_IPL_GammaCorrector_ProcessInPlace(gamma.get(), rgba.get()), 0);
    EXPECT_EQ(Bytes(rgba.get()), (std::vector<uint8_t>{128, 0, 255, 64}));

    // The gamma is still 2 here, so the shortcut for value 1 cannot hide the format check.
    Image packed = NewImage(pf::Mono10p, 4, 1);
    ExpectFailure(TORV_IPL_GammaCorrector_ProcessInPlace(gamma.get(), packed.get()),
                  TORV_IPL_RETURN_CODE_IMAGE_FORMAT_NOT_SUPPORTED, "Mono10p");
}

// Several threads correct images with one corrector while another changes its value: every
// image must come out with one whole curve, never a mix (run under ThreadSanitizer too).
TEST(Gamma, ValueChangesWhileImagesAreCorrectedOnManyThreads) {
    // The starting value 1.0 is one of the three the setter cycles through, so images corrected
    // before the first change also match a known curve.
    Gamma gamma = NewGamma();
    std::atomic<bool> stop{false};
    std::thread setter([&] {
        const float values[] = {0.5f, 1.0f, 2.0f};
        for (int i = 0; !stop.load(); ++i) {
            // A fatal assertion inside a lambda returns from that lambda only, so a failure here
            // ends this thread's loop and not the test.
            ASSERT_EQ(TORV_IPL_GammaCorrector_SetGammaCorrectionValue(gamma.get(), &values[i % 3]), 0);
        }
    });
    // Each image is a ramp of every 8-bit value, large enough to be split over the pool.
    std::vector<uint8_t> ramp(1024 * 1024);
    // The cast wraps at 256, so a row of 1024 pixels holds four full ramps.
    for (std::size_t i = 0; i < ramp.size(); ++i) {
        ramp[i] = static_cast<uint8_t>(i);
    }
    // The expected 8-bit curve. For v = 64 it gives 16 at gamma 0.5, 64 at 1 and 128 at 2, far
    // enough apart to tell the curves from each other.
    auto curveOf = [](double g, int v) { return static_cast<int>(std::round(255 * std::pow(v / 255.0, 1 / g))); };
    std::vector<std::thread> workers;
    std::atomic<int> mixed{0};
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&] {
            for (int round = 0; round < 10; ++round) {
                // Correction works in place, so each round needs a fresh copy of the ramp; a
                // reused image would carry two curves on top of each other.
                Image image = ImageFrom(pf::Mono8, 1024, 1024, ramp);
                ASSERT_EQ(TORV_IPL_GammaCorrector_ProcessInPlace(gamma.get(), image.get()), 0);
                const std::vector<uint8_t> out = Bytes(image.get());
                bool matchesOne = false;
                // The flag all starts anew for each candidate gamma. An image passes only if a
                // single candidate explains its whole sample, not if different parts fit different
                // curves.
                for (double g : {0.5, 1.0, 2.0}) {
                    bool all = true;
                    // 4099 is 16 * 256 + 3, so each step moves the ramp value on by 3. As 3 and
                    // 256 share no factor, the 256 samples that fit in the image meet each 8-bit
                    // value once, spread from top to bottom.
                    for (std::size_t i = 0; i < out.size() && all; i += 4099) {
                        all = out[i] == curveOf(g, ramp[i]);
                    }
                    matchesOne = matchesOne || all;
                }
                if (!matchesOne) {
                    ++mixed;
                }
            }
        });
    }
    // The order matters: the setter keeps changing the value until the last worker is done, and it
    // must be told to stop before it is joined, or that join would never return.
    for (auto& w : workers) {
        w.join();
    }
    stop = true;
    setter.join();
    EXPECT_EQ(mixed.load(), 0);
}

struct HistogramDeleter {
    void operator()(TORV_IPL_HISTOGRAM* h) const { TORV_IPL_Histogram_Destruct(h); }
};
using Histogram = std::unique_ptr<TORV_IPL_HISTOGRAM, HistogramDeleter>;

Histogram NewHistogram(TORV_IPL_IMAGE_HANDLE image) {
    TORV_IPL_HISTOGRAM_HANDLE handle = nullptr;
    EXPECT_EQ(TORV_IPL_Histogram_Construct(image, &handle), 0);
    return Histogram(handle);
}

// The first call passes no buffer and only asks for the number of bins; the second fills a vector
// of that size. If the first call fails, count stays 0 and the empty result fails the caller's
// size check.
std::vector<uint64_t> Bins(TORV_IPL_HISTOGRAM_HANDLE h, size_t channel) {
    size_t count = 0;
    EXPECT_EQ(TORV_IPL_Histogram_GetBinsForChannel(h, channel, nullptr, &count), 0);
    std::vector<uint64_t> bins(count);
    EXPECT_EQ(TORV_IPL_Histogram_GetBinsForChannel(h, channel, bins.data(), &count), 0);
    return bins;
}

TEST(Histogram, ChannelsInMemoryOrderWithBinsThatSumToThePixelCount) {
    // Two BGR8 pixels: blue 1 and 2, green 3 and 3, red 200 and 201.
    Image image = ImageFrom(pf::BGR8, 2, 1, {1, 3, 200, 2, 3, 201});
    Histogram h = NewHistogram(image.get());
    TORV_IPL_PIXEL_FORMAT format = 0;
    size_t channels = 0;
    ASSERT_EQ(TORV_IPL_Histogram_GetPixelFormat(h.get(), &format), 0);
    ASSERT_EQ(TORV_IPL_Histogram_GetNumChannels(h.get(), &channels), 0);
    EXPECT_EQ(format, pf::BGR8);
    ASSERT_EQ(channels, 3u);
    // Blue 1 + 2, green 3 + 3 and red 200 + 201. The three sums differ, so a swapped channel order
    // cannot go unnoticed.
    const uint64_t expectedSums[] = {3, 6, 401};
    for (size_t c = 0; c < 3; ++c) {
        uint64_t sum = 0, count = 0;
        ASSERT_EQ(TORV_IPL_Histogram_GetPixelSumForChannel(h.get(), c, &sum), 0);
        ASSERT_EQ(TORV_IPL_Histogram_GetPixelCountForChannel(h.get(), c, &count), 0);
        EXPECT_EQ(sum, expectedSums[c]);
        EXPECT_EQ(count, 2u);
        const std::vector<uint64_t> bins = Bins(h.get(), c);
        ASSERT_EQ(bins.size(), 256u);
        // The bins must add up to the two pixels, which shows that none was lost or counted twice.
        uint64_t total = 0;
        for (uint64_t b : bins) {
            total += b;
        }
        EXPECT_EQ(total, 2u);
    }
    // Both green samples are 3, so they must meet in one bin.
    EXPECT_EQ(Bins(h.get(), 1)[3], 2u);
    uint64_t sum = 0;
    ExpectFailure(TORV_IPL_Histogram_GetPixelSumForChannel(h.get(), 3, &sum), TORV_IPL_RETURN_CODE_OUT_OF_RANGE,
                  "channel 3");
}

TEST(Histogram, SumsStayExactBeyond32Bits) {
    // A bright 12-bit 1920 x 1200 image: 2,304,000 pixels of 4095 sum to 9,434,880,000.
    Image image = NewImage(pf::Mono12, 1920, 1200);
    uint8_t* data = nullptr;
    ASSERT_EQ(TORV_IPL_Image_GetData(image.get(), &data), 0);
    // The bytes FF 0F form the little-endian word 0x0FFF, which is 4095. The index runs straight
    // across row ends, so this relies on rows without padding.
    for (std::size_t i = 0; i < 1920u * 1200u; ++i) {
        data[2 * i] = 0xFF;
        data[2 * i + 1] = 0x0F;
    }
    Histogram h = NewHistogram(image.get());
    uint64_t sum = 0, count = 0;
    ASSERT_EQ(TORV_IPL_Histogram_GetPixelSumForChannel(h.get(), 0, &sum), 0);
    ASSERT_EQ(TORV_IPL_Histogram_GetPixelCountForChannel(h.get(), 0, &count), 0);
    // A 32-bit sum would have wrapped twice and shown 844,945,408.
    EXPECT_EQ(sum, 9434880000ull);
    EXPECT_EQ(count, 2304000u);
    const std::vector<uint64_t> bins = Bins(h.get(), 0);
    ASSERT_EQ(bins.size(), 4096u);
    EXPECT_EQ(bins[4095], 2304000u);
}

struct LineDeleter {
    void operator()(TORV_IPL_PIXEL_LINE* l) const { TORV_IPL_PixelLine_Destruct(l); }
};
using Line = std::unique_ptr<TORV_IPL_PIXEL_LINE, LineDeleter>;

// Asks for the count and then the values, as Bins does, with samples widened to 32 bits whatever
// the image's depth.
std::vector<uint32_t> LineValues(TORV_IPL_PIXEL_LINE_HANDLE line, size_t channel) {
    size_t count = 0;
    EXPECT_EQ(TORV_IPL_PixelLine_GetValuesForChannel(line, channel, nullptr, &count), 0);
    std::vector<uint32_t> values(count);
    EXPECT_EQ(TORV_IPL_PixelLine_GetValuesForChannel(line, channel, values.data(), &count), 0);
    return values;
}

TEST(PixelLine, RowsAndColumnsEqualDirectReads) {
    // Pairs an input format with the format and channel count its line must report. Packed inputs
    // report their unpacked counterpart, and BGRa8 reports 3 channels because alpha is left out.
    struct Case {
        TORV_IPL_PIXEL_FORMAT format;
        TORV_IPL_PIXEL_FORMAT reported;
        size_t channels;
    };
    for (const Case& c : {Case{pf::RGB12, pf::RGB12, 3}, Case{pf::BGRa8, pf::BGRa8, 3},
                          Case{pf::Mono12p, pf::Mono12, 1}, Case{pf::BayerGB10g40, pf::BayerGB10, 1}}) {
        // Nine 12-bit packed pixels take 108 bits, so a row's pixels end in the middle of a byte.
        // Width and height differ, so a row taken for a column shows by its length.
        const uint32_t width = 9, height = 5;
        // This first image only serves to learn the buffer size of the format; its bytes are then
        // replaced by random ones and the image is built again.
        Image image = NewImage(c.format, width, height);
        std::vector<uint8_t> bytes = Bytes(image.get());
        std::mt19937 random(c.format);
        for (auto& b : bytes) {
            b = static_cast<uint8_t>(random());
        }
        image = ImageFrom(c.format, width, height, bytes);
        // Direct reads from the image in its unpacked format, one byte or word per sample.
        TORV_IPL_IMAGE_CONVERTER_HANDLE converter = nullptr;
        ASSERT_EQ(TORV_IPL_ImageConverter_Construct(&converter), 0);
        TORV_IPL_IMAGE_HANDLE unpackedHandle = nullptr;
        ASSERT_EQ(TORV_IPL_ImageConverter_Convert(converter, image.get(), c.reported, &unpackedHandle), 0);
        TORV_IPL_ImageConverter_Destruct(converter);
        Image unpacked(unpackedHandle);
        const std::vector<uint8_t> plain = Bytes(unpacked.get());
        uint32_t storedChannels = 0, bits = 0;
        ASSERT_EQ(TORV_IPL_PixelFormat_GetNumChannels(c.reported, &storedChannels), 0);
        ASSERT_EQ(TORV_IPL_PixelFormat_GetNumSignificantBitsPerChannel(c.reported, &bits), 0);
        // Finds a sample by its position. In RGB12, x = 2, y = 1, channel 1 gives index (9 + 2) *
        // 3 + 1 = 34, so bytes 68 and 69. The stride is the stored channel count, which includes
        // alpha, and the mask drops random bits above the sample's depth.
        auto direct = [&](uint32_t x, uint32_t y, size_t ch) -> uint32_t {
            const size_t index = (size_t(y) * width + x) * storedChannels + ch;
            return bits == 8 ? plain[index] : (plain[2 * index] | (plain[2 * index + 1] << 8)) & ((1u << bits) - 1);
        };
        for (uint32_t orientation : {0u, 1u}) {
            // Row 3 of 5 and column 7 of 9. Column 7 would be no valid row, so mixing up the two
            // limits fails at construction.
            const uint32_t offset = orientation == 0 ? 3 : 7;
            TORV_IPL_PIXEL_LINE_HANDLE handle = nullptr;
            ASSERT_EQ(TORV_IPL_PixelLine_Construct(image.get(), orientation, offset, &handle), 0);
            Line line(handle);
            // Neither start value can be a right answer below, so a getter that writes nothing is
            // caught.
            uint32_t echoedOffset = 0, echoedOrientation = 9;
            TORV_IPL_PIXEL_FORMAT format = 0;
            size_t channels = 0;
            ASSERT_EQ(TORV_IPL_PixelLine_GetOffset(line.get(), &echoedOffset), 0);
            ASSERT_EQ(TORV_IPL_PixelLine_GetOrientation(line.get(), &echoedOrientation), 0);
            ASSERT_EQ(TORV_IPL_PixelLine_GetPixelFormat(line.get(), &format), 0);
            ASSERT_EQ(TORV_IPL_PixelLine_GetNumChannels(line.get(), &channels), 0);
            EXPECT_EQ(echoedOffset, offset);
            EXPECT_EQ(echoedOrientation, orientation);
            EXPECT_EQ(format, c.reported);
            ASSERT_EQ(channels, c.channels);
            for (size_t ch = 0; ch < channels; ++ch) {
                const std::vector<uint32_t> values = LineValues(line.get(), ch);
                ASSERT_EQ(values.size(), orientation == 0 ? width : height);
                for (uint32_t i = 0; i < values.size(); ++i) {
                    const uint32_t x = orientation == 0 ? i : offset, y = orientation == 0 ? offset : i;
                    EXPECT_EQ(values[i], direct(x, y, ch))
                        << std::hex << c.format << std::dec << " orientation " << orientation << " at " << i;
                }
            }
        }
    }
}

TEST(PixelLine, OffsetsOutsideTheImageAndUnknownOrientationsAreRefused) {
    Image image = NewImage(pf::Mono8, 4, 3);
    TORV_IPL_PIXEL_LINE_HANDLE line = nullptr;
    // The image has rows 0 to 2 and columns 0 to 3. Offset 3 would be fine for a column, so the
    // limit must follow the orientation.
    ExpectFailure(TORV_IPL_PixelLine_Construct(image.get(), 0, 3, &line), TORV_IPL_RETURN_CODE_OUT_OF_RANGE, "row 3");
    ExpectFailure(TORV_IPL_PixelLine_Construct(image.get(), 1, 4, &line), TORV_IPL_RETURN_CODE_OUT_OF_RANGE,
                  "column 4");
    // Offset 0 is valid in both directions, which leaves the orientation as the only reason to
    // refuse.
    ExpectFailure(TORV_IPL_PixelLine_Construct(image.get(), 2, 0, &line), TORV_IPL_RETURN_CODE_INVALID_ARGUMENT,
                  "orientation 2");
    EXPECT_EQ(line, nullptr);
}

TEST(Gain, HoldsColourGainsWithinTheirRange) {
    TORV_IPL_GAIN_HANDLE gain = nullptr;
    ASSERT_EQ(TORV_IPL_Gain_Construct(&gain), 0);
    float value = 0;
    ASSERT_EQ(TORV_IPL_Gain_GetMasterGainMin(gain, &value), 0);
    EXPECT_EQ(value, 1.0f);
    ASSERT_EQ(TORV_IPL_Gain_GetBlueGainMax(gain, &value), 0);
    EXPECT_EQ(value, 8.0f);
    const float red = 2.5f;
    ASSERT_EQ(TORV_IPL_Gain_SetRedGainValue(gain, &red), 0);
    ASSERT_EQ(TORV_IPL_Gain_GetRedGainValue(gain, &value), 0);
    EXPECT_EQ(value, red);
    // Setting red must leave the other colours at their starting value of 1.
    ASSERT_EQ(TORV_IPL_Gain_GetGreenGainValue(gain, &value), 0);
    EXPECT_EQ(value, 1.0f);
    // 9 lies above the blue maximum of 8 read earlier, and the refused call must leave blue at 1.
    const float tooHigh = 9.0f;
    ExpectFailure(TORV_IPL_Gain_SetBlueGainValue(gain, &tooHigh), TORV_IPL_RETURN_CODE_OUT_OF_RANGE, "outside");
    ASSERT_EQ(TORV_IPL_Gain_GetBlueGainValue(gain, &value), 0);
    EXPECT_EQ(value, 1.0f);
    EXPECT_EQ(TORV_IPL_Gain_Destruct(gain), 0);
}

}  // namespace
