// The blit buffer on SDL's headless driver: every style end to end (open,
// lock, copy_to_buffer, unlock, present, read the window back), the automatic
// choice, failures and their texts, sizes, presents and black fills.
#include "test_stream.h"

#include "display/blit.h"
#include "display/copy.h"
#include "platform/display.h"
#include "platform/texts.h"
#include "platform/window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kClientW = 96, kClientH = 80;

// A shown window with a black client area; faults off again at the end.
struct Window {
    PlatWindow* w;
    Window()
    {
        // The expectations here are the headless driver's (no frame, one
        // mode), whoever runs the program.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        w = plat_window_create("Kivo Video Player", PLAT_WINDOW_NORMAL, 0, 0);
        plat_window_set_rect(w, 10, 20, kClientW, kClientH);
        plat_window_show(w, 1);
        SDL_FillRect(surface(), nullptr, 0);
    }
    ~Window()
    {
        plat_display_set_faults(nullptr);
        plat_window_destroy(w);
    }
    SDL_Surface* surface() const { return SDL_GetWindowSurface(SDL_GetWindowFromID(plat_window_id(w))); }
    // The window's pixels of a rectangle as 32-bit XRGB words.
    std::vector<uint32_t> read(int x, int y, int width, int height) const
    {
        SDL_Surface* s = surface();
        std::vector<uint32_t> out(size_t(width) * height);
        for (int r = 0; r < height; r++)
            for (int c = 0; c < width; c++) {
                uint32_t v;
                std::memcpy(&v, static_cast<uint8_t*>(s->pixels) + (y + r) * s->pitch + (x + c) * 4, 4);
                out[size_t(r) * width + c] = v & 0xFFFFFF;
            }
        return out;
    }
};

uint32_t format_of(const BlitBuffer* b)
{
    return b->flags & BLIT_FORMAT_MASK;
}

// What the window should show of the stream's picture: our converter's
// 32-bit output, or, for the YUV styles, our converter's YUV output turned
// into RGB by SDL itself (the textures go through the same conversion). YV12
// pictures are laid out at even sizes, as the buffers hold them; the result
// has that row length.
std::vector<uint32_t> expected_picture(TestStream& t, uint32_t format)
{
    int w = int(t.s.width), h = int(t.s.height);
    uint32_t via = format >= SURFACE_YUY2 ? format : SURFACE_32;
    if (via == SURFACE_YV12) {
        w = (w + 1) & ~1;
        h = (h + 1) & ~1;
    }
    int pitch = via == SURFACE_YV12 ? w : w * copy_bytes_per_pixel(via);
    std::vector<uint8_t> plane(size_t(pitch) * h * 2, 0);
    copy_to_buffer(&t.s, plane.data(), pitch, h, 0, 0, 0, 0, int(t.s.width), int(t.s.height), via | COPY_FULL);
    std::vector<uint32_t> out(size_t(w) * h);
    if (via == SURFACE_32) {
        std::memcpy(out.data(), plane.data(), out.size() * 4);
    } else {
        Uint32 fourcc = via == SURFACE_YV12 ? SDL_PIXELFORMAT_YV12 : via == SURFACE_YUY2 ? SDL_PIXELFORMAT_YUY2
                                                                                        : SDL_PIXELFORMAT_UYVY;
        EXPECT_EQ(SDL_ConvertPixels(w, h, fourcc, plane.data(), pitch, SDL_PIXELFORMAT_RGB888, out.data(), w * 4), 0)
            << SDL_GetError();
    }
    for (auto& v : out)
        v &= 0xFFFFFF;
    return out;
}

// Lock, copy the whole picture, unlock, present everything.
void show_frame(BlitBuffer* b, TestStream& t)
{
    ASSERT_EQ(blit_lock(b), 1);
    copy_to_buffer(&t.s, b->bits, b->pitch, b->height, 0, 0, 0, 0, b->width, b->height, b->flags);
    blit_unlock(b);
    blit_present(b, nullptr, 1);
}

int max_channel_difference(uint32_t a, uint32_t b)
{
    int worst = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
        worst = std::max(worst, d < 0 ? -d : d);
    }
    return worst;
}

struct StyleCase {
    int style;
    uint32_t format; // what the buffer converts into on a 32-bit screen
    const char* name;
};

const StyleCase kStyles[] = {
    {1, SURFACE_32, "DirectDraw primary surface"},
    {2, SURFACE_32, "DIB Section"},
    {3, SURFACE_YV12, "DirectDraw YV12 overlay"},
    {4, SURFACE_YUY2, "DirectDraw YUY2 overlay"},
    {5, SURFACE_UYVY, "DirectDraw UYVY overlay"},
    {6, SURFACE_YV12, "DirectDraw YV12 off-screen surface"},
    {7, SURFACE_YUY2, "DirectDraw YUY2 off-screen surface"},
    {8, SURFACE_UYVY, "DirectDraw UYVY off-screen surface"},
    {9, SURFACE_32, "DirectDraw RGB off-screen video surface"},
    {10, SURFACE_32, "DirectDraw RGB off-screen system surface"},
};

TEST(BlitBuffer, EveryStyleShowsTheConvertedPicture)
{
    for (const StyleCase& c : kStyles) {
        SCOPED_TRACE(c.name);
        Window win;
        TestStream t(40, 24, 0, false, uint32_t(c.style));
        BlitBuffer* b = blit_open(win.w, 40, 24, uint32_t(c.style));
        ASSERT_NE(b, nullptr) << blit_last_error();
        // Each platform names the style by what it uses; Windows by the names above.
        EXPECT_STREQ(blit_style_name(b), plat_texts().style_names[c.style]);
        EXPECT_EQ(format_of(b), c.format);
        EXPECT_EQ(b->flags & BLIT_NO_BLIT, c.style == 1 || (c.style >= 3 && c.style <= 5) ? BLIT_NO_BLIT : 0u);
        blit_set_position(8, b, 6);
        show_frame(b, t);
        std::vector<uint32_t> want = expected_picture(t, c.format), got = win.read(8, 6, 40, 24);
        for (size_t i = 0; i < want.size(); i++) {
            // RGB is exact; SDL's YUV conversion is exact too when nothing is
            // scaled, but allow its rounding in case its code paths differ.
            int limit = c.format >= SURFACE_YUY2 ? 2 : 0;
            ASSERT_LE(max_channel_difference(want[i], got[i]), limit)
                << "pixel " << i % 40 << "," << i / 40 << " want " << std::hex << want[i] << " got " << got[i];
        }
        // Outside the picture the window stays black.
        EXPECT_EQ(win.read(7, 6, 1, 1)[0], 0u);
        EXPECT_EQ(win.read(48, 29, 1, 1)[0], 0u);
        blit_close(b);
    }
}

TEST(BlitBuffer, Yv12BuffersHaveEvenSizes)
{
    Window win;
    TestStream t(31, 17, 0, false, 9);
    for (int style : {3, 6}) {
        SCOPED_TRACE(style);
        BlitBuffer* b = blit_open(win.w, 31, 17, uint32_t(style));
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->width, 32);
        EXPECT_EQ(b->height, 18);
        show_frame(b, t);
        // The picture's top-left 30x16 (whole chroma samples) is the video's.
        std::vector<uint32_t> want = expected_picture(t, SURFACE_YV12), got = win.read(0, 0, 32, 18);
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 30; x++)
                ASSERT_LE(max_channel_difference(want[size_t(y) * 32 + x], got[size_t(y) * 32 + x]), 2) << x << "," << y;
        blit_close(b);
    }
}

TEST(BlitBuffer, ScaledStylesStretchByWholeMultiples)
{
    for (int style : {2, 4, 6, 9, 10}) {
        SCOPED_TRACE(style);
        Window win;
        TestStream t(32, 20, 0, false, 7);
        BlitBuffer* b = blit_open(win.w, 32, 20, uint32_t(style) | SCALE_ALL);
        ASSERT_NE(b, nullptr) << blit_last_error();
        // Overlays are shown whole by the display; the others present scaled rectangles.
        EXPECT_EQ(b->flags & BLIT_SCALED, style == 4 ? 0u : uint32_t(BLIT_SCALED));
        ASSERT_EQ(blit_set_size(64, b, 40), 1);
        EXPECT_EQ(b->window_width, 64);
        show_frame(b, t);
        std::vector<uint32_t> want = expected_picture(t, format_of(b)), got = win.read(0, 0, 64, 40);
        for (int y = 0; y < 40; y++)
            for (int x = 0; x < 64; x++)
                ASSERT_LE(max_channel_difference(want[size_t(y / 2) * 32 + x / 2], got[size_t(y) * 64 + x]), 2)
                    << x << "," << y;
        blit_close(b);
    }
}

TEST(BlitBuffer, AutomaticChoiceTakesTheFirstStyleThatWorks)
{
    const PlatPixelFormat odd16{0, 16, 0x001F, 0x07E0, 0xF800, 0}; // blue in the top bits: unknown
    struct Case {
        const char* what;
        uint32_t flags;
        PlatDisplayFaults faults;
        int style;
    } cases[] = {
        {"no scaling: the screen itself", 0, {}, 1},
        {"scaling: the bitmap", SCALE_X_STRETCH_INTEGER, {}, 2},
        {"no bitmap: the YV12 overlay", SCALE_X_STRETCH, {0, 1, 0, 0, PLAT_LOCK_OK, nullptr}, 3},
        {"overlays cannot shrink", SCALE_Y_SHRINK, {0, 1, 0, PLAT_STRETCH_X | PLAT_STRETCH_Y, PLAT_LOCK_OK, nullptr}, 0},
        {"screen not lockable", 0, {0, 0, 0, 0, PLAT_LOCK_CANNOT, nullptr}, 2},
        {"unknown screen format", 0, {0, 0, 0, 0, PLAT_LOCK_OK, &odd16}, 2},
        {"no display", 0, {1, 0, 0, 0, PLAT_LOCK_OK, nullptr}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Window win;
        plat_display_set_faults(&c.faults);
        BlitBuffer* b = blit_open(win.w, 32, 16, c.flags);
        if (c.style == 0) {
            EXPECT_EQ(b, nullptr);
            EXPECT_STREQ(blit_last_error(), "No capable blitting style available.");
            continue;
        }
        ASSERT_NE(b, nullptr) << blit_last_error();
        EXPECT_EQ(b->style, c.style);
        blit_close(b);
    }
}

TEST(BlitBuffer, FailuresLeaveTheirText)
{
    const PlatPixelFormat odd16{0, 16, 0x001F, 0x07E0, 0xF800, 0};
    const PlatPixelFormat palette{0, 8, 0, 0, 0, 0};
    struct Case {
        const char* what;
        uint32_t flags;
        PlatDisplayFaults faults;
        const char* text;
    } cases[] = {
        {"forced overlay without a display", 3, {1, 0, 0, 0, PLAT_LOCK_OK, nullptr}, "DirectDraw is not available"},
        {"forced bitmap fails", 2, {0, 1, 0, 0, PLAT_LOCK_OK, nullptr}, "Unable to create DIBSection."},
        {"forced screen of unknown format", 1, {0, 0, 0, 0, PLAT_LOCK_OK, &odd16}, "Video mode not supported."},
        {"forced RGB surface of unknown format", 10, {0, 0, 0, 0, PLAT_LOCK_OK, &odd16}, "Video mode not supported."},
        {"forced screen with scaling", 1 | SCALE_X_STRETCH, {}, "No capable blitting style available."},
        {"palette screen, nothing else", 0, {0, 0, 1, 0, PLAT_LOCK_OK, &palette}, "256 color mode not supported."},
        {"nothing at all", 0, {1, 1, 0, 0, PLAT_LOCK_OK, nullptr}, "No capable blitting style available."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Window win;
        plat_display_set_faults(&c.faults);
        EXPECT_EQ(blit_open(win.w, 32, 16, c.flags), nullptr);
        EXPECT_STREQ(blit_last_error(), c.text);
        // Nothing stays held: a plain open works again afterwards.
        plat_display_set_faults(nullptr);
        BlitBuffer* b = blit_open(win.w, 32, 16, 0);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->style, 1);
        blit_close(b);
    }
    Window win;
    EXPECT_EQ(blit_open(win.w, 0, 16, 0), nullptr);
    EXPECT_EQ(blit_open(win.w, 16, 0, 2), nullptr);
}

TEST(BlitBuffer, SizesAreAcceptedPerAxis)
{
    struct Case {
        int style;
        uint32_t effects; // 0: all the platform has
        int w, h;
        int accepted, present_w, present_h;
    } cases[] = {
        {1, 0, 40, 30, 1, 40, 30},
        {1, 0, 80, 30, 0, 40, 30},
        {2, 0, 57, 13, 1, 57, 13},
        {6, PLAT_STRETCH_X_INTEGER, 80, 30, 1, 80, 30},
        {6, PLAT_STRETCH_X_INTEGER, 60, 30, 0, 40, 30},
        {6, PLAT_STRETCH_X_INTEGER, 80, 60, 0, 80, 30},
        {6, PLAT_STRETCH_X, 60, 30, 1, 60, 30},
        {6, PLAT_SHRINK_Y_INTEGER, 40, 15, 1, 40, 15},
        {6, PLAT_SHRINK_Y_INTEGER, 40, 20, 0, 40, 30},
        {6, PLAT_SHRINK_Y_INTEGER | PLAT_STRETCH_Y, 40, 45, 1, 40, 45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "style " << c.style << " " << c.w << "x" << c.h);
        Window win;
        PlatDisplayFaults f{};
        f.effects_mask = c.effects;
        plat_display_set_faults(&f);
        BlitBuffer* b = blit_open(win.w, 40, 30, uint32_t(c.style));
        ASSERT_NE(b, nullptr) << blit_last_error();
        EXPECT_EQ(blit_set_size(c.w, b, c.h), c.accepted);
        EXPECT_EQ(b->present_width, c.present_w);
        EXPECT_EQ(b->present_height, c.present_h);
        EXPECT_EQ(b->window_width, c.present_w + b->frame_width);
        blit_close(b);
    }
    Window win;
    BlitBuffer* b = blit_open(win.w, 40, 30, 2);
    ASSERT_EQ(blit_set_size(0, b, 0), 1);
    EXPECT_EQ(b->present_width, b->screen_width);
    EXPECT_EQ(b->present_height, b->screen_height);
    blit_close(b);
}

TEST(BlitBuffer, PresentShowsOnlyWhatItIsGiven)
{
    for (int style : {2, 7, 9, 10}) {
        SCOPED_TRACE(style);
        Window win;
        TestStream t(32, 32, 0, false, 3);
        BlitBuffer* b = blit_open(win.w, 32, 32, uint32_t(style));
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(blit_lock(b), 1);
        copy_to_buffer(&t.s, b->bits, b->pitch, b->height, 0, 0, 0, 0, 32, 32, b->flags);
        blit_unlock(b);
        const std::vector<uint32_t> black(32 * 32, 0);
        Rect one{16, 0, 16, 16};
        blit_present(b, &one, 0);
        EXPECT_EQ(win.read(0, 0, 32, 32), black);
        blit_present(b, &one, 1);
        std::vector<uint32_t> want = expected_picture(t, format_of(b)), got = win.read(0, 0, 32, 32);
        for (int y = 0; y < 32; y++)
            for (int x = 0; x < 32; x++) {
                bool inside = x >= 16 && y < 16;
                uint32_t expect = inside ? want[size_t(y) * 32 + x] : 0;
                ASSERT_LE(max_channel_difference(expect, got[size_t(y) * 32 + x]), 2) << x << "," << y;
            }
        blit_present(b, nullptr, 1);
        got = win.read(0, 0, 32, 32);
        for (size_t i = 0; i < got.size(); i++)
            ASSERT_LE(max_channel_difference(want[i], got[i]), 2) << i;
        blit_close(b);
    }
}

TEST(BlitBuffer, RectanglesAtAFractionalStretchTileWithoutSeams)
{
    // A frame's changed areas are presented one 16x16 rectangle at a time;
    // at a stretch that is no whole multiple each one's scaled edges must
    // meet its neighbours', or a line of old pixels stays between them.
    const struct {
        int style, w, h;
    } cases[] = {{2, 83, 71}, {6, 83, 71}, {9, 91, 45}, {10, 53, 77}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "style " << c.style << " " << c.w << "x" << c.h);
        Window win;
        TestStream t(48, 32, 0, false, 5);
        BlitBuffer* b = blit_open(win.w, 48, 32, uint32_t(c.style) | SCALE_ALL);
        ASSERT_NE(b, nullptr) << blit_last_error();
        ASSERT_EQ(blit_set_size(c.w, b, c.h), 1);
        ASSERT_EQ(blit_lock(b), 1);
        copy_to_buffer(&t.s, b->bits, b->pitch, b->height, 0, 0, 0, 0, 48, 32, b->flags);
        blit_unlock(b);
        std::vector<Rect> tiles;
        for (int y = 0; y < 32; y += 16)
            for (int x = 0; x < 48; x += 16)
                tiles.push_back(Rect{x, y, 16, 16});
        blit_present(b, tiles.data(), int(tiles.size()));
        const std::vector<uint32_t> tiled = win.read(0, 0, c.w, c.h);
        blit_present(b, nullptr, 1);
        const std::vector<uint32_t> whole = win.read(0, 0, c.w, c.h);
        // A seam is a line of the window left black across a rectangle; a
        // single dark pixel may differ, as each rectangle is sampled on its own.
        std::vector<int> column(size_t(c.w), 0), row(size_t(c.h), 0);
        for (int y = 0; y < c.h; y++)
            for (int x = 0; x < c.w; x++) {
                const size_t i = size_t(y) * c.w + x;
                const int missing = tiled[i] == 0 && whole[i] != 0;
                column[size_t(x)] += missing;
                row[size_t(y)] += missing;
            }
        for (int x = 0; x < c.w; x++)
            ASSERT_LT(column[size_t(x)], c.h / 4) << "a seam down column " << x;
        for (int y = 0; y < c.h; y++)
            ASSERT_LT(row[size_t(y)], c.w / 4) << "a seam along row " << y;
        blit_close(b);
    }
}

TEST(BlitBuffer, FailedLocksAskForAFullRedraw)
{
    for (int style : {1, 3, 9}) {
        SCOPED_TRACE(style);
        Window win;
        BlitBuffer* b = blit_open(win.w, 32, 16, uint32_t(style));
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(blit_lock(b), 1);
        blit_unlock(b);
        EXPECT_EQ(b->flags & BLIT_REDRAW, 0u);

        PlatDisplayFaults f{};
        f.lock = PLAT_LOCK_FAILED;
        plat_display_set_faults(&f);
        EXPECT_EQ(blit_lock(b), 0);
        EXPECT_EQ(b->bits, nullptr);
        EXPECT_NE(b->flags & BLIT_REDRAW, 0u);
        // A lost surface is restored and locked again, still marked.
        f.lock = PLAT_LOCK_LOST;
        plat_display_set_faults(&f);
        b->flags &= ~BLIT_REDRAW;
        EXPECT_EQ(blit_lock(b), 1);
        EXPECT_NE(b->flags & BLIT_REDRAW, 0u);
        blit_unlock(b);
        EXPECT_EQ(b->flags & BLIT_REDRAW, 0u);
        blit_close(b);
    }
    // The screen's picture must lie inside the window to be written.
    Window win;
    BlitBuffer* b = blit_open(win.w, 32, 16, 1);
    blit_set_position(kClientW - 16, b, 0);
    EXPECT_EQ(blit_lock(b), 0);
    EXPECT_NE(b->flags & BLIT_REDRAW, 0u);
    blit_close(b);
}

TEST(BlitBuffer, ClearFillsEveryFormatBlack)
{
    struct Case {
        uint32_t format;
        std::vector<uint8_t> row; // the first row of a 3-pixel-wide fill, then untouched guard bytes
    } cases[] = {
        {SURFACE_24, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0xEE}},
        {SURFACE_32, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xEE}},
        {SURFACE_565, {0, 0, 0, 0, 0, 0, 0xEE}},
        {SURFACE_4444, {0, 0, 0, 0, 0, 0, 0xEE}},
        {SURFACE_YUY2, {0, 0x80, 0, 0x80, 0, 0x80, 0xEE}},
        {SURFACE_UYVY, {0x80, 0, 0x80, 0, 0x80, 0, 0xEE}},
        {SURFACE_YV12, {16, 16, 16, 0xEE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const int pitch = 16, rows = 4;
        std::vector<uint8_t> mem(pitch * rows * 2, 0xEE);
        blit_fill_black(c.format, mem.data(), pitch, 3, rows);
        for (int r = 0; r < rows; r++)
            EXPECT_EQ(std::vector<uint8_t>(mem.begin() + r * pitch, mem.begin() + r * pitch + c.row.size()), c.row);
        if (c.format == SURFACE_YV12) {
            // Two chroma planes of half height at half pitch: one 128 per row (3 / 2).
            for (int r = 0; r < rows; r++)
                EXPECT_EQ(mem[pitch * rows + r * pitch / 2], 128) << r;
            EXPECT_EQ(mem[pitch * rows + 1], 0xEE);
        }
    }

    // Through a buffer: a picture, then clear, then the window is black.
    for (int style : {1, 5, 8, 10}) {
        SCOPED_TRACE(style);
        Window win;
        TestStream t(24, 16, 0, false, 5);
        BlitBuffer* b = blit_open(win.w, 24, 16, uint32_t(style));
        ASSERT_NE(b, nullptr);
        show_frame(b, t);
        ASSERT_EQ(blit_clear(b), 1);
        blit_present(b, nullptr, 1);
        for (uint32_t v : win.read(0, 0, 24, 16))
            ASSERT_LE(max_channel_difference(v, 0), 1) << std::hex << v; // YUV black is not quite 0
        blit_close(b);
    }
}

TEST(BlitBuffer, SnapKeepsThePrimaryOnScreenAndAligned)
{
    Window win;
    BlitBuffer* b = blit_open(win.w, 32, 16, 1);
    ASSERT_NE(b, nullptr);
    int x = 5, y = -7;
    blit_snap_position(&x, b, &y);
    EXPECT_EQ(x, 6); // 4 bytes per pixel: 2-pixel steps
    EXPECT_EQ(y, 0);
    x = b->screen_width;
    y = b->screen_height;
    blit_snap_position(&x, b, &y);
    EXPECT_EQ(x, b->screen_width - 32);
    EXPECT_EQ(y, b->screen_height - 16);
    blit_close(b);

    b = blit_open(win.w, 32, 16, 2);
    x = -5, y = -7;
    blit_snap_position(&x, b, &y);
    EXPECT_EQ(x, -4); // not clamped, only aligned
    EXPECT_EQ(y, -7);
    blit_close(b);
}

TEST(BlitBuffer, FullScreenFallsBackToTheDesktopMode)
{
    // The headless screen has one mode; asking for another leaves it as it
    // is, and closing restores nothing that was not changed.
    Window win;
    PlatScreenInfo before;
    ASSERT_EQ(plat_screen_info(&before), 1);
    for (int style : {0, 2}) {
        blit_request_display_mode(321, 203, BLIT_DEPTH_TRY_TRUE_COLOUR);
        BlitBuffer* b = blit_open(win.w, 32, 16, uint32_t(style) | BLIT_FULL_SCREEN);
        ASSERT_NE(b, nullptr) << blit_last_error();
        EXPECT_EQ(b->screen_width, before.width);
        EXPECT_EQ(b->screen_height, before.height);
        blit_close(b);
    }
    PlatScreenInfo after;
    ASSERT_EQ(plat_screen_info(&after), 1);
    EXPECT_EQ(after.width, before.width);
}

} // namespace
