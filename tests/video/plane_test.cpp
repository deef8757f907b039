#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "plane_writer.h"
#include "video/coeffs.h"
#include "video/idct.h"
#include "video/plane.h"
#include "video/tables.h"
#include "video_fixture.h"

namespace {

using Refill = PlaneWriter::Refill;

void put_bits(BitWriter& bw, const std::string& bits)
{
    for (char c : bits)
        if (c == '0' || c == '1')
            bw.put_bit(c == '1');
}

// One luma-like plane: pitch = w rounded up to 16, a reference plane with a
// position-dependent pattern, the output prefilled with 0x11.
struct PlaneCase {
    uint32_t w, h, pitch;
    Guarded out, prev, map;
    BundleStore store;

    PlaneCase(uint32_t w_, uint32_t h_)
        : w(w_), h(h_), pitch((w_ + 15) & ~15u), out(pitch * h, 0x11), prev(pitch * h),
          map(pitch / 16 * ((h_ + 15) / 16)), store(pitch)
    {
        for (uint32_t y = 0; y < h; y++)
            for (uint32_t x = 0; x < pitch; x++)
                prev[y * pitch + x] = static_cast<uint8_t>(x * 7 + y * 29 + 3);
    }
    // Decodes bits followed by one extra word: returns how far the result
    // lies past the plane's own data (0 when it stops right there).
    ptrdiff_t decode(std::vector<uint8_t> bits, uint32_t flags = 0)
    {
        size_t size = bits.size();
        bits.insert(bits.end(), {0xde, 0xad, 0xbe, 0xef});
        const uint8_t* next = vdec_decode_plane(bits.data(), bits.data() + bits.size(), out.data(),
                                                prev.data(), w, h, pitch, map.data(), 1,
                                                pitch / 16, &store.bundles, flags);
        return next - (bits.data() + size);
    }
    uint8_t at(uint32_t x, uint32_t y) { return out[y * pitch + x]; }
    uint8_t before(uint32_t x, uint32_t y) { return prev[y * pitch + x]; }
    // Checks the 8x8 block at (bx, by) against expected(row, column).
    void expect_block(uint32_t bx, uint32_t by, const std::function<int(int, int)>& expected,
                      const char* what)
    {
        for (int r = 0; r < 8; r++)
            for (int c = 0; c < 8; c++)
                ASSERT_EQ(at(bx + c, by + r), expected(r, c))
                    << what << " at block (" << bx << "," << by << ") pixel (" << c << "," << r << ")";
    }
    bool intact() const { return out.intact() && prev.intact() && map.intact() && store.intact(); }
};

} // namespace

TEST(Plane, CopyFillRawPatternMotionAndIgnoredTypes)
{
    PlaneCase p(48, 16);
    PlaneWriter pw(48);
    std::vector<int> colors{0x37};
    for (int i = 0; i < 64; i++)
        colors.push_back(i * 3 + 1);
    colors.push_back(10);
    colors.push_back(200);
    const std::vector<int> patterns{0x81, 0x42, 0x24, 0x18, 0xff, 0x00, 0x0f, 0xf0};
    pw.refill({.types = {6, 9, 8, 0, 0, 0}, .colors = colors, .patterns = patterns,
               .x_motion = {3, -5}, .y_motion = {-8, -2}});
    // Row 1: new types; colours and patterns are used up and finish; the
    // motion bundles still hold values and read nothing.
    pw.types(BUNDLE_BLOCK_TYPES, {2, 2, 0, 0, 10, 15});
    pw.count(BUNDLE_COLORS, 0);
    pw.count(BUNDLE_PATTERNS, 0);
    EXPECT_EQ(p.decode(pw.finish()), 0);

    p.expect_block(0, 0, [](int, int) { return 0x37; }, "fill");
    p.expect_block(8, 0, [](int r, int c) { return (r * 8 + c) * 3 + 1; }, "raw");
    p.expect_block(16, 0, [&](int r, int c) { return patterns[r] >> c & 1 ? 200 : 10; }, "pattern");
    for (uint32_t x = 24; x < 48; x += 8)
        p.expect_block(x, 0, [&](int r, int c) { return p.before(x + c, r); }, "skip");
    p.expect_block(0, 8, [&](int r, int c) { return p.before(3 + c, r); }, "motion");
    p.expect_block(8, 8, [&](int r, int c) { return p.before(3 + c, 6 + r); }, "motion");
    p.expect_block(16, 8, [&](int r, int c) { return p.before(16 + c, 8 + r); }, "skip");
    p.expect_block(32, 8, [](int, int) { return 0x11; }, "type 10");
    p.expect_block(40, 8, [](int, int) { return 0x11; }, "type 15");
    // Skips and types 10..15 mark nothing: the third 16x16 area stays clean.
    EXPECT_EQ(p.map[0], 1);
    EXPECT_EQ(p.map[1], 1);
    EXPECT_EQ(p.map[2], 0);
    EXPECT_TRUE(p.intact());
}

TEST(Plane, RunBlocks)
{
    struct Run {
        int fill; // 1: one colour for the run, 0: a colour per position
        int length;
    };
    struct Case {
        const char* name;
        unsigned scan;
        std::vector<Run> runs;
        bool extra; // the walk ends at 63: one more colour for position 63
    } cases[] = {
        {"four fills of 16 end at 64", 0, {{1, 16}, {1, 16}, {1, 16}, {1, 16}}, false},
        {"ending at 63 takes one more colour", 5, {{1, 16}, {1, 16}, {1, 16}, {1, 15}}, true},
        {"single colours and fills", 14, {{0, 3}, {1, 16}, {0, 16}, {1, 16}, {1, 12}}, true},
        {"short runs", 9, {{0, 1}, {1, 2}, {0, 5}, {1, 16}, {1, 16}, {1, 16}, {0, 8}}, false},
    };
    for (const Case& c : cases) {
        PlaneCase p(16, 8);
        PlaneWriter pw(16);
        std::vector<int> colors, runs, sequence;
        int next = 20;
        for (const Run& r : c.runs) {
            runs.push_back(r.length - 1);
            if (r.fill)
                colors.push_back(next);
            for (int k = 0; k < r.length; k++) {
                if (!r.fill && k)
                    next += 3;
                if (!r.fill)
                    colors.push_back(next);
                sequence.push_back(next);
            }
            next += 3;
        }
        if (c.extra) {
            colors.push_back(next);
            sequence.push_back(next);
        }
        ASSERT_EQ(sequence.size(), 64u) << c.name;
        colors.push_back(250); // the fill block after the run block
        pw.refill({.types = {BLOCK_RUN, BLOCK_FILL}, .colors = colors, .runs = runs});
        pw.bw.put(c.scan, 4);
        for (const Run& r : c.runs)
            pw.bw.put_bit(r.fill);
        EXPECT_EQ(p.decode(pw.finish()), 0) << c.name;
        int expected[64];
        for (int i = 0; i < 64; i++)
            expected[RUN_SCANS[c.scan][i]] = sequence[i];
        p.expect_block(0, 0, [&](int r, int col) { return expected[8 * r + col]; }, c.name);
        p.expect_block(8, 0, [](int, int) { return 250; }, c.name);
    }
}

TEST(Plane, TransformAndResidueBlocks)
{
    PlaneCase p(24, 8);
    PlaneWriter pw(24);
    pw.refill({.types = {BLOCK_INTRA, BLOCK_INTER, BLOCK_RESIDUE}, .x_motion = {2, -9},
               .y_motion = {0, 0}, .intra_dc = {300}, .inter_dc = {-37}});
    put_bits(pw.bw, "1000" "1 00 1 01 1 0  0 0 10 0 11"); // intra: one plane of coefficients
    pw.bw.put(2, 4);                                      // quantiser
    pw.bw.put(0, 4);                                      // inter: no coefficient planes
    pw.bw.put(3, 4);
    pw.bw.put(0, 7);                // residue: event limit 0
    put_bits(pw.bw, "010" "1 0 1"); // coded 4 = -4
    EXPECT_EQ(p.decode(pw.finish()), 0);

    int16_t intra[64] = {};
    intra[0] = 300;
    intra[COEF_ORDER[1]] = 1;
    intra[COEF_ORDER[3]] = -1;
    intra[COEF_ORDER[4]] = 1;
    intra[COEF_ORDER[6]] = -1;
    uint8_t pixels[64];
    vdec_idct(intra, vdec_quant_intra(2), pixels);
    p.expect_block(0, 0, [&](int r, int c) { return pixels[8 * r + c]; }, "intra");
    int16_t inter[64] = {-37};
    vdec_idct(inter, vdec_quant_inter(3), pixels);
    p.expect_block(8, 0, [&](int r, int c) {
        return static_cast<uint8_t>(p.before(10 + c, r) + pixels[8 * r + c]);
    }, "inter");
    p.expect_block(16, 0, [&](int r, int c) {
        return static_cast<uint8_t>(p.before(7 + c, r) - (8 * r + c == COEF_ORDER[4] ? 4 : 0));
    }, "residue");
}

TEST(Plane, ScaledBlocksAndTheOddRowRule)
{
    PlaneCase p(32, 32);
    PlaneWriter pw(32);
    // Row 0: a scaled fill at x 0 and a scaled block of sub-type 4 at x 16.
    pw.refill({.types = {1, 1}, .sub_types = {BLOCK_FILL, 4}, .colors = {77}});
    // Row 1 (odd): the lower halves take a type value each and nothing else;
    // the colours and sub-type refilled here serve rows 2 and 3.
    pw.types(BUNDLE_BLOCK_TYPES, {1, 1});
    pw.types(BUNDLE_SUB_TYPES, {BLOCK_FILL});
    pw.colors({20, 50, 30, 40, 60});
    // Row 2: fill, scaled fill at x 8, fill. Row 3: fill, lower half, fill.
    pw.types(BUNDLE_BLOCK_TYPES, {6, 1, 6});
    pw.types(BUNDLE_BLOCK_TYPES, {6, 1, 6});
    pw.count(BUNDLE_SUB_TYPES, 0);
    EXPECT_EQ(p.decode(pw.finish()), 0);

    for (uint32_t y = 0; y < 16; y++)
        for (uint32_t x = 0; x < 32; x++)
            ASSERT_EQ(p.at(x, y), x < 16 ? 77 : 0x11) << x << "," << y;
    for (uint32_t y = 16; y < 32; y++)
        for (uint32_t x = 0; x < 32; x++) {
            int expected = x < 8 ? (y < 24 ? 20 : 40) : x < 24 ? 50 : (y < 24 ? 30 : 60);
            ASSERT_EQ(p.at(x, y), expected) << x << "," << y;
        }
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(p.map[i], 1) << i; // sub-type 4 writes nothing but marks
    EXPECT_TRUE(p.intact());
}

TEST(Plane, ScaledSubTypesDoubleTheirSource)
{
    struct Case {
        const char* name;
        unsigned sub;
    } cases[] = {{"run", BLOCK_RUN}, {"intra", BLOCK_INTRA}, {"pattern", BLOCK_PATTERN}, {"raw", BLOCK_RAW}};
    for (const Case& c : cases) {
        PlaneCase p(16, 16);
        PlaneWriter pw(16);
        uint8_t source[64];
        Refill f{.types = {1}, .sub_types = {static_cast<int>(c.sub)}};
        if (c.sub == BLOCK_RUN) {
            f.runs = {15, 15, 15, 15};
            f.colors = {9, 99, 199, 249};
            for (int i = 0; i < 64; i++)
                source[RUN_SCANS[7][i]] = static_cast<uint8_t>(f.colors[i / 16]);
        } else if (c.sub == BLOCK_INTRA) {
            f.intra_dc = {1000};
            for (auto& s : source)
                s = (1000 * 32 + 127) >> 8;
        } else if (c.sub == BLOCK_PATTERN) {
            f.colors = {5, 250};
            f.patterns = {1, 2, 4, 8, 16, 32, 64, 128};
            for (int i = 0; i < 64; i++)
                source[i] = i / 8 == i % 8 ? 250 : 5;
        } else {
            for (int i = 0; i < 64; i++) {
                f.colors.push_back(i * 4);
                source[i] = static_cast<uint8_t>(i * 4);
            }
        }
        pw.refill(f);
        if (c.sub == BLOCK_RUN) {
            pw.bw.put(7, 4);
            pw.bw.put(0xf, 4);
        } else if (c.sub == BLOCK_INTRA) {
            pw.bw.put(0, 4);
            pw.bw.put(0, 4);
        }
        // Row 1: the lower half; every kind used up in row 0 finishes.
        pw.types(BUNDLE_BLOCK_TYPES, {1});
        const std::vector<int>* used[] = {&f.sub_types, &f.colors, &f.patterns, &f.x_motion,
                                          &f.y_motion, &f.intra_dc, &f.inter_dc, &f.runs};
        for (unsigned kind = BUNDLE_SUB_TYPES; kind < BUNDLE_KINDS; kind++)
            if (!used[kind - 1]->empty())
                pw.count(kind, 0);
        EXPECT_EQ(p.decode(pw.finish()), 0) << c.name;
        for (uint32_t y = 0; y < 16; y++)
            for (uint32_t x = 0; x < 16; x++)
                ASSERT_EQ(p.at(x, y), source[8 * (y / 2) + x / 2]) << c.name << " " << x << "," << y;
    }
}

TEST(Plane, BrokenStreamsAreKeptInsideThePlanes)
{
    // Motion pointing outside the reference is clipped to it.
    PlaneCase p(16, 16);
    PlaneWriter pw(16);
    pw.refill({.types = {2, 2}, .x_motion = {-15, 15}, .y_motion = {-15, 15}});
    pw.types(BUNDLE_BLOCK_TYPES, {0, 0});
    pw.count(BUNDLE_X_MOTION, 0);
    pw.count(BUNDLE_Y_MOTION, 0);
    EXPECT_EQ(p.decode(pw.finish()), 0);
    p.expect_block(0, 0, [&](int r, int c) { return p.before(c, r); }, "clipped up-left");
    p.expect_block(8, 0, [&](int r, int c) { return p.before(8 + c, 8 + r); }, "clipped down-right");

    // A scaled block with only 8 columns left, and one in the last block row,
    // keep the previous frame there and read no sub-type.
    PlaneCase q(24, 8);
    PlaneWriter qw(24);
    qw.refill({.types = {1, 1}, .sub_types = {BLOCK_FILL}, .colors = {1}});
    q.decode(qw.finish());
    for (uint32_t x = 0; x < 24; x += 8)
        q.expect_block(x, 0, [&](int r, int c) { return q.before(x + c, r); }, "scaled without room");
    EXPECT_EQ(q.map[0], 0);

    // Runs past position 64 stop at the block's end; bundles running dry
    // give zeros.
    PlaneCase s(8, 8);
    PlaneWriter sw(8);
    sw.refill({.types = {BLOCK_RUN}, .colors = {5, 6, 7}, .runs = {15, 15, 15, 11, 15}});
    sw.bw.put(0, 4);
    sw.bw.put(0xff, 8);
    s.decode(sw.finish());
    s.expect_block(0, 0, [&](int r, int c) {
        int i = 0;
        while (RUN_SCANS[0][i] != 8 * r + c)
            i++;
        return i < 48 ? 5 + i / 16 : 0;
    }, "dry run");
    EXPECT_TRUE(p.intact() && q.intact() && s.intact());
}
