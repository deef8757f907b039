// Constant tables of the video bitstream: the sixteen prefix codes, the run
// scan orders, the coefficient coding order and the dequantisation factors.
// Shared by the decoder and the encoder, which must agree on every bit.
#pragma once
#include <cstdint>

// Code length of each code index (0..15) for each of the 16 code tables.
extern const uint8_t VIDEO_CODE_LENGTHS[16][16];
// Longest code of each table (4..7): a lookup table has 2^longest entries.
extern const uint8_t VIDEO_CODE_LONGEST[16];
// Each code's bits in reading order packed from bit 0 upward: the value to
// hand to BitWriter::put(word, length).
extern const uint16_t VIDEO_CODE_WORDS[16][16];

// Lookup table of code table t (0..15): indexed by the next VIDEO_CODE_LONGEST[t]
// bits of the stream (first bit least significant); entry = length << 4 | index.
// Built on first use (thread-safe); never null.
const uint8_t* vdec_code_table(unsigned t);

// The 16 scan orders of run blocks: positions (row * 8 + column) in the order
// they are filled.
extern const uint8_t RUN_SCANS[16][64];

// Coding order of coefficients and residues: COEF_ORDER[coded] = natural position.
extern const uint8_t COEF_ORDER[64];

// Dequantisation factors of quantiser q (0..15, larger values are masked),
// 64 signed factors in natural order. Built once on first use (thread-safe).
const int32_t* vdec_quant_intra(unsigned q);
const int32_t* vdec_quant_inter(unsigned q);
