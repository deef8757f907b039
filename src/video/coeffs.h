// Bit-plane coding of DCT coefficients and of 8-bit residues.
#pragma once
#include <cstddef>
#include <cstdint>

#include "video/bitreader.h"

// Sets coefficients 1..63 of block (natural order) from the stream; block[0]
// (the DC, from a bundle) is left as the caller set it. Returns the number
// of bit planes: 0 means every coefficient but the DC is zero.
unsigned vdec_read_dct_coeffs(int16_t block[64], BitReader& r);

// Reads a residue of 64 signed 8-bit values (natural order), stopping right
// after event number limit + 1.
void vdec_read_residue(int8_t residue[64], BitReader& r, unsigned limit);

// out = prediction + residue, modulo 256; prediction is 8x8 with stride 8.
void vdec_residue_add(BitReader& r, unsigned limit, uint8_t* out, ptrdiff_t pitch,
                      const uint8_t* prediction);
