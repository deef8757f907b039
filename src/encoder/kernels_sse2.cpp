// The encoder's kernels with SSE2: psadbw for the differences, 16-bit
// differences squared and paired by pmaddwd for the distortions, and the
// transform as two matrix products whose rows are four-lane halves.
#include "encoder/kernels.h"

#if !defined(KIVO_NO_SIMD) && (defined(__SSE2__) || defined(__x86_64__))
#include <emmintrin.h>

#include <cstring>

namespace {

inline __m128i load8(const uint8_t* p)
{
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

// Rows y and y+1 of an 8x8 block in one register.
inline __m128i load_pair(const uint8_t* p, ptrdiff_t pitch)
{
    return _mm_unpacklo_epi64(load8(p), load8(p + pitch));
}

unsigned sad_8x8_sse2(const uint8_t* a, ptrdiff_t pa, const uint8_t* b, ptrdiff_t pb)
{
    __m128i acc = _mm_setzero_si128();
    for (int y = 0; y < 8; y += 2, a += 2 * pa, b += 2 * pb)
        acc = _mm_add_epi64(acc, _mm_sad_epu8(load_pair(a, pa), load_pair(b, pb)));
    return static_cast<unsigned>(_mm_cvtsi128_si32(acc) + _mm_cvtsi128_si32(_mm_srli_si128(acc, 8)));
}

// Squares of the 16 byte differences of x and y, summed into four 32-bit lanes.
inline __m128i square_diff(__m128i x, __m128i y)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_sub_epi16(_mm_unpacklo_epi8(x, zero), _mm_unpacklo_epi8(y, zero));
    const __m128i hi = _mm_sub_epi16(_mm_unpackhi_epi8(x, zero), _mm_unpackhi_epi8(y, zero));
    return _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi));
}

inline uint32_t sum32(__m128i v)
{
    v = _mm_add_epi32(v, _mm_srli_si128(v, 8));
    v = _mm_add_epi32(v, _mm_srli_si128(v, 4));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(v));
}

uint32_t sse_8x8_sse2(const uint8_t* a, ptrdiff_t pa, const uint8_t* b, ptrdiff_t pb)
{
    __m128i acc = _mm_setzero_si128();
    for (int y = 0; y < 8; y += 2, a += 2 * pa, b += 2 * pb)
        acc = _mm_add_epi32(acc, square_diff(load_pair(a, pa), load_pair(b, pb)));
    return sum32(acc);
}

uint32_t sse_doubled_sse2(const uint8_t small[64], const uint8_t big[256])
{
    __m128i acc = _mm_setzero_si128();
    for (int r = 0; r < 8; r++) {
        const __m128i s = load8(small + 8 * r);
        const __m128i wide = _mm_unpacklo_epi8(s, s);
        for (int k = 0; k < 2; k++)
            acc = _mm_add_epi32(
                acc, square_diff(wide, _mm_loadu_si128(reinterpret_cast<const __m128i*>(big + (2 * r + k) * 16))));
    }
    return sum32(acc);
}

// With B the basis matrix and F the block, the plain transform computes
// B (B F^T)^T = B (F B^T), adding over the inner index in ascending order;
// so do both products here: a result row is the sum of broadcast factors
// times rows of the right-hand matrix, started from zero.
void fdct_sse2(const int16_t f[64], float out[64])
{
    const VencDctBasis& b = venc_dct_basis();
    const VencDctBasis& t = venc_dct_basis_transposed();
    __m128 bt[8][2]; // rows of B^T
    for (int m = 0; m < 8; m++) {
        bt[m][0] = _mm_loadu_ps(t[m]);
        bt[m][1] = _mm_loadu_ps(t[m] + 4);
    }
    __m128 z[8][2];
    for (int n = 0; n < 8; n++) {
        __m128 lo = _mm_setzero_ps(), hi = _mm_setzero_ps();
        for (int m = 0; m < 8; m++) {
            const __m128 v = _mm_set1_ps(static_cast<float>(f[n * 8 + m]));
            lo = _mm_add_ps(lo, _mm_mul_ps(v, bt[m][0]));
            hi = _mm_add_ps(hi, _mm_mul_ps(v, bt[m][1]));
        }
        z[n][0] = lo;
        z[n][1] = hi;
    }
    for (int k = 0; k < 8; k++) {
        __m128 lo = _mm_setzero_ps(), hi = _mm_setzero_ps();
        for (int n = 0; n < 8; n++) {
            const __m128 v = _mm_set1_ps(b[k][n]);
            lo = _mm_add_ps(lo, _mm_mul_ps(v, z[n][0]));
            hi = _mm_add_ps(hi, _mm_mul_ps(v, z[n][1]));
        }
        _mm_storeu_ps(out + 8 * k, lo);
        _mm_storeu_ps(out + 8 * k + 4, hi);
    }
}

const VencKernels KERNELS_SSE2 = {sad_8x8_sse2, sse_8x8_sse2, sse_doubled_sse2, fdct_sse2};

} // namespace

const VencKernels* venc_kernels_sse2() { return &KERNELS_SSE2; }

#else

const VencKernels* venc_kernels_sse2() { return nullptr; }

#endif
