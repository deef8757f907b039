// Both transforms reduce to one complex FFT of n/2 points on interleaved
// (re, im) pairs. Every angle they need is a multiple of (pi/2) / Q for a
// resolution Q (n/4 for the real DFT, n for the DCT, whose pre-rotation needs
// a finer step), so a single quarter-wave table q[k] = cos((pi/2) k / Q),
// k = 0..Q, serves all of them: cos(k) = q[k] and sin(k) = q[Q - k]. It fits
// in the caller's float area (Q + 1 <= n/2 resp. 5n/4).
#include "audio/xform.h"

#include <cmath>
#include <cstddef>

namespace {

struct Table {
    const float* q;
    uint32_t res; // Q
};

bool valid_size(uint32_t n)
{
    return n >= 4 && n <= XFORM_MAX_SIZE && (n & (n - 1)) == 0;
}

Table ensure_table(uint32_t n, uint32_t res, int32_t* work_int, float* work_float)
{
    if (work_int[0] != static_cast<int32_t>(n) || work_int[1] != static_cast<int32_t>(res)) {
        const double step = std::atan(1.0) * 2.0 / res;
        for (uint32_t k = 0; k < res; k++)
            work_float[k] = static_cast<float>(std::cos(step * k));
        work_float[res] = 0.0f;
        work_int[0] = static_cast<int32_t>(n);
        work_int[1] = static_cast<int32_t>(res);
    }
    return Table{work_float, res};
}

void bit_reverse(uint32_t m, float* a)
{
    for (uint32_t i = 0, j = 0; i < m; i++) {
        if (i < j) {
            float tr = a[2 * i], ti = a[2 * i + 1];
            a[2 * i] = a[2 * j];
            a[2 * i + 1] = a[2 * j + 1];
            a[2 * j] = tr;
            a[2 * j + 1] = ti;
        }
        uint32_t bit = m >> 1;
        while (bit && (j & bit)) {
            j ^= bit;
            bit >>= 1;
        }
        j |= bit;
    }
}

inline void butterfly(float* a, uint32_t i, uint32_t h, float wr, float wi)
{
    float* p = a + 2 * i;
    float* r = a + 2 * (i + h);
    float xr = r[0] * wr - r[1] * wi;
    float xi = r[0] * wi + r[1] * wr;
    r[0] = p[0] - xr;
    r[1] = p[1] - xi;
    p[0] += xr;
    p[1] += xi;
}

// Complex FFT of m points, in place, unnormalised; sign +1 computes
// sum z e^{+2 pi i k t / m}, sign -1 the forward direction.
void fft(uint32_t m, float* a, Table t, float sign)
{
    bit_reverse(m, a);
    // Length-2 and length-4 stages need no table.
    for (uint32_t i = 0; i < m; i += 2) {
        float* p = a + 2 * i;
        float r0 = p[0], i0 = p[1];
        p[0] = r0 + p[2];
        p[1] = i0 + p[3];
        p[2] = r0 - p[2];
        p[3] = i0 - p[3];
    }
    if (m >= 4) {
        for (uint32_t i = 0; i < m; i += 4) {
            float* p = a + 2 * i;
            float xr = p[4], xi = p[5];
            p[4] = p[0] - xr;
            p[5] = p[1] - xi;
            p[0] += xr;
            p[1] += xi;
            // Twiddle i^sign on the second pair.
            float yr = -sign * p[7], yi = sign * p[6];
            p[6] = p[2] - yr;
            p[7] = p[3] - yi;
            p[2] += yr;
            p[3] += yi;
        }
    }
    for (uint32_t len = 8; len <= m; len <<= 1) {
        const uint32_t half = len / 2, quarter = len / 4;
        const uint32_t step = 4 * t.res / len;
        for (uint32_t base = 0; base < m; base += len) {
            // Angles below pi/2 read the table directly; the rest are a
            // quarter turn on from them.
            for (uint32_t j = 0; j < quarter; j++) {
                uint32_t k = j * step;
                butterfly(a, base + j, half, t.q[k], sign * t.q[t.res - k]);
            }
            for (uint32_t j = 0; j < quarter; j++) {
                uint32_t k = j * step;
                butterfly(a, base + quarter + j, half, -t.q[t.res - k], sign * t.q[k]);
            }
        }
    }
}

// The inverse real DFT of n points in the layout documented in the header; the
// angle 2 pi k / n sits at table index k * step.
void real_inverse(uint32_t n, float* a, Table t)
{
    const uint32_t m = n / 2;
    const uint32_t step = 4 * t.res / n;
    float r0 = a[0], rn = a[1];
    a[0] = 0.5f * (r0 + rn);
    a[1] = 0.5f * (r0 - rn);
    for (uint32_t k = 1; k < m / 2; k++) {
        uint32_t k2 = m - k;
        float ar = a[2 * k], ai = -a[2 * k + 1];
        float br = a[2 * k2], bi = a[2 * k2 + 1];
        float sr = ar + br, si = ai + bi;
        float dr = ar - br, di = ai - bi;
        float wr = t.q[k * step], wi = t.q[t.res - k * step];
        float p = wr * dr - wi * di;
        float q = wr * di + wi * dr;
        a[2 * k] = 0.5f * (sr - q);
        a[2 * k + 1] = 0.5f * (si + p);
        a[2 * k2] = 0.5f * (sr + q);
        a[2 * k2 + 1] = 0.5f * (p - si);
    }
    fft(m, a, t, 1.0f);
}

// Undoes real_inverse up to the factor n/2: the plain DFT of a[] in the layout.
void real_forward(uint32_t n, float* a, Table t)
{
    const uint32_t m = n / 2;
    const uint32_t step = 4 * t.res / n;
    fft(m, a, t, -1.0f);
    float z0r = a[0], z0i = a[1];
    a[0] = z0r + z0i;
    a[1] = z0r - z0i;
    for (uint32_t k = 1; k < m / 2; k++) {
        uint32_t k2 = m - k;
        float zr = a[2 * k], zi = a[2 * k + 1];
        float cr = a[2 * k2], ci = -a[2 * k2 + 1]; // conj(Z[m - k])
        float sr = zr + cr, si = zi + ci;
        // D = -i (Z[k] - conj Z[m - k]); A - B = conj(w^k) D.
        float dr = zi - ci, di = -(zr - cr);
        float wr = t.q[k * step], wi = t.q[t.res - k * step];
        float er = wr * dr + wi * di;
        float ei = wr * di - wi * dr;
        float xr = 0.5f * (sr + er), xi = 0.5f * (si + ei);  // X[k]
        float yr = 0.5f * (sr - er), yi = 0.5f * (si - ei);  // conj X[m - k]
        a[2 * k] = xr;
        a[2 * k + 1] = -xi;
        a[2 * k2] = yr;
        a[2 * k2 + 1] = yi;
    }
}

constexpr float SQRT2 = 1.41421356237309504880f;

} // namespace

void xform_real_inverse(uint32_t n, float* a, int32_t* work_int, float* work_float)
{
    if (!valid_size(n))
        return;
    real_inverse(n, a, ensure_table(n, n / 4, work_int, work_float));
}

void xform_real_forward(uint32_t n, float* a, int32_t* work_int, float* work_float)
{
    if (!valid_size(n))
        return;
    real_forward(n, a, ensure_table(n, n / 4, work_int, work_float));
}

// The DCT becomes a real DFT of the same size after rotating each pair
// (a[k], a[n - k]) by pi k / (2n); the even outputs then come out in order
// and the odd ones in reverse.
void xform_dct_inverse(uint32_t n, float* a, int32_t* work_int, float* work_float)
{
    if (!valid_size(n))
        return;
    Table t = ensure_table(n, n, work_int, work_float);
    float tmp[XFORM_MAX_SIZE];
    tmp[0] = 2.0f * a[0];
    tmp[1] = SQRT2 * a[n / 2];
    for (uint32_t k = 1; k < n / 2; k++) {
        float c = t.q[k], s = t.q[n - k];
        tmp[2 * k] = c * a[k] + s * a[n - k];
        tmp[2 * k + 1] = c * a[n - k] - s * a[k];
    }
    real_inverse(n, tmp, t);
    for (uint32_t i = 0; i < n / 2; i++) {
        a[2 * i] = tmp[i];
        a[2 * i + 1] = tmp[n - 1 - i];
    }
}

void xform_dct_forward(uint32_t n, float* a, int32_t* work_int, float* work_float)
{
    if (!valid_size(n))
        return;
    Table t = ensure_table(n, n, work_int, work_float);
    float tmp[XFORM_MAX_SIZE];
    for (uint32_t i = 0; i < n / 2; i++) {
        tmp[i] = a[2 * i];
        tmp[n - 1 - i] = a[2 * i + 1];
    }
    real_forward(n, tmp, t);
    a[0] = 0.5f * tmp[0];
    a[n / 2] = tmp[1] / SQRT2;
    for (uint32_t k = 1; k < n / 2; k++) {
        float c = t.q[k], s = t.q[n - k];
        float r = tmp[2 * k], i = tmp[2 * k + 1];
        a[k] = c * r - s * i;
        a[n - k] = s * r + c * i;
    }
}
