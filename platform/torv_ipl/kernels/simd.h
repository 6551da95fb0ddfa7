#pragma once
// Vector kernels, each with its instruction set chosen at run time. Every kernel here has a
// portable twin in the calling file and must produce the same bytes. The kernels of each level
// are in simd_<level>.cpp, picked by the tables in simd.cpp (see simd_levels.h).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace torv_ipl_impl {

// Avx512 means AVX-512 BW with the VBMI byte permutes. Only the byte lookups go that far (one
// permute reads half a 256-entry table); every other kernel stops at AVX2, whose kernels the
// level uses.
enum class SimdLevel { None, Ssse3, Avx2, Avx512 };

// Asks for the line a page after p. The hardware prefetchers stop at page borders, and a kernel
// that spends many instructions on each line keeps too few loads in flight to hide the miss at
// every new page. A prefetch never faults, so asking past the end of an image is harmless.
inline void PrefetchAhead(const void* p) {
    constexpr std::uintptr_t kDistance = 4096;
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(p) + kDistance));
}

// The best level of this machine, capped by TORV_IPL_SIMD ("none", "ssse3", "avx2", "avx512")
// if set.
SimdLevel ActiveSimdLevel();

// The level a call may use: the machine's, capped by the caller's.
inline SimdLevel WidestLevel(SimdLevel cap) {
    const SimdLevel machine = ActiveSimdLevel();
    return static_cast<int>(cap) < static_cast<int>(machine) ? cap : machine;
}

// For the benchmark: while tracing is on, every call below records which level kernel it runs
// (or hands out), so that a run can tell whether two levels ran the same code. Off, a call pays
// one relaxed load. StopKernelTrace returns the kernels recorded since StartKernelTrace, by address.
void StartKernelTrace();
std::vector<std::uintptr_t> StopKernelTrace();

// Demosaics pixels [1, n) of an 8-bit mosaic row for some n <= width - 1 and returns n (0 when
// no vector unit is available). output: 0 RGB, 1 BGR, 2 luma, 3 RGBa, 4 BGRa (alpha 255). siteParity is the column parity
// of the red or blue samples in row cur; redRow whether they are red.
std::uint32_t Demosaic8Simd(const std::uint8_t* up, const std::uint8_t* cur, const std::uint8_t* down,
                            std::uint32_t width, unsigned siteParity, bool redRow, int output, std::uint8_t* dst,
                            SimdLevel level);

// Demosaics pixels [1, n) of a row of 16-bit samples (the three rows decoded) into 8-bit RGB
// (output 0), BGR (1), RGBa (3) or BGRa (4), each colour shifted down by shift after the bilinear means; returns n
// (0 without AVX2).
std::uint32_t Demosaic16To8Simd(const std::uint16_t* up, const std::uint16_t* cur, const std::uint16_t* down,
                                std::uint32_t width, unsigned siteParity, bool redRow, unsigned shift, int output,
                                std::uint8_t* dst, SimdLevel level);

// Demosaics pixels [1, n) of a row of 16-bit samples (the three rows decoded) into 16-bit words
// at the same depth: channels 3 (RGB or BGR) or 4 (RGBa or BGRa, alpha = alpha); returns n (0
// without AVX2).
std::uint32_t Demosaic16ToWordsSimd(const std::uint16_t* up, const std::uint16_t* cur, const std::uint16_t* down,
                                    std::uint32_t width, unsigned siteParity, bool redRow, unsigned channels,
                                    bool blueFirst, std::uint16_t alpha, std::uint8_t* dst, SimdLevel level);

// bytes[i] = table[bytes[i]] in place, except every fourth byte (i % 4 == 3) when keepFourth;
// returns how many leading bytes were done, a multiple of 4 (all of them with AVX-512).
std::uint64_t LookUpBytesSimd(std::uint8_t* bytes, std::uint64_t count, const std::uint8_t table[256],
                              bool keepFourth, SimdLevel level);

// The 8 high bits of count samples of a grouped row (bits 10: groups of 4 in 5 bytes; bits 12:
// groups of 2 in 3 bytes) into bytes; reads and writes only within the groups of count
// samples. Returns the samples done, a multiple of the group size.
std::uint64_t GroupHighBytesSimd(const std::uint8_t* src, std::uint64_t count, unsigned bits, std::uint8_t* dst,
                                 SimdLevel level);

// Count samples of a grouped row (as above) into little-endian 16-bit words of the same depth;
// reads and writes only within the groups of count samples. Returns the samples done, a
// multiple of the group size.
std::uint64_t GroupToWordsSimd(const std::uint8_t* src, std::uint64_t count, unsigned bits, std::uint8_t* dst,
                               SimdLevel level);

// Reverses the order of count pixels of pixelBytes (1, 2, 3, 4, 6 or 8) bytes from src into dst
// (which must not overlap src): src pixel i goes to dst pixel count - 1 - i. Returns how many
// leading source pixels were done; the caller moves the rest.
std::uint64_t ReversePixelsSimd(const std::uint8_t* src, std::uint8_t* dst, std::uint64_t count,
                                unsigned pixelBytes, SimdLevel level);

// Swaps bytes 0 and 2 of count 3-byte pixels (RGB8 <-> BGR8); returns the pixels done.
std::uint64_t SwapRedBlue8Simd(const std::uint8_t* src, std::uint8_t* dst, std::uint64_t count, SimdLevel level);

// (v & mask) >> shift of count little-endian 16-bit samples into bytes; returns the samples done.
std::uint64_t Narrow16To8Simd(const std::uint8_t* src, std::uint8_t* dst, std::uint64_t count, std::uint16_t mask,
                              unsigned shift, SimdLevel level);

// Unpacks count samples of an LSB-first 10- or 12-bit stream into 8-bit values (the high bits)
// or 16-bit words (the whole value); reads whole groups only and never past the groups of
// count samples. Returns the samples done, a multiple of the group size.
std::uint64_t UnpackBitstreamSimd(const std::uint8_t* src, std::uint64_t count, unsigned bits, bool toBytes,
                                  std::uint8_t* dst, SimdLevel level);

// Vector transposes of strips of blocks, for the quarter turns. A block reads rows source rows
// (srcStride apart, which may be negative) of cols pixels each and writes cols destination rows
// (dstStride apart) of rows pixels each: destination row k holds source column k, top to
// bottom. A strip is `blocks` blocks side by side in the destination; block b reads from src +
// b * rows * srcStride and writes from dst + b * rows * pixel bytes. No load or store leaves the
// block.
using StripFunction = void (*)(const std::uint8_t* src, std::ptrdiff_t srcStride, std::uint8_t* dst,
                               std::ptrdiff_t dstStride, std::uint32_t blocks);
struct StripKernel {
    std::uint32_t rows = 0, cols = 0;  // of the source block; 0 without a vector kernel
    StripFunction strip = nullptr;
    // The same with streaming stores, for large destinations whose rows all start on 32-byte
    // boundaries; null where they were not measured faster.
    StripFunction stream = nullptr;
};
StripKernel StripKernelFor(unsigned pixelBytes, SimdLevel level);

}  // namespace torv_ipl_impl
