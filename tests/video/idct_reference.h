// The exact integer inverse DCT, written from the transform's definition for
// tests only: every step is computed in 64 bits and brought back to the 32-bit
// wrap by hand, and every right shift is a floor division. It shares no code
// and no arithmetic tricks with the decoder, so a decoder (plain or SIMD) can
// be held to identical bytes against it:
//
//   uint8_t expected[64];
//   idct_reference(block, vdec_quant_intra(q), expected);
#pragma once
#include <cstdint>

namespace idct_ref {

// Reduces to the 32-bit two's-complement value with the same low 32 bits.
inline int64_t wrap32(int64_t v)
{
    int64_t low = v % 4294967296LL;
    if (low < 0)
        low += 4294967296LL;
    return low >= 2147483648LL ? low - 4294967296LL : low;
}

// Arithmetic right shift by s, as floor(v / 2^s).
inline int64_t floor_shift(int64_t v, int s)
{
    const int64_t d = int64_t{1} << s;
    int64_t q = v / d;
    if (v % d != 0 && v < 0)
        q -= 1;
    return q;
}

inline int64_t add(int64_t a, int64_t b) { return wrap32(a + b); }
inline int64_t sub(int64_t a, int64_t b) { return wrap32(a - b); }
// (a x k) >> 11 on 32 bits, k in units of 1/2048.
inline int64_t scale(int64_t a, int64_t k) { return floor_shift(wrap32(a * k), 11); }

// One 8-point pass; v holds x0..x7 on entry and y0..y7 on return.
inline void butterfly(int64_t v[8])
{
    const int64_t x0 = v[0], x1 = v[1], x2 = v[2], x3 = v[3];
    const int64_t x4 = v[4], x5 = v[5], x6 = v[6], x7 = v[7];

    const int64_t even_sum = add(x0, x4);
    const int64_t even_diff = sub(x0, x4);
    const int64_t sum26 = add(x2, x6);
    const int64_t rot26 = sub(scale(sub(x2, x6), 2896), sum26);
    const int64_t a0 = add(even_sum, sum26);
    const int64_t a1 = add(even_diff, rot26);
    const int64_t a2 = sub(even_diff, rot26);
    const int64_t a3 = sub(even_sum, sum26);

    const int64_t sum17 = add(x1, x7);
    const int64_t diff17 = sub(x1, x7);
    const int64_t sum35 = add(x3, x5);
    const int64_t diff53 = sub(x5, x3);
    const int64_t b7 = add(sum17, sum35);
    const int64_t z = scale(add(diff17, diff53), 3784);
    const int64_t b6 = sub(add(scale(diff53, -5352), z), b7);
    const int64_t b5 = sub(scale(sub(sum17, sum35), 2896), b6);
    const int64_t b4 = sub(add(scale(diff17, 2217), b5), z);

    v[0] = add(a0, b7);
    v[1] = add(a1, b6);
    v[2] = add(a2, b5);
    v[3] = sub(a3, b4);
    v[4] = add(a3, b4);
    v[5] = sub(a2, b5);
    v[6] = sub(a1, b6);
    v[7] = sub(a0, b7);
}

} // namespace idct_ref

// block: 64 coefficients, natural order; table: one quantiser row (64
// factors); pixels: the 64 results, row-major, low 8 bits (no clamping).
inline void idct_reference(const int16_t block[64], const int32_t table[64], uint8_t pixels[64])
{
    using namespace idct_ref;
    int64_t work[8][8]; // [row][column]
    // Columns: dequantise, then the butterfly. A column with no AC is its DC
    // everywhere, which is also what the butterfly gives, so no shortcut here.
    for (int c = 0; c < 8; c++) {
        int64_t v[8];
        for (int k = 0; k < 8; k++)
            v[k] = floor_shift(wrap32(int64_t{block[8 * k + c]} * table[8 * k + c]), 11);
        butterfly(v);
        for (int k = 0; k < 8; k++)
            work[k][c] = v[k];
    }
    // Rows: the butterfly, then (y + 127) >> 8 keeping the low byte.
    for (int r = 0; r < 8; r++) {
        int64_t v[8];
        for (int k = 0; k < 8; k++)
            v[k] = work[r][k];
        butterfly(v);
        for (int k = 0; k < 8; k++) {
            int64_t p = floor_shift(add(v[k], 127), 8);
            pixels[8 * r + k] = static_cast<uint8_t>(((p % 256) + 256) % 256);
        }
    }
}
