// The steps of the inverse transforms, one table of routines per code path.
//
// The complex FFT of m = n/2 points is a Stockham autosort: radix-4 passes
// from one pair of split arrays (real parts, imaginary parts) to another, the
// input read at i, i + m/4, i + m/2, i + 3m/4 for i < m/4 and the results
// written in natural order, so no bit reversal is needed; the last pass (radix
// 4, or radix 2 when log2 m is odd) needs no twiddles and writes interleaved
// (re, im) pairs. Every path computes each output with the same float
// operations in the same order as the plain routines, so all paths give the
// same bits (where float arithmetic is evaluated in float).
//
// Twiddle table of a radix-4 pass over sub-length len = m / s (len > 4), with
// P = len / 4: six arrays of P floats, cos and sin of 2 pi j p / len for
// j = 1, 2, 3 in turn.
#pragma once
#include <cstdint>

struct XformKernels {
    // Z[k] for k < m from the packed spectrum a (n floats, the layout of
    // xform_real_inverse): the real DFT's half-length complex input. rc and rs
    // hold cos and sin of 2 pi k / n for k <= m/2.
    void (*real_pre)(uint32_t n, const float* a, const float* rc, const float* rs, float* zr, float* zi);
    // One radix-4 pass with stride s (1, 4, 16, ... while m / s > 4).
    void (*radix4)(uint32_t m, uint32_t s, const float* xr, const float* xi, float* yr, float* yi,
                   const float* tw);
    // The last pass: radix 4 with s = m/4 or radix 2 with s = m/2, into 2m
    // interleaved floats.
    void (*last4)(uint32_t m, const float* xr, const float* xi, float* out);
    void (*last2)(uint32_t m, const float* xr, const float* xi, float* out);
    // The DCT's rotation of each pair (a[k], a[n-k]) by pi k / (2n) into the
    // packed layout (n floats); dc and ds hold cos and sin for k <= n/2.
    void (*dct_pre)(uint32_t n, const float* a, const float* dc, const float* ds, float* out);
};

// The routines for a SIMD level (CPU_SIMD_*), capped at what the processor
// and the build have; CPU_SIMD_NONE gives the plain ones.
const XformKernels* xform_kernels_for_level(int level);

// The routines of each SIMD build, or null in a build without them.
const XformKernels* xform_kernels_sse2();
const XformKernels* xform_kernels_avx2();

// The plain radix-4 pass, which the SIMD passes use for sizes below their width.
void xform_radix4_plain(uint32_t m, uint32_t s, const float* xr, const float* xi, float* yr, float* yi,
                        const float* tw);
void xform_last4_plain(uint32_t m, const float* xr, const float* xi, float* out);
void xform_last2_plain(uint32_t m, const float* xr, const float* xi, float* out);

// One pair (k, m - k) of real_pre, 0 < k < m/2: the plain routine and the
// heads and tails of the SIMD ones.
inline void xform_real_pre_pair(uint32_t m, uint32_t k, const float* a, float wr, float wi, float* zr, float* zi)
{
    const uint32_t k2 = m - k;
    const float ar = a[2 * k], ai = -a[2 * k + 1];
    const float br = a[2 * k2], bi = a[2 * k2 + 1];
    const float sr = ar + br, si = ai + bi;
    const float dr = ar - br, di = ai - bi;
    const float p = wr * dr - wi * di;
    const float q = wr * di + wi * dr;
    zr[k] = 0.5f * (sr - q);
    zi[k] = 0.5f * (si + p);
    zr[k2] = 0.5f * (sr + q);
    zi[k2] = 0.5f * (p - si);
}

// The two pairs that need no twiddle: k = 0 (with the term at half the rate)
// and k = m/2, which maps to itself.
inline void xform_real_pre_ends(uint32_t m, const float* a, float* zr, float* zi)
{
    const float r0 = a[0], rn = a[1];
    zr[0] = 0.5f * (r0 + rn);
    zi[0] = 0.5f * (r0 - rn);
    zr[m / 2] = a[m];
    zi[m / 2] = a[m + 1];
}

constexpr float XFORM_SQRT2 = 1.41421356237309504880f;

// One k of dct_pre, 0 < k < n/2; dct_pre_ends the two that need no rotation.
inline void xform_dct_pre_one(uint32_t n, uint32_t k, const float* a, float c, float s, float* out)
{
    out[2 * k] = c * a[k] + s * a[n - k];
    out[2 * k + 1] = c * a[n - k] - s * a[k];
}

inline void xform_dct_pre_ends(uint32_t n, const float* a, float* out)
{
    out[0] = 2.0f * a[0];
    out[1] = XFORM_SQRT2 * a[n / 2];
}
