#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "encoder/bitwriter.h"
#include "video/bitreader.h"
#include "video/tables.h"

namespace {

BitReader reader_for(const std::vector<uint8_t>& bytes)
{
    BitReader r;
    vdec_reader_init(&r, bytes.data(), bytes.data() + bytes.size());
    return r;
}

// Bits consumed so far by a reader over bytes.
size_t consumed(const BitReader& r, const std::vector<uint8_t>& bytes)
{
    (void)bytes;
    return vdec_reader_consumed(r);
}

std::string reading_order(unsigned word, unsigned length)
{
    std::string s;
    for (unsigned i = 0; i < length; i++)
        s += (word >> i & 1) ? '1' : '0';
    return s;
}

} // namespace

TEST(BitReader, ValuesOfEveryWidthRoundTripAcrossWords)
{
    std::mt19937 rng(7);
    std::vector<std::pair<uint32_t, unsigned>> values;
    BitWriter bw;
    for (int i = 0; i < 2000; i++) {
        unsigned n = 1 + rng() % 16;
        uint32_t v = rng() & ((1u << n) - 1);
        if (rng() % 4 == 0)
            n = 0; // a single bit through read_bit
        values.push_back({v & (n ? ~0u : 1u), n});
        bw.put(v, n ? n : 1);
    }
    auto bytes = bw.finish_words();
    BitReader r = reader_for(bytes);
    for (size_t i = 0; i < values.size(); i++) {
        auto [v, n] = values[i];
        uint32_t got = n ? read_bits(r, n) : read_bit(r);
        ASSERT_EQ(got, v) << "value " << i << " of " << n << " bits";
    }
    EXPECT_FALSE(vdec_reader_overrun(r));
}

TEST(BitReader, ValueSpanningWordsTakesLowBitsFromOldWord)
{
    // 30 bits consumed, then a 4-bit value: bits 30..31 of word 0 are its low
    // bits and bits 0..1 of word 1 its high bits.
    std::vector<uint8_t> bytes = {0, 0, 0, 0x80, 0x02, 0, 0, 0}; // word0 bit31 = 1, word1 bit1 = 1
    BitReader r = reader_for(bytes);
    read_bits(r, 15);
    read_bits(r, 15);
    EXPECT_EQ(read_bits(r, 4), 0xAu); // 0b10 from the old word, 0b10 from the new one
    EXPECT_EQ(vdec_reader_consumed(r), 34u);
    EXPECT_EQ(vdec_reader_next_word(r), bytes.data() + 8);
}

TEST(BitReader, EndOfDataGivesZeroBitsAndIsRemembered)
{
    // 6 bytes: the partial second word is padded with zeros, the third load
    // finds nothing and marks the reader.
    std::vector<uint8_t> bytes = {0xff, 0xff, 0xff, 0xff, 0x01, 0x80};
    BitReader r = reader_for(bytes);
    EXPECT_EQ(read_bits(r, 16), 0xffffu);
    EXPECT_EQ(read_bits(r, 16), 0xffffu);
    EXPECT_EQ(read_bits(r, 16), 0x8001u);
    EXPECT_EQ(vdec_reader_next_word(r), bytes.data() + bytes.size());
    EXPECT_FALSE(vdec_reader_overrun(r));
    EXPECT_EQ(read_bits(r, 16), 0u);
    EXPECT_EQ(read_bit(r), 0u);
    EXPECT_EQ(read_bits(r, 16), 0u);
    EXPECT_TRUE(vdec_reader_overrun(r));
    EXPECT_EQ(vdec_reader_next_word(r), bytes.data() + bytes.size());
}

TEST(CodeTables, CodesAreTheOnesTheFormatDefines)
{
    struct Case {
        unsigned table, index;
        const char* bits;
    } cases[] = {
        {0, 1, "1000"},  {0, 8, "0001"},   {0, 15, "1111"},  {1, 0, "0"},       {1, 1, "1000"},
        {1, 2, "11000"}, {1, 9, "11001"},  {1, 15, "11111"}, {2, 0, "00"},      {2, 1, "01"},
        {2, 2, "1000"},  {2, 3, "1001"},   {2, 4, "10100"},  {2, 15, "11111"},  {7, 0, "0"},
        {7, 1, "100"},   {7, 3, "11000"},  {13, 4, "111000"}, {15, 15, "1111111"}, {3, 1, "010"},
    };
    for (const Case& c : cases) {
        unsigned len = VIDEO_CODE_LENGTHS[c.table][c.index];
        EXPECT_EQ(reading_order(VIDEO_CODE_WORDS[c.table][c.index], len), c.bits)
            << "table " << c.table << " index " << c.index;
    }
}

TEST(CodeTables, LookupTablesAreCompletePrefixCodes)
{
    for (unsigned t = 0; t < 16; t++) {
        const uint8_t* table = vdec_code_table(t);
        unsigned longest = VIDEO_CODE_LONGEST[t];
        std::vector<unsigned> hits(16);
        for (unsigned e = 0; e < (1u << longest); e++) {
            unsigned len = table[e] >> 4, index = table[e] & 15;
            ASSERT_EQ(len, VIDEO_CODE_LENGTHS[t][index]) << "table " << t << " entry " << e;
            ASSERT_EQ(e & ((1u << len) - 1), VIDEO_CODE_WORDS[t][index]) << "table " << t;
            hits[index]++;
        }
        for (unsigned i = 0; i < 16; i++) // each code owns exactly 2^(L - len) entries
            EXPECT_EQ(hits[i], 1u << (longest - VIDEO_CODE_LENGTHS[t][i])) << "table " << t;
    }
}

TEST(Symbols, RandomSymbolsOfEveryTableDecode)
{
    std::mt19937 rng(11);
    for (unsigned t = 0; t < 16; t++) {
        HuffTree tree{vdec_code_table(t), VIDEO_CODE_LONGEST[t], {}};
        for (unsigned i = 0; i < 16; i++)
            tree.map[i] = static_cast<uint8_t>(15 - i);
        std::vector<unsigned> symbols;
        BitWriter bw;
        for (int i = 0; i < 300; i++) {
            unsigned idx = rng() % 16;
            symbols.push_back(idx);
            bw.put(VIDEO_CODE_WORDS[t][idx], VIDEO_CODE_LENGTHS[t][idx]);
            if (i % 7 == 0)
                bw.put(rng(), 3); // shift later codes across word boundaries
        }
        auto bytes = bw.finish_words();
        BitReader r = reader_for(bytes);
        for (int i = 0; i < 300; i++) {
            ASSERT_EQ(vdec_get_symbol(r, tree), 15 - symbols[i]) << "table " << t << " symbol " << i;
            if (i % 7 == 0)
                read_bits(r, 3);
        }
        EXPECT_FALSE(vdec_reader_overrun(r));
    }
}

TEST(Symbols, ShortCodeDoesNotLoadTheNextWord)
{
    // 30 bits consumed; table 7 needs a 6-bit peek, but its code for index 0
    // is one bit long.
    BitWriter bw;
    bw.put(0, 30);
    bw.put(0, 1); // index 0
    bw.put(1, 1);
    bw.put(0xffffffff, 32);
    auto bytes = bw.finish_words();
    BitReader r = reader_for(bytes);
    read_bits(r, 15);
    read_bits(r, 15);
    HuffTree tree{vdec_code_table(7), 6, {}};
    for (unsigned i = 0; i < 16; i++)
        tree.map[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(vdec_get_symbol(r, tree), 0u);
    EXPECT_EQ(vdec_reader_next_word(r), bytes.data() + 4);
    EXPECT_EQ(vdec_reader_consumed(r), 31u);
    // Now a code that crosses: "1" + "00" from the next word = index 1 ("100").
    std::vector<uint8_t> b2 = {0, 0, 0, 0x80, 0, 0, 0, 0};
    BitReader r2 = reader_for(b2);
    read_bits(r2, 15);
    read_bits(r2, 16);
    EXPECT_EQ(vdec_get_symbol(r2, tree), 1u);
    EXPECT_EQ(vdec_reader_next_word(r2), b2.data() + 8);
    EXPECT_EQ(vdec_reader_consumed(r2), 34u);
}

namespace {

struct TreeCase {
    const char* name;
    std::vector<std::pair<uint32_t, unsigned>> bits; // (value, width) in writing order
    std::vector<int> map;
    size_t bits_read;
};

} // namespace

TEST(Trees, EveryForm)
{
    const TreeCase cases[] = {
        {"identity", {{0, 4}}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, 4},
        {"explicit list of one", {{5, 4}, {1, 1}, {0, 3}, {9, 4}},
         {9, 0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15}, 12},
        {"explicit list of eight",
         {{2, 4}, {1, 1}, {7, 3}, {15, 4}, {3, 4}, {8, 4}, {0, 4}, {14, 4}, {1, 4}, {12, 4}, {6, 4}},
         {15, 3, 8, 0, 14, 1, 12, 6, 2, 4, 5, 7, 9, 10, 11, 13}, 40},
        // A repeated value is listed once; the map stays a permutation.
        {"explicit list with a repeat", {{2, 4}, {1, 1}, {2, 3}, {4, 4}, {4, 4}, {1, 4}},
         {4, 1, 0, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, 20},
        // Depth 0: the eight pairs, swapped where the bit is 1.
        {"shuffle depth 0", {{3, 4}, {0, 1}, {0, 2}, {0b10000101, 8}},
         {1, 0, 2, 3, 5, 4, 6, 7, 8, 9, 10, 11, 12, 13, 15, 14}, 15},
        // Depth 1: pairs (0,1)(2,3) merged by bits 1,1 -> 2,3 then a's rest.
        {"shuffle depth 1",
         {{3, 4}, {0, 1}, {1, 2}, {0, 8}, {0b11, 2}, {0b00, 2}, {0b010, 3}, {0b010, 3}},
         {2, 3, 0, 1, 4, 5, 6, 7, 8, 10, 9, 11, 12, 14, 13, 15}, 4 + 1 + 2 + 8 + 2 + 2 + 3 + 3},
    };
    for (const TreeCase& c : cases) {
        BitWriter bw;
        for (auto [v, n] : c.bits)
            bw.put(v, n);
        bw.put(0xffffffff, 32);
        auto bytes = bw.finish_words();
        BitReader r = reader_for(bytes);
        HuffTree tree;
        vdec_read_tree(r, &tree);
        EXPECT_EQ(std::vector<int>(tree.map, tree.map + 16), c.map) << c.name;
        EXPECT_EQ(consumed(r, bytes), c.bits_read) << c.name;
        EXPECT_EQ(tree.longest, VIDEO_CODE_LONGEST[c.bits[0].first]) << c.name;
        EXPECT_EQ(tree.table, vdec_code_table(c.bits[0].first)) << c.name;
    }
}

TEST(Trees, ShuffleDepth3ReadsAtMostAllMergeBits)
{
    // With every merge bit 0, each merge takes all of a first: n bits per
    // merge of two runs of n, 4*2 + 2*4 + 8 = 24 merge bits, identity map.
    BitWriter bw;
    bw.put(15, 4);
    bw.put(0, 1);
    bw.put(3, 2);
    bw.put(0, 8);
    bw.put(0, 24);
    bw.put(0xffffffff, 32);
    auto bytes = bw.finish_words();
    BitReader r = reader_for(bytes);
    HuffTree tree;
    vdec_read_tree(r, &tree);
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(tree.map[i], i);
    EXPECT_EQ(consumed(r, bytes), 4u + 1 + 2 + 8 + 24);

    // Alternating bits make every merge interleave: the longest reading,
    // 2n - 1 bits per merge = 12 + 14 + 15.
    BitWriter bw2;
    bw2.put(15, 4);
    bw2.put(0, 1);
    bw2.put(3, 2);
    bw2.put(0, 8);
    for (int i = 0; i < 41; i++)
        bw2.put_bit(i & 1);
    bw2.put(0xffffffff, 32);
    auto bytes2 = bw2.finish_words();
    BitReader r2 = reader_for(bytes2);
    vdec_read_tree(r2, &tree);
    EXPECT_EQ(consumed(r2, bytes2), 4u + 1 + 2 + 8 + 12 + 14 + 15);
    std::vector<int> map(tree.map, tree.map + 16);
    std::vector<int> sorted = map;
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(sorted[i], i);
}

TEST(Trees, MergeStopsReadingWhenARunEmpties)
{
    struct Case {
        uint32_t bits;
        std::vector<int> out;
        size_t read;
    } cases[] = {
        {0b00, {0, 1, 2, 3}, 2},   // a, a: b copied without bits
        {0b11, {2, 3, 0, 1}, 2},   // b, b: a copied
        {0b010, {0, 2, 1, 3}, 3},  // a, b, a
        {0b101, {2, 0, 3, 1}, 3},  // b, a, b
    };
    const uint8_t a[2] = {0, 1}, b[2] = {2, 3};
    for (const Case& c : cases) {
        BitWriter bw;
        bw.put(c.bits, 3);
        bw.put(0xffffffff, 32);
        auto bytes = bw.finish_words();
        BitReader r = reader_for(bytes);
        uint8_t dst[4];
        vdec_merge_runs(r, dst, a, b, 2);
        EXPECT_EQ(std::vector<int>(dst, dst + 4), c.out) << "bits " << c.bits;
        EXPECT_EQ(consumed(r, bytes), c.read) << "bits " << c.bits;
    }
}
