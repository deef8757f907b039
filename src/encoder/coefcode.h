// Writers of the bit-plane coded items of transform and residue blocks. They
// replay the decoder's group list exactly, so every decision bit lands where
// the reader expects it.
#pragma once
#include "encoder/bitlist.h"

#include <bit>
#include <cstdint>

// Binary digits of v (0 for 0).
inline unsigned venc_bit_length(uint32_t v) { return static_cast<unsigned>(std::bit_width(v)); }

// Writes coefficients 1..63 of a block given in coding order (coded[0], the
// DC, is not written). Every magnitude must be below 2^15.
void venc_put_coeffs(BitList& out, const int32_t coded[64]);
unsigned venc_coeff_bits(const int32_t coded[64]);

// The number of events (significances and refinements) a residue needs;
// residues with more than 128 events cannot be coded.
unsigned venc_residue_events(const int32_t coded[64]);

// Writes a residue block's 7-bit event limit and the residue (values -128..127
// in coding order; -128 stands for the wrapping 0x80).
void venc_put_residue(BitList& out, const int32_t coded[64]);
unsigned venc_residue_bits(const int32_t coded[64]);
