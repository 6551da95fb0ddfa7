// Functions of known encodings for the vector encoding check's own test: the library is only
// disassembled, never loaded (its initializer needs AVX2).
#include <immintrin.h>

#include <cstdint>

#define FIXTURE_SSE extern "C" __attribute__((noinline, visibility("default")))
#define FIXTURE_AVX extern "C" __attribute__((noinline, visibility("default"), target("avx2")))

// Legacy-encoded SSE.
FIXTURE_SSE void SseDouble(std::int32_t* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_add_epi32(v, v));
}

// No vector instruction of its own.
FIXTURE_SSE void PlainThenSse(std::int32_t* p, int n) {
    for (int i = 0; i < n; ++i) {
        p[i] ^= i;
    }
    SseDouble(p);
}

FIXTURE_AVX void AvxAlone(std::int32_t* p) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_add_epi32(v, v));
}

FIXTURE_AVX void AvxCallsSse(std::int32_t* p) {
    AvxAlone(p);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 8), _mm256_set1_epi32(p[0]));
    SseDouble(p + 16);
}

FIXTURE_AVX void AvxCallsPlainThenSse(std::int32_t* p) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 8), _mm256_set1_epi32(p[0]));
    PlainThenSse(p + 16, p[1]);
}

FIXTURE_AVX void AvxCallsAvx(std::int32_t* p) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 8), _mm256_set1_epi32(p[0]));
    AvxAlone(p + 16);
}

FIXTURE_AVX int AvxSum(const std::int32_t* p) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    return _mm_cvtsi128_si32(_mm_add_epi32(s, _mm_srli_si128(s, 8)));
}

// A helper outside the levels that the linker kept as its AVX copy, called from baseline code:
// it would crash on a CPU without AVX.
FIXTURE_AVX void SharedHelper(std::int32_t* p) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_set1_epi32(p[1]));
}

FIXTURE_SSE void BaselineCallsHelper(std::int32_t* p) {
    p[3] += p[2];
    SharedHelper(p + 8);
}

// Calls and jumps through pointers.
using Kernel = void(std::int32_t*);
namespace {
// Loaded at every call (volatile), from relocation-read-only data like a constant table's (the
// compiler puts volatile objects in writable data unless told).
__attribute__((used, section(".data.rel.ro.slots"))) Kernel* const volatile gSseSlot = SseDouble;
__attribute__((used, section(".data.rel.ro.slots"))) Kernel* const volatile gAvxSlot = AvxAlone;
// Writable: the program may have stored any function there since.
__attribute__((used)) Kernel* volatile gWritableSlot = AvxAlone;
__attribute__((used)) Kernel* const gTable[2] = {AvxAlone, SseDouble};
}  // namespace

FIXTURE_AVX void AvxCallsSseThroughFixedSlot(std::int32_t* p) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 8), _mm256_set1_epi32(p[0]));
    gSseSlot(p + 16);
}

FIXTURE_AVX void AvxCallsAvxThroughFixedSlot(std::int32_t* p) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 8), _mm256_set1_epi32(p[0]));
    gAvxSlot(p + 16);
}

FIXTURE_AVX void AvxCallsThroughTable(std::int32_t* p) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 8), _mm256_set1_epi32(p[0]));
    gTable[p[1] & 1](p + 16);
}

FIXTURE_AVX void AvxCallsThroughWritableSlot(std::int32_t* p) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 8), _mm256_set1_epi32(p[0]));
    gWritableSlot(p + 16);
}

FIXTURE_AVX void AvxJumpsThroughArgument(std::int32_t* p, Kernel* next) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 8), _mm256_set1_epi32(p[0]));
    next(p + 16);
}

// Dense enough for a jump table.
FIXTURE_AVX void AvxSwitch(std::int32_t* p, int k) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    switch (k) {
    case 0: v = _mm256_add_epi32(v, v); break;
    case 1: v = _mm256_sub_epi32(v, _mm256_set1_epi32(3)); break;
    case 2: v = _mm256_mullo_epi32(v, v); break;
    case 3: v = _mm256_xor_si256(v, _mm256_set1_epi32(7)); break;
    case 4: v = _mm256_slli_epi32(v, 3); break;
    case 5: v = _mm256_srli_epi32(v, 2); break;
    case 6: v = _mm256_max_epi32(v, _mm256_set1_epi32(5)); break;
    case 7: v = _mm256_min_epi32(v, _mm256_set1_epi32(9)); break;
    default: break;
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// Runs AVX code when the library loads: an initializer, and a constructor function that only
// .init_array names.
namespace {
std::int32_t gValues[24] = {1, 2, 3, 4, 5, 6, 7, 8};
}  // namespace
__attribute__((visibility("default"))) int gSumAtLoad = AvxSum(gValues);

__attribute__((constructor)) static void PrepareAtLoad() { AvxAlone(gValues + 8); }
