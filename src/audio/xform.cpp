// Both transforms reduce to one complex FFT of m = n/2 points (the real
// input packed two samples to a point), run as the passes of
// audio/xform_kernels.h. The tables of a size sit in the caller's float area:
//   rc, rs  cos, sin of 2 pi k / n, k <= n/4       (real DFT pairing)
//   dc, ds  cos, sin of pi k / (2n), k <= n/2      (DCT rotation)
//   then the twiddles of each radix-4 pass that has any.
// The encoder's forward transforms run the same passes in the other
// direction with the plain routines.
#include "audio/xform.h"

#include "audio/xform_kernels.h"
#include "base/cpu.h"

#include <cmath>
#include <cstddef>
#include <utility>

namespace {

struct Tables {
    const float* rc;
    const float* rs;
    const float* dc;
    const float* ds;
    const float* passes;
};

bool valid_size(uint32_t n)
{
    return n >= 4 && n <= XFORM_MAX_SIZE && (n & (n - 1)) == 0;
}

// Marks the layout in work_int[1], so that a stale area from a caller that
// changed sizes is rebuilt.
constexpr int32_t TABLE_LAYOUT = 2;

Tables ensure_tables(uint32_t n, int32_t* work_int, float* work_float)
{
    const uint32_t m = n / 2;
    Tables t;
    t.rc = work_float;
    t.rs = t.rc + m / 2 + 1;
    t.dc = t.rs + m / 2 + 1;
    t.ds = t.dc + n / 2 + 1;
    t.passes = t.ds + n / 2 + 1;
    if (work_int[0] == static_cast<int32_t>(n) && work_int[1] == TABLE_LAYOUT)
        return t;
    const double pi = std::acos(-1.0);
    float* f = work_float;
    for (uint32_t k = 0; k <= m / 2; k++) {
        f[k] = static_cast<float>(std::cos(2.0 * pi * k / n));
        f[m / 2 + 1 + k] = static_cast<float>(std::sin(2.0 * pi * k / n));
    }
    f += m + 2;
    for (uint32_t k = 0; k <= n / 2; k++) {
        f[k] = static_cast<float>(std::cos(pi * k / (2.0 * n)));
        f[n / 2 + 1 + k] = static_cast<float>(std::sin(pi * k / (2.0 * n)));
    }
    f += n + 2;
    for (uint32_t len = m; len > 4; len /= 4) {
        const uint32_t P = len / 4;
        for (uint32_t j = 1; j <= 3; j++, f += 2 * P)
            for (uint32_t p = 0; p < P; p++) {
                const double angle = 2.0 * pi * j * p / len;
                f[p] = static_cast<float>(std::cos(angle));
                f[P + p] = static_cast<float>(std::sin(angle));
            }
    }
    work_int[0] = static_cast<int32_t>(n);
    work_int[1] = TABLE_LAYOUT;
    return t;
}

// The radix-4 butterfly of x[i + j * q4], j = 0..3. SIGN +1 computes
// sum z e^{+2 pi i k t / m} (the inverses), -1 the forward direction, whose
// quarter turn is the other way: outputs 1 and 3 trade places.
template <int SIGN>
struct Butterfly {
    float y[4][2];

    Butterfly(const float* xr, const float* xi, uint32_t i, uint32_t q4)
    {
        const float apc_r = xr[i] + xr[i + 2 * q4], apc_i = xi[i] + xi[i + 2 * q4];
        const float amc_r = xr[i] - xr[i + 2 * q4], amc_i = xi[i] - xi[i + 2 * q4];
        const float bpd_r = xr[i + q4] + xr[i + 3 * q4], bpd_i = xi[i + q4] + xi[i + 3 * q4];
        const float bmd_r = xr[i + q4] - xr[i + 3 * q4], bmd_i = xi[i + q4] - xi[i + 3 * q4];
        const int up = SIGN > 0 ? 1 : 3;
        y[0][0] = apc_r + bpd_r;
        y[0][1] = apc_i + bpd_i;
        y[up][0] = amc_r - bmd_i; // amc + i bmd
        y[up][1] = amc_i + bmd_r;
        y[2][0] = apc_r - bpd_r;
        y[2][1] = apc_i - bpd_i;
        y[4 - up][0] = amc_r + bmd_i; // amc - i bmd
        y[4 - up][1] = amc_i - bmd_r;
    }
};

// The twiddles are conjugated in the forward direction.
template <int SIGN>
void radix4_pass(uint32_t m, uint32_t s, const float* xr, const float* xi, float* yr, float* yi, const float* tw)
{
    const uint32_t q4 = m / 4, P = m / s / 4;
    for (uint32_t p = 0; p < P; p++) {
        for (uint32_t q = 0; q < s; q++) {
            const Butterfly<SIGN> b(xr, xi, q + s * p, q4);
            const uint32_t o = q + s * 4 * p;
            yr[o] = b.y[0][0];
            yi[o] = b.y[0][1];
            for (uint32_t j = 1; j < 4; j++) {
                const float wr = tw[(2 * j - 2) * P + p], wi = SIGN * tw[(2 * j - 1) * P + p];
                yr[o + j * s] = b.y[j][0] * wr - b.y[j][1] * wi;
                yi[o + j * s] = b.y[j][0] * wi + b.y[j][1] * wr;
            }
        }
    }
}

template <int SIGN>
void last4_pass(uint32_t m, const float* xr, const float* xi, float* out)
{
    const uint32_t s = m / 4;
    for (uint32_t q = 0; q < s; q++) {
        const Butterfly<SIGN> b(xr, xi, q, s);
        for (uint32_t j = 0; j < 4; j++) {
            out[2 * (q + j * s)] = b.y[j][0];
            out[2 * (q + j * s) + 1] = b.y[j][1];
        }
    }
}

void last2_pass(uint32_t m, const float* xr, const float* xi, float* out)
{
    const uint32_t s = m / 2;
    for (uint32_t q = 0; q < s; q++) {
        out[2 * q] = xr[q] + xr[q + s];
        out[2 * q + 1] = xi[q] + xi[q + s];
        out[2 * (q + s)] = xr[q] - xr[q + s];
        out[2 * (q + s) + 1] = xi[q] - xi[q + s];
    }
}

void real_pre_plain(uint32_t n, const float* a, const float* rc, const float* rs, float* zr, float* zi)
{
    const uint32_t m = n / 2;
    xform_real_pre_ends(m, a, zr, zi);
    for (uint32_t k = 1; k < m / 2; k++)
        xform_real_pre_pair(m, k, a, rc[k], rs[k], zr, zi);
}

void dct_pre_plain(uint32_t n, const float* a, const float* dc, const float* ds, float* out)
{
    xform_dct_pre_ends(n, a, out);
    for (uint32_t k = 1; k < n / 2; k++)
        xform_dct_pre_one(n, k, a, dc[k], ds[k], out);
}

const XformKernels PLAIN = {real_pre_plain, radix4_pass<1>, last4_pass<1>, last2_pass, dct_pre_plain};

// The passes of an m-point complex FFT from the split arrays x (which, like
// y, it uses as scratch) into out, interleaved.
void fft_inverse(const XformKernels* k, uint32_t m, float* xr, float* xi, float* yr, float* yi, const float* tw,
                 float* out)
{
    uint32_t s = 1, len = m;
    for (; len > 4; len /= 4, s *= 4) {
        k->radix4(m, s, xr, xi, yr, yi, tw);
        tw += 6 * (len / 4);
        std::swap(xr, yr);
        std::swap(xi, yi);
    }
    (len == 4 ? k->last4 : k->last2)(m, xr, xi, out);
}

void fft_forward(uint32_t m, float* xr, float* xi, float* yr, float* yi, const float* tw, float* out)
{
    uint32_t s = 1, len = m;
    for (; len > 4; len /= 4, s *= 4) {
        radix4_pass<-1>(m, s, xr, xi, yr, yi, tw);
        tw += 6 * (len / 4);
        std::swap(xr, yr);
        std::swap(xi, yi);
    }
    if (len == 4)
        last4_pass<-1>(m, xr, xi, out);
    else
        last2_pass(m, xr, xi, out);
}

// Scratch of the passes: two pairs of split arrays.
struct Scratch {
    float v[4][XFORM_MAX_SIZE / 2];
};

const XformKernels* selected_kernels()
{
    return xform_kernels_for_level(cpu_use_simd() ? cpu_simd_level() : CPU_SIMD_NONE);
}

// The inverse real DFT of in (n floats, the packed layout) into out; the two
// may be the same array.
void real_inverse(const XformKernels* k, uint32_t n, const float* in, float* out, const Tables& t)
{
    Scratch s;
    k->real_pre(n, in, t.rc, t.rs, s.v[0], s.v[1]);
    fft_inverse(k, n / 2, s.v[0], s.v[1], s.v[2], s.v[3], t.passes, out);
}

// Undoes the inverse up to the factor n/2: the plain DFT of a[] in the layout.
void real_forward(uint32_t n, float* a, const Tables& t)
{
    const uint32_t m = n / 2;
    Scratch s;
    for (uint32_t k = 0; k < m; k++) {
        s.v[0][k] = a[2 * k];
        s.v[1][k] = a[2 * k + 1];
    }
    fft_forward(m, s.v[0], s.v[1], s.v[2], s.v[3], t.passes, a);
    const float z0r = a[0], z0i = a[1];
    a[0] = z0r + z0i;
    a[1] = z0r - z0i;
    for (uint32_t k = 1; k < m / 2; k++) {
        const uint32_t k2 = m - k;
        const float zr = a[2 * k], zi = a[2 * k + 1];
        const float cr = a[2 * k2], ci = -a[2 * k2 + 1]; // conj(Z[m - k])
        const float sr = zr + cr, si = zi + ci;
        // D = -i (Z[k] - conj Z[m - k]); A - B = conj(w^k) D.
        const float dr = zi - ci, di = -(zr - cr);
        const float wr = t.rc[k], wi = t.rs[k];
        const float er = wr * dr + wi * di;
        const float ei = wr * di - wi * dr;
        a[2 * k] = 0.5f * (sr + er);  // X[k]
        a[2 * k + 1] = -0.5f * (si + ei);
        a[2 * k2] = 0.5f * (sr - er); // conj X[m - k]
        a[2 * k2 + 1] = 0.5f * (si - ei);
    }
}

} // namespace

const XformKernels* xform_kernels_for_level(int level)
{
    return cpu_pick_table(level, &PLAIN, xform_kernels_sse2(), xform_kernels_avx2());
}

void xform_radix4_plain(uint32_t m, uint32_t s, const float* xr, const float* xi, float* yr, float* yi,
                        const float* tw)
{
    radix4_pass<1>(m, s, xr, xi, yr, yi, tw);
}

void xform_last4_plain(uint32_t m, const float* xr, const float* xi, float* out)
{
    last4_pass<1>(m, xr, xi, out);
}

void xform_last2_plain(uint32_t m, const float* xr, const float* xi, float* out)
{
    last2_pass(m, xr, xi, out);
}

void xform_real_inverse(uint32_t n, float* a, int32_t* work_int, float* work_float)
{
    if (!valid_size(n))
        return;
    real_inverse(selected_kernels(), n, a, a, ensure_tables(n, work_int, work_float));
}

void xform_real_forward(uint32_t n, float* a, int32_t* work_int, float* work_float)
{
    if (!valid_size(n))
        return;
    real_forward(n, a, ensure_tables(n, work_int, work_float));
}

// The DCT becomes a real DFT of the same size after rotating each pair
// (a[k], a[n - k]) by pi k / (2n); the even outputs then come out in order
// and the odd ones in reverse.
void xform_dct_inverse(uint32_t n, float* a, int32_t* work_int, float* work_float)
{
    if (!valid_size(n))
        return;
    const Tables t = ensure_tables(n, work_int, work_float);
    const XformKernels* k = selected_kernels();
    float tmp[XFORM_MAX_SIZE];
    k->dct_pre(n, a, t.dc, t.ds, tmp);
    real_inverse(k, n, tmp, tmp, t);
    for (uint32_t i = 0; i < n / 2; i++) {
        a[2 * i] = tmp[i];
        a[2 * i + 1] = tmp[n - 1 - i];
    }
}

void xform_dct_forward(uint32_t n, float* a, int32_t* work_int, float* work_float)
{
    if (!valid_size(n))
        return;
    const Tables t = ensure_tables(n, work_int, work_float);
    float tmp[XFORM_MAX_SIZE];
    for (uint32_t i = 0; i < n / 2; i++) {
        tmp[i] = a[2 * i];
        tmp[n - 1 - i] = a[2 * i + 1];
    }
    real_forward(n, tmp, t);
    a[0] = 0.5f * tmp[0];
    a[n / 2] = tmp[1] / XFORM_SQRT2;
    for (uint32_t k = 1; k < n / 2; k++) {
        const float c = t.dc[k], s = t.ds[k];
        const float r = tmp[2 * k], i = tmp[2 * k + 1];
        a[k] = c * r - s * i;
        a[n - k] = s * r + c * i;
    }
}
