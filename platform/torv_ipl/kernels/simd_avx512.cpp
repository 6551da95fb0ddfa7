// The AVX-512 level's kernels (AVX-512 BW with the VBMI byte permutes), compiled with those
// instructions (see simd_levels.h). Only the byte lookups gain from the wider permutes; every
// other kernel of this level is the AVX2 level's.
#include "simd_common.h"
#include "simd_levels.h"

namespace torv_ipl_impl {
namespace avx512 {

// Two permutes of 128 entries each and a blend by bit 7; the masked tail leaves nothing over.
std::uint64_t LookUpBytes(std::uint8_t* bytes, std::uint64_t count, const std::uint8_t table[256],
                          bool keepFourth) {
    const __m512i t0 = _mm512_loadu_si512(table), t1 = _mm512_loadu_si512(table + 64);
    const __m512i t2 = _mm512_loadu_si512(table + 128), t3 = _mm512_loadu_si512(table + 192);
    // Bytes written: all, or all but every fourth (the alpha of 4-byte pixels).
    const __mmask64 write = keepFourth ? 0x7777777777777777ull : ~0ull;
    std::uint64_t i = 0;
    for (; i + 64 <= count; i += 64) {
        const __m512i v = _mm512_loadu_si512(bytes + i);
        const __m512i lower = _mm512_permutex2var_epi8(t0, v, t1), upper = _mm512_permutex2var_epi8(t2, v, t3);
        _mm512_mask_storeu_epi8(bytes + i, write, _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), lower, upper));
    }
    if (i < count) {
        const __mmask64 tail = (~0ull) >> (64 - (count - i));
        const __m512i v = _mm512_maskz_loadu_epi8(tail, bytes + i);
        const __m512i lower = _mm512_permutex2var_epi8(t0, v, t1), upper = _mm512_permutex2var_epi8(t2, v, t3);
        _mm512_mask_storeu_epi8(bytes + i, write & tail,
                                _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), lower, upper));
        i = count;
    }
    return i;
}

}  // namespace avx512
}  // namespace torv_ipl_impl
