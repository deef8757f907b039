// The encoder's kernels with AVX2: four block rows per register for the
// differences and distortions, whole eight-lane rows for the transform
// (products and sums as in the plain order; no fused multiply-add).
#include "encoder/kernels.h"

#if defined(__x86_64__) && !defined(KIVO_NO_SIMD)
#include <immintrin.h>

#include <cstring>

// The target attribute lets these functions use AVX2 inside a file built for baseline x86-64. They
// must only run on processors that report AVX2.
#define KIVO_AVX2 __attribute__((target("avx2")))

namespace {

// The memcpy reads eight possibly unaligned bytes without breaking aliasing rules.
inline int64_t row8(const uint8_t* p)
{
    int64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Rows y .. y+3 of an 8x8 block in one register.
KIVO_AVX2 inline __m256i load_quad(const uint8_t* p, ptrdiff_t pitch)
{
    // _mm256_set_epi64x takes the highest lane first, so row p ends up in the lowest lane.
    return _mm256_set_epi64x(row8(p + 3 * pitch), row8(p + 2 * pitch), row8(p + pitch), row8(p));
}

KIVO_AVX2 inline uint32_t sum32(__m256i v)
{
    // The upper and lower halves are folded, then shifted and added twice, leaving the total of
    // all eight 32-bit lanes in lane 0.
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    s = _mm_add_epi32(s, _mm_srli_si128(s, 8));
    s = _mm_add_epi32(s, _mm_srli_si128(s, 4));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(s));
}

KIVO_AVX2 unsigned sad_8x8_avx2(const uint8_t* a, ptrdiff_t pa, const uint8_t* b, ptrdiff_t pb)
{
    // psadbw leaves one 64-bit sum of at most 2040 per lane. Its upper 32 bits are zero, so sum32
    // can add the register as 32-bit lanes.
    const __m256i s = _mm256_add_epi64(_mm256_sad_epu8(load_quad(a, pa), load_quad(b, pb)),
                                       _mm256_sad_epu8(load_quad(a + 4 * pa, pa), load_quad(b + 4 * pb, pb)));
    return sum32(s);
}

// Squares of 16 byte differences, summed into eight 32-bit lanes.
KIVO_AVX2 inline __m256i square_diff16(__m128i x, __m128i y)
{
    // The differences, widened to 16 bits, lie in -255..255. madd squares them and adds pairs,
    // giving at most 130050 per lane.
    const __m256i d = _mm256_sub_epi16(_mm256_cvtepu8_epi16(x), _mm256_cvtepu8_epi16(y));
    return _mm256_madd_epi16(d, d);
}

KIVO_AVX2 uint32_t sse_8x8_avx2(const uint8_t* a, ptrdiff_t pa, const uint8_t* b, ptrdiff_t pb)
{
    __m256i acc = _mm256_setzero_si256();
    for (int y = 0; y < 8; y += 2, a += 2 * pa, b += 2 * pb) {
        // Two 8-byte rows fill the 16 bytes that square_diff16 widens.
        const __m128i x = _mm_set_epi64x(row8(a + pa), row8(a));
        const __m128i z = _mm_set_epi64x(row8(b + pb), row8(b));
        acc = _mm256_add_epi32(acc, square_diff16(x, z));
    }
    return sum32(acc);
}

KIVO_AVX2 uint32_t sse_doubled_avx2(const uint8_t small[64], const uint8_t big[256])
{
    __m256i acc = _mm256_setzero_si256();
    for (int r = 0; r < 8; r++) {
        const __m128i s = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(small + 8 * r));
        // Unpacking s with itself repeats every pixel (p0 p0 p1 p1 …), giving 16 bytes. Those
        // bytes are compared with both big rows 2r and 2r+1.
        const __m128i wide = _mm_unpacklo_epi8(s, s);
        for (int k = 0; k < 2; k++)
            acc = _mm256_add_epi32(
                acc, square_diff16(wide, _mm_loadu_si128(reinterpret_cast<const __m128i*>(big + (2 * r + k) * 16))));
    }
    return sum32(acc);
}

// B (F B^T) as in the SSE2 routine, a whole row per register.
KIVO_AVX2 void fdct_avx2(const int16_t f[64], float out[64])
{
    const VencDctBasis& b = venc_dct_basis();
    const VencDctBasis& t = venc_dct_basis_transposed();
    __m256 bt[8];
    for (int m = 0; m < 8; m++)
        bt[m] = _mm256_loadu_ps(t[m]);
    __m256 z[8];
    for (int n = 0; n < 8; n++) {
        const __m256 row = _mm256_cvtepi32_ps(
            _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(f + 8 * n))));
        // The row goes through memory so that each element can be broadcast on its own.
        alignas(32) float v[8];
        _mm256_store_ps(v, row);
        __m256 acc = _mm256_setzero_ps();
        // Separate multiply and add steps, starting from zero in ascending m, keep the plain
        // rounding. z[n] becomes row n of F Bᵀ.
        for (int m = 0; m < 8; m++)
            acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm256_set1_ps(v[m]), bt[m]));
        z[n] = acc;
    }
    // Row k of the output is the sum over n of b[k][n]·z[n], which is row k of B F Bᵀ.
    for (int k = 0; k < 8; k++) {
        __m256 acc = _mm256_setzero_ps();
        for (int n = 0; n < 8; n++)
            acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm256_set1_ps(b[k][n]), z[n]));
        _mm256_storeu_ps(out + 8 * k, acc);
    }
}

// The initialiser order must follow the field order of VencKernels.
const VencKernels KERNELS_AVX2 = {sad_8x8_avx2, sse_8x8_avx2, sse_doubled_avx2, fdct_avx2};

} // namespace

const VencKernels* venc_kernels_avx2() { return &KERNELS_AVX2; }

#else

const VencKernels* venc_kernels_avx2() { return nullptr; }

#endif
