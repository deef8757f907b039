// Integer inverse DCT of 8x8 coefficient blocks, with dequantisation folded
// into the first pass. Results are not clamped: pixel values wrap modulo 256,
// as the format defines. Usable from any thread (no state).
#pragma once
#include <cstddef>
#include <cstdint>

// block: 64 coefficients in natural order (row = vertical frequency).
// table: 64 dequantisation factors (vdec_quant_intra / vdec_quant_inter).

// Writes the 8x8 result at out.
void vdec_idct_put(const int16_t block[64], const int32_t* table, uint8_t* out, ptrdiff_t pitch);

// Writes each result pixel to a 2x2 area: 16x16 bytes at out.
void vdec_idct_put_doubled(const int16_t block[64], const int32_t* table, uint8_t* out,
                           ptrdiff_t pitch);

// out = prediction + result, modulo 256; prediction is 8x8 with a row stride of
// 8 and may not overlap out.
void vdec_idct_add(const int16_t block[64], const int32_t* table, uint8_t* out, ptrdiff_t pitch,
                   const uint8_t* prediction);

// The transform alone: the 64 result pixels (low 8 bits), row-major. Exposed
// for the encoder's distortion estimates and for tests.
void vdec_idct(const int16_t block[64], const int32_t* table, uint8_t pixels[64]);

// Every pixel of a block whose only non-zero coefficient is the DC: the
// transform of such a block is this one value everywhere.
inline uint8_t vdec_idct_dc_value(int16_t dc, const int32_t* table)
{
    const int32_t x0 = static_cast<int32_t>(static_cast<uint32_t>(dc) * static_cast<uint32_t>(table[0])) >> 11;
    return static_cast<uint8_t>(static_cast<int32_t>(static_cast<uint32_t>(x0) + 127u) >> 8);
}

// The transform routines of one code path. Every path gives exactly the
// bytes of the plain functions above.
struct VdecIdct {
    void (*idct)(const int16_t block[64], const int32_t* table, uint8_t pixels[64]);
    void (*put)(const int16_t block[64], const int32_t* table, uint8_t* out, ptrdiff_t pitch);
    void (*put_doubled)(const int16_t block[64], const int32_t* table, uint8_t* out, ptrdiff_t pitch);
    void (*add)(const int16_t block[64], const int32_t* table, uint8_t* out, ptrdiff_t pitch,
                const uint8_t* prediction);
};

// The routines for a SIMD level (CPU_SIMD_*), capped at what the processor
// and the build have; CPU_SIMD_NONE gives the plain functions.
const VdecIdct* vdec_idct_for_level(int level);

// The routines the decoder uses now: the processor's level while the use-SIMD
// switch is on, the plain ones otherwise. The one place the choice is made.
const VdecIdct* vdec_idct_select();
