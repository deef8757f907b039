// The transform steps with AVX2: eight float lanes. The 128-bit halves of the
// registers do most shuffles on their own, so the helpers below finish with a
// swap of halves where the lane order must run across them.
#include "audio/xform_kernels.h"

#if defined(__x86_64__) && !defined(KIVO_NO_SIMD)
#include <immintrin.h>

#define XFORM_TARGET __attribute__((target("avx2")))

namespace {

struct V8 {
    using R = __m256;
    static constexpr uint32_t W = 8;

    XFORM_TARGET static R load(const float* p) { return _mm256_loadu_ps(p); }
    XFORM_TARGET static void store(float* p, R v) { _mm256_storeu_ps(p, v); }
    XFORM_TARGET static R set1(float v) { return _mm256_set1_ps(v); }
    XFORM_TARGET static R add(R a, R b) { return _mm256_add_ps(a, b); }
    XFORM_TARGET static R sub(R a, R b) { return _mm256_sub_ps(a, b); }
    XFORM_TARGET static R mul(R a, R b) { return _mm256_mul_ps(a, b); }
    XFORM_TARGET static R neg(R a) { return _mm256_xor_ps(a, _mm256_set1_ps(-0.0f)); }
    XFORM_TARGET static R reverse(R a)
    {
        return _mm256_permutevar8x32_ps(a, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
    }

    // In-half shuffles leave (0 1 4 5 | 2 3 6 7); the 64-bit permute sorts it.
    XFORM_TARGET static void load_split(const float* p, R& re, R& im)
    {
        const R v0 = _mm256_loadu_ps(p), v1 = _mm256_loadu_ps(p + 8);
        const R r = _mm256_shuffle_ps(v0, v1, _MM_SHUFFLE(2, 0, 2, 0));
        const R i = _mm256_shuffle_ps(v0, v1, _MM_SHUFFLE(3, 1, 3, 1));
        re = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(r), _MM_SHUFFLE(3, 1, 2, 0)));
        im = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(i), _MM_SHUFFLE(3, 1, 2, 0)));
    }

    XFORM_TARGET static void store_pairs(float* p, R re, R im)
    {
        const R lo = _mm256_unpacklo_ps(re, im), hi = _mm256_unpackhi_ps(re, im);
        _mm256_storeu_ps(p, _mm256_permute2f128_ps(lo, hi, 0x20));
        _mm256_storeu_ps(p + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
    }

    // Strides below the width: s = 1 and s = 4.
    XFORM_TARGET static R spread(const float* w, uint32_t s)
    {
        if (s == 1)
            return _mm256_loadu_ps(w);
        return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_set1_ps(w[0])), _mm_set1_ps(w[1]), 1);
    }

    XFORM_TARGET static void store_groups4(float* p, uint32_t s, R v0, R v1, R v2, R v3)
    {
        if (s == 1)
            store_rows4(p, v0, v1, v2, v3);
        else
            store_halves4(p, v0, v1, v2, v3);
    }

    XFORM_TARGET static void store_halves4(float* p, R v0, R v1, R v2, R v3)
    {
        _mm256_storeu_ps(p, _mm256_permute2f128_ps(v0, v1, 0x20));
        _mm256_storeu_ps(p + 8, _mm256_permute2f128_ps(v2, v3, 0x20));
        _mm256_storeu_ps(p + 16, _mm256_permute2f128_ps(v0, v1, 0x31));
        _mm256_storeu_ps(p + 24, _mm256_permute2f128_ps(v2, v3, 0x31));
    }

    // A 4x4 transposition in each half gives rows l and l + 4 in register l.
    XFORM_TARGET static void store_rows4(float* p, R v0, R v1, R v2, R v3)
    {
        const R t0 = _mm256_unpacklo_ps(v0, v1), t1 = _mm256_unpackhi_ps(v0, v1);
        const R t2 = _mm256_unpacklo_ps(v2, v3), t3 = _mm256_unpackhi_ps(v2, v3);
        store_halves4(p, _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0)),
                      _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2)),
                      _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0)),
                      _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2)));
    }
};

} // namespace

#include "audio/xform_simd.h"

const XformKernels* xform_kernels_avx2() { return &xform_simd_kernels<V8>; }

#else

const XformKernels* xform_kernels_avx2() { return nullptr; }

#endif
