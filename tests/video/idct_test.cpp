/*
 * Tests the decoder's quantiser tables and inverse DCT. Quantiser rows are checked against known
 * values and a rounding formula, with an exception list of entries one higher. DC-only blocks are
 * checked against a closed form, and ordinary blocks against a double-precision transform where no
 * wrap can interfere. put, add and put_doubled must agree with vdec_idct and leave the surrounding
 * bytes alone. The last test holds every output routine to idct_reference.h byte for byte,
 * including 32-bit and 8-bit wrap.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "idct_reference.h"
#include "video/idct.h"
#include "video/tables.h"

namespace {

// The weights the quantiser rows carry besides the transform's own scaling.
const int M_INTRA[64] = {
    16, 16, 16, 19, 16, 19, 22, 22, 22, 22, 26, 24, 26, 22, 22, 27,
    27, 27, 26, 26, 26, 29, 29, 29, 27, 27, 27, 26, 34, 34, 34, 29,
    29, 29, 27, 27, 37, 34, 34, 32, 32, 29, 29, 38, 37, 35, 35, 34,
    35, 40, 40, 40, 38, 38, 48, 48, 46, 46, 58, 56, 56, 69, 69, 83,
};

// Textbook orthonormal 2-D inverse DCT in double precision of the
// dequantised coefficients, scaled to the decoder's pixel units.
void reference_idct(const int16_t block[64], double out[64])
{
    const double pi = std::acos(-1.0);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            double sum = 0;
            for (int u = 0; u < 8; u++)
                for (int v = 0; v < 8; v++) {
                    // For each axis, the zero frequency takes the orthonormal factor sqrt(1/2);
                    // cu*cv/4 is the 2-D normalisation for 8 points.
                    double cu = u ? 1 : std::sqrt(0.5), cv = v ? 1 : std::sqrt(0.5);
                    sum += cu * cv / 4 * block[8 * u + v] * M_INTRA[8 * u + v] *
                           std::cos((2 * y + 1) * u * pi / 16) * std::cos((2 * x + 1) * v * pi / 16);
                }
            // Together with the M_INTRA weights, dividing by 16 gives the units vdec_idct produces
            // with vdec_quant_intra(0), which the test below compares against.
            out[8 * y + x] = sum / 16;
        }
}

} // namespace

TEST(Quant, TellingValuesAndBumpedEntries)
{
    // Worked check against the formula: position 0 has a(0)*a(0) = 1 and weight 16, so 4096*16*1 =
    // 65536. Quantiser 15 scales it by 44, giving 2883584. Inter position 4 has a(0)*a(4) = 1, so
    // 73728 = 4096*18.
    const int32_t intra0[8] = {65536, 90901, 85627, 91511, 65536, 61146, 48768, 24862};
    const int32_t intra15[8] = {2883584, 3999646, 3767584, 4026499, 2883584, 2690421, 2145804, 1093921};
    const int32_t inter0[8] = {65536, 96582, 90979, 86695, 73728, 57928, 42118, 21472};
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(vdec_quant_intra(0)[i], intra0[i]) << i;
        EXPECT_EQ(vdec_quant_intra(15)[i], intra15[i]) << i;
        EXPECT_EQ(vdec_quant_inter(0)[i], inter0[i]) << i;
    }
    // Entries of the exception list are one above the formula; their
    // neighbours are not.
    auto formula = [](int m, double s, int j) {
        const double pi = std::acos(-1.0);
        auto a = [&](int k) { return k ? std::sqrt(2.0) * std::cos(k * pi / 16) : 1.0; };
        // j>>3 is the row frequency and j&7 the column; floor(x + 0.5) rounds halves up.
        return static_cast<int32_t>(std::floor(4096.0 * m * s * a(j >> 3) * a(j & 7) + 0.5));
    };
    // m is the position's weight and s the quantiser's scale (1 at q0, 3.5 at q5, 8 at q9, 28 at
    // q13, 34 at q14, 44 at q15). Each bumped entry is paired with an unbumped neighbour where one
    // is listed, so a bump applied too widely also fails.
    struct Case {
        bool intra;
        unsigned q;
        int j, m;
        double s;
        int bump;
    } cases[] = {
        {true, 5, 33, M_INTRA[33], 3.5, 1},  {true, 5, 32, M_INTRA[32], 3.5, 0},
        {true, 14, 42, M_INTRA[42], 34, 1},  {true, 14, 43, M_INTRA[43], 34, 0},
        {true, 13, 60, M_INTRA[60], 28, 1},  {false, 0, 18, 21, 1, 1},
        {false, 0, 17, 21, 1, 0},            {false, 15, 55, 28, 44, 1},
        {false, 9, 61, 31, 8, 1},            {false, 9, 62, 31, 8, 0},
    };
    for (const Case& c : cases) {
        const int32_t* row = c.intra ? vdec_quant_intra(c.q) : vdec_quant_inter(c.q);
        EXPECT_EQ(row[c.j], formula(c.m, c.s, c.j) + c.bump)
            << (c.intra ? "intra q" : "inter q") << c.q << " position " << c.j;
    }
}

TEST(Idct, DcOnlyBlocksFollowTheFormulaAndWrap)
{
    struct Case {
        int dc;
        uint8_t pixel;
    } cases[] = {
        {0, 0}, {1, 0}, {4, 0}, {5, 1}, {1000, 125}, {2040, 255}, {2047, 0}, // 65631 >> 8 = 256
        {2048, 0},  // (65536 + 127) >> 8 = 256: wraps, no clamp
        {-8, 255},  // (-256 + 127) >> 8 = -1
        {-3, 0},    // (-96 + 127) >> 8 = 0
    };
    for (const Case& c : cases) {
        int16_t block[64] = {};
        block[0] = static_cast<int16_t>(c.dc);
        uint8_t out[64];
        vdec_idct(block, vdec_quant_intra(0), out);
        // The closed form is checked against the table column too, so an error in either one
        // shows. Example: dc 1000 dequantises to 32000, and (32000 + 127) >> 8 = 125.
        uint8_t expected = static_cast<uint8_t>((c.dc * 32 + 127) >> 8);
        EXPECT_EQ(expected, c.pixel) << "case table, dc " << c.dc;
        for (int i = 0; i < 64; i++)
            ASSERT_EQ(out[i], c.pixel) << "dc " << c.dc << " pixel " << i;
    }
}

TEST(Idct, MatchesADoublePrecisionTransform)
{
    // Sparse random blocks from DC-only to full, at quantiser 0, whose
    // results stay inside 0..255 so no wrap hides an error.
    std::mt19937 rng(3);
    int checked = 0;
    for (int trial = 0; trial < 400; trial++) {
        int16_t block[64] = {};
        // A DC of 400..1599 puts the flat level at roughly 50..200, leaving room for AC terms of
        // at most ±20.
        block[0] = static_cast<int16_t>(400 + rng() % 1200);
        int nonzero = trial % 64;
        for (int k = 0; k < nonzero; k++)
            block[1 + rng() % 63] = static_cast<int16_t>(static_cast<int>(rng() % 41) - 20);
        double ref[64];
        reference_idct(block, ref);
        bool in_range = true;
        for (double v : ref)
            in_range &= v > 2 && v < 253;
        if (!in_range)
            continue;
        uint8_t out[64];
        vdec_idct(block, vdec_quant_intra(0), out);
        for (int i = 0; i < 64; i++)
            ASSERT_NEAR(out[i], ref[i], 1.5) << "trial " << trial << " pixel " << i;
        checked++;
    }
    // Guards against the range filter discarding so many trials that the comparison checks almost
    // nothing.
    EXPECT_GT(checked, 200);
}

TEST(Idct, PutDoubledAndAddAgreeWithPut)
{
    std::mt19937 rng(5);
    for (int trial = 0; trial < 50; trial++) {
        int16_t block[64] = {};
        for (int k = 0; k < 64; k += 1 + static_cast<int>(rng() % 6))
            block[k] = static_cast<int16_t>(static_cast<int>(rng() % 4001) - 2000);
        const int32_t* table = trial & 1 ? vdec_quant_inter(trial % 16) : vdec_quant_intra(trial % 16);
        uint8_t plain[64];
        vdec_idct(block, table, plain);

        // Written into a larger plane: bytes around the block stay untouched.
        std::vector<uint8_t> plane(40 * 24, 0xa5);
        // put writes at row 3, column 5 of a 40-byte pitch plane; put_doubled writes a 16x16 area
        // from row 2, column 7.
        vdec_idct_put(block, table, plane.data() + 40 * 3 + 5, 40);
        std::vector<uint8_t> doubled(40 * 24, 0xa5);
        vdec_idct_put_doubled(block, table, doubled.data() + 40 * 2 + 7, 40);
        uint8_t prediction[64];
        for (auto& p : prediction)
            p = static_cast<uint8_t>(rng());
        std::vector<uint8_t> added(40 * 24, 0xa5);
        vdec_idct_add(block, table, added.data() + 40 * 3 + 5, 40, prediction);
        for (int y = 0; y < 24; y++)
            for (int x = 0; x < 40; x++) {
                bool in8 = y >= 3 && y < 11 && x >= 5 && x < 13;
                bool in16 = y >= 2 && y < 18 && x >= 7 && x < 23;
                // Outside the block the index is 0 only to stay in bounds; that value is not used
                // there.
                int i8 = in8 ? 8 * (y - 3) + (x - 5) : 0;
                ASSERT_EQ(plane[40 * y + x], in8 ? plain[i8] : 0xa5) << y << "," << x;
                ASSERT_EQ(added[40 * y + x],
                          in8 ? static_cast<uint8_t>(prediction[i8] + plain[i8]) : 0xa5)
                    << y << "," << x;
                // Each source pixel fills a 2x2 square. Example: y 5, x 10 maps to plain[8*1 + 1].
                ASSERT_EQ(doubled[40 * y + x],
                          in16 ? plain[8 * ((y - 2) / 2) + (x - 7) / 2] : 0xa5)
                    << y << "," << x;
            }
    }
}

TEST(Idct, ExtremeCoefficientsWrapWithoutUndefinedBehaviour)
{
    // Products overflow 32 bits at the largest quantiser; the sanitizer
    // build checks that the arithmetic is defined, this checks determinism.
    int16_t block[64];
    for (int i = 0; i < 64; i++)
        block[i] = static_cast<int16_t>(i & 1 ? -32768 : 32767);
    uint8_t a[64], b[64];
    // At quantiser 15, 32767 times 2883584 is far beyond 32 bits, so every dequantising product
    // wraps.
    vdec_idct(block, vdec_quant_intra(15), a);
    vdec_idct(block, vdec_quant_intra(15), b);
    EXPECT_EQ(std::memcmp(a, b, 64), 0);
}

TEST(Idct, EqualsTheExactReferenceOnRandomBlocks)
{
    // Every coefficient pattern (from DC only through single AC terms to full
    // blocks), every quantiser of both tables, and magnitudes from small to
    // the int16 extremes, where the dequantising product and the butterfly
    // sums wrap at 32 bits and pixels wrap at 8.
    std::mt19937 rng(15);
    auto value = [&](int range) {
        if (range == 0)
            return static_cast<int16_t>(rng() & 1 ? 32767 : -32768);
        return static_cast<int16_t>(static_cast<int>(rng() % (2 * range + 1)) - range);
    };
    const int ranges[] = {3, 40, 2047, 32767, 0};
    int product_wraps = 0;
    for (int trial = 0; trial < 6000; trial++) {
        int16_t block[64] = {};
        const int range = ranges[trial % 5];
        // The range changes every trial and the pattern every five trials, so every pattern meets
        // every range.
        switch ((trial / 5) % 5) {
        case 0: // one AC position (all 63 in turn) beside a DC
            block[0] = value(range);
            // Case 0 recurs once per 25 trials and steps to the next AC position each time, so all
            // 63 positions are covered within the 6000 trials.
            block[1 + (trial / 25) % 63] = value(range);
            break;
        case 1: // first row only: every column takes the DC-only path
            for (int k = 0; k < 8; k++)
                block[k] = rng() & 1 ? value(range) : 0;
            break;
        case 2: // sparse
            for (int k = static_cast<int>(rng() % 64); k < 64; k += 1 + static_cast<int>(rng() % 12))
                block[k] = value(range);
            break;
        case 3: // some columns empty, others full
            for (int c = 0; c < 8; c++)
                if (rng() & 1)
                    for (int k = 0; k < 8; k++)
                        block[8 * k + c] = value(range);
            break;
        default: // full
            for (int16_t& v : block)
                v = value(range);
        }
        // The table kind flips every 25 trials and the quantiser changes every 50, so both tables
        // are used at each quantiser.
        const bool intra = (trial / 25) & 1;
        const unsigned q = static_cast<unsigned>(trial / 50) % 16;
        const int32_t* table = intra ? vdec_quant_intra(q) : vdec_quant_inter(q);
        for (int i = 0; i < 64; i++) {
            int64_t product = int64_t{block[i]} * table[i];
            // Counts dequantising products that do not fit in int32; the final check needs more
            // than 1000 of them, so the wrap path is really exercised.
            product_wraps += product != static_cast<int32_t>(product);
        }

        uint8_t expected[64];
        idct_reference(block, table, expected);
        uint8_t got[64];
        vdec_idct(block, table, got);
        uint8_t put[8 * 11];
        // A pitch of 11 makes the rows non-contiguous, so writes that assume pitch 8 would show
        // up.
        vdec_idct_put(block, table, put, 11);
        uint8_t doubled[16 * 16];
        vdec_idct_put_doubled(block, table, doubled, 16);
        uint8_t prediction[64], added[64];
        for (auto& p : prediction)
            p = static_cast<uint8_t>(rng());
        vdec_idct_add(block, table, added, 8, prediction);
        for (int i = 0; i < 64; i++) {
            const int r = i / 8, k = i % 8;
            ASSERT_EQ(got[i], expected[i]) << "trial " << trial << " pixel " << i;
            ASSERT_EQ(put[11 * r + k], expected[i]) << "trial " << trial << " pixel " << i;
            // Only one pixel of each 2x2 copy (odd row, odd column) is compared here; the full
            // duplication is covered by PutDoubledAndAddAgreeWithPut.
            ASSERT_EQ(doubled[16 * (2 * r + 1) + 2 * k + 1], expected[i]) << "trial " << trial;
            // The sum is taken modulo 256 with no clamping, matching the reference's 8-bit wrap.
            ASSERT_EQ(added[i], static_cast<uint8_t>(prediction[i] + expected[i])) << "trial " << trial;
        }
    }
    EXPECT_GT(product_wraps, 1000);
}
