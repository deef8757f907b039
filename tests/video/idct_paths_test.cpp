// Every code path of the inverse DCT (the plain one and each SIMD level this
// processor can be capped to) gives exactly the reference transform's bytes,
// wrap-around included.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "base/cpu.h"
#include "idct_reference.h"
#include "video/idct.h"
#include "video/tables.h"

namespace {

// Seeded blocks of every kind the decoder meets, and some it never should:
// DC only, a few low coefficients, dense ones, and extreme values that make
// the 32-bit arithmetic wrap. Tables are real quantiser rows or random ones.
struct Case {
    int16_t block[64];
    int32_t table[64];
};

std::vector<Case> random_cases()
{
    std::mt19937 rng(20261213);
    std::vector<Case> cases;
    for (int i = 0; i < 4000; i++) {
        Case c{};
        const int kind = i % 5;
        const int32_t* q = (i & 1 ? vdec_quant_intra : vdec_quant_inter)(rng() % 16);
        std::memcpy(c.table, q, sizeof c.table);
        c.block[0] = static_cast<int16_t>(rng() % 4096 - 2048);
        if (kind == 1) // a few low frequencies
            for (int k = 0; k < 4; k++)
                c.block[rng() % 20] = static_cast<int16_t>(static_cast<int>(rng() % 64) - 32);
        if (kind == 2) // dense, moderate
            for (int16_t& v : c.block)
                v = static_cast<int16_t>(static_cast<int>(rng() % 512) - 256);
        if (kind == 3) // anything: products and sums wrap
            for (int16_t& v : c.block)
                v = static_cast<int16_t>(rng());
        if (kind == 4) { // random factors too, a column or a row at a time
            for (int32_t& t : c.table)
                t = static_cast<int32_t>(rng());
            for (int k = 0; k < 8; k++)
                c.block[i & 2 ? 8 * k + i % 8 : 8 * (i % 8) + k] = static_cast<int16_t>(rng());
        }
        cases.push_back(c);
    }
    return cases;
}

} // namespace

TEST(IdctPaths, EveryLevelGivesTheReferenceBytes)
{
    const std::vector<Case> cases = random_cases();
    constexpr ptrdiff_t pitch = 40;
    for (int level = CPU_SIMD_NONE; level <= cpu_simd_level(); level++) {
        const VdecIdct* f = vdec_idct_for_level(level);
        for (size_t i = 0; i < cases.size(); i++) {
            const Case& c = cases[i];
            uint8_t want[64], got[64];
            idct_reference(c.block, c.table, want);
            f->idct(c.block, c.table, got);
            ASSERT_EQ(0, std::memcmp(want, got, 64)) << "level " << level << " case " << i;

            // The three output routines side by side in a plane whose other
            // bytes must stay intact: put at column 1, add at 10, doubled at 19.
            uint8_t prediction[64];
            for (int k = 0; k < 64; k++)
                prediction[k] = static_cast<uint8_t>(i * 7 + k * 13);
            uint8_t plane_want[16 * pitch], plane_got[16 * pitch];
            std::memset(plane_want, 0xA5, sizeof plane_want);
            std::memset(plane_got, 0xA5, sizeof plane_got);
            for (int r = 0; r < 8; r++)
                for (int k = 0; k < 8; k++) {
                    const uint8_t p = want[8 * r + k];
                    plane_want[r * pitch + 1 + k] = p;
                    plane_want[r * pitch + 10 + k] = static_cast<uint8_t>(prediction[8 * r + k] + p);
                    for (int d = 0; d < 4; d++)
                        plane_want[(2 * r + d / 2) * pitch + 19 + 2 * k + d % 2] = p;
                }
            f->put(c.block, c.table, plane_got + 1, pitch);
            f->add(c.block, c.table, plane_got + 10, pitch, prediction);
            f->put_doubled(c.block, c.table, plane_got + 19, pitch);
            ASSERT_EQ(0, std::memcmp(plane_want, plane_got, sizeof plane_want)) << "level " << level << " case " << i;
        }
    }
}

TEST(IdctPaths, DcOnlyValueIsTheWholeTransform)
{
    const int16_t dcs[] = {0, 1, -1, 1024, 2047, -1023, 32767, -32768};
    for (unsigned q = 0; q < 16; q++)
        for (const int32_t* table : {vdec_quant_intra(q), vdec_quant_inter(q)})
            for (int16_t dc : dcs) {
                int16_t block[64] = {dc};
                uint8_t pixels[64];
                idct_reference(block, table, pixels);
                for (int k = 0; k < 64; k++)
                    ASSERT_EQ(pixels[k], vdec_idct_dc_value(dc, table)) << "q " << q << " dc " << dc;
            }
}
