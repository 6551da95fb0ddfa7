// The fast kernels (vector units, threads, dedicated loops) against the scalar reference, which
// defines every result; plus the Bayer phase rules against moved mosaics.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "convert.h"
#include "measure.h"
#include "pixel_formats.h"
#include "samples.h"
#include "thread_pool.h"
#include "transform.h"

using namespace torv_ipl_impl;

namespace {

// The view points into memory. Moving the struct keeps that pointer right, but a copy's view still
// points at the source's memory until its data pointer is set again.
struct TestImage {
    std::vector<std::uint8_t> memory;
    ImageView view;
};

// Fills the image with repeatable pseudo-random bytes: the same seed and size give the same
// content on every run. The format has to be one that FindFormat knows, since the result is
// dereferenced. Output images are made here too, with seed 0 on both sides of a comparison, so
// both start out equal and differ only by what the kernels write.
TestImage MakeImage(std::uint32_t format, std::uint32_t width, std::uint32_t height, unsigned seed) {
    TestImage image;
    image.view.info = FindFormat(format);
    image.view.width = width;
    image.view.height = height;
    EXPECT_TRUE(StorageSize(*image.view.info, width, &image.view.rowBytes));
    // Vector kernels must not read past the last row: the fixture leaves no slack to hide it
    // (AddressSanitizer builds catch a read beyond).
    image.memory.resize(image.view.rowBytes * height);
    std::mt19937 random(seed);
    for (auto& byte : image.memory) {
        byte = static_cast<std::uint8_t>(random());
    }
    // Taken after the resize, which may move the vector's storage. Resizing memory later would
    // leave the view pointing at freed bytes.
    image.view.data = image.memory.data();
    return image;
}

std::string Name(std::uint32_t format) { return FindFormat(format)->name; }

// The fields are the reference flag, the number of threads and the vector level. This one differs
// from kScalarOneThread only in the flag, so that pair compares the reference with the portable
// fast path. A thread count of 0 is what the tests use to run over the pool.
const Exec kReference{true, 1, SimdLevel::None};
const Exec kScalarOneThread{false, 1, SimdLevel::None};
const Exec kSsse3OneThread{false, 1, SimdLevel::Ssse3};
const Exec kSimdOneThread{false, 1, SimdLevel::Avx2};
const Exec kSimdAllThreads{false, 0, SimdLevel::Avx2};
// Only the byte lookups go beyond AVX2; on machines without AVX-512 these run the AVX2 kernels.
const Exec kWidestOneThread{false, 1, SimdLevel::Avx512};
const Exec kWidestAllThreads{false, 0, SimdLevel::Avx512};

// There is no default case, so compilers that warn about unhandled enumerators point here when a
// level is added. The return after the switch covers values outside the enumeration.
std::string LevelName(const Exec& exec) {
    switch (exec.simd) {
    case SimdLevel::None: return " (portable)";
    case SimdLevel::Ssse3: return " (ssse3)";
    case SimdLevel::Avx2: return " (avx2)";
    case SimdLevel::Avx512: return " (avx512)";
    }
    return "";
}

struct Size {
    std::uint32_t width, height;
};
// Odd and even sizes, widths on both sides of the vector steps (16 and 32 pixels plus borders).
const Size kSmallSizes[] = {{1, 1}, {2, 2}, {3, 5}, {5, 3}, {18, 4}, {33, 7}, {34, 6}, {67, 9}, {100, 11}};

// Stops at the first difference, so a broken kernel gives one line instead of thousands. ASSERT
// and FAIL leave only this function, not the test that called it, so the remaining cases still
// run.
void ExpectSameBytes(const TestImage& expected, const TestImage& actual, const std::string& what) {
    ASSERT_EQ(expected.memory.size(), actual.memory.size()) << what;
    for (std::size_t i = 0; i < expected.memory.size(); ++i) {
        if (expected.memory[i] != actual.memory[i]) {
            // The byte index is split by the row size to show where the kernel went wrong. With
            // rows of 201 bytes, byte 500 is reported as row 2, byte 98.
            FAIL() << what << ": first difference at byte " << i << " (row " << i / expected.view.rowBytes
                   << ", byte " << i % expected.view.rowBytes << "): " << int(expected.memory[i]) << " vs "
                   << int(actual.memory[i]);
        }
    }
}

TEST(ConvertKernels, EveryOfferedPairMatchesTheReferenceAtOddAndEvenSizes) {
    std::size_t count = 0;
    const FormatInfo* formats = AllFormats(&count);
    unsigned seed = 1;
    for (std::size_t i = 0; i < count; ++i) {
        // The pairs come from the library's own tables, so a new format or output is covered here
        // without a change to this test.
        for (std::uint32_t output : SupportedOutputs(formats[i].value)) {
            for (const Size& size : kSmallSizes) {
                // Every input gets its own seed, so no two cases share their pixel data, yet a
                // failure can be repeated exactly.
                const TestImage input = MakeImage(formats[i].value, size.width, size.height, ++seed);
                TestImage expected = MakeImage(output, size.width, size.height, 0);
                ConvertPixels(input.view, expected.view, kReference);
                for (const Exec& exec : {kScalarOneThread, kSsse3OneThread, kSimdOneThread}) {
                    TestImage actual = MakeImage(output, size.width, size.height, 0);
                    ConvertPixels(input.view, actual.view, exec);
                    ExpectSameBytes(expected, actual,
                                    Name(formats[i].value) + " -> " + Name(output) + " at " +
                                        std::to_string(size.width) + "x" + std::to_string(size.height) +
                                        LevelName(exec));
                }
            }
        }
    }
}

TEST(ConvertKernels, ThreadedBandsMatchTheReferenceOnLargeImages) {
    // Large enough to be split over the pool; band borders must see their neighbour rows.
    const std::pair<std::uint32_t, std::uint32_t> pairs[] = {
        {pf::BayerRG8, pf::RGB8},   {pf::BayerGB8, pf::BGR8},      {pf::BayerGR8, pf::Mono8},
        {pf::BayerBG12, pf::RGB8},  {pf::BayerRG12p, pf::RGB12},   {pf::BayerGB10g40, pf::BGRa8},
        {pf::Mono12p, pf::Mono8},   {pf::Mono10g40, pf::Mono8},    {pf::Mono12g24, pf::Mono12},
        {pf::RGB12, pf::RGB8},      {pf::RGB8, pf::BGR8},          {pf::BGR10p32, pf::RGB8},
        {pf::RGBa8, pf::Mono8},     {pf::BayerRG8, pf::BayerRG8},  {pf::BayerRG8, pf::RGBa8},
        {pf::BayerGB8, pf::BGRa8},  {pf::BayerGR12, pf::RGBa8},    {pf::BayerBG10p, pf::BGRa8},
        {pf::BayerGR10, pf::BGRa10}, {pf::BayerBG12, pf::RGBa12},  {pf::BayerRG10g40, pf::BGR10},
    };
    unsigned seed = 100;
    for (const auto& pair : pairs) {
        // Both dimensions are odd, so the work cannot divide evenly into bands, vector steps or 2
        // x 2 Bayer cells.
        const TestImage input = MakeImage(pair.first, 701, 403, ++seed);
        TestImage expected = MakeImage(pair.second, 701, 403, 0);
        ConvertPixels(input.view, expected.view, kReference);
        TestImage actual = MakeImage(pair.second, 701, 403, 0);
        ConvertPixels(input.view, actual.view, kSimdAllThreads);
        ExpectSameBytes(expected, actual, Name(pair.first) + " -> " + Name(pair.second) + " threaded");
    }
}

// The output of a conversion placed offset bytes after a 64-byte boundary, between guard bytes
// that no kernel may touch.
struct PlacedOutput {
    // Holds a front guard, the image and a rear guard in one allocation. begin is the index of the
    // image's first byte, and view.data points at that same byte.
    std::vector<std::uint8_t> memory;
    std::size_t begin = 0;
    ImageView view;
};
constexpr std::size_t kGuard = 64;
constexpr std::uint8_t kGuardByte = 0xA5;

PlacedOutput PlaceOutput(const ImageView& like, std::size_t offset) {
    PlacedOutput out;
    // Only the format and the dimensions are wanted from the model; its data pointer is replaced
    // below.
    out.view = like;
    // Three guard sizes are enough for any alignment: one goes in front, up to 63 bytes are lost
    // to reach the boundary, and at least 65 remain behind the image.
    out.memory.assign(like.Bytes() + 3 * kGuard + offset, kGuardByte);
    const auto address = reinterpret_cast<std::uintptr_t>(out.memory.data()) + kGuard;
    // Worked example: if the address is 16 past a 64-byte boundary and offset is 6, the padding is
    // 48 and begin is 64 + 48 + 6 = 118, which leaves 80 guard bytes behind the image. The outer
    // remainder turns a padding of 64 into 0 when the address is already on a boundary.
    out.begin = kGuard + (64 - address % 64) % 64 + offset;
    out.view.data = out.memory.data() + out.begin;
    return out;
}

// Walks the whole allocation, not just the image, so a store that runs over either end is found
// along with wrong pixels.
void ExpectPlacedBytes(const TestImage& expected, const PlacedOutput& actual, const std::string& what) {
    for (std::size_t i = 0; i < actual.memory.size(); ++i) {
        const bool inside = i >= actual.begin && i < actual.begin + expected.memory.size();
        const std::uint8_t want = inside ? expected.memory[i - actual.begin] : kGuardByte;
        if (actual.memory[i] != want) {
            // The position is relative to the image and signed: -1 is the byte just before it, and
            // a value equal to the image size or more lies behind it.
            FAIL() << what << ": " << (inside ? "difference" : "guard byte overwritten") << " at byte "
                   << static_cast<std::ptrdiff_t>(i - actual.begin) << " of the image: " << int(want) << " vs "
                   << int(actual.memory[i]);
        }
    }
}

// 10- and 12-bit packed samples, grouped or streamed, to bytes and to their own depth.
const std::pair<std::uint32_t, std::uint32_t> kUnpackPairs[] = {
    {pf::Mono10g40, pf::Mono10}, {pf::Mono12g24, pf::Mono12}, {pf::Mono10g40, pf::Mono8},
    {pf::Mono12g24, pf::Mono8},  {pf::Mono10p, pf::Mono10},   {pf::Mono12p, pf::Mono12},
    {pf::Mono10p, pf::Mono8},    {pf::Mono12p, pf::Mono8},    {pf::BayerGR10g40, pf::BayerGR10},
    {pf::BayerBG12g24, pf::BayerBG12},
};

std::string UnpackCase(std::uint32_t from, std::uint32_t to, std::uint32_t width, std::size_t offset,
                       const Exec& exec) {
    return Name(from) + " -> " + Name(to) + " width " + std::to_string(width) + " at offset " +
           std::to_string(offset) + (exec.threads == 1 ? "" : " threaded") + LevelName(exec);
}

TEST(ConvertKernels, UnpackingMatchesTheReferenceAtAnyDestinationAlignment) {
    // Whole-vector stores end exactly at a row's last sample: destinations at odd and even
    // offsets from a boundary, and odd widths, move every row's start and end between guard
    // bytes; rows too short for a vector step too.
    unsigned seed = 300;
    for (const auto& pair : kUnpackPairs) {
        // Width 5 is too short for whole-vector steps. 701 is no multiple of the 4 pixels in a
        // 10-bit group, so the last group of a row is only partly used: 176 groups of 5 bytes make
        // a row of 880 bytes.
        for (std::uint32_t width : {5u, 67u, 700u, 701u}) {
            const TestImage input = MakeImage(pair.first, width, 5, ++seed);
            TestImage expected = MakeImage(pair.second, width, 5, 0);
            ConvertPixels(input.view, expected.view, kReference);
            // Odd offset 1 puts 16-bit output samples on odd addresses, so kernels may not assume
            // that the destination is aligned even to one sample.
            for (std::size_t offset : {0, 1, 2, 6, 8, 20}) {
                for (SimdLevel level : {SimdLevel::None, SimdLevel::Ssse3, SimdLevel::Avx2}) {
                    const Exec exec{false, 1, level};
                    // A fresh output for every run, so that bytes written by one vector level
                    // cannot hide what the next one fails to write.
                    PlacedOutput actual = PlaceOutput(expected.view, offset);
                    ConvertPixels(input.view, actual.view, exec);
                    ExpectPlacedBytes(expected, actual, UnpackCase(pair.first, pair.second, width, offset, exec));
                }
            }
        }
    }
}

TEST(ConvertKernels, ThreadedUnpackingMatchesTheReference) {
    // Large enough to be split over the pool.
    unsigned seed = 400;
    for (const auto& pair : kUnpackPairs) {
        for (std::uint32_t width : {1201u, 1202u}) {
            const TestImage input = MakeImage(pair.first, width, 480, ++seed);
            TestImage expected = MakeImage(pair.second, width, 480, 0);
            ConvertPixels(input.view, expected.view, kReference);
            // One destination on a 64-byte boundary and one at an odd address. Neighbouring bands
            // may write close to each other, so a store past a band's end can show up as a wrong
            // sample in the next band as well as in the guards.
            for (std::size_t offset : {0, 3}) {
                for (SimdLevel level : {SimdLevel::Ssse3, SimdLevel::Avx2}) {
                    const Exec exec{false, 0, level};
                    PlacedOutput actual = PlaceOutput(expected.view, offset);
                    ConvertPixels(input.view, actual.view, exec);
                    ExpectPlacedBytes(expected, actual, UnpackCase(pair.first, pair.second, width, offset, exec));
                }
            }
        }
    }
}

// Runs the steps in sequence on a pair of equal images, one handled by the reference and one by
// the kernel under test. The mirrors work in place, while the quarter turns read the mirrored
// images and write into new ones.
TEST(TransformKernels, MirrorsAndQuarterTurnsMatchTheReference) {
    // Every pixel size: 1, 2, 3, 4, 6 and 8 bytes.
    const std::uint32_t formats[] = {pf::Mono8, pf::Mono12, pf::RGB8, pf::RGBa8, pf::BGRa8, pf::RGB10, pf::RGBa12};
    // Sizes below, between and beyond the vector blocks (4 to 32 pixels a side), exact
    // multiples of them, beyond the tiles of 128 and 256 pixels, and rows of a multiple of
    // 256 bytes (256 pixels wide), which the turns first copy out of their cache sets.
    const Size sizes[] = {{1, 1}, {3, 5}, {17, 2}, {40, 33}, {9, 70}, {64, 32}, {256, 40}, {131, 66}, {611, 389}};
    unsigned seed = 7;
    for (std::uint32_t format : formats) {
        for (const Size& size : sizes) {
            const std::string what = Name(format) + " " + std::to_string(size.width) + "x" + std::to_string(size.height);
            for (const Exec& exec : {kScalarOneThread, kSsse3OneThread, kSimdOneThread, kSimdAllThreads}) {
                TestImage expected = MakeImage(format, size.width, size.height, ++seed);
                TestImage actual = expected;
                // The copied view still points into expected.memory. Without this line both mirror
                // calls would work on that one image, and actual.memory would never change.
                actual.view.data = actual.memory.data();
                MirrorLeftRight(expected.view, kReference);
                MirrorLeftRight(actual.view, exec);
                ExpectSameBytes(expected, actual, what + " mirror left-right");
                // Starts from the result of the first mirror, so the images are now turned by 180
                // degrees. They are the source of the turns below, and an error in either mirror
                // therefore also shows up there.
                MirrorUpDown(expected.view, kReference);
                MirrorUpDown(actual.view, exec);
                ExpectSameBytes(expected, actual, what + " mirror up-down");
                for (bool ccw : {true, false}) {
                    for (bool mirror : {false, true}) {
                        // A quarter turn swaps width and height, so the destination is created
                        // with the two exchanged.
                        TestImage turnedExpected = MakeImage(format, size.height, size.width, 0);
                        TestImage turnedActual = MakeImage(format, size.height, size.width, 0);
                        RotateQuarter(expected.view, turnedExpected.view, ccw, kReference, mirror);
                        RotateQuarter(actual.view, turnedActual.view, ccw, exec, mirror);
                        ExpectSameBytes(turnedExpected, turnedActual,
                                        what + (ccw ? " rotate 90" : " rotate 270") + (mirror ? " mirrored" : "") +
                                            LevelName(exec));
                    }
                }
            }
        }
    }
}

TEST(TransformKernels, LargeQuarterTurnsMatchTheReferenceThreaded) {
    // Past the size from which 4-byte pixels go to memory with streaming stores when the
    // destination rows are 32-byte aligned (1027 x 1024 turns into rows of 1024 pixels), and
    // the same pixels with unaligned destination rows (1024 x 1027), whose source rows of
    // 4 KB are copied out of their cache sets first.
    for (const Size& size : {Size{1027, 1024}, Size{1024, 1027}}) {
        const TestImage image = MakeImage(pf::BGRa8, size.width, size.height, 3);
        for (bool ccw : {true, false}) {
            for (bool mirror : {false, true}) {
                TestImage expected = MakeImage(pf::BGRa8, size.height, size.width, 0);
                RotateQuarter(image.view, expected.view, ccw, kReference, mirror);
                for (const Exec& exec : {kSimdOneThread, kSimdAllThreads}) {
                    // Destination pixels on a 32-byte boundary, as the library allocates them.
                    TestImage actual = MakeImage(pf::BGRa8, size.height, size.width, 0);
                    // A vector of bytes is not guaranteed to start on a 32-byte boundary. The 32
                    // extra bytes leave room to move forward to one, which takes 31 at most.
                    std::vector<std::uint8_t> memory(actual.memory.size() + 32);
                    // An address 16 past a boundary gives a skip of 16. One already on a boundary
                    // gives 32 % 32 = 0.
                    const std::size_t skip = (32 - reinterpret_cast<std::uintptr_t>(memory.data()) % 32) % 32;
                    // From here the kernel writes into the aligned buffer, and actual.memory keeps
                    // its initial bytes until the copy below.
                    actual.view.data = memory.data() + skip;
                    RotateQuarter(image.view, actual.view, ccw, exec, mirror);
                    // ExpectSameBytes reads the memory vector and not the view, so the result has
                    // to be brought back before comparing.
                    std::memcpy(actual.memory.data(), actual.view.data, actual.memory.size());
                    ExpectSameBytes(expected, actual,
                                    std::to_string(size.width) + "x" + std::to_string(size.height) +
                                        (ccw ? " rotate 90" : " rotate 270") + (mirror ? " mirrored" : "") +
                                        (exec.threads == 1 ? " one thread" : " threaded"));
                }
            }
        }
    }
}

// Builds a mosaic whose every sample names its own colour (1 red, 2 green, 3 blue), moves it,
// and checks that the phase reported for the result describes the moved samples.
TEST(TransformKernels, BayerPhaseFollowsTheMovedMosaicForOddAndEvenSizes) {
    const std::uint32_t phases[] = {pf::BayerRG8, pf::BayerGR8, pf::BayerGB8, pf::BayerBG8};
    const Size sizes[] = {{4, 6}, {5, 6}, {4, 7}, {5, 7}};
    // redX and redY are the column and row parity at which red sits. With both 0, (0, 0) is red,
    // (1, 1) differs in both and is blue, and (1, 0) and (0, 1) differ in one and are green.
    auto colourOf = [](BayerPhase p, std::uint32_t x, std::uint32_t y) {
        const bool rx = (x & 1) == p.redX, ry = (y & 1) == p.redY;
        return rx && ry ? 1 : (!rx && !ry ? 3 : 2);
    };
    for (std::uint32_t format : phases) {
        const BayerPhase phase = FindFormat(format)->phase;
        for (const Size& size : sizes) {
            // The random fill is replaced sample by sample below. All the formats used here have 8
            // bits, so a byte index within the row is also the pixel's column.
            TestImage mosaic = MakeImage(format, size.width, size.height, 0);
            for (std::uint32_t y = 0; y < size.height; ++y) {
                for (std::uint32_t x = 0; x < size.width; ++x) {
                    mosaic.view.Row(y)[x] = static_cast<std::uint8_t>(colourOf(phase, x, y));
                }
            }
            for (Turn op : {Turn::MirrorLeftRight, Turn::MirrorUpDown, Turn::Rotate90, Turn::Rotate180,
                            Turn::Rotate270}) {
                // Only the quarter turns exchange width and height; the half turn and the mirrors
                // keep them.
                const bool quarter = op == Turn::Rotate90 || op == Turn::Rotate270;
                TestImage moved = MakeImage(format, quarter ? size.height : size.width,
                                            quarter ? size.width : size.height, 0);
                if (quarter) {
                    RotateQuarter(mosaic.view, moved.view, op == Turn::Rotate90, kReference);
                } else {
                    // The mirrors work in place, so they get a copy and the mosaic stays intact
                    // for the next operation.
                    std::memcpy(moved.memory.data(), mosaic.memory.data(), mosaic.memory.size());
                    // Rotate180 passes both this condition and the next, because a left-right
                    // mirror followed by an up-down mirror is a half turn. The two plain mirrors
                    // pass one condition each.
                    if (op != Turn::MirrorUpDown) {
                        MirrorLeftRight(moved.view, kReference);
                    }
                    if (op != Turn::MirrorLeftRight) {
                        MirrorUpDown(moved.view, kReference);
                    }
                }
                // The result depends on whether the size is odd. In a row of 4, column x moves to
                // 3 - x and changes parity, so red moves from even to odd columns; in a row of 5
                // it moves to 4 - x and keeps its parity. That is why the sizes above combine odd
                // and even sides.
                const BayerPhase after = PhaseAfter(op, phase, size.width, size.height);
                for (std::uint32_t y = 0; y < moved.view.height; ++y) {
                    for (std::uint32_t x = 0; x < moved.view.width; ++x) {
                        // Compares every moved sample with the colour that the reported phase
                        // predicts for its new place. A phase that is off by one in either
                        // direction fails within the first 2 x 2 cell.
                        ASSERT_EQ(moved.view.Row(y)[x], colourOf(after, x, y))
                            << Name(format) << " " << size.width << "x" << size.height << " op "
                            << static_cast<int>(op) << " at (" << x << ", " << y << ")";
                    }
                }
            }
        }
    }
}

TEST(TransformKernels, QuarterTurnIsCounterClockwiseFor90) {
    // 3x2 image: a b c / d e f turned counter-clockwise gives c f / b e / a d; mirrored after
    // the turn, 90 degrees give the transpose about the anti-diagonal and 270 the plain one.
    TestImage image = MakeImage(pf::Mono8, 3, 2, 0);
    std::memcpy(image.memory.data(), "abcdef", 6);
    TestImage turned = MakeImage(pf::Mono8, 2, 3, 0);
    // The expected strings list the turned image row by row, two letters to a row: the clockwise
    // result "daebfc" is d a / e b / f c. All four results differ, so a wrong direction or a
    // missed mirror cannot pass.
    const struct {
        bool ccw, mirror;
        const char* expected;
    } cases[] = {{true, false, "cfbead"}, {false, false, "daebfc"}, {true, true, "fcebda"}, {false, true, "adbecf"}};
    for (const auto& c : cases) {
        for (const Exec& exec : {kReference, kSimdOneThread}) {
            // The destination is shared by all cases. Each expected result differs from the one
            // before it, so an earlier case's leftovers do not pass as a new result.
            RotateQuarter(image.view, turned.view, c.ccw, exec, c.mirror);
            EXPECT_EQ(std::string(turned.memory.begin(), turned.memory.end()), c.expected)
                << (c.ccw ? "90" : "270") << (c.mirror ? " mirrored" : "") << LevelName(exec);
        }
    }
}

// First counts how often every row is visited, then lets one band throw. The second part checks
// that the exception reaches the caller only after no band is running any more; the callbacks hold
// references to local variables, which a late band would otherwise use after they are gone.
TEST(ThreadPool, EveryRowRunsOnceAndAFailedBandIsRethrownAfterTheOthersEnd) {
    // Many calls in a row: the pool's threads are then caught both awake and asleep.
    for (std::uint32_t rows : {7u, 64u, 1000u, 4099u}) {
        for (int round = 0; round < 20; ++round) {
            // make_unique value-initialises the array, so every counter starts at 0. The counters
            // are atomic because bands on different threads may reach the same row if the split is
            // wrong, and that must be counted correctly.
            auto visits = std::make_unique<std::atomic<int>[]>(rows);
            // The callback receives a half-open range: it handles first and stops before last, so
            // adjoining bands share a border value without sharing a row.
            ParallelRows(Exec{false, 0}, rows, 4096, [&](std::uint32_t first, std::uint32_t last) {
                for (std::uint32_t y = first; y < last; ++y) {
                    visits[y].fetch_add(1);
                }
            });
            for (std::uint32_t y = 0; y < rows; ++y) {
                ASSERT_EQ(visits[y].load(), 1) << "row " << y << " of " << rows;
            }
        }
    }
    // running counts the bands currently inside the callback, and ended adds up the rows of the
    // bands that completed.
    std::atomic<int> running{0}, ended{0};
    const std::uint32_t rows = 1000;
    EXPECT_THROW(ParallelRows(Exec{false, 0}, rows, 4096,
                              [&](std::uint32_t first, std::uint32_t last) {
                                  ++running;
                                  // Row 500 lies in exactly one half-open band, so one band throws
                                  // however many bands the pool makes.
                                  if (first <= rows / 2 && rows / 2 < last) {
                                      // Has to come before the throw, which skips the decrement
                                      // below. Otherwise running would end at 1 and look like a
                                      // band that is still active.
                                      --running;
                                      throw std::runtime_error("band failed");
                                  }
                                  --running;
                                  ended += static_cast<int>(last - first);
                              }),
                 std::runtime_error);
    EXPECT_EQ(running.load(), 0);  // no band still running when the call returned
    // The failed band never adds its rows, so the sum stays below 1000 even if every other band
    // finishes. With a single band it would be 0.
    EXPECT_LT(ended.load(), static_cast<int>(rows));
}

TEST(MeasureKernels, HistogramMatchesTheReferenceForEveryFormat) {
    std::size_t count = 0;
    const FormatInfo* formats = AllFormats(&count);
    for (std::size_t i = 0; i < count; ++i) {
        // One small image with odd sides and one of 320,000 pixels, so that both short and long
        // runs are compared for each format.
        for (const Size& size : {Size{13, 7}, Size{640, 500}}) {
            const TestImage image = MakeImage(formats[i].value, size.width, size.height, unsigned(i));
            const auto expected = ComputeHistogram(image.view, kReference);
            const auto actual = ComputeHistogram(image.view, kSimdAllThreads);
            ASSERT_EQ(expected.size(), actual.size()) << formats[i].name;
            for (std::size_t c = 0; c < expected.size(); ++c) {
                // Counts and sums are whole results of the image, so they must match exactly
                // however the rows were divided among threads.
                EXPECT_EQ(expected[c].bins, actual[c].bins) << formats[i].name << " channel " << c;
                EXPECT_EQ(expected[c].pixelSum, actual[c].pixelSum) << formats[i].name;
            }
        }
    }
}

TEST(MeasureKernels, GammaTablesFollowTheFormulaAndApplyToColourButNotAlpha) {
    // A gamma of 2 means the output is the maximum times the square root of input / maximum, which
    // can be checked by hand. Zero and the maximum map to themselves at each depth, and the middle
    // values tell rounding from cutting off: 127.75 must give 128, not 127.
    const auto tables = MakeGammaTables(2.0f);
    EXPECT_EQ(tables->table8[0], 0);
    EXPECT_EQ(tables->table8[64], 128);   // round(255 * sqrt(64 / 255)) = round(127.75)
    EXPECT_EQ(tables->table8[255], 255);
    EXPECT_EQ(tables->table12[1024], 2048);  // round(4095 * sqrt(1024 / 4095)) = round(2047.75)
    EXPECT_EQ(tables->table10[1023], 1023);

    for (std::uint32_t format : {pf::RGBa8, pf::BGRa8, pf::RGB8, pf::BGR8, pf::BayerGR8}) {
        for (const Exec& exec : {kScalarOneThread, kSsse3OneThread, kSimdOneThread, kWidestOneThread, kSimdAllThreads,
                                 kWidestAllThreads}) {
            // Enough rows for several bands; odd widths leave tails after the vector steps.
            const std::uint32_t width = exec.threads == 0 ? 301 : 37;
            TestImage image = MakeImage(format, width, exec.threads == 0 ? 1800 : 5, 3);
            // ApplyGamma changes the image in place, so the input has to be saved first. The
            // copy's view still points at the image being changed; only its memory may be read.
            const TestImage before = image;
            ApplyGamma(image.view, *tables, exec);
            const bool alpha = format == pf::RGBa8 || format == pf::BGRa8;
            for (std::size_t i = 0; i < image.memory.size(); ++i) {
                const std::uint8_t expected =
                    alpha && i % 4 == 3 ? before.memory[i] : tables->table8[before.memory[i]];
                ASSERT_EQ(image.memory[i], expected) << Name(format) << LevelName(exec) << " byte " << i;
            }
        }
    }

    // Covers samples wider than a byte, which go through the 12-bit table. Nine samples to a row
    // leave a tail after the vector steps.
    TestImage wide = MakeImage(pf::BayerGB12, 9, 4, 4);
    const TestImage wideBefore = wide;
    ApplyGamma(wide.view, *tables, kSimdOneThread);
    for (std::uint32_t i = 0; i < 9 * 4; ++i) {
        // One index runs over all 36 samples across the row ends, which works because these rows
        // have no padding. The input comes from the saved copy, as the image itself already holds
        // the corrected values.
        const std::uint32_t in = ReadSample(*wide.view.info, wideBefore.memory.data(), i);
        EXPECT_EQ(ReadSample(*wide.view.info, wide.memory.data(), i), tables->table12[in]);
    }
}

}  // namespace
