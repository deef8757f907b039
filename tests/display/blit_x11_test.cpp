// The screen style under a real X server of each depth: the picture lands in
// the window in the screen's own pixel format, and an 8-bit screen is
// refused with its text. Each test starts its own Xvfb on a free display
// number; set KIVO_SCREENSHOT_DIR to keep a PNG of each screen.
#include "test_stream.h"
#include "x_server.h"

#include "display/blit.h"
#include "display/copy.h"
#include "platform/window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kScreenW = 320, kScreenH = 240;

// SDL picks its driver when the video subsystem starts: every window of the
// test is gone by then, so pointing it at the new server works. The headless
// driver comes back afterwards for the other tests of the program.
struct UseServer {
    explicit UseServer(const XServer& x)
    {
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("DISPLAY", x.display().c_str(), 1);
    }
    ~UseServer()
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        unsetenv("DISPLAY");
    }
};

struct DepthCase {
    int depth;
    uint32_t format;
};

class ScreenDepth : public testing::TestWithParam<DepthCase> {};

TEST_P(ScreenDepth, PrimaryStyleWritesTheScreensFormat)
{
    const DepthCase c = GetParam();
    XServer x(c.depth, kScreenW, kScreenH);
    if (x.display().empty())
        GTEST_SKIP() << "no Xvfb";
    UseServer use(x);
    PlatWindow* w = plat_window_create("Kivo Video Player", PLAT_WINDOW_NOTHING, 0, 0);
    ASSERT_NE(w, nullptr);
    plat_window_set_rect(w, 16, 8, 200, 120);
    plat_window_show(w, 1);
    TestStream t(64, 48, 0, false, 11);
    // Smooth ramps rather than noise, so that a screenshot can be judged by
    // eye: luma across, the two chroma planes down and across.
    for (int y = 0; y < 48; y++)
        for (int px = 0; px < 64; px++)
            t.block[y * 64 + px] = uint8_t(16 + px * 3);
    for (int y = 0; y < 24; y++)
        for (int px = 0; px < 32; px++) {
            t.block[64 * 48 + y * 32 + px] = uint8_t(16 + y * 9);
            t.block[64 * 48 + 32 * 24 + y * 32 + px] = uint8_t(16 + px * 7);
        }
    BlitBuffer* b = blit_open(w, 64, 48, 0);
    ASSERT_NE(b, nullptr) << blit_last_error();
    EXPECT_EQ(b->style, 1);
    EXPECT_EQ(b->flags & BLIT_FORMAT_MASK, c.format);
    EXPECT_EQ(b->screen_depth, c.depth == 16 ? 16 : 32); // bits a pixel occupies
    blit_set_position(10, b, 6);
    ASSERT_EQ(blit_lock(b), 1);
    copy_to_buffer(&t.s, b->bits, b->pitch, b->height, 0, 0, 0, 0, 64, 48, b->flags);
    blit_unlock(b);

    // The same picture through the converter of the screen's format, each
    // field widened to 8 bits (within the rounding of whoever widens it).
    const int bpp = c.depth == 16 ? 2 : 4;
    std::vector<uint8_t> want(size_t(64) * 48 * bpp);
    copy_to_buffer(&t.s, want.data(), 64 * bpp, 48, 0, 0, 0, 0, 64, 48, c.format | COPY_FULL);
    std::vector<uint8_t> shot = x.screenshot(c.depth == 16 ? "blit-depth16" : "blit-depth24");
    ASSERT_EQ(shot.size(), size_t(kScreenW) * kScreenH * 3);
    for (int y = 0; y < 48; y++)
        for (int px = 0; px < 64; px++) {
            uint32_t v = 0;
            std::memcpy(&v, &want[(size_t(y) * 64 + px) * bpp], size_t(bpp));
            int expect[3];
            if (c.depth == 16) {
                expect[0] = int(v >> 11) * 255 / 31;
                expect[1] = int(v >> 5 & 63) * 255 / 63;
                expect[2] = int(v & 31) * 255 / 31;
            } else {
                expect[0] = int(v >> 16 & 255), expect[1] = int(v >> 8 & 255), expect[2] = int(v & 255);
            }
            const uint8_t* got = &shot[(size_t(8 + 6 + y) * kScreenW + 16 + 10 + px) * 3];
            // xwd widens a 16-bit screen through its colour map: one step of
            // the field either way.
            for (int ch = 0; ch < 3; ch++) {
                const int slack = c.depth == 16 ? (ch == 1 ? 255 / 63 + 1 : 255 / 31 + 1) : 0;
                ASSERT_LE(std::abs(got[ch] - expect[ch]), slack) << px << "," << y << " channel " << ch;
            }
        }
    blit_close(b);
    plat_window_destroy(w);
}

INSTANTIATE_TEST_SUITE_P(Xvfb, ScreenDepth, testing::Values(DepthCase{24, SURFACE_32}, DepthCase{16, SURFACE_565}),
                         [](const testing::TestParamInfo<DepthCase>& i) { return "Depth" + std::to_string(i.param.depth); });

TEST(ScreenDepth8, IsRefusedWithItsText)
{
    XServer x(8, kScreenW, kScreenH);
    if (x.display().empty())
        GTEST_SKIP() << "no Xvfb";
    UseServer use(x);
    PlatWindow* w = plat_window_create("Kivo Video Player", PLAT_WINDOW_NOTHING, 0, 0);
    ASSERT_NE(w, nullptr);
    plat_window_set_rect(w, 0, 0, 100, 100);
    plat_window_show(w, 1);
    for (uint32_t flags : {0u, 2u}) {
        EXPECT_EQ(blit_open(w, 64, 48, flags), nullptr);
        EXPECT_STREQ(blit_last_error(), "256 color mode not supported.");
    }
    plat_window_destroy(w);
}

} // namespace
