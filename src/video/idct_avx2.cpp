// The inverse DCT with AVX2: eight 32-bit lanes hold one row of the 8x8
// block, so the column pass runs on rows as loaded, one transposition feeds
// the row pass and a second one brings the pixels back to rows. The lanes
// compute exactly the scalar transform: 32-bit products keeping their low
// bits (mullo), arithmetic shifts, wrapping sums, the low 8 bits stored.
#include "video/idct.h"

#if defined(__x86_64__) && !defined(KIVO_NO_SIMD)
#include <immintrin.h>

#define KIVO_AVX2 __attribute__((target("avx2")))

namespace {

KIVO_AVX2 inline __m256i mul_sar11(__m256i a, int k)
{
    return _mm256_srai_epi32(_mm256_mullo_epi32(a, _mm256_set1_epi32(k)), 11);
}

KIVO_AVX2 inline void butterfly(__m256i x[8])
{
    const __m256i e0 = _mm256_add_epi32(x[0], x[4]);
    const __m256i e1 = _mm256_sub_epi32(x[0], x[4]);
    const __m256i s26 = _mm256_add_epi32(x[2], x[6]);
    const __m256i d26 = _mm256_sub_epi32(mul_sar11(_mm256_sub_epi32(x[2], x[6]), 2896), s26);
    const __m256i a0 = _mm256_add_epi32(e0, s26);
    const __m256i a3 = _mm256_sub_epi32(e0, s26);
    const __m256i a1 = _mm256_add_epi32(e1, d26);
    const __m256i a2 = _mm256_sub_epi32(e1, d26);
    const __m256i s17 = _mm256_add_epi32(x[1], x[7]);
    const __m256i s35 = _mm256_add_epi32(x[3], x[5]);
    const __m256i d17 = _mm256_sub_epi32(x[1], x[7]);
    const __m256i d53 = _mm256_sub_epi32(x[5], x[3]);
    const __m256i b7 = _mm256_add_epi32(s17, s35);
    const __m256i z = mul_sar11(_mm256_add_epi32(d17, d53), 3784);
    const __m256i b6 = _mm256_sub_epi32(_mm256_add_epi32(mul_sar11(d53, -5352), z), b7);
    const __m256i b5 = _mm256_sub_epi32(mul_sar11(_mm256_sub_epi32(s17, s35), 2896), b6);
    const __m256i b4 = _mm256_sub_epi32(_mm256_add_epi32(mul_sar11(d17, 2217), b5), z);
    x[0] = _mm256_add_epi32(a0, b7);
    x[1] = _mm256_add_epi32(a1, b6);
    x[2] = _mm256_add_epi32(a2, b5);
    x[3] = _mm256_sub_epi32(a3, b4);
    x[4] = _mm256_add_epi32(a3, b4);
    x[5] = _mm256_sub_epi32(a2, b5);
    x[6] = _mm256_sub_epi32(a1, b6);
    x[7] = _mm256_sub_epi32(a0, b7);
}

KIVO_AVX2 inline void transpose(__m256i r[8])
{
    const __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]), t1 = _mm256_unpackhi_epi32(r[0], r[1]);
    const __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]), t3 = _mm256_unpackhi_epi32(r[2], r[3]);
    const __m256i t4 = _mm256_unpacklo_epi32(r[4], r[5]), t5 = _mm256_unpackhi_epi32(r[4], r[5]);
    const __m256i t6 = _mm256_unpacklo_epi32(r[6], r[7]), t7 = _mm256_unpackhi_epi32(r[6], r[7]);
    const __m256i u0 = _mm256_unpacklo_epi64(t0, t2), u1 = _mm256_unpackhi_epi64(t0, t2);
    const __m256i u2 = _mm256_unpacklo_epi64(t1, t3), u3 = _mm256_unpackhi_epi64(t1, t3);
    const __m256i u4 = _mm256_unpacklo_epi64(t4, t6), u5 = _mm256_unpackhi_epi64(t4, t6);
    const __m256i u6 = _mm256_unpacklo_epi64(t5, t7), u7 = _mm256_unpackhi_epi64(t5, t7);
    r[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
    r[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
    r[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
    r[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
    r[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
    r[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
    r[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
    r[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
}

// The 64 pixels in row order: rows 0-3 in out[0], rows 4-7 in out[1].
KIVO_AVX2 inline void transform(const int16_t block[64], const int32_t* table, __m256i out[2])
{
    __m256i x[8];
    for (int k = 0; k < 8; k++) {
        const __m256i c = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * k)));
        const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(table + 8 * k));
        x[k] = _mm256_srai_epi32(_mm256_mullo_epi32(c, t), 11);
    }
    butterfly(x); // columns: x[k] is row k of the work block
    transpose(x);
    butterfly(x); // rows: x[k] holds pixel column k, one row per lane
    const __m256i bias = _mm256_set1_epi32(127), low = _mm256_set1_epi32(255);
    for (int k = 0; k < 8; k++)
        x[k] = _mm256_and_si256(_mm256_srai_epi32(_mm256_add_epi32(x[k], bias), 8), low);
    transpose(x);
    // Pack to bytes; the packs work per 128-bit half, the permutation puts
    // the rows back in order.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    for (int h = 0; h < 2; h++) {
        const __m256i a = _mm256_packus_epi32(x[4 * h], x[4 * h + 1]);
        const __m256i b = _mm256_packus_epi32(x[4 * h + 2], x[4 * h + 3]);
        out[h] = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(a, b), order);
    }
}

KIVO_AVX2 inline void store_rows(const __m256i v[2], uint8_t* out, ptrdiff_t pitch)
{
    for (int h = 0; h < 2; h++) {
        const __m128i lo = _mm256_castsi256_si128(v[h]), hi = _mm256_extracti128_si256(v[h], 1);
        uint8_t* o = out + 4 * h * pitch;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(o), lo);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(o + pitch), _mm_unpackhi_epi64(lo, lo));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 2 * pitch), hi);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 3 * pitch), _mm_unpackhi_epi64(hi, hi));
    }
}

KIVO_AVX2 void idct_avx2(const int16_t block[64], const int32_t* table, uint8_t pixels[64])
{
    __m256i v[2];
    transform(block, table, v);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels), v[0]);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels + 32), v[1]);
}

KIVO_AVX2 void idct_put_avx2(const int16_t block[64], const int32_t* table, uint8_t* out, ptrdiff_t pitch)
{
    __m256i v[2];
    transform(block, table, v);
    store_rows(v, out, pitch);
}

KIVO_AVX2 void idct_add_avx2(const int16_t block[64], const int32_t* table, uint8_t* out, ptrdiff_t pitch,
                             const uint8_t* prediction)
{
    __m256i v[2];
    transform(block, table, v);
    for (int h = 0; h < 2; h++)
        v[h] = _mm256_add_epi8(v[h], _mm256_loadu_si256(reinterpret_cast<const __m256i*>(prediction + 32 * h)));
    store_rows(v, out, pitch);
}

KIVO_AVX2 void idct_put_doubled_avx2(const int16_t block[64], const int32_t* table, uint8_t* out,
                                     ptrdiff_t pitch)
{
    __m256i v[2];
    transform(block, table, v);
    for (int h = 0; h < 2; h++) {
        // Each byte twice: rows 0-1 of this half from the low 128 bits, 2-3 from the high.
        const __m256i lo = _mm256_unpacklo_epi8(v[h], v[h]); // rows 0, 2 (per half) doubled
        const __m256i hi = _mm256_unpackhi_epi8(v[h], v[h]); // rows 1, 3
        const __m128i rows[4] = {_mm256_castsi256_si128(lo), _mm256_castsi256_si128(hi),
                                 _mm256_extracti128_si256(lo, 1), _mm256_extracti128_si256(hi, 1)};
        for (int r = 0; r < 4; r++) {
            uint8_t* o = out + 2 * (4 * h + r) * pitch;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), rows[r]);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + pitch), rows[r]);
        }
    }
}

const VdecIdct IDCT_AVX2 = {idct_avx2, idct_put_avx2, idct_put_doubled_avx2, idct_add_avx2};

} // namespace

const VdecIdct* vdec_idct_avx2() { return &IDCT_AVX2; }

#else

const VdecIdct* vdec_idct_avx2() { return nullptr; }

#endif
