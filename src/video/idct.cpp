/*
 * Computes the format's 8x8 inverse transform in plain integer code. A column pass dequantises
 * each coefficient and runs the shared butterfly, then a row pass runs it again and rounds to
 * bytes. The put, doubled and add routines all run vdec_idct into a 64-byte scratch block and
 * differ only in how they write it out. vdec_idct_for_level gathers the four into a table and
 * hands it, together with the AVX2 table, to cpu_pick_table.
 */
#include "video/idct.h"

#include <cstring>

#include "base/cpu.h"

namespace {

// The transform is defined on wrapping 32-bit integers: arithmetic runs on
// unsigned values and every shift is arithmetic on the signed reading.
inline uint32_t sar(uint32_t v, unsigned s)
{
    // Shifting the signed reading keeps the sign, so sar(-3 as unsigned, 1) gives -2 rather than a
    // large positive value.
    return static_cast<uint32_t>(static_cast<int32_t>(v) >> s);
}

inline void butterfly(const uint32_t x[8], uint32_t y[8])
{
    uint32_t e0 = x[0] + x[4];
    uint32_t e1 = x[0] - x[4];
    uint32_t s26 = x[2] + x[6];
    // Products are taken on unsigned values so that an overflow wraps instead of being undefined,
    // and are then shifted down 11 bits.
    uint32_t d26 = sar((x[2] - x[6]) * 2896u, 11) - s26;
    uint32_t a0 = e0 + s26;
    uint32_t a3 = e0 - s26;
    uint32_t a1 = e1 + d26;
    uint32_t a2 = e1 - d26;
    uint32_t s17 = x[1] + x[7];
    uint32_t s35 = x[3] + x[5];
    uint32_t b7 = s17 + s35;
    uint32_t z = sar(((x[1] - x[7]) + (x[5] - x[3])) * 3784u, 11);
    uint32_t b6 = sar((x[5] - x[3]) * static_cast<uint32_t>(-5352), 11) + z - b7;
    uint32_t b5 = sar((s17 - s35) * 2896u, 11) - b6;
    uint32_t b4 = sar((x[1] - x[7]) * 2217u, 11) + b5 - z;
    y[0] = a0 + b7;
    y[1] = a1 + b6;
    y[2] = a2 + b5;
    y[3] = a3 - b4;
    y[4] = a3 + b4;
    y[5] = a2 - b5;
    y[6] = a1 - b6;
    y[7] = a0 - b7;
}

} // namespace

void vdec_idct(const int16_t block[64], const int32_t* table, uint8_t pixels[64])
{
    uint32_t work[64];
    for (int c = 0; c < 8; c++) {
        uint32_t x[8], y[8];
        x[0] = sar(static_cast<uint32_t>(block[c]) * static_cast<uint32_t>(table[c]), 11);
        // A column whose only non-zero coefficient is in row 0 fills all eight of its work entries
        // with x[0] and skips the butterfly.
        if (!(block[8 + c] | block[16 + c] | block[24 + c] | block[32 + c] | block[40 + c] |
              block[48 + c] | block[56 + c])) {
            for (int k = 0; k < 8; k++)
                work[8 * k + c] = x[0];
            continue;
        }
        for (int k = 1; k < 8; k++)
            x[k] = sar(static_cast<uint32_t>(block[8 * k + c]) *
                           static_cast<uint32_t>(table[8 * k + c]),
                       11);
        butterfly(x, y);
        for (int k = 0; k < 8; k++)
            work[8 * k + c] = y[k];
    }
    for (int r = 0; r < 8; r++) {
        uint32_t y[8];
        const uint32_t* x = work + 8 * r;
        if (!(x[1] | x[2] | x[3] | x[4] | x[5] | x[6] | x[7])) {
            // The butterfly of a lone x0 is x0 everywhere.
            std::memset(pixels + 8 * r, static_cast<uint8_t>(sar(x[0] + 127u, 8)), 8);
            continue;
        }
        butterfly(x, y);
        // Rounding adds 127 and shifts right by 8, keeping the low 8 bits: y = 1000 gives 4, while
        // y = -300 gives -1, stored as 255.
        for (int k = 0; k < 8; k++)
            pixels[8 * r + k] = static_cast<uint8_t>(sar(y[k] + 127u, 8));
    }
}

void vdec_idct_put(const int16_t block[64], const int32_t* table, uint8_t* out, ptrdiff_t pitch)
{
    uint8_t pixels[64];
    vdec_idct(block, table, pixels);
    for (int r = 0; r < 8; r++)
        std::memcpy(out + r * pitch, pixels + 8 * r, 8);
}

void vdec_idct_put_doubled(const int16_t block[64], const int32_t* table, uint8_t* out,
                           ptrdiff_t pitch)
{
    uint8_t pixels[64];
    vdec_idct(block, table, pixels);
    for (int r = 0; r < 8; r++) {
        uint8_t* row = out + 2 * r * pitch;
        for (int k = 0; k < 8; k++)
            row[2 * k] = row[2 * k + 1] = pixels[8 * r + k];
        // The 16 doubled bytes of row 2r are copied down to row 2r + 1.
        std::memcpy(row + pitch, row, 16);
    }
}

void vdec_idct_add(const int16_t block[64], const int32_t* table, uint8_t* out, ptrdiff_t pitch,
                   const uint8_t* prediction)
{
    uint8_t pixels[64];
    vdec_idct(block, table, pixels);
    for (int r = 0; r < 8; r++)
        for (int k = 0; k < 8; k++)
            out[r * pitch + k] = static_cast<uint8_t>(prediction[8 * r + k] + pixels[8 * r + k]);
}

// The AVX2 routines, or null in a build without them.
const VdecIdct* vdec_idct_avx2();

const VdecIdct* vdec_idct_for_level(int level)
{
    static const VdecIdct plain = {vdec_idct, vdec_idct_put, vdec_idct_put_doubled, vdec_idct_add};
    // plain is a function-local static, so the pointer returned for it stays valid for the rest of
    // the program.
    return cpu_pick_table<VdecIdct>(level, &plain, nullptr, vdec_idct_avx2());
}

const VdecIdct* vdec_idct_select()
{
    return vdec_idct_for_level(cpu_use_simd() ? cpu_simd_level() : CPU_SIMD_NONE);
}
