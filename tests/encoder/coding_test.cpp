// The encoder's bit-level writers against the decoder's readers: coefficient
// and residue blocks, and the code-table choice with every map form.
#include "encoder/coefcode.h"
#include "encoder/trees.h"
#include "video/bitreader.h"
#include "video/coeffs.h"
#include "video/tables.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// The reader covers exactly the given bytes.
BitReader reader_for(const std::vector<uint8_t>& bytes)
{
    BitReader r;
    vdec_reader_init(&r, bytes.data(), bytes.data() + bytes.size());
    return r;
}

// A BitList is replayed into a BitWriter and finished as word-aligned bytes.
std::vector<uint8_t> words_of(const BitList& bits)
{
    BitWriter w;
    bits.append_to(w);
    return w.finish_words();
}

TEST(CoefficientWriter, DecoderReadsBackEveryMagnitudeRange)
{
    std::mt19937 rng(7);
    // (largest magnitude, share of non-zero coefficients in percent)
    const struct {
        int largest, density;
    } cases[] = {{0, 0},     {1, 10},     {1, 100},     {3, 50},  {40, 20}, {255, 5},
                 {1000, 60}, {32767, 3},  {32767, 100}, {1, 2},   {2, 5},   {7, 1}};
    for (const auto& c : cases)
        for (int trial = 0; trial < 200; trial++) {
            // Index 0 is never set: the coefficient reader fills only positions 1 to 63, which
            // block[0] still holding 99 checks.
            int32_t coded[64] = {};
            for (int i = 1; i < 64; i++)
                if (c.largest && static_cast<int>(rng() % 100) < c.density) {
                    // Magnitudes run from 1 to largest, each sign equally likely.
                    const int m = 1 + static_cast<int>(rng() % static_cast<unsigned>(c.largest));
                    coded[i] = rng() & 1 ? -m : m;
                }
            BitList bits;
            venc_put_coeffs(bits, coded);
            EXPECT_EQ(bits.size(), venc_coeff_bits(coded));
            bits.put(0x5a, 8); // a marker: the reader must stop exactly before it
            const std::vector<uint8_t> bytes = words_of(bits);
            BitReader r = reader_for(bytes);
            int16_t block[64];
            block[0] = 99;
            vdec_read_dct_coeffs(block, r);
            EXPECT_EQ(read_bits(r, 8), 0x5au) << "largest " << c.largest << " trial " << trial;
            EXPECT_EQ(block[0], 99);
            for (int i = 1; i < 64; i++)
                ASSERT_EQ(block[COEF_ORDER[i]], coded[i]) << "coded index " << i << ", largest " << c.largest;
        }
}

TEST(ResidueWriter, DecoderReadsBackUpToTheEventLimit)
{
    std::mt19937 rng(11);
    const int largest[] = {0, 1, 2, 7, 100, 127, 128};
    for (int top : largest)
        for (int trial = 0; trial < 30; trial++) {
            int32_t coded[64] = {};
            for (int i = 0; i < 64; i++)
                if (top && rng() % 6 == 0) {
                    const int m = 1 + static_cast<int>(rng() % static_cast<unsigned>(top));
                    // Magnitude 128 only as -128, the one value of that size an int8_t holds.
                    coded[i] = m == 128 ? -128 : rng() & 1 ? -m : m;
                }
            // Blocks with more than 128 events are skipped; the writer puts a 7-bit limit first,
            // which the reader takes before the residue.
            if (venc_residue_events(coded) > 128)
                continue;
            BitList bits;
            venc_put_residue(bits, coded);
            EXPECT_EQ(bits.size(), venc_residue_bits(coded));
            bits.put(0x3c, 8);
            const std::vector<uint8_t> bytes = words_of(bits);
            BitReader r = reader_for(bytes);
            const unsigned limit = read_bits(r, 7);
            int8_t residue[64];
            vdec_read_residue(residue, r, limit);
            EXPECT_EQ(read_bits(r, 8), 0x3cu) << "top " << top << " trial " << trial;
            for (int i = 0; i < 64; i++)
                ASSERT_EQ(residue[COEF_ORDER[i]], static_cast<int8_t>(coded[i])) << "coded index " << i;
        }
}

// The decoder's symbol for code index i must be the symbol the encoder gave
// that index, for every table and every map form and depth.
TEST(TreeChoice, EveryFormDecodesToTheEncodersMap)
{
    std::mt19937 rng(3);
    uint32_t freq[16];
    for (auto& f : freq)
        f = rng() % 50;
    std::vector<TreeForce> forces;
    // Table 0 only in the identity form; tables 1-15 each with list forms 0-7 and shuffle depths
    // 0-3, 181 forces in all.
    forces.push_back({0, TREE_IDENTITY, -1});
    for (int t = 1; t < 16; t++) {
        for (int n = 0; n < 8; n++)
            forces.push_back({t, TREE_LIST, n});
        for (int d = 0; d < 4; d++)
            forces.push_back({t, TREE_SHUFFLE, d});
    }
    for (const TreeForce& f : forces) {
        const TreeCode tree = venc_choose_tree(freq, f);
        ASSERT_EQ(tree.table, f.table);
        ASSERT_EQ(tree.form, f.form);
        BitWriter w;
        venc_put_tree(w, tree);
        for (unsigned s = 0; s < 16; s++)
            venc_put_symbol(w, tree, s);
        const std::vector<uint8_t> bytes = w.finish_words();
        BitReader r = reader_for(bytes);
        HuffTree h;
        vdec_read_tree(r, &h);
        // h.map[i] is the decoder's symbol for code index i; mapping it through the encoder's
        // code_of must give i back.
        for (unsigned i = 0; i < 16; i++)
            EXPECT_EQ(tree.code_of[h.map[i]], i) << "table " << f.table;
        // The sixteen symbols were written in order 0 to 15 after the tree and must read back in
        // that order.
        for (unsigned s = 0; s < 16; s++)
            ASSERT_EQ(vdec_get_symbol(r, h), s) << "table " << f.table << " form " << f.form << " depth " << f.depth;
    }
}

TEST(TreeChoice, FreeChoiceIsNeverWorseThanAnyForcedOne)
{
    const uint32_t skewed[16] = {500, 3, 0, 0, 0, 90, 0, 0, 0, 0, 0, 0, 1, 0, 0, 40};
    const uint32_t flat[16] = {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10};
    const uint32_t none[16] = {};
    for (const uint32_t* freq : {skewed, flat, none}) {
        const uint64_t best = venc_tree_cost(venc_choose_tree(freq), freq);
        for (int t = 0; t < 16; t++)
            EXPECT_LE(best, venc_tree_cost(venc_choose_tree(freq, {t, -1, -1}), freq)) << "table " << t;
    }
    // A single dominant symbol gets a one-bit code.
    EXPECT_EQ(venc_choose_tree(skewed).length[0], 1);
    // Nothing to code: the 4-bit identity tree is the cheapest.
    EXPECT_EQ(venc_tree_cost(venc_choose_tree(none), none), 4u);
}

} // namespace
