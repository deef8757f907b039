/*
 * Exercises the bundle readers that refill a value buffer from the bit stream. Each test builds a
 * bit string with Bits and points a TestBundle at its own storage. It then checks the values left
 * between pos and end and the number of bits taken. A refill starts with a count in count_width
 * bits; types, colours, runs and motion then read a one-bit flag that chooses between one repeated
 * fill value and a list of coded symbols. A bundle is refilled only once its values are used up,
 * so tests set pos to end before a second read, and a zero count finishes it for good.
 */
#include <gtest/gtest.h>

#include <vector>

#include "encoder/bitwriter.h"
#include "video/bundles.h"
#include "video/tables.h"

namespace {

// A bundle over its own buffer, coded with table 0 (plain 4-bit symbols)
// and the given symbol map.
struct TestBundle {
    // Sized at 2 * capacity + 8 bytes so 16-bit DC words fit, and filled with 0xcc so a byte the
    // reader never wrote stands out, as the cut-count test checks at storage[16].
    std::vector<uint8_t> storage;
    Bundle b{};

    // count_width is the width of the refill count in bits; map_add rotates the symbol map, so
    // with map_add 2 code 15 maps to (15 + 2) & 15 = 1.
    explicit TestBundle(uint32_t capacity, unsigned count_width = 9, unsigned map_add = 0)
        : storage(2 * capacity + 8, 0xcc)
    {
        b.bytes = storage.data();
        b.capacity = capacity;
        b.count_width = count_width;
        b.tree.table = vdec_code_table(0);
        b.tree.longest = 4;
        for (unsigned i = 0; i < 16; i++)
            b.tree.map[i] = static_cast<uint8_t>((i + map_add) & 15);
    }
    // The values not yet taken, widened to int so failures print as numbers.
    std::vector<int> bytes() const { return {b.bytes + b.pos, b.bytes + b.end}; }
    // Reads the same range as signed 16-bit words, the form the DC tests compare.
    std::vector<int> words()
    {
        std::vector<int> v;
        for (uint32_t i = b.pos; i < b.end; i++)
            v.push_back(static_cast<int16_t>(b.words()[i]));
        return v;
    }
};

struct Bits {
    BitWriter bw;
    std::vector<uint8_t> bytes;
    BitReader r;
    Bits& put(uint32_t v, unsigned n)
    {
        bw.put(v, n);
        return *this;
    }
    // Call once, after the last put: it closes the stream and starts the reader at its first bit.
    BitReader& reader()
    {
        bw.put(0xffffffff, 32); // reading too far shows as wrong values
        bytes = bw.finish_words();
        vdec_reader_init(&r, bytes.data(), bytes.data() + bytes.size());
        return r;
    }
    size_t consumed() const { return vdec_reader_consumed(r); }
};

} // namespace

// The count width grows with the stream width w: block types take 10 bits up to w 4096 and 11 at
// 4104, and colours go from 10 bits at w 8 to 15 at 65536.
TEST(Bundles, CountWidthsFollowTheLargestConformingCount)
{
    struct Case {
        unsigned kind;
        uint32_t w;
        unsigned width;
    } cases[] = {
        {BUNDLE_BLOCK_TYPES, 8, 10},  {BUNDLE_BLOCK_TYPES, 4096, 10}, {BUNDLE_BLOCK_TYPES, 4104, 11},
        {BUNDLE_SUB_TYPES, 8, 9},     {BUNDLE_SUB_TYPES, 8192, 10},   {BUNDLE_COLORS, 8, 10},
        {BUNDLE_COLORS, 128, 11},     {BUNDLE_COLORS, 640, 13},       {BUNDLE_PATTERNS, 8, 10},
        {BUNDLE_RUNS, 1920, 14},      {BUNDLE_COLORS, 65536, 15},     {BUNDLE_INTER_DC, 8, 10},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vdec_count_width(c.kind, c.w), c.width) << "kind " << c.kind << " w " << c.w;
}

// Plain symbols such as 3 and 5 stand for themselves, while 12, 13 and 15 repeat the previous
// value 4, 8 and 32 times. Before any value that previous value is 0, and a run stops at the
// count. In the first case, 3 plus 4 repeats plus 5 plus 32 repeats gives 38 values.
TEST(Bundles, TypeRefills)
{
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, unsigned>> bits; // after the count
        unsigned count;
        std::vector<int> values;
    } cases[] = {
        {"symbols and run codes", {{0, 1}, {3, 4}, {12, 4}, {5, 4}, {15, 4}}, 38,
         [] {
             std::vector<int> v{3, 3, 3, 3, 3, 5};
             v.insert(v.end(), 32, 5);
             return v;
         }()},
        {"a run code first repeats 0", {{0, 1}, {13, 4}, {2, 4}}, 9, {0, 0, 0, 0, 0, 0, 0, 0, 2}},
        {"fill value is raw, not a run code", {{1, 1}, {13, 4}}, 5, {13, 13, 13, 13, 13}},
        {"a run longer than the count stops at it", {{0, 1}, {7, 4}, {14, 4}}, 6,
         {7, 7, 7, 7, 7, 7}},
    };
    for (const Case& c : cases) {
        TestBundle t(64);
        Bits bits;
        bits.put(c.count, 9);
        for (auto [v, n] : c.bits)
            bits.put(v, n);
        vdec_read_types(t.b, bits.reader());
        EXPECT_EQ(t.bytes(), c.values) << c.name;
    }
}

// A zero count finishes the bundle: later refills of any kind read no bits, and take then gives 0.
TEST(Bundles, CountZeroFinishesAndFullBundlesReadNothing)
{
    TestBundle t(64);
    Bits bits;
    bits.put(0, 9);
    BitReader& r = bits.reader();
    vdec_read_types(t.b, r);
    EXPECT_EQ(bits.consumed(), 9u);
    vdec_read_types(t.b, r); // finished: no further count is read
    vdec_read_runs(t.b, r);
    EXPECT_EQ(bits.consumed(), 9u);
    EXPECT_EQ(t.b.take(), 0u);

    // A bundle with values left is not refilled.
    TestBundle u(64);
    Bits more;
    // Count 2, fill flag 1 and raw value 4, then the next refill's count 3.
    more.put(2, 9).put(1, 1).put(4, 4).put(3, 9);
    BitReader& r2 = more.reader();
    vdec_read_types(u.b, r2);
    EXPECT_EQ(u.b.take(), 4u);
    vdec_read_types(u.b, r2);
    EXPECT_EQ(more.consumed(), 14u);
    EXPECT_EQ(u.b.take(), 4u);
    vdec_read_types(u.b, r2); // used up: refilled
    // The 14 bits so far plus the 9-bit count 3; the padding ones then supply fill flag 1 and a
    // 4-bit value.
    EXPECT_EQ(more.consumed(), 23u + 1 + 4);
}

// A count of 511 against a capacity of 16 leaves end at 16. For DC, a capacity of 8 words is 16
// bytes, so in both cases byte 16 must stay 0xcc.
TEST(Bundles, CountsAboveTheBufferAreCut)
{
    TestBundle t(16);
    Bits bits;
    bits.put(511, 9).put(1, 1).put(6, 4);
    vdec_read_types(t.b, bits.reader());
    EXPECT_EQ(t.b.end, 16u);
    EXPECT_EQ(t.storage[16], 0xcc);
    TestBundle dc(8);
    Bits dbits;
    dbits.put(300, 9).put(5, 11);
    for (int i = 0; i < 40; i++)
        dbits.put(0, 4);
    vdec_read_dc(dc.b, dbits.reader(), false);
    EXPECT_EQ(dc.b.end, 8u);
    EXPECT_EQ(dc.storage[16], 0xcc);
}

TEST(Bundles, ColoursUseThePreviousHighNibbleAsContext)
{
    // High trees: context c maps code i to (i + c) & 15; the low tree (the
    // bundle's) maps i to i + 1.
    TestBundle t(64, 10, 1);
    ColorCoder coder{};
    for (unsigned c = 0; c < 16; c++) {
        coder.high[c].table = vdec_code_table(0);
        coder.high[c].longest = 4;
        for (unsigned i = 0; i < 16; i++)
            coder.high[c].map[i] = static_cast<uint8_t>((i + c) & 15);
    }
    Bits bits;
    // Three colours: hi code 3 in ctx 0 -> 3; hi code 2 in ctx 3 -> 5;
    // hi code 15 in ctx 5 -> 4. Low codes 0, 9, 14 -> 1, 10, 15.
    bits.put(3, 10).put(0, 1).put(3, 4).put(0, 4).put(2, 4).put(9, 4).put(15, 4).put(14, 4);
    // A fill refill in the carried context 4: hi code 0 -> 4, low 1 -> 2.
    bits.put(4, 10).put(1, 1).put(0, 4).put(1, 4);
    BitReader& r = bits.reader();
    // Each colour's high nibble becomes the context for the next, so the three colours are read in
    // contexts 0, 3 and 5.
    vdec_read_colors(t.b, r, coder);
    EXPECT_EQ(t.bytes(), (std::vector<int>{0x31, 0x5a, 0x4f}));
    // Marks the three colours used up so the next call refills.
    t.b.pos = t.b.end;
    vdec_read_colors(t.b, r, coder);
    EXPECT_EQ(t.bytes(), (std::vector<int>{0x42, 0x42, 0x42, 0x42}));
    EXPECT_EQ(coder.context, 4u);
}

// With old_video set, a value v below 128 becomes v + 128 and one at or above 128 becomes 256 - v:
// 1 gives 129, 129 gives 127 and 255 gives 1.
TEST(Bundles, OldStreamsFoldColoursAround128)
{
    struct Case {
        int v, colour;
    } cases[] = {{0, 128}, {1, 129}, {127, 255}, {128, 128}, {129, 127}, {255, 1}};
    for (const Case& c : cases) {
        TestBundle t(64, 10);
        ColorCoder coder{};
        // Every context uses the bundle's identity tree, so the two nibbles written decode to v
        // itself.
        for (auto& h : coder.high)
            h = t.b.tree;
        coder.old_video = true;
        Bits bits;
        bits.put(2, 10).put(1, 1).put(c.v >> 4, 4).put(c.v & 15, 4);
        vdec_read_colors(t.b, bits.reader(), coder);
        EXPECT_EQ(t.bytes(), (std::vector<int>{c.colour, c.colour})) << "v " << c.v;
    }
}

TEST(Bundles, PatternsMotionAndRuns)
{
    TestBundle pattern(64);
    Bits pbits;
    // Pattern refills read no flag: each value is two raw 4-bit reads, low nibble first, so 5 then
    // a give 0xa5.
    pbits.put(2, 9).put(0x5, 4).put(0xa, 4).put(0xf, 4).put(0x0, 4);
    vdec_read_pattern(pattern.b, pbits.reader());
    EXPECT_EQ(pattern.bytes(), (std::vector<int>{0xa5, 0x0f}));

    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, unsigned>> bits; // count included
        std::vector<int> values;
        size_t consumed;
    } motion[] = {
        {"list with signs", {{4, 9}, {0, 1}, {5, 4}, {1, 1}, {0, 4}, {15, 4}, {0, 1}, {1, 4}, {1, 1}},
         {-5, 0, 15, -1}, 9 + 1 + 5 + 4 + 5 + 5},
        {"negative fill", {{3, 9}, {1, 1}, {7, 4}, {1, 1}}, {-7, -7, -7}, 15},
        {"zero fill reads no sign", {{2, 9}, {1, 1}, {0, 4}}, {0, 0}, 14},
    };
    // A motion value is a 4-bit symbol followed by a sign bit only when it is non-zero, with 1
    // meaning negative; a fill value is signed the same way.
    for (const Case& c : motion) {
        TestBundle t(64);
        Bits bits;
        for (auto [v, n] : c.bits)
            bits.put(v, n);
        vdec_read_motion(t.b, bits.reader());
        std::vector<int> got;
        while (t.b.pos < t.b.end)
            got.push_back(t.b.take_signed());
        EXPECT_EQ(got, c.values) << c.name;
        EXPECT_EQ(bits.consumed(), c.consumed) << c.name;
    }

    // Runs: the fill value is raw 4 bits; symbols go through the map.
    TestBundle runs(64, 10, 2);
    Bits rbits;
    // Count 3, fill flag and raw 9; then count 2, list flag and codes 1 and 15, which the map (i +
    // 2) & 15 turns into 3 and 1.
    rbits.put(3, 10).put(1, 1).put(9, 4).put(2, 10).put(0, 1).put(1, 4).put(15, 4);
    BitReader& r = rbits.reader();
    vdec_read_runs(runs.b, r);
    EXPECT_EQ(runs.bytes(), (std::vector<int>{9, 9, 9}));
    runs.b.pos = runs.b.end;
    vdec_read_runs(runs.b, r);
    EXPECT_EQ(runs.bytes(), (std::vector<int>{3, 1}));
}

TEST(Bundles, DcValuesAreDeltaCodedInGroupsOfEight)
{
    // Intra: 1000, then a group of 8 with 3-bit deltas, then a group of 2 with
    // len 0 (repeat).
    TestBundle intra(64);
    Bits bits;
    // Count 11 is one first value plus a group of 8 plus a group of 2. The intra first value is 11
    // unsigned bits, and each group starts with a 4-bit delta length.
    bits.put(11, 9).put(1000, 11).put(3, 4);
    const int deltas[8] = {1, -2, 0, 7, -7, 3, 0, -1};
    std::vector<int> expected{1000};
    for (int d : deltas) {
        bits.put(d < 0 ? -d : d, 3);
        if (d)
            bits.put(d < 0, 1);
        expected.push_back(expected.back() + d);
    }
    // A length of 0 reads no delta bits: both values repeat 1000 plus the deltas' sum of 1, giving
    // 1001.
    bits.put(0, 4);
    expected.push_back(expected.back());
    expected.push_back(expected.back());
    vdec_read_dc(intra.b, bits.reader(), false);
    EXPECT_EQ(intra.words(), expected);

    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, unsigned>> bits;
        std::vector<int> values;
        size_t consumed;
    } inter[] = {
        {"first value 0 reads no sign", {{2, 9}, {0, 10}, {1, 4}, {1, 1}, {1, 1}}, {0, -1}, 9 + 10 + 4 + 2},
        {"negative first value", {{1, 9}, {1023, 10}, {1, 1}}, {-1023}, 20},
        {"values wrap at 16 bits", {{2, 9}, {1023, 10}, {1, 1}, {15, 4}, {32767, 15}, {1, 1}},
         {-1023, static_cast<int16_t>(-1023 - 32767)}, 9 + 11 + 4 + 16},
    };
    // Inter first values are a 10-bit magnitude plus a sign bit when non-zero. The wrap case adds
    // -32767 to -1023 and keeps 16 bits, so -33790 is stored as 31746.
    for (const Case& c : inter) {
        TestBundle t(64);
        Bits b2;
        for (auto [v, n] : c.bits)
            b2.put(v, n);
        vdec_read_dc(t.b, b2.reader(), true);
        EXPECT_EQ(t.words(), c.values) << c.name;
        EXPECT_EQ(b2.consumed(), c.consumed) << c.name;
    }
}
