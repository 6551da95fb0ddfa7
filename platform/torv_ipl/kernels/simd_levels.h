#pragma once
// The vector kernels of each instruction-set level. Each level's kernels live in a file of
// their own (simd_ssse3.cpp, simd_avx2.cpp, simd_avx512.cpp) that is compiled with that level's
// instructions and includes no code of another level, so no AVX kernel can run, or call, code in
// the older non-VEX SSE encoding: on many CPUs every switch between the two encodings costs a
// state change, which once made the AVX2 kernels as slow as plain C++. Only simd.cpp, compiled
// for the baseline, calls into the levels, through the table below that it builds once.
//
// A new kernel: its type here, an entry in SimdKernels, its definition in the level files that
// have one, one line in simd.cpp's table per level, and its entry point in simd.h. A level
// without its own copy uses the level below's.

#include <cstddef>
#include <cstdint>

namespace torv_ipl_impl {

// What each computes is in simd.h, under the entry point of the same name.
using Demosaic8Kernel = std::uint32_t(const std::uint8_t* up, const std::uint8_t* cur, const std::uint8_t* down,
                                      std::uint32_t width, unsigned siteParity, bool redRow, int output,
                                      std::uint8_t* dst);
using Demosaic16To8Kernel = std::uint32_t(const std::uint16_t* up, const std::uint16_t* cur,
                                          const std::uint16_t* down, std::uint32_t width, unsigned siteParity,
                                          bool redRow, unsigned shift, int output, std::uint8_t* dst);
using Demosaic16ToWordsKernel = std::uint32_t(const std::uint16_t* up, const std::uint16_t* cur,
                                              const std::uint16_t* down, std::uint32_t width, unsigned siteParity,
                                              bool redRow, unsigned channels, bool blueFirst, std::uint16_t alpha,
                                              std::uint8_t* dst);
using LookUpBytesKernel = std::uint64_t(std::uint8_t* bytes, std::uint64_t count, const std::uint8_t table[256],
                                        bool keepFourth);
using GroupKernel = std::uint64_t(const std::uint8_t* src, std::uint64_t count, unsigned bits, std::uint8_t* dst);
using ReverseKernel = std::uint64_t(const std::uint8_t* src, std::uint8_t* dst, std::uint64_t count);
using SwapRedBlueKernel = std::uint64_t(const std::uint8_t* src, std::uint8_t* dst, std::uint64_t count);
using NarrowKernel = std::uint64_t(const std::uint8_t* src, std::uint8_t* dst, std::uint64_t count,
                                   std::uint16_t mask, unsigned shift);
using UnpackStreamKernel = std::uint64_t(const std::uint8_t* src, std::uint64_t count, unsigned bits, bool toBytes,
                                         std::uint8_t* dst);
// A strip of transposed blocks (see StripKernel in simd.h).
using StripKernelFunction = void(const std::uint8_t* src, std::ptrdiff_t srcStride, std::uint8_t* dst,
                                 std::ptrdiff_t dstStride, std::uint32_t blocks);

// One level's kernels; null where neither it nor a level below has one.
struct SimdKernels {
    Demosaic8Kernel* demosaic8 = nullptr;
    Demosaic16To8Kernel* demosaic16To8 = nullptr;
    Demosaic16ToWordsKernel* demosaic16ToWords = nullptr;
    LookUpBytesKernel* lookUpBytes = nullptr;
    GroupKernel* groupHighBytes = nullptr;
    GroupKernel* groupToWords = nullptr;
    ReverseKernel* reverse1 = nullptr;
    ReverseKernel* reverse3 = nullptr;
    SwapRedBlueKernel* swapRedBlue8 = nullptr;
    NarrowKernel* narrow16To8 = nullptr;
    UnpackStreamKernel* unpackStream = nullptr;
    // Quarter turns by pixel size (1 to 4 bytes): the source block's rows and columns, the
    // strip, and the strip with streaming stores where there is one.
    struct Turn {
        std::uint32_t rows = 0, cols = 0;
        StripKernelFunction* strip = nullptr;
        StripKernelFunction* stream = nullptr;
    } turn[4];
};

namespace ssse3 {  // simd_ssse3.cpp
Demosaic8Kernel Demosaic8;
LookUpBytesKernel LookUpBytes;
GroupKernel GroupHighBytes;
GroupKernel GroupToWords;
ReverseKernel Reverse1;
ReverseKernel Reverse3;
SwapRedBlueKernel SwapRedBlue8;
NarrowKernel Narrow16To8;
UnpackStreamKernel UnpackStream;
StripKernelFunction Strip8;   // blocks of 16 x 16
StripKernelFunction Strip16;  // 8 x 8
StripKernelFunction Strip24;  // 4 x 4
StripKernelFunction Strip32;  // 4 x 4
}  // namespace ssse3

namespace avx2 {  // simd_avx2.cpp
Demosaic8Kernel Demosaic8;
Demosaic16To8Kernel Demosaic16To8;
Demosaic16ToWordsKernel Demosaic16ToWords;
LookUpBytesKernel LookUpBytes;
GroupKernel GroupHighBytes;
GroupKernel GroupToWords;
ReverseKernel Reverse1;
NarrowKernel Narrow16To8;
UnpackStreamKernel UnpackStream;
StripKernelFunction Strip8;          // blocks of 32 rows x 16 columns
StripKernelFunction Strip16;         // 16 x 8
StripKernelFunction Strip24;         // 8 x 8
StripKernelFunction Strip32;         // 8 x 8
StripKernelFunction Strip32Stream;   // 8 x 8, streaming stores (32-byte aligned destination rows)
}  // namespace avx2

namespace avx512 {  // simd_avx512.cpp
LookUpBytesKernel LookUpBytes;
}  // namespace avx512

}  // namespace torv_ipl_impl
