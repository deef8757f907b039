/*
 * Scalar versions of the encoder's kernels, the DCT basis tables every code path reads, and the
 * choice among the plain, SSE2 and AVX2 tables. The plain table is the reference the SIMD tables
 * must reproduce bit for bit. The basis is built once, on first use, and is shared read-only after
 * that.
 */
#include "encoder/kernels.h"

#include "base/cpu.h"

#include <cmath>
#include <cstdlib>

namespace {

unsigned sad_8x8(const uint8_t* a, ptrdiff_t pa, const uint8_t* b, ptrdiff_t pb)
{
    unsigned s = 0;
    // Each row adds at most 8 × 255, so the total stays at or below 16320.
    for (int y = 0; y < 8; y++, a += pa, b += pb)
        for (int x = 0; x < 8; x++)
            s += static_cast<unsigned>(std::abs(a[x] - b[x]));
    return s;
}

uint32_t sse_8x8(const uint8_t* a, ptrdiff_t pa, const uint8_t* b, ptrdiff_t pb)
{
    uint32_t s = 0;
    for (int y = 0; y < 8; y++, a += pa, b += pb)
        for (int x = 0; x < 8; x++) {
            const int d = a[x] - b[x];
            s += static_cast<uint32_t>(d * d);
        }
    return s;
}

// The small pixel for big position (r, c) is small[(r/2)*8 + c/2]. For example, r = 5 and c = 3
// read small[17]. The worst case, 256 × 255², is about 16.6 million, which fits in 32 bits.
uint32_t sse_doubled(const uint8_t small[64], const uint8_t big[256])
{
    uint32_t s = 0;
    for (int r = 0; r < 16; r++)
        for (int c = 0; c < 16; c++) {
            const int d = small[(r / 2) * 8 + c / 2] - big[r * 16 + c];
            s += static_cast<uint32_t>(d * d);
        }
    return s;
}

// One 1-D transform of each row of in, stored as a column of out; two of
// them transform rows, then columns.
void fdct_pass(const VencDctBasis& basis, const float in[64], float out[64])
{
    // This gives out[k*8+n] = sum over m of in[n*8+m]·basis[k][m], so the result is stored
    // transposed. Running the pass again on tmp transforms the original columns, which makes out =
    // B F Bᵀ. The ascending m order is the order the SIMD routines keep.
    for (int n = 0; n < 8; n++)
        for (int k = 0; k < 8; k++) {
            float s = 0;
            for (int m = 0; m < 8; m++)
                s += in[n * 8 + m] * basis[k][m];
            out[k * 8 + n] = s;
        }
}

void fdct(const int16_t f[64], float out[64])
{
    const VencDctBasis& basis = venc_dct_basis();
    float in[64], tmp[64];
    for (int i = 0; i < 64; i++)
        in[i] = f[i];
    // The first pass reads the float copy, because the pass works on floats only.
    fdct_pass(basis, in, tmp);
    fdct_pass(basis, tmp, out);
}

const VencKernels PLAIN = {sad_8x8, sse_8x8, sse_doubled, fdct};

struct Basis {
    VencDctBasis b, t;
    Basis()
    {
        const double pi = 3.14159265358979323846;
        for (int k = 0; k < 8; k++)
            for (int n = 0; n < 8; n++) {
                // Row 0 uses the factor 1 and every other row uses sqrt 2. For example, b[1][0] =
                // sqrt2·cos(pi/16).
                b[k][n] = static_cast<float>((k ? std::sqrt(2.0) : 1.0) * std::cos((2 * n + 1) * k * pi / 16));
                t[n][k] = b[k][n];
            }
    }
};

const Basis& basis_tables()
{
    // The function-local static is constructed once, on the first call, and later calls return the
    // same tables.
    static const Basis basis;
    return basis;
}

} // namespace

const VencDctBasis& venc_dct_basis() { return basis_tables().b; }
const VencDctBasis& venc_dct_basis_transposed() { return basis_tables().t; }

const VencKernels* venc_kernels_for_level(int level)
{
    // The plain table is passed alongside the SSE2 and AVX2 tables. Either SIMD table may be null
    // when the build lacks it.
    return cpu_pick_table(level, &PLAIN, venc_kernels_sse2(), venc_kernels_avx2());
}

const VencKernels* venc_kernels_select() { return venc_kernels_for_level(cpu_simd_level()); }
