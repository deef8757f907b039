// Converter families and row drivers against the reference model, the plain
// and SIMD paths against each other, and the pixel examples.
#include "reference.h"

#include "base/cpu.h"
#include "display/converters.h"
#include "display/rowdriver.h"
#include "display/yuv_tables.h"
#include "platform/tsc.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// Caps the SIMD level (CPU_SIMD_NONE: the plain path) and turns the switch on.
void use_level(int level)
{
    // Callers pass -1 to lift the cap again, as each test that walks the levels does at its end,
    // so a later test starts from the full level.
    cpu_force_simd(level);
    cpu_select_mmx(0);
}

// Every path this processor and build can run: plain, then each SIMD level.
std::vector<int> levels()
{
    // Lifting any cap first makes cpu_simd_level report everything this processor and build offer,
    // not a cap left behind by an earlier use_level.
    cpu_force_simd(-1);
    std::vector<int> all;
    // The plain path is always first in the list, which is why SimdWritesThePlainBytes can drop
    // the first entry to keep only SIMD levels.
    for (int l = CPU_SIMD_NONE; l <= cpu_simd_level(); l++)
        all.push_back(l);
    return all;
}

// A destination with room for any mode around the rectangle; the usable area
// starts `offset` bytes into the block so that every alignment is met.
struct Surface {
    // Five bytes wider than the pixels, so rows rarely start on a 4-byte boundary and the bytes
    // past each row's pixels stay at the fill, where a stray write shows up in the comparison.
    // Example: 106 pixels at 4 bytes give a pitch of 429.
    long pitch;
    int lines;
    int offset;
    // The whole block, offset bytes included, is what the tests compare, so copying a Surface
    // gives a second destination with the same fill, offset and pitch.
    std::vector<uint8_t> bytes;
    Surface(int width_px, int lines_, int bpp, int offset_, uint8_t fill)
        : pitch(long(width_px) * bpp + 5), lines(lines_), offset(offset_),
          bytes(size_t(pitch) * lines_ + offset_, fill)
    {
    }
    // Every converter call gets this shifted pointer, never bytes.data(), so the offset bytes
    // before it must stay at the fill.
    uint8_t* data() { return bytes.data() + offset; }
};

// Calls the family's rectangle routine the way the display code would, after preparing the tables.
// ASSERT_NE in a void helper only returns from the helper, so a missing family also ends the
// calling test as failed.
void run_family(uint8_t* dst, long pitch, int dx, int dy, ref::Frame& f, int sx, int sy, int w, int h, uint32_t flags)
{
    // The low four bits of the flags are the surface format; a frame with an alpha plane picks the
    // alpha-aware family.
    const ConverterFamily* fam = conv_family_for(flags & 0xF, !f.alpha.empty());
    ASSERT_NE(fam, nullptr);
    // The tables must match the format before conversion;
    // YuvTables.PackTablesFollowTheRequestedLayout shows that repeating the same code does not
    // rebuild them.
    yuv_tables_init(int(flags & 0xF));
    fam->rect(dst, dx, dy, pitch, f.block.data(), sx, sy, w, h, f.pw, f.ph, f.alpha_or_null(), flags);
}

// Puts the line mode into its field of the flags, so it can be OR-ed with a format and the option
// bits.
uint32_t mode_flag(int mode)
{
    return uint32_t(mode) << COPY_MODE_SHIFT;
}

std::string first_difference(const std::vector<uint8_t>& want, const std::vector<uint8_t>& got, long pitch)
{
    for (size_t i = 0; i < want.size(); i++)
        if (want[i] != got[i])
            return "first difference at byte " + std::to_string(i) + " (line " + std::to_string(long(i) / pitch) +
                   ", column byte " + std::to_string(long(i) % pitch) + "): want " + std::to_string(want[i]) +
                   ", got " + std::to_string(got[i]);
    return "";
}

// Reads four bytes little-endian whatever the host, so a 0x00RRGGBB value means the bytes B, G, R,
// 0 in memory.
uint32_t pixel32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

TEST(YuvTables, SampleRowsScalesAndClamp)
{
    // Exchanging with 0 makes sure the chroma tables are in their built order, whatever an earlier
    // test left.
    yuv_tables_init(-1);
    yuv_tables_exchange(0);
    const YuvTables& t = yuv_tables;
    // Each row is a chroma value j and its four contributions; all are zero at 128 and opposite in
    // sign on either side.
    struct Row {
        int j, cr_g, cb_g, cr_r, cb_b;
    } rows[] = {{0, 104, 50, -204, -258}, {16, 91, 43, -178, -225}, {127, 0, 0, -1, -2},
                {128, 0, 0, 0, 0},        {235, -86, -41, 170, 215}, {255, -103, -49, 202, 256}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.j);
        EXPECT_EQ(t.cr_to_g[r.j], r.cr_g);
        EXPECT_EQ(t.cb_to_g[r.j], r.cb_g);
        EXPECT_EQ(t.cr_to_r[r.j], r.cr_r);
        EXPECT_EQ(t.cb_to_b[r.j], r.cb_b);
        // The packed table holds the 16-bit two's complement of the red term in both halves: -204
        // is 0xFF34, so the entry is 0xFF34FF34.
        EXPECT_EQ(t.packed_cr_to_r[r.j], (uint32_t(r.cr_r) & 0xFFFF) * 0x10001u);
    }
    // Y 16 maps to 0, and 235 and above stay at 254.
    EXPECT_EQ(t.yscale[16], 0);
    EXPECT_EQ(t.yscale[235], 254);
    EXPECT_EQ(t.yscale[255], 254);
    EXPECT_EQ(t.yscale4[100], t.yscale[100] * 4);
    EXPECT_EQ(t.gray24[235] & 0xFF, 255u);
    EXPECT_EQ(t.gray24[16], 0u);
    // clamp8 is indexed with negative values too, so it points into the middle of its storage.
    EXPECT_EQ(t.clamp8[-256], 0);
    EXPECT_EQ(t.clamp8[511], 255);
    EXPECT_EQ(t.ypointer[235][256], 255); // 254 + 256 clamps
    // Only the top nibble of the alpha survives, moved to bits 12 to 15.
    EXPECT_EQ(t.alpha4[0xAB], 0xA000u);
}

TEST(YuvTables, PackTablesFollowTheRequestedLayout)
{
    // Each case is a layout code with the field masks its pack tables must produce, plus the
    // per-layout constants.
    struct Case {
        int code;
        uint32_t red, green, blue, low, mult, bias;
    } cases[] = {
        {7, 0x0F00, 0x00F0, 0x000F, 0x0111, 0x12A1, 0x7FF0},  {9, 0x7C00, 0x03E0, 0x001F, 0x0421, 0x2542, 0x7FE0},
        {10, 0xF800, 0x07E0, 0x001F, 0x0841, 0x2542, 0x7FE0}, {11, 0xFC00, 0x03E0, 0x001F, 0x0821, 0x2542, 0x7FE0},
        {12, 0xFC00, 0x03F0, 0x000F, 0x1041, 0x12A1, 0x7FF0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        yuv_tables_init(c.code);
        const YuvTables& t = yuv_tables;
        EXPECT_EQ(t.pack_r[255], c.red);
        // Inputs past 255 saturate to the full field mask, and negative ones give 0.
        EXPECT_EQ(t.pack_r[511], c.red); // above 255: the full mask
        EXPECT_EQ(t.pack_g[300], c.green);
        EXPECT_EQ(t.pack_b[255], c.blue);
        EXPECT_EQ(t.pack_b[-1], 0u);
        EXPECT_EQ(t.pack_r_hi[255], c.red << 16);
        // The pair tables put the same field in both 16-bit halves, for two pixels at once.
        EXPECT_EQ(t.pack_g_x2[255], c.green * 0x10001u);
        EXPECT_EQ(t.gray16[235], c.red | c.green | c.blue);
        EXPECT_EQ(t.gray16_pair[235], (c.red | c.green | c.blue) * 0x10001u);
        EXPECT_EQ(t.low_bit_mask[3], c.low);
        EXPECT_EQ(t.y_multiplier[0], c.mult);
        EXPECT_EQ(t.bias[1], c.bias);
    }
    // The loop ended on code 12, so the two calls with 12 add no build; 9, 10 and 9 each change
    // the code and add one, three in all, and the tables end in code 9's layout.
    uint32_t builds = yuv_tables_pack_builds();
    yuv_tables_init(12);
    yuv_tables_init(12);
    EXPECT_EQ(yuv_tables_pack_builds(), builds);
    yuv_tables_init(9);
    yuv_tables_init(10);
    yuv_tables_init(9);
    EXPECT_EQ(yuv_tables_pack_builds(), builds + 3);
    EXPECT_EQ(yuv_tables.pack_r[255], 0x7C00u);
}

TEST(YuvTables, ChromaExchangeHappensOnceAndIsUndone)
{
    // The pixel values do not matter here; only the table state each call leaves behind is
    // checked.
    ref::Frame f = ref::flat_frame(16, 16, 100, 60, 200);
    std::vector<uint8_t> out(16 * 16 * 4);
    // A call without COPY_SWAP_CHROMA leaves the tables in their built order, which is read back
    // as the reference.
    conv_kivo32_rect(out.data(), 0, 0, 64, f.block.data(), 0, 0, 16, 16, 16, 16, nullptr, 0);
    const int built_r = yuv_tables.cr_to_r[0], built_b = yuv_tables.cb_to_b[0];
    // Two calls with the flag: the second must find the tables already exchanged and leave them,
    // not swap them back.
    for (int copy = 0; copy < 2; copy++) {
        conv_kivo32_rect(out.data(), 0, 0, 64, f.block.data(), 0, 0, 16, 16, 16, 16, nullptr, COPY_SWAP_CHROMA);
        EXPECT_EQ(yuv_tables_exchanged(), 1);
        EXPECT_EQ(yuv_tables.cr_to_r[0], built_b); // exchanged once, not back and forth
        EXPECT_EQ(yuv_tables.cb_to_b[0], built_r);
        // The green pair is exchanged too: cr_to_g[0] now holds cb_to_g's 50 instead of 104.
        EXPECT_EQ(yuv_tables.cr_to_g[0], 50);
    }
    // Dropping the flag undoes the exchange, so every table is back to its built value.
    conv_kivo32_rect(out.data(), 0, 0, 64, f.block.data(), 0, 0, 16, 16, 16, 16, nullptr, 0);
    EXPECT_EQ(yuv_tables_exchanged(), 0);
    EXPECT_EQ(yuv_tables.cr_to_r[0], built_r);
    EXPECT_EQ(yuv_tables.cr_to_g[0], 104);
}

// Uniform frames whose pixels the tables' examples fix.
TEST(Convert, PixelExamples)
{
    // Every case runs on each path, so plain and SIMD routines must give the same pixels.
    for (int level : levels()) {
        use_level(level);
        SCOPED_TRACE(testing::Message() << "level " << level);
        struct Case {
            uint8_t y, first, second;
            uint32_t flags;
            uint32_t want; // 0x00RRGGBB
        } cases[] = {
            {16, 128, 128, 0, 0x000000},         {235, 128, 128, 0, 0xFEFEFE},
            {235, 128, 128, COPY_GRAY, 0xFFFFFF}, {16, 0, 255, COPY_GRAY, 0x000000},
            {100, 128, 128, 0, 0x616161},        {255, 128, 255, 0, 0xFECDFF}, // B clamps at 255
            {0, 0, 128, 0, 0x006800},            // R clamps at 0
            {120, 60, 200, 0, 0x0D94FF},
            {120, 60, 200, COPY_SWAP_CHROMA, 0xFF940D},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "Y " << int(c.y) << " chroma " << int(c.first) << "/" << int(c.second));
            ref::Frame f = ref::flat_frame(32, 16, c.y, c.first, c.second);
            std::vector<uint8_t> out(32 * 16 * 4);
            // Pitch 128 is 32 pixels at 4 bytes, so the rows are packed with no gap.
            run_family(out.data(), 128, 0, 0, f, 0, 0, 32, 16, SURFACE_32 | c.flags);
            ref::Rgb want = ref::colour(c.y, c.first, c.second);
            // The model's colour takes no gray or exchange option, so only the plain cases are
            // checked against it.
            if (!(c.flags & (COPY_GRAY | COPY_SWAP_CHROMA))) {
                EXPECT_EQ(uint32_t(want.r << 16 | want.g << 8 | want.b), c.want);
            }
            // The first pixel, one in the middle of the first row and the last of the frame (32 by
            // 16 is 512 pixels).
            for (int i : {0, 17, 511})
                EXPECT_EQ(pixel32(&out[size_t(i) * 4]), c.want) << "pixel " << i;
        }

        // 5551: alpha 0x7F clears bit 15, 0x80 sets it, in handlers (odd
        // start, single rows) and blocks alike.
        for (int a : {0x7F, 0x80}) {
            ref::Frame f = ref::flat_frame(32, 16, 235, 128, 128, a);
            std::vector<uint8_t> out(32 * 16 * 2, 0);
            // The rectangle starts at source (1,1) and is 31 by 15, to reach the odd-start and
            // single-row handlers.
            run_family(out.data(), 64, 0, 0, f, 1, 1, 31, 15, SURFACE_5551);
            // Every fifth pixel of the first row; Y 235 with neutral chroma sets all fifteen
            // colour bits, so only bit 15 depends on the alpha.
            for (int i = 0; i < 31; i += 5) {
                uint16_t p = uint16_t(out[size_t(i) * 2] | out[size_t(i) * 2 + 1] << 8);
                EXPECT_EQ(p, a == 0x80 ? 0xFFFF : 0x7FFF) << "alpha " << a << " pixel " << i;
            }
        }

        // YUY2 and UYVY keep the chroma bytes as they are; the exchange flag
        // swaps which plane gives Cb.
        ref::Frame f = ref::flat_frame(32, 16, 50, 0xC0, 0x40);
        for (uint32_t format : {uint32_t(SURFACE_YUY2), uint32_t(SURFACE_UYVY)}) {
            for (uint32_t swap : {0u, uint32_t(COPY_SWAP_CHROMA)}) {
                std::vector<uint8_t> out(32 * 16 * 2);
                run_family(out.data(), 64, 0, 0, f, 0, 0, 32, 16, format | swap);
                // The first plane holds 0xC0 and the second 0x40; without the flag the second
                // plane gives U.
                uint8_t u = swap ? 0xC0 : 0x40, v = swap ? 0x40 : 0xC0;
                uint8_t want[4] = {50, u, 50, v};
                // YUY2 is Y U Y V and UYVY is U Y V Y, for each pair of pixels.
                if (format == SURFACE_UYVY)
                    want[0] = u, want[1] = 50, want[2] = v, want[3] = 50;
                for (size_t i = 0; i < out.size(); i += 4)
                    ASSERT_EQ(0, std::memcmp(&out[i], want, 4)) << "format " << format << " byte " << i;
            }
        }
    }
    // Leaves the level uncapped for the tests that follow.
    use_level(-1);
}

// Every family, every mode, with and without gray, chroma exchange and alpha,
// on random rectangles (odd starts, odd sizes, one-pixel widths) through both
// paths: the whole destination must equal the model, bytes around the
// rectangle included.
TEST(Convert, MatchesReferenceForEveryFormatAndMode)
{
    // A fixed seed, and each case draws its own seed, so the seed in a failure message rebuilds
    // exactly that case.
    std::mt19937 rng(20261212);
    const uint32_t options[] = {0, COPY_GRAY, COPY_SWAP_CHROMA, COPY_SHOW_ALPHA};
    for (int level : levels()) {
        use_level(level);
        for (uint32_t format = 1; format <= 14; format++) {
            for (int mode = 0; mode < 8; mode++) {
                for (int o = 0; o < 5; o++) {
                    uint32_t seed = rng();
                    std::mt19937 r(seed);
                    // Options 0 to 2 run without alpha; 3 shows the alpha plane and 4 exchanges
                    // chroma, both on frames that have one.
                    bool alpha = o >= 3;
                    uint32_t flags = format | mode_flag(mode) | (o < 4 ? options[o] : COPY_SWAP_CHROMA);
                    ref::Frame f = ref::random_frame(48, 32, seed, alpha);
                    int sx = int(r() % 48), sy = int(r() % 32);
                    // With gray in mode 0 the width is forced to one pixel, to reach the
                    // one-pixel-wide path.
                    int w = o == 1 && mode == 0 ? 1 : 1 + int(r() % uint32_t(48 - sx));
                    int h = 1 + int(r() % uint32_t(32 - sy));
                    int dx = int(r() % 5), dy = int(r() % 3);
                    int bpp = ref::bytes_per_pixel(format);
                    // Room for doubled width and height plus the destination offset, one extra
                    // line, a 0 to 3 byte start offset and a fill of 0xA5 that both sides must
                    // leave alone outside the rectangle.
                    Surface want(2 * (48 + 5), 2 * (32 + 3) + 1, bpp, int(r() % 4), 0xA5);
                    Surface got = want;
                    ref::convert(want.data(), want.pitch, dx, dy, f, sx, sy, w, h, flags);
                    run_family(got.data(), got.pitch, dx, dy, f, sx, sy, w, h, flags);
                    ASSERT_EQ(want.bytes, got.bytes)
                        << "level " << level << " format " << format << " mode " << mode << " flags 0x"
                        << std::hex << flags << std::dec << " rect " << sx << "," << sy << " " << w << "x" << h
                        << " seed " << seed << ": " << first_difference(want.bytes, got.bytes, want.pitch);
                }
            }
        }
    }
}

// The timed choices (head alignment, line-doubling method) switch code paths
// while they vote and after they decide; the pixels must never change, with
// or without a time-stamp counter.
TEST(Convert, TimedChoicesNeverChangePixels)
{
    ref::Frame f = ref::random_frame(64, 32, 7, false);
    for (int answer : {1, -1}) {
        // 1 runs with a time-stamp counter and -1 without one.
        tsc_force(answer);
        for (int level : levels()) {
            use_level(level);
            for (int mode : {1, 4, 0, 3}) {
                uint32_t flags = SURFACE_24 | mode_flag(mode);
                Surface want(2 * 70, 2 * 32 + 2, 3, 0, 0);
                ref::convert(want.data(), want.pitch, 1, 0, f, 1, 0, 61, 32, flags);
                // Three hundred calls, each on a fresh surface, let the votes run and settle;
                // every call, before and after the decision, must match the model.
                for (int call = 0; call < 300; call++) {
                    Surface got(2 * 70, 2 * 32 + 2, 3, 0, 0);
                    run_family(got.data(), got.pitch, 1, 0, f, 1, 0, 61, 32, flags);
                    ASSERT_EQ(want.bytes, got.bytes) << "tsc " << answer << " mode " << mode << " call " << call;
                }
            }
        }
    }
    // Every test here leaves the counter forcing at 0.
    tsc_force(0);
    // Slot 0 holds the line-doubling vote and slot 8 the head-alignment vote; a zero means the
    // loop never reached that choice.
    EXPECT_NE(conv_kivo24_desc.votes[0], 0u) << "the line-doubling vote never ran";
    EXPECT_NE(conv_kivo24_desc.votes[8], 0u) << "the head vote never ran";
    use_level(-1);
}

TEST(Convert, LineModesDoubleOrSkipLines)
{
    ref::Frame f = ref::random_frame(32, 16, 3, false);
    for (int mode : {1, 2, 5}) {
        // The surface is twice the frame in each direction, filled with 0x5A so untouched lines
        // can be told apart.
        Surface s(64, 32, 4, 0, 0x5A);
        run_family(s.data(), s.pitch, 0, 0, f, 0, 0, 32, 16, SURFACE_32 | mode_flag(mode));
        for (int line = 0; line < 32; line += 2) {
            const uint8_t* even = s.data() + line * s.pitch;
            const uint8_t* odd = even + s.pitch;
            // Mode 5 writes 64 pixels a line, the others 32.
            size_t bytes = size_t(mode == 5 ? 64 : 32) * 4;
            if (mode == 1) {
                // Mode 1 copies each even line to the odd line below it.
                EXPECT_EQ(0, std::memcmp(even, odd, bytes)) << "mode 1 line " << line;
            } else {
                EXPECT_EQ(std::vector<uint8_t>(odd, odd + bytes), std::vector<uint8_t>(bytes, 0x5A))
                    << "mode " << mode << " line " << line + 1 << " was written";
            }
            if (mode == 5) {
                // In mode 5 each source pixel is written twice across.
                EXPECT_EQ(pixel32(even), pixel32(even + 4)) << "width not doubled at line " << line;
            }
        }
    }
}

TEST(Convert, DirtyPathConvertsOnlyMarkedBlocks)
{
    std::mt19937 rng(99);
    for (int level : levels()) {
        use_level(level);
        for (uint32_t format : {uint32_t(SURFACE_32), uint32_t(SURFACE_24R), uint32_t(SURFACE_565),
                                uint32_t(SURFACE_YUY2), uint32_t(SURFACE_UYVY)}) {
            for (int mode : {0, 3, 4, 6}) {
                ref::Frame f = ref::random_frame(80, 48, rng(), false);
                // Five by three blocks of 16 pixels cover the 80 by 48 frame; the extra last byte
                // stays 0.
                std::vector<uint8_t> map(5 * 3 + 1, 0);
                for (size_t i = 0; i + 1 < map.size(); i++)
                    map[i] = uint8_t(rng() % 3 == 0);
                map[2] = 0;
                map[3] = 1; // a pair cell with only its right block marked
                int bpp = ref::bytes_per_pixel(format);
                // Modes 3 and 4 double the width, and mode 4 also doubles the height, so each
                // block lands at its scaled place.
                int wx = mode == 3 || mode == 4 ? 2 : 1, hy = mode == 4 ? 2 : 1;
                Surface want(160, 96, bpp, 0, 0x33);
                Surface got = want;
                for (int br = 0; br < 3; br++)
                    for (int bc = 0; bc < 5; bc++)
                        if (map[size_t(br * 5 + bc)])
                            ref::convert(want.data(), want.pitch, bc * 16 * wx, br * 16 * hy, f, bc * 16, br * 16,
                                         16, 16, format | mode_flag(mode));
                // The dirty routine is called directly, not through run_family, so the tables are
                // prepared here.
                yuv_tables_init(int(format));
                // The 5 is the number of blocks per row of the map.
                conv_family_for(format, 0)->dirty(got.data(), 0, 0, got.pitch, map.data(), 5, f.block.data(), 0, 0,
                                                  80, 48, 80, 48, nullptr, format | mode_flag(mode));
                ASSERT_EQ(want.bytes, got.bytes) << "level " << level << " format " << format << " mode " << mode << ": "
                                                 << first_difference(want.bytes, got.bytes, want.pitch);
            }
        }
    }
}

// Random planes, rectangles, offsets, modes, gray, alpha and chroma
// exchange: the routines of every SIMD level write exactly the plain
// routines' bytes and nothing else.
TEST(Convert, SimdWritesThePlainBytes)
{
    std::vector<int> simd_levels = levels();
    // Dropping the plain level leaves only the SIMD ones; with none of them nothing can be
    // compared.
    simd_levels.erase(simd_levels.begin());
    if (simd_levels.empty())
        GTEST_SKIP() << "no SIMD on this processor or build";
    auto compare = [&](ref::Frame& f, uint32_t flags, int sx, int sy, int w, int h, int dx, int dy, int offset,
                       uint8_t fill, uint32_t seed) {
        int bpp = ref::bytes_per_pixel(flags & 0xF);
        // Room for doubling plus a destination offset of up to 8 columns and 3 lines.
        Surface plain(2 * (f.pw + 9), 2 * (f.ph + 4) + 1, bpp, offset, fill);
        // The plain result is computed once; each SIMD level then writes a fresh surface with the
        // same offset and fill.
        use_level(CPU_SIMD_NONE);
        run_family(plain.data(), plain.pitch, dx, dy, f, sx, sy, w, h, flags);
        for (int level : simd_levels) {
            Surface simd(2 * (f.pw + 9), 2 * (f.ph + 4) + 1, bpp, offset, fill);
            use_level(level);
            run_family(simd.data(), simd.pitch, dx, dy, f, sx, sy, w, h, flags);
            ASSERT_EQ(plain.bytes, simd.bytes)
                << "level " << level << " seed " << seed << " flags 0x" << std::hex << flags << std::dec << " rect "
                << sx << "," << sy << " " << w << "x" << h << ": "
                << first_difference(plain.bytes, simd.bytes, plain.pitch);
        }
    };
    // Every chroma value in both planes (the wide routines compute the
    // chroma sums instead of looking them up), every format and the
    // exchanged tables, from an even and an odd column.
    ref::Frame all = ref::random_frame(512, 4, 1, true);
    for (int i = 0; i < 256; i++) {
        all.c1()[i] = uint8_t(i);
        all.c2()[i] = uint8_t(255 - i);
    }
    for (uint32_t format = 1; format <= 14; format++)
        for (uint32_t extra : {0u, uint32_t(COPY_SWAP_CHROMA)})
            for (int sx : {0, 1})
                compare(all, format | extra, sx, 0, 512 - sx, 2, 0, 0, 0, 0x5C, 0);

    std::mt19937 rng(4242);
    for (int iter = 0; iter < 600; iter++) {
        uint32_t seed = rng();
        std::mt19937 r(seed);
        uint32_t format = 1 + r() % 14;
        // Plane sizes are multiples of 16: 16 to 96 wide and 16 to 48 high.
        int pw = 16 * int(1 + r() % 6), ph = 16 * int(1 + r() % 3);
        bool alpha = r() % 2;
        ref::Frame f = ref::random_frame(pw, ph, seed, alpha);
        uint32_t flags = format | mode_flag(int(r() % 8));
        if (r() % 4 == 0)
            flags |= COPY_GRAY;
        if (r() % 3 == 0)
            flags |= COPY_SWAP_CHROMA;
        if (alpha && r() % 3 == 0)
            flags |= COPY_SHOW_ALPHA;
        int sx = int(r() % uint32_t(pw)), sy = int(r() % uint32_t(ph));
        int w = 1 + int(r() % uint32_t(pw - sx)), h = 1 + int(r() % uint32_t(ph - sy));
        // Destination offsets up to 8 columns and 3 lines and a start offset up to 15 bytes cover
        // the alignments.
        int dx = int(r() % 9), dy = int(r() % 4), offset = int(r() % 16);
        compare(f, flags, sx, sy, w, h, dx, dy, offset, uint8_t(r()), seed);
    }
    use_level(-1);
}

// Each level's table holds that level's routines where it has them and the
// level below's elsewhere; forcing a level down swaps them back.
TEST(Convert, DispatchUpgradesByLevel)
{
    FormatDescriptor& d = conv_kivo32_desc;
    for (int level : levels()) {
        use_level(level);
        ref::Frame f = ref::flat_frame(16, 2, 100, 128, 128);
        std::vector<uint8_t> out(16 * 2 * 4);
        // Running a conversion is what fills the dispatch slots for the current level, so it comes
        // before the check.
        run_family(out.data(), 64, 0, 0, f, 0, 0, 16, 2, SURFACE_32);
        if (level == CPU_SIMD_NONE)
            continue;
        // Each SIMD slot must hold the highest level's routine up to the current one, or the plain
        // block routine where no level has one.
        for (int slot = 0; slot < 6; slot++) {
            ConvBlockFn want = d.blocks[slot].fn;
            for (int l = CPU_SIMD_SSE2; l <= level; l++)
                if (d.simd_levels[l][slot].fn)
                    want = d.simd_levels[l][slot].fn;
            EXPECT_EQ(d.blocks[CONV_BLOCK_SIMD + slot].fn, want) << "level " << level << " slot " << slot;
        }
    }
    use_level(-1);
}

TEST(Convert, Yv12CopiesEvenAlignedPlanes)
{
    ref::Frame f = ref::random_frame(32, 16, 11, false);
    const int width = 32, height = 16;
    for (uint32_t extra : {0u, uint32_t(COPY_SWAP_CHROMA), uint32_t(COPY_GRAY)}) {
        std::vector<uint8_t> out(size_t(width) * height * 3 / 2, 0xEE);
        // An odd source x starts at the next even column, one pixel narrower.
        conv_yv12_copy(out.data(), 2, 2, width, height, f.block.data(), 3, 2, 9, 6, 32, 16, SURFACE_YV12 | extra);
        // V follows the luma and U follows V, each 16 by 8.
        const uint8_t* v = out.data() + width * height;
        const uint8_t* u = v + (width / 2) * (height / 2);
        for (int r = 0; r < 6; r++)
            for (int c = 0; c < 8; c++)
                ASSERT_EQ(out[size_t(2 + r) * width + 2 + c], f.y()[(2 + r) * 32 + 4 + c]) << r << "," << c;
        EXPECT_EQ(out[size_t(2) * width + 10], 0xEE); // width 9 from an odd start: 8 columns
        for (int r = 0; r < 3; r++) {
            for (int c = 0; c < 4; c++) {
                int src = (1 + r) * 16 + 2 + c;
                int dst = (1 + r) * 16 + 1 + c;
                // Gray gives 128 in both planes; without the flag V comes from the first plane.
                uint8_t want_v = extra == COPY_GRAY ? 128 : extra ? f.c2()[src] : f.c1()[src];
                uint8_t want_u = extra == COPY_GRAY ? 128 : extra ? f.c1()[src] : f.c2()[src];
                ASSERT_EQ(v[dst], want_v) << "V " << r << "," << c;
                ASSERT_EQ(u[dst], want_u) << "U " << r << "," << c;
            }
        }
        // Four chroma columns are written, 1 to 4, so column 5 keeps the fill.
        EXPECT_EQ(v[16 + 5], 0xEE);
    }
}

} // namespace

namespace {

// Line doubling keeps two scratch rows between calls, grows them only for a
// wider row, and gives them back when the stream closes.
TEST(Convert, ScratchRowsGrowOnlyWhenNeeded)
{
    // With -1 no counter is read, so every doubled line uses the scratch rows.
    tsc_force(-1); // without a counter every doubled line goes through the scratch rows
    ref::Frame f = ref::random_frame(64, 16, 5, false);
    std::vector<uint8_t> out(size_t(128) * 4 * 32 + 64);
    conv_free_scratch_rows();
    EXPECT_EQ(conv_scratch_size(), 0u);
    conv_kivo32_rect(out.data(), 0, 0, 512, f.block.data(), 0, 0, 40, 16, 64, 16, nullptr, 4u << COPY_MODE_SHIFT);
    // 40 pixels doubled is 80 at 4 bytes, 320 bytes a row, already a multiple of 32, and there are
    // two rows.
    EXPECT_EQ(conv_scratch_size(), 2u * 320); // 40 pixels doubled, 4 bytes each, rounded to 32
    conv_kivo32_rect(out.data(), 0, 0, 512, f.block.data(), 0, 0, 8, 16, 64, 16, nullptr, 1u << COPY_MODE_SHIFT);
    // A narrower row in another mode leaves the rows at their size.
    EXPECT_EQ(conv_scratch_size(), 2u * 320);
    conv_kivo32_rect(out.data(), 0, 0, 512, f.block.data(), 0, 0, 64, 16, 64, 16, nullptr, 4u << COPY_MODE_SHIFT);
    // 64 pixels doubled at 4 bytes make 512 bytes a row.
    EXPECT_EQ(conv_scratch_size(), 2u * 512);
    conv_free_scratch_rows();
    EXPECT_EQ(conv_scratch_size(), 0u);
    tsc_force(0);
}

TEST(TimeStampCounter, ProbeAnswersAndCounts)
{
    tsc_force(0);
    int answer = cpu_probe_rdtsc();
#if defined(__x86_64__) || defined(__i386__)
    // On x86 the probe answers 1, and two reads must be nonzero and never go backwards.
    ASSERT_EQ(answer, 1);
    uint64_t a = tsc_read();
    uint64_t b = tsc_read();
    EXPECT_GE(b, a);
    EXPECT_NE(a, 0u);
#else
    EXPECT_EQ(answer, -1);
    EXPECT_EQ(tsc_read(), 0u);
#endif
    tsc_force(-1);
    // Forcing -1 makes every read return 0, as on a processor without the counter.
    EXPECT_EQ(tsc_read(), 0u);
    tsc_force(0);
}

} // namespace
