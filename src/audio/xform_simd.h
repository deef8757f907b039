// The SIMD bodies of the transform steps, written once for a vector type V
// (V::W float lanes) that the including file defines together with
// XFORM_TARGET, the attribute that compiles a function for its instruction
// set. Each lane does the float operations of the plain routine for one
// element, in the same order; what a width cannot take (small sizes, the
// ragged ends of the pairings) goes through the plain element functions.
// Loads and stores are unaligned: the arrays are the caller's.
//
// V provides load, store, set1, add, sub, mul, neg, reverse (lane order),
// load_split (W interleaved pairs into re and im), store_pairs (the
// reverse), and for the radix-4 passes with a stride s below W, where lane
// l holds q = l % s of p = l / s: spread (lane l gets w[l / s]) and
// store_groups4 (p[4 s (l / s) + s j + l % s] = v_j[l]).
#pragma once
#include "audio/xform_kernels.h"

namespace {

template <class V>
struct Butterfly {
    typename V::R y0r, y0i, y1r, y1i, y2r, y2i, y3r, y3i;

    // The inverse radix-4 butterfly of x[i + j * q4], j = 0..3.
    XFORM_TARGET Butterfly(const float* xr, const float* xi, uint32_t i, uint32_t q4)
    {
        using R = typename V::R;
        const R a0r = V::load(xr + i), a0i = V::load(xi + i);
        const R a1r = V::load(xr + i + q4), a1i = V::load(xi + i + q4);
        const R a2r = V::load(xr + i + 2 * q4), a2i = V::load(xi + i + 2 * q4);
        const R a3r = V::load(xr + i + 3 * q4), a3i = V::load(xi + i + 3 * q4);
        const R apc_r = V::add(a0r, a2r), apc_i = V::add(a0i, a2i);
        const R amc_r = V::sub(a0r, a2r), amc_i = V::sub(a0i, a2i);
        const R bpd_r = V::add(a1r, a3r), bpd_i = V::add(a1i, a3i);
        const R bmd_r = V::sub(a1r, a3r), bmd_i = V::sub(a1i, a3i);
        y0r = V::add(apc_r, bpd_r);
        y0i = V::add(apc_i, bpd_i);
        y1r = V::sub(amc_r, bmd_i);
        y1i = V::add(amc_i, bmd_r);
        y2r = V::sub(apc_r, bpd_r);
        y2i = V::sub(apc_i, bpd_i);
        y3r = V::add(amc_r, bmd_i);
        y3i = V::sub(amc_i, bmd_r);
    }

    // y1..y3 times their twiddles.
    XFORM_TARGET void twiddle(const typename V::R w[6])
    {
        rotate(y1r, y1i, w[0], w[1]);
        rotate(y2r, y2i, w[2], w[3]);
        rotate(y3r, y3i, w[4], w[5]);
    }

    XFORM_TARGET static void rotate(typename V::R& r, typename V::R& i, typename V::R wr, typename V::R wi)
    {
        const typename V::R nr = V::sub(V::mul(r, wr), V::mul(i, wi));
        i = V::add(V::mul(r, wi), V::mul(i, wr));
        r = nr;
    }
};

template <class V>
XFORM_TARGET void radix4_simd(uint32_t m, uint32_t s, const float* xr, const float* xi, float* yr, float* yi,
                              const float* tw)
{
    using R = typename V::R;
    constexpr uint32_t W = V::W;
    const uint32_t q4 = m / 4, P = m / s / 4;
    if (q4 < W) {
        xform_radix4_plain(m, s, xr, xi, yr, yi, tw);
        return;
    }
    if (s < W) {
        // A vector spans W / s values of p, each with its own twiddles.
        for (uint32_t p = 0; p < P; p += W / s) {
            Butterfly<V> b(xr, xi, s * p, q4);
            R w[6];
            for (int j = 0; j < 6; j++)
                w[j] = V::spread(tw + j * P + p, s);
            b.twiddle(w);
            V::store_groups4(yr + 4 * s * p, s, b.y0r, b.y1r, b.y2r, b.y3r);
            V::store_groups4(yi + 4 * s * p, s, b.y0i, b.y1i, b.y2i, b.y3i);
        }
        return;
    }
    for (uint32_t p = 0; p < P; p++) {
        R w[6];
        for (int j = 0; j < 6; j++)
            w[j] = V::set1(tw[j * P + p]);
        for (uint32_t q = 0; q < s; q += W) {
            Butterfly<V> b(xr, xi, q + s * p, q4);
            b.twiddle(w);
            float* o_r = yr + q + 4 * s * p;
            float* o_i = yi + q + 4 * s * p;
            V::store(o_r, b.y0r);
            V::store(o_i, b.y0i);
            V::store(o_r + s, b.y1r);
            V::store(o_i + s, b.y1i);
            V::store(o_r + 2 * s, b.y2r);
            V::store(o_i + 2 * s, b.y2i);
            V::store(o_r + 3 * s, b.y3r);
            V::store(o_i + 3 * s, b.y3i);
        }
    }
}

template <class V>
XFORM_TARGET void last4_simd(uint32_t m, const float* xr, const float* xi, float* out)
{
    const uint32_t s = m / 4;
    if (s < V::W) {
        xform_last4_plain(m, xr, xi, out);
        return;
    }
    for (uint32_t q = 0; q < s; q += V::W) {
        Butterfly<V> b(xr, xi, q, s);
        V::store_pairs(out + 2 * q, b.y0r, b.y0i);
        V::store_pairs(out + 2 * (q + s), b.y1r, b.y1i);
        V::store_pairs(out + 2 * (q + 2 * s), b.y2r, b.y2i);
        V::store_pairs(out + 2 * (q + 3 * s), b.y3r, b.y3i);
    }
}

template <class V>
XFORM_TARGET void last2_simd(uint32_t m, const float* xr, const float* xi, float* out)
{
    using R = typename V::R;
    const uint32_t s = m / 2;
    if (s < V::W) {
        xform_last2_plain(m, xr, xi, out);
        return;
    }
    for (uint32_t q = 0; q < s; q += V::W) {
        const R ar = V::load(xr + q), ai = V::load(xi + q);
        const R br = V::load(xr + q + s), bi = V::load(xi + q + s);
        V::store_pairs(out + 2 * q, V::add(ar, br), V::add(ai, bi));
        V::store_pairs(out + 2 * (q + s), V::sub(ar, br), V::sub(ai, bi));
    }
}

template <class V>
XFORM_TARGET void real_pre_simd(uint32_t n, const float* a, const float* rc, const float* rs, float* zr, float* zi)
{
    using R = typename V::R;
    constexpr uint32_t W = V::W;
    const uint32_t m = n / 2;
    xform_real_pre_ends(m, a, zr, zi);
    const R half = V::set1(0.5f);
    uint32_t k = 1;
    // Lane l takes the pair (k + l, m - k - l): the far side is read and
    // written in reverse.
    for (; k + W <= m / 2; k += W) {
        R ar, ai, br, bi;
        V::load_split(a + 2 * k, ar, ai);
        ai = V::neg(ai);
        const uint32_t far = m - k - (W - 1);
        V::load_split(a + 2 * far, br, bi);
        br = V::reverse(br);
        bi = V::reverse(bi);
        const R wr = V::load(rc + k), wi = V::load(rs + k);
        const R sr = V::add(ar, br), si = V::add(ai, bi);
        const R dr = V::sub(ar, br), di = V::sub(ai, bi);
        const R p = V::sub(V::mul(wr, dr), V::mul(wi, di));
        const R q = V::add(V::mul(wr, di), V::mul(wi, dr));
        V::store(zr + k, V::mul(half, V::sub(sr, q)));
        V::store(zi + k, V::mul(half, V::add(si, p)));
        V::store(zr + far, V::reverse(V::mul(half, V::add(sr, q))));
        V::store(zi + far, V::reverse(V::mul(half, V::sub(p, si))));
    }
    for (; k < m / 2; k++)
        xform_real_pre_pair(m, k, a, rc[k], rs[k], zr, zi);
}

template <class V>
XFORM_TARGET void dct_pre_simd(uint32_t n, const float* a, const float* dc, const float* ds, float* out)
{
    using R = typename V::R;
    constexpr uint32_t W = V::W;
    xform_dct_pre_ends(n, a, out);
    uint32_t k = 1;
    for (; k + W <= n / 2; k += W) {
        const R ak = V::load(a + k);
        const R ank = V::reverse(V::load(a + n - k - (W - 1)));
        const R c = V::load(dc + k), s = V::load(ds + k);
        V::store_pairs(out + 2 * k, V::add(V::mul(c, ak), V::mul(s, ank)), V::sub(V::mul(c, ank), V::mul(s, ak)));
    }
    for (; k < n / 2; k++)
        xform_dct_pre_one(n, k, a, dc[k], ds[k], out);
}

template <class V>
constexpr XformKernels xform_simd_kernels = {real_pre_simd<V>, radix4_simd<V>, last4_simd<V>, last2_simd<V>,
                                             dct_pre_simd<V>};

} // namespace
