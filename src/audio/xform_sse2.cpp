// The transform steps with SSE2: four float lanes. Compiled for SSE2 by
// attribute, so a 32-bit build keeps its plain paths free of it and the
// processor check picks these at run time.
#include "audio/xform_kernels.h"

#if (defined(__x86_64__) || defined(__i386__)) && !defined(KIVO_NO_SIMD)
#include <emmintrin.h>

#define XFORM_TARGET __attribute__((target("sse2")))

namespace {

struct V4 {
    using R = __m128;
    static constexpr uint32_t W = 4;

    XFORM_TARGET static R load(const float* p) { return _mm_loadu_ps(p); }
    XFORM_TARGET static void store(float* p, R v) { _mm_storeu_ps(p, v); }
    XFORM_TARGET static R set1(float v) { return _mm_set1_ps(v); }
    XFORM_TARGET static R add(R a, R b) { return _mm_add_ps(a, b); }
    XFORM_TARGET static R sub(R a, R b) { return _mm_sub_ps(a, b); }
    XFORM_TARGET static R mul(R a, R b) { return _mm_mul_ps(a, b); }
    XFORM_TARGET static R neg(R a) { return _mm_xor_ps(a, _mm_set1_ps(-0.0f)); }
    XFORM_TARGET static R reverse(R a) { return _mm_shuffle_ps(a, a, _MM_SHUFFLE(0, 1, 2, 3)); }

    XFORM_TARGET static void load_split(const float* p, R& re, R& im)
    {
        const R v0 = _mm_loadu_ps(p), v1 = _mm_loadu_ps(p + 4);
        re = _mm_shuffle_ps(v0, v1, _MM_SHUFFLE(2, 0, 2, 0));
        im = _mm_shuffle_ps(v0, v1, _MM_SHUFFLE(3, 1, 3, 1));
    }

    XFORM_TARGET static void store_pairs(float* p, R re, R im)
    {
        _mm_storeu_ps(p, _mm_unpacklo_ps(re, im));
        _mm_storeu_ps(p + 4, _mm_unpackhi_ps(re, im));
    }

    // Strides below the width: only s = 1.
    XFORM_TARGET static R spread(const float* w, uint32_t) { return _mm_loadu_ps(w); }

    XFORM_TARGET static void store_groups4(float* p, uint32_t, R v0, R v1, R v2, R v3)
    {
        _MM_TRANSPOSE4_PS(v0, v1, v2, v3);
        _mm_storeu_ps(p, v0);
        _mm_storeu_ps(p + 4, v1);
        _mm_storeu_ps(p + 8, v2);
        _mm_storeu_ps(p + 12, v3);
    }
};

} // namespace

#include "audio/xform_simd.h"

const XformKernels* xform_kernels_sse2() { return &xform_simd_kernels<V4>; }

#else

const XformKernels* xform_kernels_sse2() { return nullptr; }

#endif
