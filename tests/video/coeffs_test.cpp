#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <string>
#include <vector>

#include "encoder/bitwriter.h"
#include "video/coeffs.h"
#include "video/tables.h"

namespace {

struct Stream {
    std::vector<uint8_t> bytes;
    BitReader r;
    size_t consumed() const { return vdec_reader_consumed(r); }
};

// Bits given as a string in reading order ("1 0 11": spaces ignored); the
// stream continues with ones so a reader that reads too far sees non-zero bits.
Stream stream_of(const std::string& bits)
{
    BitWriter bw;
    for (char c : bits)
        if (c == '0' || c == '1')
            bw.put_bit(c == '1');
    bw.put(0xffffffff, 32);
    bw.put(0xffffffff, 32);
    Stream s{bw.finish_words(), {}};
    vdec_reader_init(&s.r, s.bytes.data(), s.bytes.data() + s.bytes.size());
    return s;
}

std::string bits4(unsigned v)
{
    std::string s;
    for (int i = 0; i < 4; i++)
        s += (v >> i & 1) ? '1' : '0';
    return s;
}

// The coefficient coding read step by step, one bit at a time, with the
// group list as a double-ended queue: what the fast reader must equal.
unsigned reference_dct_coeffs(int16_t block[64], BitReader& r)
{
    for (int i = 1; i < 64; i++)
        block[i] = 0;
    const unsigned planes = read_bits(r, 4);
    std::deque<unsigned> list = {4 << 2 | 0, 24 << 2 | 0, 44 << 2 | 0, 1 << 2 | 3, 2 << 2 | 3, 3 << 2 | 3};
    for (unsigned level = planes; level-- > 0;) {
        auto value = [&](unsigned c) {
            int32_t magnitude = 1 << level;
            if (level)
                magnitude |= static_cast<int32_t>(read_bits(r, level));
            block[COEF_ORDER[c]] = static_cast<int16_t>(read_bit(r) ? -magnitude : magnitude);
        };
        size_t i = 0;
        auto quad = [&](unsigned c) {
            for (unsigned k = 0; k < 4; k++) {
                if (read_bit(r)) {
                    list.push_front((c + k) << 2 | 3);
                    i++;
                } else {
                    value(c + k);
                }
            }
        };
        for (; i < list.size(); i++) {
            while (list[i] && read_bit(r)) {
                const unsigned c = list[i] >> 2, mode = list[i] & 3;
                if (mode == 0) {
                    list[i] = (c + 4) << 2 | 1;
                    quad(c); // moves i with the entry when it defers
                } else if (mode == 1) {
                    list[i] = c << 2 | 2;
                    list.push_back((c + 4) << 2 | 2);
                    list.push_back((c + 8) << 2 | 2);
                    list.push_back((c + 12) << 2 | 2);
                } else {
                    list[i] = 0;
                    if (mode == 2)
                        quad(c);
                    else
                        value(c);
                    break;
                }
            }
        }
    }
    return planes;
}

} // namespace

TEST(Coefficients, NoPlanesReadsFourBitsAndClearsAllButTheDc)
{
    Stream s = stream_of(bits4(0));
    int16_t block[64];
    for (int i = 0; i < 64; i++)
        block[i] = 99;
    vdec_read_dct_coeffs(block, s.r);
    EXPECT_EQ(block[0], 99);
    for (int i = 1; i < 64; i++)
        EXPECT_EQ(block[i], 0) << i;
    EXPECT_EQ(s.consumed(), 4u);
}

TEST(Coefficients, OnePlaneGivesUnitValues)
{
    // Level 0 only. (4,mode 0): 1 -> quad 4..7: coded 4 = +1, 5 deferred,
    // 6 = -1, 7 deferred; the 16-group left is examined again: 0.
    // (24,0): 0, (44,0): 0, single 1: +1, single 2: 0, single 3: -1.
    Stream s = stream_of(bits4(1) + "1 00 1 01 1 0  0 0 10 0 11");
    int16_t block[64] = {};
    vdec_read_dct_coeffs(block, s.r);
    int16_t expected[64] = {};
    expected[COEF_ORDER[4]] = 1;
    expected[COEF_ORDER[6]] = -1;
    expected[COEF_ORDER[1]] = 1;
    expected[COEF_ORDER[3]] = -1;
    for (int i = 0; i < 64; i++)
        EXPECT_EQ(block[i], expected[i]) << i;
    EXPECT_EQ(s.consumed(), 4u + 15);
}

TEST(Coefficients, EveryModeAcrossTwoLevels)
{
    // Level 1 (magnitude = 2 + 1 bit):
    //   (4,0): 1 -> quad 4..7: 4 = 0:mag 1:+ -> +3; 5 deferred; 6 deferred;
    //          7 = 0:mag 0:- -> -2. Entry is now (8,1), examined again: 1 ->
    //          (8,2) plus (12,2) (16,2) (20,2) appended; examined again: 0.
    //   (24,0) (44,0) singles 1 2 3: 0 each.
    //   (12,2): 1 -> quad 12..15 all deferred. (16,2): 0. (20,2): 0.
    // Level 0 (magnitude 1), the deferred singles first, newest in front:
    //   15: 1 + ; 14: 0; 13: 0; 12: 1 -; 6: 1 +; 5: 0;
    //   (8,2): 1 -> quad 8..11: 8 = 0:+; 9 deferred; 10 = 0:-; 11 deferred.
    //   (24,0): 0 (44,0): 0 single 1: 1 + ; 2: 0; 3: 0; (16,2): 0 (20,2): 0.
    std::string level1 = "1 010 1 1 001 1 0  0 0 000  1 1111 0 0";
    std::string level0 = "10 0 0 11 10 0  1 00 1 01 1  0 0 10 0 0 0 0";
    Stream s = stream_of(bits4(2) + level1 + level0);
    int16_t block[64] = {};
    vdec_read_dct_coeffs(block, s.r);
    int16_t coded[64] = {};
    coded[1] = 1;
    coded[4] = 3;
    coded[6] = 1;
    coded[7] = -2;
    coded[8] = 1;
    coded[10] = -1;
    coded[12] = -1;
    coded[15] = 1;
    for (int i = 1; i < 64; i++)
        EXPECT_EQ(block[COEF_ORDER[i]], coded[i]) << "coded index " << i;
    size_t bits = 4;
    for (char c : level1 + level0)
        bits += c == '0' || c == '1';
    EXPECT_EQ(s.consumed(), bits);
}

TEST(Coefficients, LargeMagnitudesUseAllLevelBits)
{
    // 15 planes: a single at the top level gets 2^14 + 14 bits.
    std::string bits = bits4(15) + "000" + "1"; // 20-groups 0, single 1: 1
    std::string mag;
    for (int i = 0; i < 14; i++)
        mag += '1';
    bits += mag + "1"; // -(2^15 - 1)
    bits += std::string(2 + 14 * 5, '0'); // singles 2, 3, then nothing more
    Stream s = stream_of(bits);
    int16_t block[64] = {};
    vdec_read_dct_coeffs(block, s.r);
    EXPECT_EQ(block[COEF_ORDER[1]], -32767);
}

TEST(Residue, LimitZeroStopsAfterTheFirstEvent)
{
    // 3 levels (c = 2, m = 4): (4,0): 1 -> quad: coded 4 = 0, sign 1 -> -4.
    Stream s = stream_of("010" "1" "0" "1");
    int8_t residue[64];
    vdec_read_residue(residue, s.r, 0);
    for (int i = 0; i < 64; i++)
        EXPECT_EQ(residue[i], i == COEF_ORDER[4] ? -4 : 0) << i;
    EXPECT_EQ(s.consumed(), 6u);
}

TEST(Residue, TopLevelIsMinus128AndRefinementsWrap)
{
    // c = 7: m = -128 at level 7. (4,0) (24,0) (44,0): 0; (0,2): 1 -> quad
    // 0..3: coded 0 = 0:+ -> 0x80, coded 1 = 0:- -> 0x80, 2 and 3 deferred.
    // Level 6 (m = 64): refine coded 0: 1 -> negative, so 0x80 - 64 = 0x40;
    // coded 1: 0. Walk: 3: 0, 2: 1 sign 0 -> +64, the 20-groups: 0.
    // Level 5 (m = 32): refine 0 (0x40 is positive): 1 -> 0x60; 1: 1 -> 0x80 - 32
    // = 0x60; 2: 1 -> 0x60, event 7, which a limit of 6 stops after.
    std::string bits = "111" "000" "1" "00" "01" "1" "1" "1" "0" "0" "10" "000" "1" "1" "1";
    Stream s = stream_of(bits);
    int8_t residue[64];
    vdec_read_residue(residue, s.r, 6);
    int8_t coded[64] = {};
    coded[0] = 0x60;
    coded[1] = 0x60;
    coded[2] = 0x60;
    for (int i = 0; i < 64; i++)
        EXPECT_EQ(residue[COEF_ORDER[i]], coded[i]) << "coded index " << i;
    EXPECT_EQ(s.consumed(), bits.size());

    // The same stream applied to a prediction wraps modulo 256.
    Stream s2 = stream_of(bits);
    uint8_t prediction[64], out[8 * 12];
    for (int i = 0; i < 64; i++)
        prediction[i] = static_cast<uint8_t>(200 + i);
    vdec_residue_add(s2.r, 6, out, 12, prediction);
    for (int i = 0; i < 64; i++)
        EXPECT_EQ(out[12 * (i / 8) + i % 8], static_cast<uint8_t>(prediction[i] + residue[i])) << i;
}

// Random streams of every plane count and bit density: the reader gives the
// step-by-step reading's coefficients and takes exactly as many bits, also
// when the stream ends inside the block.
TEST(Coefficients, EqualsTheBitByBitReadingOnRandomStreams)
{
    std::mt19937 rng(23);
    for (int n = 0; n < 20000; n++) {
        const unsigned ones = rng() % 9; // chance of a one bit in eighths
        std::vector<uint8_t> bytes(rng() % 2 ? 4 + rng() % 16 : 600);
        for (auto& b : bytes) {
            unsigned v = 0;
            for (int k = 0; k < 8; k++)
                v |= (rng() % 8 < ones ? 1u : 0u) << k;
            b = static_cast<uint8_t>(v);
        }
        bytes[0] = static_cast<uint8_t>((bytes[0] & 0xf0) | (rng() % 16));
        BitReader fast, slow;
        vdec_reader_init(&fast, bytes.data(), bytes.data() + bytes.size());
        vdec_reader_init(&slow, bytes.data(), bytes.data() + bytes.size());
        int16_t got[64], want[64];
        got[0] = want[0] = 77;
        const unsigned planes = vdec_read_dct_coeffs(got, fast);
        ASSERT_EQ(planes, reference_dct_coeffs(want, slow)) << "stream " << n;
        for (int i = 0; i < 64; i++)
            ASSERT_EQ(got[i], want[i]) << "stream " << n << " position " << i;
        ASSERT_EQ(vdec_reader_consumed(fast), vdec_reader_consumed(slow)) << "stream " << n;
    }
}
