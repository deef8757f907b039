// The hot loops of the encoder's block choice: motion search differences,
// block distortion and the forward transform, one table of routines per code
// path.
//
// Every path gives exactly the plain routines' results: the integer ones are
// exact, and the transform adds the same float products in the same order on
// every path (no fused multiply-add), so the encoder's bytes do not depend on
// the processor. Usable from any thread (the tables are constant).
#pragma once
#include <cstddef>
#include <cstdint>

struct VencKernels {
    // Sum of absolute differences of two 8x8 blocks.
    unsigned (*sad_8x8)(const uint8_t* a, ptrdiff_t pitch_a, const uint8_t* b, ptrdiff_t pitch_b);
    // Sum of squared differences of two 8x8 blocks.
    uint32_t (*sse_8x8)(const uint8_t* a, ptrdiff_t pitch_a, const uint8_t* b, ptrdiff_t pitch_b);
    // Sum of squared differences between a 16x16 block (row stride 16) and
    // an 8x8 block (row stride 8) shown with every pixel doubled both ways.
    uint32_t (*sse_doubled)(const uint8_t small[64], const uint8_t big[256]);
    // Projection of the residual or pixels f (natural order) on the 64 basis
    // functions of venc_dct_basis(): out[8 r + c] for row frequency r and
    // column frequency c.
    void (*fdct)(const int16_t f[64], float out[64]);
};

// basis[k][n] = s_k cos((2n+1) k pi / 16), s_0 = 1, s_k = sqrt 2.
typedef float VencDctBasis[8][8];
const VencDctBasis& venc_dct_basis();
// The same transposed: [n][k] = basis[k][n], rows for the SIMD products.
const VencDctBasis& venc_dct_basis_transposed();

// The routines for a SIMD level (CPU_SIMD_*), capped at what the processor
// and the build have; CPU_SIMD_NONE gives the plain routines.
const VencKernels* venc_kernels_for_level(int level);

// The routines for the processor's level as cpu_simd_level() reports it (a
// cap set with cpu_force_simd included). The one place the encoder chooses.
const VencKernels* venc_kernels_select();

// The SIMD tables of this build, null where the build has none.
const VencKernels* venc_kernels_sse2();
const VencKernels* venc_kernels_avx2();
