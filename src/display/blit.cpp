/*
 * Gives a caller a pixel buffer for a window and shows it on screen, using the first workable
 * style: direct writes to the primary, a memory bitmap, a YUV overlay or offscreen surface, or an
 * RGB offscreen surface. All buffers share one reference-counted display (g_display) and one
 * reference-counted screen-mode change (g_mode_refs, g_mode_changed). A pending full-screen
 * request is used once by whichever of display_acquire or display_mode_gdi first gets a
 * full-screen open. blit_open takes a display or mode reference and runs try_style over the
 * candidate styles. The caller then locks for bits and pitch, writes, unlocks and presents
 * rectangles; blit_close undoes it all through release_objects.
 */
#include "display/blit.h"

#include "base/cost.h"
#include "base/mem.h"
#include "display/copy_flags.h"
#include "platform/display.h"
#include "platform/texts.h"
#include "platform/window.h"

#include <cstring>

namespace {

// One display (primary surface and blitter) shared by every open buffer
// that uses it.
struct SharedDisplay {
    PlatDisplay* display;
    // Number of buffers holding this display; the last display_release closes it and zeroes every
    // field.
    int refs;
    // Derived as format.bits / 8, so a 32-bit primary gives 4 and a 16-bit one gives 2.
    int bytes_per_pixel;
    // screen_depth comes from the primary's format bits, not from the screen query that supplies
    // width and height.
    int screen_width, screen_height, screen_depth;
    // For a 565 primary the red mask's lowest bit is 0x0800 and the blue mask's is 0x0001, so the
    // key is 0x0801.
    uint32_t key_colour;       // the darkest non-black magenta of the screen's format
    uint32_t overlay_caps;     // ScaleCaps
    // Same ScaleCaps bits as overlay_caps, derived from the display's blit effects.
    uint32_t blit_caps;
    PlatPixelFormat format;    // of the primary
};

// Set by blit_request_display_mode; used only when all three fields are nonzero, and cleared once
// a full-screen open has used it, so it applies to one open only.
struct ModeRequest {
    int width, height, depth;
};

SharedDisplay g_display;
ModeRequest g_request;
// Number of buffers whose holds_mode is set, counted even when the mode was never changed.
int g_mode_refs;
// Nonzero only while display_mode_gdi's switch is in force; the last mode_release restores the
// screen on g_mode_window.
int g_mode_changed;
PlatWindow* g_mode_window;
// Failures overwrite this text and successes leave it alone, so it can still hold the text of an
// older failure.
const char* g_last_error = "";


const char* const kNoDirectDraw = "DirectDraw is not available";
const char* const kPaletteMode = "256 color mode not supported.";
const char* const kNoDib = "Unable to create DIBSection.";
const char* const kUnknownMode = "Video mode not supported.";
const char* const kNoStyle = "No capable blitting style available.";

// The depths to try for a requested depth or search code, ending in 0.
const int* depth_order(int depth)
{
    // Each list ends in 0, which stops the search loops; BLIT_DEPTH_HIGH_COLOUR, for example,
    // tries 16, then 32, then 24.
    static const int high[] = {16, 32, 24, 0}, try_true[] = {32, 24, 16, 0}, true_only[] = {32, 24, 0};
    // Static, so the returned pointer stays valid after return, but the next call with an explicit
    // depth overwrites it.
    static int single[2];
    switch (depth) {
    case BLIT_DEPTH_HIGH_COLOUR:
        return high;
    case BLIT_DEPTH_TRY_TRUE_COLOUR:
        return try_true;
    case BLIT_DEPTH_TRUE_COLOUR_ONLY:
        return true_only;
    // An explicit depth becomes a one-item list: 24 gives {24, 0}, and 0 gives a list that is
    // already empty.
    default:
        single[0] = depth;
        single[1] = 0;
        return single;
    }
}

bool request_complete()
{
    // A request counts only when width, height and depth are all nonzero.
    return g_request.width && g_request.height && g_request.depth;
}

int screen_depth_now()
{
    PlatScreenInfo info;
    // A failed query gives 0, which never equals a tried depth because each list stops at 0.
    return plat_screen_info(&info) ? info.depth : 0;
}

uint32_t lowest_bit(uint32_t v)
{
    // ~v + 1 is the two's-complement negation, so the AND keeps only the lowest set bit: 0xF800
    // gives 0x0800, and 0 gives 0.
    return v & (~v + 1);
}

uint32_t scale_caps_of(uint32_t effects)
{
    uint32_t caps = 0;
    // On each axis and direction the arbitrary flag wins over the integer-only one, so each of the
    // four checks sets at most one bit.
    if (effects & PLAT_STRETCH_X)
        caps |= SCALE_X_STRETCH;
    else if (effects & PLAT_STRETCH_X_INTEGER)
        caps |= SCALE_X_STRETCH_INTEGER;
    if (effects & PLAT_SHRINK_X)
        caps |= SCALE_X_SHRINK;
    else if (effects & PLAT_SHRINK_X_INTEGER)
        caps |= SCALE_X_SHRINK_INTEGER;
    if (effects & PLAT_STRETCH_Y)
        caps |= SCALE_Y_STRETCH;
    else if (effects & PLAT_STRETCH_Y_INTEGER)
        caps |= SCALE_Y_STRETCH_INTEGER;
    if (effects & PLAT_SHRINK_Y)
        caps |= SCALE_Y_SHRINK;
    else if (effects & PLAT_SHRINK_Y_INTEGER)
        caps |= SCALE_Y_SHRINK_INTEGER;
    return caps;
}

// Takes one reference of the shared display; only the first does the work.
int display_acquire(int full_screen, PlatWindow* window)
{
    SharedDisplay& s = g_display;
    // Later holders only add a count; the mode, caps and format stay as the first holder set them.
    if (s.refs) {
        s.refs++;
        return 1;
    }
    // The mode is changed only when a complete request is waiting.
    full_screen = full_screen && request_complete();
    PlatDisplay* d = plat_display_open(window, full_screen);
    // Failure leaves refs at 0, so the next call tries the whole open again.
    if (!d)
        return 0;
    if (full_screen) {
        // Stops at the first depth that both sets and is then reported by the screen; if none
        // does, the open goes on and no mode failure is reported.
        for (const int* depth = depth_order(g_request.depth); *depth; depth++)
            if (plat_display_set_mode(d, g_request.width, g_request.height, *depth) && screen_depth_now() == *depth)
                break;
        // The request is used up even when no depth matched.
        g_request = ModeRequest{};
    }
    s.display = d;
    PlatDisplayCaps caps;
    plat_display_caps(d, &caps);
    s.overlay_caps = scale_caps_of(caps.overlay_effects);
    s.blit_caps = scale_caps_of(caps.blit_effects);
    plat_display_format(d, &s.format);
    s.bytes_per_pixel = s.format.bits / 8;
    PlatScreenInfo info;
    plat_screen_info(&info);
    s.screen_width = info.width;
    s.screen_height = info.height;
    s.screen_depth = s.format.bits;
    // An 8-bit screen gets a fixed key; any other depth adds the lowest red and lowest blue bit.
    s.key_colour = s.screen_depth == 8 ? 253 : lowest_bit(s.format.red_mask) + lowest_bit(s.format.blue_mask);
    // refs is set only after every field is filled.
    s.refs = 1;
    return 1;
}

void display_release()
{
    // A release with no holder does nothing, so an extra call cannot drive the count below zero.
    if (g_display.refs && --g_display.refs == 0) {
        plat_display_close(g_display.display);
        g_display = SharedDisplay{};
    }
}

// The memory bitmap's way to a display mode; refused while the shared display
// is held (it owns the mode then). Counts one display-mode reference.
int display_mode_gdi(PlatWindow* window, int full_screen, BlitBuffer* b)
{
    // Returning 0 counts nothing; blit_open then takes a display reference instead.
    if (g_display.refs)
        return 0;
    if (full_screen && request_complete()) {
        int changed = 0;
        // A depth that sets but reports a different depth is undone before the next depth is
        // tried.
        for (const int* depth = depth_order(g_request.depth); *depth && !changed; depth++) {
            if (!plat_screen_set_mode(window, g_request.width, g_request.height, *depth))
                continue;
            if (screen_depth_now() == *depth)
                changed = 1;
            else
                plat_screen_restore_mode(window);
        }
        // If no listed depth fits, a final attempt passes depth 0.
        if (!changed)
            changed = plat_screen_set_mode(window, g_request.width, g_request.height, 0);
        // The window is recorded so the last mode_release can restore the screen on it.
        if (changed) {
            g_mode_changed = 1;
            g_mode_window = window;
        }
        g_request = ModeRequest{};
    }
    PlatScreenInfo info;
    plat_screen_info(&info);
    b->screen_width = info.width;
    b->screen_height = info.height;
    b->screen_depth = info.depth;
    // holds_mode marks this buffer's single reference, so mode_release drops it only once.
    g_mode_refs++;
    b->holds_mode = 1;
    return 1;
}

void mode_release(BlitBuffer* b)
{
    // A buffer that never took a mode reference, or already dropped it, leaves the count alone.
    if (!b->holds_mode)
        return;
    b->holds_mode = 0;
    // The screen is restored only when the last holder leaves and a switch actually happened.
    if (--g_mode_refs == 0 && g_mode_changed) {
        plat_screen_restore_mode(g_mode_window);
        g_mode_changed = 0;
        g_mode_window = nullptr;
    }
}

// What a change from old to new pixels needs of one axis, as the x bits of
// ScaleCaps (shifted for y by the caller).
uint32_t axis_need(int old_size, int new_size)
{
    // Example: 320 to 640 divides evenly and gives STRETCH_INTEGER; 320 to 480 gives STRETCH; 640
    // to 320 gives SHRINK_INTEGER. old_size is a buffer size, which blit_open makes positive.
    if (new_size == old_size)
        return 0;
    if (new_size > old_size)
        return new_size % old_size == 0 ? SCALE_X_STRETCH_INTEGER : SCALE_X_STRETCH;
    return old_size % new_size == 0 ? SCALE_X_SHRINK_INTEGER : SCALE_X_SHRINK;
}

uint32_t overlay_fourcc(int style)
{
    // The offset taken modulo 3 gives the matching overlay and offscreen styles the same fourcc,
    // provided the six styles run in this order.
    switch ((style - BLIT_OVERLAY_YV12) % 3) {
    case 0:
        return PLAT_FOURCC_YV12;
    case 1:
        return PLAT_FOURCC_YUY2;
    default:
        return PLAT_FOURCC_UYVY;
    }
}

// Fills a freshly made surface with black.
int black_surface(PlatSurface* surface, uint32_t format, int width, int height)
{
    PlatLock lock;
    // A failed lock returns 0, which try_style treats the same as a failed create.
    if (plat_surface_lock(surface, &lock) != PLAT_LOCK_OK)
        return 0;
    blit_fill_black(format, lock.bits, lock.pitch, width, height);
    plat_surface_unlock(surface);
    return 1;
}

// TRY_OK ends the search with a usable buffer; TRY_SKIP moves on to the next style; TRY_FAIL ends
// the search with the text already set.
enum TryResult { TRY_OK, TRY_SKIP, TRY_FAIL };

// One style's attempt. TRY_FAIL leaves the text in g_last_error (forced
// styles only); TRY_SKIP lets the automatic choice go on.
TryResult try_style(BlitBuffer* b, int style, bool forced, int full_screen)
{
    SharedDisplay& s = g_display;
    bool have_display = b->holds_display;
    const int w = b->width, h = b->height;
    switch (style) {
    case BLIT_PRIMARY: {
        // Direct writes go at buffer size, so any requested scaling rules this style out.
        if (!have_display || b->need)
            return TRY_SKIP;
        PlatLock lock;
        PlatLockResult r = plat_display_lock(s.display, &lock);
        // The lock only probes whether the primary can be locked at all; lost or failed results
        // fall through and are met again in blit_lock.
        if (r == PLAT_LOCK_CANNOT)
            return TRY_SKIP;
        if (r == PLAT_LOCK_OK)
            plat_display_unlock(s.display, nullptr);
        int format = surface_format_of(s.format);
        // 0 is what surface_format_of gives for 8-bit formats, a palette mode this style cannot
        // use.
        if (format == 0)
            return TRY_SKIP;
        if (format < 0) {
            if (!forced)
                return TRY_SKIP;
            g_last_error = kUnknownMode;
            return TRY_FAIL;
        }
        b->software_cursor = plat_display_software_cursor(s.display);
        // BLIT_NO_BLIT marks that the copy writes the screen itself, so present has little to do.
        b->flags = uint32_t(format) | BLIT_NO_BLIT;
        b->bytes_per_pixel = s.bytes_per_pixel;
        b->scale_caps = 0;
        // Snapping keeps the picture on the screen, because blit_lock refuses a picture outside
        // the primary's lockable area.
        b->clamp_to_screen = 1;
        return TRY_OK;
    }
    case BLIT_DIB: {
        int bpp;
        if (have_display) {
            bpp = s.bytes_per_pixel;
        } else {
            // The mode reference supplies screen_depth when no display is held; if it is refused,
            // the depth set by blit_open is used.
            if (!b->holds_mode)
                display_mode_gdi(b->window, full_screen, b);
            bpp = b->screen_depth / 8;
        }
        // This also catches a depth of 0, where the screen query failed.
        if (bpp <= 1) {
            if (!forced)
                return TRY_SKIP;
            g_last_error = kPaletteMode;
            return TRY_FAIL;
        }
        PlatPixelFormat format;
        // The code names the layout that dib_format chose, and it is what the copy uses later.
        int code = dib_format(b->window, bpp, &format);
        b->bitmap = plat_bitmap_create(b->window, w, h, &format);
        if (!b->bitmap) {
            if (!forced)
                return TRY_SKIP;
            g_last_error = kNoDib;
            return TRY_FAIL;
        }
        b->flags = uint32_t(code) | (b->need ? uint32_t(BLIT_SCALED) : 0u);
        b->bytes_per_pixel = format.bits / 8;
        // The memory bitmap is reported as able to scale any way on both axes.
        b->scale_caps = SCALE_ALL;
        return TRY_OK;
    }
    case BLIT_OVERLAY_YV12:
    case BLIT_OVERLAY_YUY2:
    case BLIT_OVERLAY_UYVY:
    case BLIT_OFFSCREEN_YV12:
    case BLIT_OFFSCREEN_YUY2:
    case BLIT_OFFSCREEN_UYVY: {
        // The three overlay styles come first, so anything up to BLIT_OVERLAY_UYVY is an overlay.
        bool overlay = style <= BLIT_OVERLAY_UYVY;
        uint32_t caps = overlay ? s.overlay_caps : s.blit_caps;
        // Every requested scaling bit must be among the device's caps for this kind of surface.
        if (!have_display || (b->need & ~caps))
            return TRY_SKIP;
        PlatPixelFormat format{};
        format.fourcc = overlay_fourcc(style);
        // Planar YV12 averages 12 bits per pixel; the packed formats use 16.
        format.bits = format.fourcc == PLAT_FOURCC_YV12 ? 12 : 16;
        // Planar 4:2:0 holds whole chroma samples only: an odd size would
        // leave the chroma planes' layout to the platform, so the surface
        // (and the buffer) grows to even sizes, the extra line black.
        int sw = w, sh = h;
        if (format.fourcc == PLAT_FOURCC_YV12) {
            // Rounds up to even: a 321x241 buffer becomes a 322x242 surface.
            sw = (w + 1) & ~1;
            sh = (h + 1) & ~1;
        }
        b->surface = plat_surface_create(s.display, overlay ? PLAT_SURFACE_OVERLAY : PLAT_SURFACE_OFFSCREEN_VIDEO, sw,
                                         sh, &format);
        uint32_t code = uint32_t(surface_format_of(format));
        // A failed create or clear is only a skip, even for a forced style, so blit_open then
        // reports its general text.
        if (!b->surface || !black_surface(b->surface, code, sw, sh)) {
            plat_surface_destroy(b->surface);
            b->surface = nullptr;
            return TRY_SKIP;
        }
        // The buffer takes the even size, and blit_open sizes the presentation from it.
        b->width = sw;
        b->height = sh;
        b->overlay = overlay;
        b->offscreen = !overlay;
        // An overlay is shown by the hardware rather than copied, so it takes BLIT_NO_BLIT.
        b->flags = code | (overlay ? uint32_t(BLIT_NO_BLIT) : b->need ? uint32_t(BLIT_SCALED) : 0u);
        // For YV12 the pitch and bytes per pixel describe the luma plane, one byte per pixel.
        b->bytes_per_pixel = format.fourcc == PLAT_FOURCC_YV12 ? 1 : 2;
        b->scale_caps = caps;
        return TRY_OK;
    }
    case BLIT_OFFSCREEN_VIDEO:
    case BLIT_OFFSCREEN_SYSTEM: {
        // Uses the primary's own format, so only the blit caps matter.
        if (!have_display || (b->need & ~s.blit_caps))
            return TRY_SKIP;
        int code = surface_format_of(s.format);
        if (code == 0)
            return TRY_SKIP;
        if (code < 0) {
            if (!forced)
                return TRY_SKIP;
            g_last_error = kUnknownMode;
            return TRY_FAIL;
        }
        PlatSurfaceKind kind = style == BLIT_OFFSCREEN_VIDEO ? PLAT_SURFACE_OFFSCREEN_VIDEO : PLAT_SURFACE_OFFSCREEN_SYSTEM;
        // No explicit pixel format is given; the surface is cleared using the code of the
        // primary's format.
        b->surface = plat_surface_create(s.display, kind, w, h, nullptr);
        if (!b->surface || !black_surface(b->surface, uint32_t(code), w, h)) {
            plat_surface_destroy(b->surface);
            b->surface = nullptr;
            return TRY_SKIP;
        }
        b->offscreen = 1;
        b->flags = uint32_t(code) | (b->need ? uint32_t(BLIT_SCALED) : 0u);
        b->bytes_per_pixel = s.bytes_per_pixel;
        b->scale_caps = s.blit_caps;
        return TRY_OK;
    }
    default:
        return TRY_SKIP;
    }
}

// Shows, hides or moves the overlay to the picture's current place: the part
// of the picture on the screen, and the matching part of the buffer.
void overlay_update(BlitBuffer* b, int mode)
{
    if (!b->overlay)
        return;
    // Mode 1 hides, mode 2 shows, and mode 0 keeps the current shown state while moving.
    if (mode == 1)
        b->overlay_shown = 0;
    else if (mode == 2)
        b->overlay_shown = 1;
    // 64-bit arithmetic keeps the sums and the scaling products below from overflowing int.
    int64_t x0 = b->screen_x, y0 = b->screen_y;
    int64_t x1 = x0 + b->present_width, y1 = y0 + b->present_height;
    int64_t cx0 = x0 < 0 ? 0 : x0, cy0 = y0 < 0 ? 0 : y0;
    int64_t cx1 = x1 > b->screen_width ? b->screen_width : x1, cy1 = y1 > b->screen_height ? b->screen_height : y1;
    // Hidden when the window is hidden or minimised, when no part is on screen, or when the
    // presentation is empty.
    bool visible = plat_window_visible(b->window) && !b->minimised && cx0 < cx1 && cy0 < cy1 && b->present_width > 0 &&
                   b->present_height > 0;
    if (!visible) {
        PlatRect none{0, 0, 0, 0};
        plat_overlay_update(b->surface, &none, &none, 0, g_display.key_colour);
        return;
    }
    // Source = the buffer cut by the parts of the picture outside the screen.
    int64_t pw = b->present_width, ph = b->present_height;
    // Example: buffer 640 wide shown 1280 wide at x0 = -200; cx0 = 0, so sx0 = 200 * 640 / 1280 =
    // 100 buffer pixels are cut off.
    int sx0 = int((cx0 - x0) * b->width / pw), sx1 = int((cx1 - x0) * b->width / pw);
    int sy0 = int((cy0 - y0) * b->height / ph), sy1 = int((cy1 - y0) * b->height / ph);
    PlatRect src{sx0, sy0, sx1 - sx0, sy1 - sy0};
    PlatRect dst{int(cx0), int(cy0), int(cx1 - cx0), int(cy1 - cy0)};
    // A visible part smaller than one buffer pixel gives an empty source, so the overlay is sent
    // with the shown flag off.
    if (src.width <= 0 || src.height <= 0) {
        plat_overlay_update(b->surface, &dst, &dst, 0, g_display.key_colour);
        return;
    }
    plat_overlay_update(b->surface, &src, &dst, b->overlay_shown, g_display.key_colour);
}

// Frame size is the outer rectangle minus the client one; the client offset is the distance within
// the outer rectangle. blit_open and blit_set_size use the frame for window sizes, and
// blit_snap_position uses the offset.
void measure_window(BlitBuffer* b)
{
    PlatRect outer, client;
    plat_window_rect(b->window, &outer);
    plat_window_client_rect(b->window, &client);
    b->frame_width = outer.width - client.width;
    b->frame_height = outer.height - client.height;
    b->client_x = client.x - outer.x;
    b->client_y = client.y - outer.y;
}

void release_objects(BlitBuffer* b)
{
    if (b->surface) {
        // An overlay is hidden before its surface goes away.
        if (b->overlay) {
            PlatRect none{0, 0, 0, 0};
            plat_overlay_update(b->surface, &none, &none, 0, g_display.key_colour);
        }
        plat_surface_destroy(b->surface);
        b->surface = nullptr;
    }
    // The bitmap is destroyed whether or not one exists, and the pointer is cleared either way.
    plat_bitmap_destroy(b->bitmap);
    b->bitmap = nullptr;
    // Surfaces belong to the display, so they are destroyed before the display reference is
    // dropped; the mode reference goes last.
    if (b->holds_display) {
        b->holds_display = 0;
        display_release();
    }
    mode_release(b);
}

// Scales a buffer coordinate to the presentation: 64-bit, truncating.
int scale(int v, int to, int from)
{
    // Example: v = 1000, to = 3000, from = 640 gives 3000000 / 640 = 4687, truncated from 4687.5.
    return int(int64_t(v) * to / from);
}

} // namespace

void blit_request_display_mode(int width, int height, int depth)
{
    // Stored until the next full-screen open uses it, or replaced by a later call.
    g_request = ModeRequest{width, height, depth};
}

const char* blit_last_error()
{
    return g_last_error;
}

const char* blit_style_name(const BlitBuffer* b)
{
    // Only styles 1 to 10 index the name table; anything else, or a null buffer, gives an empty
    // text.
    return b && b->style >= 1 && b->style <= 10 ? plat_texts().style_names[b->style] : "";
}

int surface_format_of(const PlatPixelFormat& f)
{
    if (f.fourcc == PLAT_FOURCC_UYVY)
        return int(SURFACE_UYVY);
    if (f.fourcc == PLAT_FOURCC_YV12)
        return int(SURFACE_YV12);
    if (f.fourcc == PLAT_FOURCC_YUY2)
        return int(SURFACE_YUY2);
    // Any other fourcc is an unknown format.
    if (f.fourcc)
        return -1;
    switch (f.bits) {
    case 8:
        // 8-bit gives 0, which callers treat as a palette mode and skip.
        return 0;
    case 24:
        return f.red_mask == 0xFF0000 ? int(SURFACE_24) : int(SURFACE_24R);
    case 32:
        // Adds 2 to the base code when the format has an alpha mask.
        return (f.red_mask == 0xFF0000 ? int(SURFACE_32) : int(SURFACE_32R)) + (f.alpha_mask ? 2 : 0);
    case 16: {
        uint32_t r = f.red_mask, g = f.green_mask, b = f.blue_mask, a = f.alpha_mask;
        if (r == 0xF800 && g == 0x07E0 && b == 0x001F)
            return int(SURFACE_565);
        if (r == 0x7C00 && g == 0x03E0 && b == 0x001F)
            return a == 0x8000 ? int(SURFACE_5551) : int(SURFACE_555);
        if (r == 0xFC00 && g == 0x03E0 && b == 0x001F)
            return int(SURFACE_655);
        if (r == 0xFC00 && g == 0x03F0 && b == 0x000F)
            return int(SURFACE_664);
        if (a == 0xF000 && r == 0x0F00 && g == 0x00F0 && b == 0x000F)
            return int(SURFACE_4444);
        // A 16-bit layout not listed is unknown.
        return -1;
    }
    default:
        return -1;
    }
}

int dib_format(PlatWindow* window, int bytes_per_pixel, PlatPixelFormat* format)
{
    *format = PlatPixelFormat{};
    // 3 bytes gives 24-bit and anything larger 32-bit, both with red in the high byte.
    if (bytes_per_pixel > 2) {
        format->bits = bytes_per_pixel == 3 ? 24 : 32;
        format->red_mask = 0xFF0000;
        format->green_mask = 0x00FF00;
        format->blue_mask = 0x0000FF;
        return bytes_per_pixel == 3 ? int(SURFACE_24) : int(SURFACE_32);
    }
    uint32_t r = 0, g = 0, b = 0;
    format->bits = 16;
    // Uses 565 only when the screen query succeeds with a 565 red mask; otherwise 555.
    if (plat_bitmap_screen_masks(window, &r, &g, &b) && r == 0xF800) {
        format->red_mask = 0xF800;
        format->green_mask = 0x07E0;
        format->blue_mask = 0x001F;
        return int(SURFACE_565);
    }
    format->red_mask = 0x7C00;
    format->green_mask = 0x03E0;
    format->blue_mask = 0x001F;
    return int(SURFACE_555);
}

BlitBuffer* blit_open(PlatWindow* window, int width, int height, uint32_t flags)
{
    // Sizes must be positive, which axis_need and scale rely on as divisors.
    if (width <= 0 || height <= 0 || !window)
        return nullptr;
    int style = int(flags & BLIT_STYLE_MASK);
    int full_screen = (flags & BLIT_FULL_SCREEN) != 0;
    auto* b = static_cast<BlitBuffer*>(mem_alloc(sizeof(BlitBuffer)));
    // Allocation failure reports the general no-style text.
    if (!b) {
        g_last_error = kNoStyle;
        return nullptr;
    }
    // Zeroing leaves every handle null and every count clear, so release_objects has nothing to
    // undo on an early failure.
    std::memset(b, 0, sizeof(*b));
    b->window = window;
    b->width = width;
    b->height = height;
    // The SCALE_ALL bits of the flags are the scaling the caller needs at open.
    b->need = flags & SCALE_ALL;
    // The bitmap style first asks for a mode reference; while another buffer holds the display
    // that is refused, and it joins the display instead.
    if (style == BLIT_DIB) {
        if (!display_mode_gdi(window, full_screen, b) && display_acquire(full_screen, window))
            b->holds_display = 1;
    } else {
        // Automatic can go on without a display, though only the bitmap style can then succeed.
        if (display_acquire(full_screen, window)) {
            b->holds_display = 1;
        } else if (style != BLIT_AUTOMATIC) {
            // A forced style fails at once without a display.
            g_last_error = kNoDirectDraw;
            release_objects(b);
            mem_free(b);
            return nullptr;
        }
    }
    // Screen size comes from the shared display if held; display_mode_gdi already set it for a
    // mode holder; otherwise from a fresh query.
    if (b->holds_display) {
        b->screen_width = g_display.screen_width;
        b->screen_height = g_display.screen_height;
        b->screen_depth = g_display.screen_depth;
    } else if (!b->holds_mode) {
        PlatScreenInfo info;
        plat_screen_info(&info);
        b->screen_width = info.width;
        b->screen_height = info.height;
        b->screen_depth = info.depth;
    }

    TryResult result = TRY_SKIP;
    // Automatic (0) tries 1 to 10 in order; a forced style 1 to 10 tries only itself.
    int first = style > 10 ? 11 : style ? style : 1, last = style ? style : 10;
    for (int s = first; s <= last && result == TRY_SKIP; s++) {
        // style records the style being tried, so after success it names the chosen one.
        b->style = s;
        result = try_style(b, s, style != BLIT_AUTOMATIC, full_screen);
    }
    if (result != TRY_OK) {
        // A skip on a screen of 1 to 8 bits is reported as a palette problem, and any other skip
        // as no capable style.
        if (result == TRY_SKIP)
            g_last_error = b->screen_depth >= 1 && b->screen_depth <= 8 ? kPaletteMode : kNoStyle;
        release_objects(b);
        mem_free(b);
        return nullptr;
    }

    measure_window(b);
    // The presentation starts at the buffer size, which may have grown to even sizes for YV12.
    b->present_width = b->width;
    b->present_height = b->height;
    b->window_width = b->width + b->frame_width;
    b->window_height = b->height + b->frame_height;
    // Places the picture at the client origin and sets the overlay's place.
    blit_set_position(0, b, 0);
    // Ensures the first frame is drawn in full.
    b->flags |= BLIT_REDRAW;
    return b;
}

void blit_close(BlitBuffer* b)
{
    if (!b)
        return;
    // Unlocks first so no lock is held when the surfaces are destroyed.
    if (b->locked)
        blit_unlock(b);
    release_objects(b);
    // Zeroed before freeing so stale handles are not left in the freed memory.
    std::memset(b, 0, sizeof(*b));
    mem_free(b);
}

namespace {

int blit_lock_now(BlitBuffer* b)
{
    if (!b)
        return 0;
    // A second lock keeps the existing bits and pitch.
    if (b->locked)
        return 1;
    // A memory bitmap always has its bits, so it never fails and never hides the cursor.
    if (b->bitmap) {
        PlatLock lock;
        plat_bitmap_bits(b->bitmap, &lock);
        b->bits = lock.bits;
        b->pitch = lock.pitch;
        b->locked = 1;
        return 1;
    }
    b->minimised = plat_window_minimised(b->window);
    // A minimised window is not locked; REDRAW makes the next frame draw in full.
    if (b->minimised) {
        b->flags |= BLIT_REDRAW;
        return 0;
    }
    if (b->software_cursor) {
        int x, y;
        // The cursor is hidden while within 32 pixels of the picture; cursor_hides counts each
        // hide so each can be undone.
        if (plat_cursor_position(&x, &y) && x >= b->screen_x - 32 && x < b->screen_x + b->present_width + 32 &&
            y >= b->screen_y - 32 && y < b->screen_y + b->present_height + 32) {
            plat_cursor_show(0);
            b->cursor_hides++;
        }
    }
    PlatLock lock;
    PlatLockResult r = b->surface ? plat_surface_lock(b->surface, &lock) : plat_display_lock(g_display.display, &lock);
    // Lost memory is restored and locked once more; REDRAW is set because the old contents are
    // gone.
    if (r == PLAT_LOCK_LOST) {
        b->flags |= BLIT_REDRAW;
        int restored = b->surface ? plat_surface_restore(b->surface) : plat_display_restore(g_display.display);
        if (restored)
            r = b->surface ? plat_surface_lock(b->surface, &lock) : plat_display_lock(g_display.display, &lock);
    }
    // Direct writes need the whole picture inside the memory the primary
    // offers; anything else would write outside it.
    if (r == PLAT_LOCK_OK && !b->surface &&
        (b->screen_x < lock.x || b->screen_y < lock.y || b->screen_x + b->width > lock.x + lock.width ||
         b->screen_y + b->height > lock.y + lock.height)) {
        // The check applies to the primary only, and is then treated as a failed lock.
        plat_display_unlock(g_display.display, nullptr);
        r = PLAT_LOCK_FAILED;
    }
    // On failure every hide is undone before returning.
    if (r != PLAT_LOCK_OK) {
        b->flags |= BLIT_REDRAW;
        for (; b->cursor_hides; b->cursor_hides--)
            plat_cursor_show(1);
        return 0;
    }
    if (b->surface) {
        b->bits = lock.bits;
    } else {
        // Moves to the picture's top-left: screen_x 100, lock.x 0, 4 bytes per pixel gives 400
        // bytes, plus whole rows of pitch for the y offset.
        b->bits = lock.bits + ptrdiff_t(b->screen_x - lock.x) * b->bytes_per_pixel +
                  ptrdiff_t(b->screen_y - lock.y) * lock.pitch;
    }
    b->pitch = lock.pitch;
    b->locked = 1;
    return 1;
}

} // namespace

int blit_lock(BlitBuffer* b)
{
    // The lock is timed under COST_COPY.
    return cost_timed(COST_COPY, [&] { return blit_lock_now(b); });
}

namespace {

int blit_unlock_now(BlitBuffer* b)
{
    // A null buffer counts as unlocked successfully.
    if (!b)
        return 1;
    // A bitmap needs no unlock; the primary is told the written rectangle at buffer size.
    if (b->locked && !b->bitmap) {
        if (b->surface) {
            plat_surface_unlock(b->surface);
        } else {
            PlatRect written{b->screen_x, b->screen_y, b->width, b->height};
            plat_display_unlock(g_display.display, &written);
        }
    }
    for (; b->cursor_hides; b->cursor_hides--)
        plat_cursor_show(1);
    b->bits = nullptr;
    b->pitch = 0;
    b->locked = 0;
    // The unlock also shows and places an overlay, and REDRAW is cleared even when no lock was
    // held.
    overlay_update(b, 2);
    b->flags &= ~BLIT_REDRAW;
    return 1;
}

} // namespace

int blit_unlock(BlitBuffer* b)
{
    return cost_timed(COST_COPY, [&] { return blit_unlock_now(b); });
}

namespace {

int blit_present_now(BlitBuffer* b, const Rect* rects, int count)
{
    // A null buffer or no rectangles is treated as done.
    if (!b || count <= 0)
        return 1;
    // A primary copy has already reached the screen; a null list means a full repaint.
    if (b->style == BLIT_PRIMARY) {
        // The copy wrote the screen itself; a repaint only needs the picture
        // pushed again where the screen memory is a copy.
        if (!rects) {
            PlatRect whole{b->screen_x, b->screen_y, b->width, b->height};
            plat_display_show(g_display.display, &whole);
        }
        return 1;
    }
    Rect whole{0, 0, b->width, b->height};
    // A null list means the whole buffer.
    if (!rects) {
        rects = &whole;
        count = 1;
    }
    int ok = 1;
    const int pw = b->present_width, ph = b->present_height;
    for (int i = 0; i < count; i++) {
        // Clip to the buffer: a rectangle outside it has nothing to show.
        int x0 = rects[i].x < 0 ? 0 : rects[i].x, y0 = rects[i].y < 0 ? 0 : rects[i].y;
        // Right and bottom edges are clipped to the buffer too.
        int x1 = rects[i].x + rects[i].width, y1 = rects[i].y + rects[i].height;
        x1 = x1 > b->width ? b->width : x1;
        y1 = y1 > b->height ? b->height : y1;
        if (x0 >= x1 || y0 >= y1)
            continue;
        if (b->overlay) {
            // The overlay shows through the key colour: given rectangles are
            // keyed as they are, the whole picture at its presentation size.
            PlatRect key = rects == &whole ? PlatRect{b->screen_x, b->screen_y, pw, ph}
                                           : PlatRect{b->screen_x + x0, b->screen_y + y0, x1 - x0, y1 - y0};
            // Every rectangle is still tried after a failure; ok is 0 if any failed.
            ok &= plat_display_fill(g_display.display, &key, g_display.key_colour);
            continue;
        }
        // Both edges are scaled, so neighbouring rectangles meet exactly.
        int dx0 = scale(x0, pw, b->width), dx1 = scale(x1, pw, b->width);
        int dy0 = scale(y0, ph, b->height), dy1 = scale(y1, ph, b->height);
        // A rectangle can scale to nothing when the presentation is smaller than the buffer.
        if (dx0 >= dx1 || dy0 >= dy1)
            continue;
        PlatRect src{x0, y0, x1 - x0, y1 - y0};
        // Bitmap targets are in client coordinates (pos_x, pos_y); surface targets are in screen
        // coordinates.
        if (b->bitmap) {
            PlatRect dst{b->pos_x + dx0, b->pos_y + dy0, dx1 - dx0, dy1 - dy0};
            ok &= plat_bitmap_present(b->bitmap, &src, &dst);
        } else {
            PlatRect dst{b->screen_x + dx0, b->screen_y + dy0, dx1 - dx0, dy1 - dy0};
            ok &= plat_surface_present(b->surface, &src, &dst);
        }
    }
    return ok;
}

} // namespace

int blit_present(BlitBuffer* b, const Rect* rects, int count)
{
    return cost_timed(COST_PRESENT, [&] { return blit_present_now(b, rects, count); });
}

int blit_set_size(int width, BlitBuffer* b, int height)
{
    // The window and buffer arguments are in width, buffer, height order.
    if (!b)
        return 0;
    // 0 asks for the screen size on that axis; a negative size is refused.
    if (width == 0)
        width = b->screen_width;
    if (height == 0)
        height = b->screen_height;
    int accepted = 1;
    // Need is measured against the buffer size, not the current presentation; with scale_caps 0,
    // as for the primary, only the buffer size passes.
    if (width > 0 && (axis_need(b->width, width) & ~b->scale_caps) == 0)
        b->present_width = width;
    else
        accepted = 0;
    // The y bits sit four places below the x bits.
    if (height > 0 && ((axis_need(b->height, height) >> 4) & ~b->scale_caps) == 0)
        b->present_height = height;
    else
        accepted = 0;
    // A refused axis keeps its old presentation size while the other may change; the window size
    // follows the current presentation.
    b->window_width = b->present_width + b->frame_width;
    b->window_height = b->present_height + b->frame_height;
    // 1 only when both axes were accepted.
    return accepted;
}

void blit_set_position(int x, BlitBuffer* b, int y)
{
    if (!b)
        return;
    // Nothing moves while the window is minimised.
    b->minimised = plat_window_minimised(b->window);
    if (b->minimised)
        return;
    PlatRect client;
    plat_window_client_rect(b->window, &client);
    b->pos_x = x;
    b->pos_y = y;
    // The client rectangle gives the screen origin for the offset inside it.
    b->screen_x = client.x + x;
    b->screen_y = client.y + y;
    b->flags |= BLIT_REDRAW;
    // Places the overlay without changing whether it is shown.
    overlay_update(b, 0);
}

void blit_snap_position(int* window_x, BlitBuffer* b, int* window_y)
{
    if (!b || !window_x || !window_y)
        return;
    // Converts the proposed window position to where the picture would start.
    int x = *window_x + b->client_x;
    if (b->clamp_to_screen) {
        if (x + b->width > b->screen_width)
            x = b->screen_width - b->width;
        if (x < 0)
            x = 0;
    }
    // The picture starts on an 8-byte boundary of the screen.
    int step = b->bytes_per_pixel == 4 ? 2 : b->bytes_per_pixel == 3 ? 8 : 4;
    // Rounds up to the step: with 2 bytes per pixel and x = 101, the step is 4 and x becomes 104.
    x = (x + step - 1) & ~(step - 1);
    *window_x = x - b->client_x;
    // The vertical position is clamped only, never aligned.
    if (b->clamp_to_screen) {
        int y = *window_y + b->client_y;
        if (y + b->height > b->screen_height)
            y = b->screen_height - b->height;
        if (y < 0)
            y = 0;
        *window_y = y - b->client_y;
    }
}

int blit_clear(BlitBuffer* b)
{
    // Fails with 0 when the buffer cannot be locked.
    if (!blit_lock(b))
        return 0;
    // Clears the buffer at its full size using the format code in the flags.
    blit_fill_black(b->flags & BLIT_FORMAT_MASK, b->bits, b->pitch, b->width, b->height);
    blit_unlock(b);
    return 1;
}

void blit_fill_black(uint32_t format, uint8_t* bits, ptrdiff_t pitch, int width, int rows)
{
    // Nothing is written for null bits or an empty area.
    if (!bits || width <= 0 || rows <= 0)
        return;
    // YUY2 bytes run luma, chroma, luma, chroma and UYVY the other way round; an odd width ends
    // with half a pair.
    if (format == SURFACE_YUY2 || format == SURFACE_UYVY) {
        // Luma 0, chroma 128, as 32-bit pairs and a 16-bit odd last pixel.
        const uint8_t pair[4] = {uint8_t(format == SURFACE_YUY2 ? 0x00 : 0x80), uint8_t(format == SURFACE_YUY2 ? 0x80 : 0x00),
                                 uint8_t(format == SURFACE_YUY2 ? 0x00 : 0x80), uint8_t(format == SURFACE_YUY2 ? 0x80 : 0x00)};
        for (int r = 0; r < rows; r++) {
            uint8_t* row = bits + r * pitch;
            int x = 0;
            for (; x + 1 < width; x += 2)
                std::memcpy(row + x * 2, pair, 4);
            if (x < width)
                std::memcpy(row + x * 2, pair, 2);
        }
        return;
    }
    if (format == SURFACE_YV12) {
        // Every luma row is set to 16.
        for (int r = 0; r < rows; r++)
            std::memset(bits + r * pitch, 16, size_t(width));
        // The two chroma planes follow the luma rows, each rows / 2 rows of width / 2 bytes at
        // half the pitch.
        uint8_t* chroma = bits + pitch * rows;
        ptrdiff_t cpitch = pitch / 2;
        for (int plane = 0; plane < 2; plane++)
            for (int r = 0; r < rows / 2; r++)
                std::memset(chroma + (plane * (rows / 2) + r) * cpitch, 128, size_t(width / 2));
        return;
    }
    // Bytes per pixel comes from where the code falls among the RGB format codes; a code below
    // SURFACE_24 gives 0, and nothing is written.
    int bpp = format >= SURFACE_4444 ? 2 : format >= SURFACE_32 ? 4 : format >= SURFACE_24 ? 3 : 0;
    for (int r = 0; r < rows && bpp; r++)
        std::memset(bits + r * pitch, 0, size_t(width) * bpp);
}
