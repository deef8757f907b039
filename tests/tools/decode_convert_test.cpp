// kivo decode --raw and --png: converted frames of a file made by our encoder.
#include "../display/reference.h"
#include "fixtures.h"
#include "run_tool.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

constexpr int W = 48, H = 32, FRAMES = 4;

// The folder member is declared before kiv, so it exists when kiv's path is built from it. Each
// test writes its outputs into the same folder.
struct Encoded {
    TempDir dir;
    std::string kiv = dir.file("zoneplate.kiv");
    Encoded()
    {
        ToolResult r = run_tool("encode --synthetic zoneplate --size 48x32 --frames 4 -q -o " + kiv);
        EXPECT_EQ(r.exit_code, 0) << r.err;
    }
};

// A big-endian word, as PNG stores its header fields.
uint32_t be32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// Every frame through the dirty path after the first: the RGB pixels must be
// the conversion of the same frame's planes (the YV12 output), so a block
// left stale shows up.
TEST(KivoDecodeConvert, RawFramesMatchTheirPlanes)
{
    Encoded e;
    ToolResult r = run_tool("decode " + e.kiv + " --raw " + e.dir.file("yv12") + " --format 15");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    r = run_tool("decode " + e.kiv + " --raw " + e.dir.file("rgb") + " --format 2");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    r = run_tool("decode " + e.kiv + " --raw " + e.dir.file("x4") + " --format 3 --mode 4");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<uint8_t> yv12 = read_file_bytes(e.dir.file("yv12"));
    std::vector<uint8_t> rgb = read_file_bytes(e.dir.file("rgb"));
    std::vector<uint8_t> x4 = read_file_bytes(e.dir.file("x4"));
    // YV12 is 2304 bytes a frame and format 2 is 3 bytes a pixel (4608). Format 3 with mode 4 is a
    // picture doubled each way at 4 bytes a pixel (24576).
    const size_t yv12_frame = W * H * 3 / 2, rgb_frame = W * H * 3, x4_frame = 4 * W * H * 4;
    ASSERT_EQ(yv12.size(), FRAMES * yv12_frame);
    ASSERT_EQ(rgb.size(), FRAMES * rgb_frame);
    ASSERT_EQ(x4.size(), FRAMES * x4_frame);
    bool frames_differ = false;
    for (int f = 0; f < FRAMES; f++) {
        const uint8_t* y = &yv12[f * yv12_frame];
        // YV12 stores V before U, each plane (W/2)x(H/2).
        const uint8_t* v = y + W * H;
        const uint8_t* u = v + (W / 2) * (H / 2);
        // If consecutive frames were equal, a block left stale from the previous frame would still
        // pass the pixel check.
        if (f && std::memcmp(&rgb[f * rgb_frame], &rgb[(f - 1) * rgb_frame], rgb_frame))
            frames_differ = true;
        for (int row = 0; row < H; row++) {
            for (int col = 0; col < W; col++) {
                // One chroma sample covers each 2x2 block of luma.
                int c = (row / 2) * (W / 2) + col / 2;
                ref::Rgb want = ref::colour(y[row * W + col], v[c], u[c]);
                const uint8_t* p = &rgb[f * rgb_frame + size_t(row * W + col) * 3];
                ASSERT_EQ(p[0] << 16 | p[1] << 8 | p[2], want.r << 16 | want.g << 8 | want.b)
                    << "frame " << f + 1 << " pixel " << col << "," << row;
                // Checks pixel (2*col+1, 2*row+1) of the doubled picture, whose rows are 2*W
                // pixels wide. Its bytes are in B, G, R order.
                const uint8_t* q = &x4[f * x4_frame + size_t((2 * row + 1) * 2 * W + 2 * col + 1) * 4];
                ASSERT_EQ(q[2] << 16 | q[1] << 8 | q[0], want.r << 16 | want.g << 8 | want.b)
                    << "doubled frame " << f + 1 << " pixel " << col << "," << row;
            }
        }
    }
    EXPECT_TRUE(frames_differ) << "the source should move";
}

TEST(KivoDecodeConvert, PngFramesAreNamedAndSized)
{
    Encoded e;
    // A nested folder that does not exist yet: decode must create it.
    std::string dir = e.dir.file("png/sub");
    ToolResult r = run_tool("decode " + e.kiv + " --png " + dir);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    for (int f = 1; f <= FRAMES; f++) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame-%06d.png", f);
        std::vector<uint8_t> png = read_file_bytes(dir + name);
        // The 8-byte signature and a full IHDR chunk take 33 bytes. Width sits at 16, height at 20
        // and colour type at 25.
        ASSERT_GT(png.size(), 33u) << name;
        EXPECT_EQ(0, std::memcmp(png.data(), "\x89PNG\r\n\x1a\n", 8)) << name;
        EXPECT_EQ(be32(png, 16), uint32_t(W));
        EXPECT_EQ(be32(png, 20), uint32_t(H));
        EXPECT_EQ(png[25], 2) << "RGB colour type";
    }
}

TEST(KivoDecodeConvert, RawNeedsAFormat)
{
    Encoded e;
    ToolResult r = run_tool("decode " + e.kiv + " --raw " + e.dir.file("out"));
    // --raw alone is refused with 1, and the message names the missing option.
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("--format"), std::string::npos) << r.err;
    r = run_tool("decode " + e.kiv + " --raw " + e.dir.file("out") + " --format 16");
    EXPECT_NE(r.exit_code, 0);
}

} // namespace
