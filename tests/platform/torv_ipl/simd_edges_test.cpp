// Every vector level's demosaic and narrowing against the portable code at the edges where
// vector loops break: widths around every step, each Bayer phase and output, rows whose last
// byte is the last one before an unmapped page (an over-read or over-write faults), rows that
// start right after one (an under-run faults), line pitches that are no multiple of a vector,
// and threaded strips.
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "convert.h"
#include "demosaic.h"
#include "pixel_formats.h"
#include "simd.h"

using namespace torv_ipl_impl;

namespace {

// Compares vector row functions and whole-image conversions byte by byte with scalar results.
// Inputs and tested outputs live in Guarded blocks, whose layout depends on this page size, so a
// stray access stops the test at once. The row tests fill Rows with random samples and take the
// SimdLevel::None output as the expected one, while the narrowing test has its own scalar loop.
// The image tests build PitchedImages, run ConvertPixels for the reference and then for the tested
// settings, and hand both to ExpectSamePixels. Fixed seeds keep failures repeatable.
const std::size_t kPage = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));

// size bytes between two unmapped pages: at the end of the mapped run (atEnd) or at its start.
class Guarded {
public:
    // Rounds size up to whole pages and adds a guard page on either side. With 4096-byte pages,
    // 5000 bytes need 2 pages, so 4 are mapped, and with atEnd the data starts at 12288 - 5000 =
    // 7288. For size 0 there is no usable page and data() points at the second guard, so touching
    // it at all faults.
    Guarded(std::size_t size, bool atEnd) : size_(size) {
        const std::size_t pages = (size + kPage - 1) / kPage;
        length_ = (pages + 2) * kPage;
        void* m = mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) {
            throw std::runtime_error("mmap");
        }
        base_ = static_cast<std::uint8_t*>(m);
        // The guards are mapped but allow no access, so nothing else can be placed there and a
        // read or write of a single byte raises a fault.
        mprotect(base_, kPage, PROT_NONE);
        mprotect(base_ + (pages + 1) * kPage, kPage, PROT_NONE);
        // Only one side of the data touches a guard; the rounding slack on the other side is
        // readable and writable. That is why the tests use both placements: the end catches
        // over-runs, the start under-runs.
        data_ = atEnd ? base_ + (pages + 1) * kPage - size : base_ + kPage;
    }
    ~Guarded() { munmap(base_, length_); }
    // A copy would unmap the same pages a second time in its destructor.
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;
    std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    std::uint8_t* base_ = nullptr;
    std::uint8_t* data_ = nullptr;
    std::size_t length_ = 0, size_ = 0;
};

// None is left out because it produces the expected rows in the row tests.
const SimdLevel kLevels[] = {SimdLevel::Ssse3, SimdLevel::Avx2, SimdLevel::Avx512};
const char* LevelName(SimdLevel level) {
    switch (level) {
    case SimdLevel::None: return "none";
    case SimdLevel::Ssse3: return "ssse3";
    case SimdLevel::Avx2: return "avx2";
    case SimdLevel::Avx512: return "avx512";
    }
    // Reached only for a value outside the enumerators; the switch has no default, so compilers
    // can warn when a new level is not handled.
    return "?";
}

// Widths 1 to 80 give each remainder a loop of up to 64 pixels per step can leave, including rows
// shorter than one vector. The larger ones lie on or beside multiples of 32 and powers of two,
// where the main loop runs many times before the tail.
std::vector<std::uint32_t> Widths() {
    std::vector<std::uint32_t> widths;
    for (std::uint32_t w = 1; w <= 80; ++w) {
        widths.push_back(w);
    }
    for (std::uint32_t w : {95u, 96u, 97u, 127u, 128u, 129u, 255u, 257u, 1023u, 1025u, 4095u, 4097u}) {
        widths.push_back(w);
    }
    return widths;
}

const BayerPhase kPhases[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
const Demosaic8Output kOutputs[] = {Demosaic8Output::RGB, Demosaic8Output::BGR, Demosaic8Output::Mono,
                                    Demosaic8Output::RGBa, Demosaic8Output::BGRa};
// Bytes per pixel for 8-bit output: a row of 5 pixels takes 5 bytes as Mono, 15 as RGB or BGR and
// 20 with alpha. Both the buffers and the compared length come from this, so a new output kind
// must be added here.
unsigned OutputBytes(Demosaic8Output output) {
    return output == Demosaic8Output::Mono ? 1 : (output == Demosaic8Output::RGBa || output == Demosaic8Output::BGRa ? 4 : 3);
}

// Three input rows, each in guarded memory; the output too, compared with the portable row.
template <typename T>
struct Rows {
    // Each row has its own mapping, so running past any of the three faults instead of reading a
    // neighbour. Guarded cannot be copied, and so neither can Rows.
    Guarded up, cur, down;
    Rows(std::uint32_t width, bool atEnd, std::mt19937& random, unsigned bits)
        : up(width * sizeof(T), atEnd), cur(width * sizeof(T), atEnd), down(width * sizeof(T), atEnd) {
        for (Guarded* g : {&up, &cur, &down}) {
            // The cast keeps T aligned in both placements: the start is a page boundary, and the
            // end placement starts width * sizeof(T) bytes before one.
            T* p = reinterpret_cast<T*>(g->data());
            for (std::uint32_t i = 0; i < width; ++i) {
                // Keeps samples within their depth, for example 0 to 1023 for 10 bits, because the
                // row functions get unpacked samples.
                p[i] = static_cast<T>(random() & ((1u << bits) - 1));
            }
        }
    }
    const T* u() const { return reinterpret_cast<const T*>(up.data()); }
    const T* c() const { return reinterpret_cast<const T*>(cur.data()); }
    const T* d() const { return reinterpret_cast<const T*>(down.data()); }
};

// Names the failing combination. It is streamed into the assertions, so it is built only when a
// comparison fails.
std::string Where(const char* what, std::uint32_t width, int phase, bool redRow, int output, SimdLevel level,
                  bool atEnd) {
    return std::string(what) + " width " + std::to_string(width) + " phase " + std::to_string(phase) +
           (redRow ? " red row" : " blue row") + " output " + std::to_string(output) + " level " + LevelName(level) +
           (atEnd ? " (rows end at an unmapped page)" : " (rows start after an unmapped page)");
}

TEST(SimdEdges, Demosaic8RowsMatchThePortableRowAtEveryWidthPhaseAndOutput) {
    std::mt19937 random(7);
    for (bool atEnd : {true, false}) {
        for (std::uint32_t width : Widths()) {
            // The rows are constant and shared by all phases, outputs and levels at this width, so
            // a difference can only come from the code that ran.
            const Rows<std::uint8_t> rows(width, atEnd, random, 8);
            for (int p = 0; p < 4; ++p) {
                for (bool redRow : {true, false}) {
                    for (Demosaic8Output output : kOutputs) {
                        const std::size_t bytes = std::size_t(width) * OutputBytes(output);
                        std::vector<std::uint8_t> expected(bytes);
                        DemosaicRow8(rows.u(), rows.c(), rows.d(), width, kPhases[p], redRow, output, SimdLevel::None,
                                     expected.data());
                        for (SimdLevel level : kLevels) {
                            // A new block for each level, so bytes left by one level cannot make
                            // the next one pass.
                            Guarded out(bytes, atEnd);
                            // A fresh mapping holds zeros, which could match a dark pixel by
                            // chance; with this fill a skipped byte shows up unless 0x5A happens
                            // to be expected.
                            std::memset(out.data(), 0x5A, bytes);
                            DemosaicRow8(rows.u(), rows.c(), rows.d(), width, kPhases[p], redRow, output, level,
                                         out.data());
                            ASSERT_EQ(0, std::memcmp(expected.data(), out.data(), bytes))
                                << Where("8-bit", width, p, redRow, int(output), level, atEnd);
                        }
                    }
                }
            }
        }
    }
}

TEST(SimdEdges, Demosaic16To8RowsMatchThePortableRowAtEveryWidthPhaseAndOutput) {
    std::mt19937 random(8);
    for (unsigned bits : {10u, 12u}) {
        for (bool atEnd : {true, false}) {
            for (std::uint32_t width : Widths()) {
                const Rows<std::uint16_t> rows(width, atEnd, random, bits);
                for (int p = 0; p < 4; ++p) {
                    for (bool redRow : {true, false}) {
                        for (Demosaic8Output output : kOutputs) {
                            const std::size_t bytes = std::size_t(width) * OutputBytes(output);
                            std::vector<std::uint8_t> expected(bytes);
                            // The shift bits - 8 maps the full range onto 8 bits: 1023 >> 2 and
                            // 4095 >> 4 are both 255.
                            DemosaicRow16To8(rows.u(), rows.c(), rows.d(), width, kPhases[p], redRow, bits - 8, output,
                                             SimdLevel::None, expected.data());
                            for (SimdLevel level : kLevels) {
                                Guarded out(bytes, atEnd);
                                DemosaicRow16To8(rows.u(), rows.c(), rows.d(), width, kPhases[p], redRow, bits - 8,
                                                 output, level, out.data());
                                ASSERT_EQ(0, std::memcmp(expected.data(), out.data(), bytes))
                                    << Where("16-to-8-bit", width, p, redRow, int(output), level, atEnd) << " bits "
                                    << bits;
                            }
                        }
                    }
                }
            }
        }
    }
}

TEST(SimdEdges, Demosaic16ToWordRowsMatchThePortableRow) {
    std::mt19937 random(9);
    for (bool atEnd : {true, false}) {
        for (std::uint32_t width : Widths()) {
            const Rows<std::uint16_t> rows(width, atEnd, random, 12);
            for (int p = 0; p < 4; ++p) {
                for (bool redRow : {true, false}) {
                    for (unsigned channels : {3u, 4u}) {
                        for (bool blueFirst : {false, true}) {
                            // Two bytes per sample, so 5 pixels of 4 channels take 40 bytes.
                            const std::size_t bytes = std::size_t(width) * channels * 2;
                            std::vector<std::uint8_t> expected(bytes);
                            DemosaicRow16ToWords(rows.u(), rows.c(), rows.d(), width, kPhases[p], redRow, channels,
                                                 blueFirst, 4095, SimdLevel::None, expected.data());
                            for (SimdLevel level : kLevels) {
                                Guarded out(bytes, atEnd);
                                DemosaicRow16ToWords(rows.u(), rows.c(), rows.d(), width, kPhases[p], redRow, channels,
                                                     blueFirst, 4095, level, out.data());
                                // The channel count takes the place of the output number in the
                                // message, as this function has no output enumerator.
                                ASSERT_EQ(0, std::memcmp(expected.data(), out.data(), bytes))
                                    << Where("16-bit words", width, p, redRow, int(channels), level, atEnd)
                                    << (blueFirst ? " blue first" : "");
                            }
                        }
                    }
                }
            }
        }
    }
}

TEST(SimdEdges, NarrowingMatchesThePortableLoopAtEveryCountAndAlignment) {
    std::mt19937 random(10);
    std::vector<std::uint64_t> counts;
    // Starts at 0 on purpose: source and destination then have no accessible byte, or one source
    // byte when skewed, and the function must return without touching a sample.
    for (std::uint64_t n = 0; n <= 160; ++n) {
        counts.push_back(n);
    }
    for (std::uint64_t n : {255u, 257u, 1023u, 2047u, 2049u, 4097u, 10007u}) {
        counts.push_back(n);
    }
    for (unsigned bits : {10u, 12u, 16u}) {
        // The shift is done in unsigned arithmetic, so 16 bits gives 65536 - 1 = 0xFFFF without
        // overflow.
        const std::uint16_t mask = static_cast<std::uint16_t>((1u << bits) - 1);
        const unsigned shift = bits - 8;
        for (bool atEnd : {true, false}) {
            for (std::uint64_t count : counts) {
                // The source at odd addresses too: rows of 16-bit samples in a byte buffer.
                for (std::size_t skew : {0, 1}) {
                    // The extra byte moves the samples to an odd address at the start placement.
                    // At the end placement the last sample still finishes right before the guard
                    // page.
                    Guarded src(2 * count + skew, atEnd);
                    for (std::size_t i = 0; i < src.size(); ++i) {
                        src.data()[i] = static_cast<std::uint8_t>(random());
                    }
                    const std::uint8_t* s = atEnd ? src.data() + skew : src.data() + skew;
                    std::vector<std::uint8_t> expected(count);
                    // The scalar reference. memcpy is needed because the address may be odd, where
                    // reading through a 16-bit pointer would be undefined. With 12 bits, 0xABCD is
                    // masked to 0xBCD and shifted by 4 to 0xBC.
                    for (std::uint64_t i = 0; i < count; ++i) {
                        std::uint16_t v;
                        std::memcpy(&v, s + 2 * i, 2);
                        expected[i] = static_cast<std::uint8_t>((v & mask) >> shift);
                    }
                    for (SimdLevel level : kLevels) {
                        Guarded dst(count, atEnd);
                        // The function returns how many samples it narrowed and may stop short of
                        // count, even at 0, so only that many bytes are compared.
                        const std::uint64_t done = Narrow16To8Simd(s, dst.data(), count, mask, shift, level);
                        // Must come before the comparison, since a larger result would make memcmp
                        // read past both buffers.
                        ASSERT_LE(done, count) << LevelName(level) << " count " << count;
                        ASSERT_TRUE(done == 0 || std::memcmp(expected.data(), dst.data(), done) == 0)
                            << "narrowing " << bits << " bits, count " << count << " level " << LevelName(level)
                            << " skew " << skew << (atEnd ? " at end" : " at start");
                    }
                }
            }
        }
    }
}

// Whole images: rows at a pitch that is no multiple of a vector, the last row's last byte the
// last mapped one; the padding between rows must stay untouched.
struct PitchedImage {
    // Does not own its pixels: view.data points into memory below and is valid only as long as
    // that block lives.
    ImageView view;
    // Held through a pointer because Guarded can be neither copied nor moved. The image can still
    // be returned by value, and the mapping keeps its address, so view.data stays right.
    std::unique_ptr<Guarded> memory;
    std::uint64_t rowPixels = 0;  // bytes of a row's pixels
};

// Builds an input filled with random bytes, or an output filled with 0xC3 when random is null.
// ExpectSamePixels looks for that same 0xC3 in the padding, so the two must change together.
PitchedImage MakePitched(std::uint32_t format, std::uint32_t width, std::uint32_t height, std::uint64_t pad,
                         bool atEnd, std::mt19937* random) {
    PitchedImage image;
    image.view.info = FindFormat(format);
    image.view.width = width;
    image.view.height = height;
    EXPECT_TRUE(StorageSize(*image.view.info, width, &image.rowPixels));
    image.view.rowBytes = image.rowPixels + pad;
    // The last row has no padding, so its last pixel byte can lie right before the guard page.
    // Rows of 9 bytes with 4 of padding and height 5 give 13 * 4 + 9 = 61 bytes. Height must be at
    // least 1, as height - 1 would wrap at 0.
    const std::size_t size = image.view.rowBytes * (height - 1) + image.rowPixels;
    image.memory = std::make_unique<Guarded>(size, atEnd);
    image.view.data = image.memory->data();
    for (std::size_t i = 0; i < size; ++i) {
        image.view.data[i] = random ? static_cast<std::uint8_t>((*random)()) : 0xC3;
    }
    return image;
}

// Expects two images of the same format and size. A fatal assertion leaves only this helper, so
// the calling test goes on with its next combination.
void ExpectSamePixels(const PitchedImage& expected, const PitchedImage& actual, const std::string& what) {
    for (std::uint32_t y = 0; y < expected.view.height; ++y) {
        ASSERT_EQ(0, std::memcmp(expected.view.Row(y), actual.view.Row(y), expected.rowPixels))
            << what << ": row " << y;
        // Padding exists only between rows; looking for it after the last one would read into the
        // guard page.
        if (y + 1 < actual.view.height) {
            for (std::uint64_t i = actual.rowPixels; i < actual.view.rowBytes; ++i) {
                ASSERT_EQ(0xC3, actual.view.Row(y)[i]) << what << ": padding of row " << y << " written";
            }
        }
    }
}

// Takes the outputs from SupportedOutputs, so a conversion added there for one of these inputs is
// tested without a change here.
std::vector<std::pair<std::uint32_t, std::uint32_t>> DemosaicAndNarrowPairs() {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    for (std::uint32_t input : {pf::BayerRG8, pf::BayerGR8, pf::BayerGB8, pf::BayerBG8, pf::BayerRG12, pf::BayerGR10,
                                pf::BayerGB12, pf::BayerBG10, pf::Mono10, pf::Mono12, pf::RGB12, pf::RGB10}) {
        for (std::uint32_t output : SupportedOutputs(input)) {
            // Converting a format to itself involves neither demosaicing nor narrowing.
            if (output != input) {
                pairs.emplace_back(input, output);
            }
        }
    }
    return pairs;
}

TEST(SimdEdges, ImagesAtOddPitchesMatchTheReference) {
    std::mt19937 random(11);
    const std::uint32_t widths[] = {1, 2, 3, 17, 19, 20, 33, 39, 40, 41, 48, 49, 64, 65, 66, 67, 79, 80, 97, 129};
    for (const auto& pair : DemosaicAndNarrowPairs()) {
        for (std::uint32_t width : widths) {
            for (std::uint32_t height = 1; height <= 5; ++height) {
                for (std::uint64_t pad : {0u, 1u, 7u, 13u}) {
                    // Alternates the placement by parity instead of doubling the runs. Pad 0 is
                    // even and the other pads are odd, so each width and height meets both
                    // placements.
                    const bool atEnd = (width + height + pad) % 2 == 0;
                    const PitchedImage input = MakePitched(pair.first, width, height, pad, atEnd, &random);
                    // Three more padding bytes than the input, so mixing up the two paddings
                    // shows, and there is padding to check even when pad is 0.
                    PitchedImage expected = MakePitched(pair.second, width, height, pad + 3, atEnd, nullptr);
                    ConvertPixels(input.view, expected.view, Exec{true, 1, SimdLevel::None});
                    // None is tested here as well: the reference above ran with the first Exec
                    // field true, so the ordinary path without vectors is separate work to verify.
                    for (SimdLevel level : {SimdLevel::None, SimdLevel::Ssse3, SimdLevel::Avx2, SimdLevel::Avx512}) {
                        PitchedImage actual = MakePitched(pair.second, width, height, pad + 3, atEnd, nullptr);
                        ConvertPixels(input.view, actual.view, Exec{false, 1, level});
                        ExpectSamePixels(expected, actual,
                                         std::string(FindFormat(pair.first)->name) + " -> " +
                                             FindFormat(pair.second)->name + " " + std::to_string(width) + "x" +
                                             std::to_string(height) + " pad " + std::to_string(pad) + " level " +
                                             LevelName(level));
                    }
                }
            }
        }
    }
}

TEST(SimdEdges, ThreadedStripsAtOddPitchesMatchTheReference) {
    std::mt19937 random(12);
    for (const auto& pair : DemosaicAndNarrowPairs()) {
        for (std::uint32_t width : {33u, 1025u}) {
            // 131 is prime, so no number of threads from 2 to 130 can share the rows evenly and
            // strips of unequal height have to work.
            const std::uint32_t height = 131;
            const PitchedImage input = MakePitched(pair.first, width, height, 5, true, &random);
            PitchedImage expected = MakePitched(pair.second, width, height, 9, true, nullptr);
            ConvertPixels(input.view, expected.view, Exec{true, 1, SimdLevel::None});
            for (SimdLevel level : kLevels) {
                PitchedImage actual = MakePitched(pair.second, width, height, 9, true, nullptr);
                // The second field is 0 here and 1 in the reference run, which selects the
                // threaded path. Demosaicing a row reads the rows above and below it, so strips
                // must read across their borders while writing only their own rows.
                ConvertPixels(input.view, actual.view, Exec{false, 0, level});
                ExpectSamePixels(expected, actual,
                                 std::string(FindFormat(pair.first)->name) + " -> " + FindFormat(pair.second)->name +
                                     " width " + std::to_string(width) + " threaded, level " + LevelName(level));
            }
        }
    }
}

}  // namespace
