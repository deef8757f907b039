/*
 * Builds whole frame packets from planes written with PlaneWriter and decodes them through the
 * Frame fixture. Each test checks plane pixels, the per-area map and the fixture's intact check. A
 * packet holds an optional sized alpha plane, then the luma plane, which has a size field in
 * current streams, then two chroma planes without one. The flags passed to decode select alpha,
 * gray and the older revision, whose colours are folded around 128.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/flags.h"
#include "plane_writer.h"
#include "video/vdec.h"
#include "video_fixture.h"

namespace {

// A plane of w8 x h8 (multiples of 8) where every block is filled with one
// colour (stored value before any folding), or copied from the reference
// when colour < 0.
std::vector<uint8_t> uniform_plane(uint32_t w8, uint32_t h8, int colour)
{
    PlaneWriter pw(w8);
    const unsigned blocks = w8 / 8;
    for (uint32_t y = 0; y < h8; y += 8) {
        // Type 6 blocks take a colour from the colour bundle and type 0 blocks copy the reference;
        // the block types are refilled on every row of 8.
        pw.fill(BUNDLE_BLOCK_TYPES, blocks, colour < 0 ? 0 : 6);
        // A zero count finishes a bundle, so each unused kind gets one only in the first row, and
        // later rows read nothing for it.
        if (y == 0)
            pw.count(BUNDLE_SUB_TYPES, 0);
        if (colour >= 0)
            pw.color_fill(blocks, colour);
        else if (y == 0)
            pw.count(BUNDLE_COLORS, 0);
        if (y == 0)
            for (unsigned kind = BUNDLE_PATTERNS; kind < BUNDLE_KINDS; kind++)
                pw.count(kind, 0);
    }
    return pw.finish();
}

void append(std::vector<uint8_t>& packet, const std::vector<uint8_t>& bytes)
{
    packet.insert(packet.end(), bytes.begin(), bytes.end());
}

// Little-endian: 0x104 is written as 04 01 00 00.
void append_u32(std::vector<uint8_t>& packet, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        packet.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A size field followed by data and padding: the size counts the field.
void append_sized(std::vector<uint8_t>& packet, const std::vector<uint8_t>& data, size_t padding)
{
    // The size covers its own 4 bytes, the data and the 0xff padding; the padding and
    // skipped-alpha cases depend on this.
    append_u32(packet, static_cast<uint32_t>(4 + data.size() + padding));
    append(packet, data);
    packet.insert(packet.end(), padding, 0xff);
}

} // namespace

TEST(Frame, Geometry121x67)
{
    // 121 x 67 is rounded up to whole 8 x 8 blocks, 128 x 72, and chroma to 64 x 40; rows of 80
    // leave room below the blocks.
    Frame f(121, 67);
    ASSERT_EQ(f.pitch, 128u);
    ASSERT_EQ(f.rows, 80u);
    ASSERT_EQ(f.w8, 128u);
    ASSERT_EQ(f.h8, 72u);
    ASSERT_EQ(f.cw8, 64u);
    ASSERT_EQ(f.ch8, 40u);
    std::vector<uint8_t> packet;
    append_sized(packet, uniform_plane(128, 72, 0x50), 0);
    append(packet, uniform_plane(64, 40, 0x60));
    append(packet, uniform_plane(64, 40, 0x70));
    f.decode(packet, 0, 0);
    f.expect_plane(f.current.data(), 128, 80, 128, 72, 0x50, 0x99, "luma");
    f.expect_plane(f.chroma(0), 64, 40, 64, 40, 0x60, 0x99, "first chroma");
    f.expect_plane(f.chroma(1), 64, 40, 64, 40, 0x70, 0x99, "second chroma");
    // Every block was filled with a colour, so every map entry is 1.
    for (size_t i = 0; i < f.map.size(); i++)
        EXPECT_EQ(f.map[i], 1) << i;
    EXPECT_TRUE(f.intact());
}

TEST(Frame, PacketLayouts)
{
    struct Case {
        const char* name;
        uint32_t stream_flags, file_flags;
        size_t luma_padding;
        int alpha_expected; // 0x99: not decoded
        int luma_colour, luma_expected;
    } cases[] = {
        {"current revision", 0, 0, 0, 0x99, 0x50, 0x50},
        {"padding after the luma data", 0, 0, 12, 0x99, 0x50, 0x50},
        {"alpha kept", OPEN_ALPHA, FILE_ALPHA, 4, 0x33, 0x50, 0x50},
        {"alpha skipped by its size", 0, FILE_ALPHA, 0, 0x99, 0x50, 0x50},
        // Older streams: no luma size; chroma follows the luma's last word;
        // colours are folded around 128.
        {"older revision", OPEN_OLD_VIDEO, 0, 0, 0x99, 0x05, 133},
        {"older revision with alpha", OPEN_OLD_VIDEO | OPEN_ALPHA, FILE_ALPHA, 0, 128 + 0x33, 0x05, 133},
    };
    // When the file flag is set, alpha is a sized plane ahead of the luma. It is decoded to 0x33
    // only with OPEN_ALPHA; otherwise it is passed over by its size and the plane keeps 0x99.
    for (const Case& c : cases) {
        Frame f(40, 24);
        std::vector<uint8_t> packet;
        if (c.file_flags & FILE_ALPHA)
            append_sized(packet, uniform_plane(40, 24, 0x33), 8);
        if (c.stream_flags & OPEN_OLD_VIDEO)
            append(packet, uniform_plane(40, 24, c.luma_colour));
        else
            append_sized(packet, uniform_plane(40, 24, c.luma_colour), c.luma_padding);
        append(packet, uniform_plane(24, 16, 0x60));
        append(packet, uniform_plane(24, 16, 0x70));
        f.decode(packet, c.stream_flags, c.file_flags);
        // Older streams fold stored colours: luma 0x05 is read as 128 + 5 = 133, and chroma 0x60
        // as 128 + 0x60.
        int folded60 = c.stream_flags & OPEN_OLD_VIDEO ? 128 + 0x60 : 0x60;
        int folded70 = c.stream_flags & OPEN_OLD_VIDEO ? 128 + 0x70 : 0x70;
        f.expect_plane(f.alpha.data(), 48, 32, 40, 24, c.alpha_expected, 0x99, c.name);
        f.expect_plane(f.current.data(), 48, 32, 40, 24, c.luma_expected, 0x99, c.name);
        f.expect_plane(f.chroma(0), 24, 16, 24, 16, folded60, 0x99, c.name);
        f.expect_plane(f.chroma(1), 24, 16, 24, 16, folded70, 0x99, c.name);
        EXPECT_TRUE(f.intact()) << c.name;
    }
}

TEST(Frame, GrayReadsNothingAfterTheLuma)
{
    for (uint32_t flags : {0u, static_cast<uint32_t>(OPEN_OLD_VIDEO)}) {
        Frame f(32, 16);
        std::vector<uint8_t> packet;
        if (flags & OPEN_OLD_VIDEO)
            append(packet, uniform_plane(32, 16, 0x50));
        else
            append_sized(packet, uniform_plane(32, 16, 0x50), 0);
        // No chroma data at all: a decoder that read on would decode zeros
        // (finished bundles) and still leave the planes alone, so give it
        // data that would change them.
        std::vector<uint8_t> with_chroma = packet;
        append(with_chroma, uniform_plane(16, 8, 0x60));
        append(with_chroma, uniform_plane(16, 8, 0x70));
        // Both packets must give the same result because OPEN_GRAY stops after the luma, so the
        // chroma region must still hold only 0x99.
        for (const auto* p : {&packet, &with_chroma}) {
            f.decode(*p, flags | OPEN_GRAY, 0);
            // Under OPEN_OLD_VIDEO the 0x50 fill folds to 128 + 0x50.
            f.expect_plane(f.current.data(), 32, 16, 32, 16, flags ? 128 + 0x50 : 0x50, 0x99, "luma");
            f.expect_plane(f.chroma(0), 16 * 2, 8, 0, 0, 0, 0x99, "chroma");
        }
        EXPECT_TRUE(f.intact());
    }
}

TEST(Frame, AllSkipFrameCopiesAndLeavesTheMapClean)
{
    Frame f(40, 40);
    std::vector<uint8_t> packet;
    // Colour -1 makes every block type 0, a copy from the reference, so every map entry stays 0
    // and the planes show the reference's 0x42.
    append_sized(packet, uniform_plane(40, 40, -1), 0);
    append(packet, uniform_plane(24, 24, -1));
    append(packet, uniform_plane(24, 24, -1));
    f.decode(packet, OPEN_ALPHA, 0);
    for (size_t i = 0; i < f.map.size(); i++)
        EXPECT_EQ(f.map[i], 0) << i;
    f.expect_plane(f.current.data(), 48, 48, 40, 40, 0x42, 0x99, "luma");
    f.expect_plane(f.chroma(1), 24, 24, 24, 24, 0x42, 0x99, "chroma");
    EXPECT_TRUE(f.intact());
}

TEST(Frame, KeyFramesDecodeInPlace)
{
    Frame f(16, 16);
    std::vector<uint8_t> packet;
    append_sized(packet, uniform_plane(16, 16, 0x80), 0);
    append(packet, uniform_plane(8, 8, 0x81));
    append(packet, uniform_plane(8, 8, 0x82));
    // f.current is passed as both of the first two plane arguments, yet each plane must still
    // decode to its own fill colour.
    vdec_decode_frame(f.pitch, 16, 16, f.current.data(), f.current.data(), nullptr, nullptr,
                      f.map.data(), f.rows, packet.data(), packet.size(), 1, &f.store.bundles, 0, 0);
    f.expect_plane(f.current.data(), 16, 16, 16, 16, 0x80, 0x99, "luma");
    f.expect_plane(f.chroma(0), 8, 8, 8, 8, 0x81, 0x99, "chroma");
    f.expect_plane(f.chroma(1), 8, 8, 8, 8, 0x82, 0x99, "chroma");
}

TEST(Frame, LumaAndChromaMarkTheirOwnAreas)
{
    // 32x32: the map is 2x2. A luma fill in block row 3 at x 8 marks area
    // (0,1); a fill in the first chroma plane's block (1,1) marks (1,1); one
    // in the second chroma plane's block (1,0) marks (1,0).
    auto plane = [](uint32_t w8, const std::vector<std::vector<int>>& rows) {
        PlaneWriter pw(w8);
        bool colours_left = true;
        for (size_t y = 0; y < rows.size(); y++) {
            // Each row lists its blocks' types: 6 takes the single colour and 0 copies.
            pw.types(BUNDLE_BLOCK_TYPES, rows[y]);
            if (y == 0)
                pw.count(BUNDLE_SUB_TYPES, 0);
            if (colours_left) // one colour, given with the first refill
                pw.colors({0x77});
            colours_left = false;
            if (y == 0)
                for (unsigned kind = BUNDLE_PATTERNS; kind < BUNDLE_KINDS; kind++)
                    pw.count(kind, 0);
        }
        return pw.finish();
    };
    Frame f(32, 32);
    std::vector<uint8_t> packet;
    append_sized(packet, plane(32, {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 6, 0, 0}}), 0);
    append(packet, plane(16, {{0, 0}, {0, 6}}));
    append(packet, plane(16, {{0, 6}, {0, 0}}));
    f.decode(packet, 0, 0);
    // The 2 x 2 map is row-major: entry 1 comes from the second chroma plane, entry 2 from the
    // luma and entry 3 from the first chroma plane, and entry 0 stays clean.
    EXPECT_EQ(std::vector<int>(f.map.data(), f.map.data() + 4), (std::vector<int>{0, 1, 1, 1}));
    // These are the top-left pixels of the filled blocks: luma (8, 24), first chroma (8, 8) and
    // second chroma (8, 0).
    EXPECT_EQ(f.current[24 * 32 + 8], 0x77);
    EXPECT_EQ(f.chroma(0)[8 * 16 + 8], 0x77);
    EXPECT_EQ(f.chroma(1)[8], 0x77);
}
