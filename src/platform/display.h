// Display surfaces: what the blit buffer draws a picture into and how it gets
// onto the screen. The blit buffer (display/blit.h) holds all the policy:
// which style to try, what scaling a size needs, where the picture goes,
// reference counts, error texts. This layer only makes the calls, so a
// backend is a direct translation of four kinds of objects:
//
//   PlatDisplay  the screen as an accelerated device: its primary surface
//                (the screen memory, lockable with a pitch), colour fills on
//                it, its scaling capabilities, display modes, and the
//                surfaces below. Clipped to one window. (Win32: a DirectDraw
//                object, its primary surface and a clipper bound to the
//                window. SDL: the window's own surface, plus a software
//                renderer for the textures.)
//   PlatSurface  an overlay or an off-screen surface made by a display:
//                locked to memory with a pitch, then presented by a scaled
//                copy onto the primary (off-screen) or shown by the display
//                through a destination colour key (overlay). (Win32:
//                DirectDraw surfaces. SDL: streaming textures, and for
//                PLAT_SURFACE_SYSTEM a software surface.)
//   PlatBitmap   a memory bitmap of the window, always available, that can
//                be stretched to any size in the window's client area.
//                (Win32: a DIB section and StretchBlt. SDL: a software
//                surface and SDL_BlitScaled onto the window's surface.)
//   display modes: switching the screen to a width, height and depth, and
//                back.
//
// Coordinates: screen pixels for everything on the primary (its origin, fill
// rectangles, the destination of presents and overlays); the display clips
// all drawing to the window's client area, and a rectangle wholly outside it
// draws nothing and is not an error. Source rectangles are in the surface's
// own pixels and must lie inside it. Bitmaps present to client coordinates.
//
// Contents persist: what was written to a surface or bitmap stays until it
// is overwritten, so a caller may convert only the parts of a picture that
// changed and present only those rectangles.
//
// Main thread only (the thread that made the window). Nothing here keeps a
// reference count: the blit buffer shares one PlatDisplay between its
// buffers and counts them itself.
#pragma once
#include <cstddef>
#include <cstdint>

struct PlatWindow;
struct PlatRect;
struct PlatDisplay;
struct PlatSurface;
struct PlatBitmap;

// FourCC codes of the YUV formats (bytes of the name, first letter lowest).
constexpr uint32_t plat_fourcc(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}
constexpr uint32_t PLAT_FOURCC_YV12 = plat_fourcc('Y', 'V', '1', '2'); // Y plane, then V and U at half size
constexpr uint32_t PLAT_FOURCC_YUY2 = plat_fourcc('Y', 'U', 'Y', '2'); // bytes Y0 U Y1 V
constexpr uint32_t PLAT_FOURCC_UYVY = plat_fourcc('U', 'Y', 'V', 'Y'); // bytes U Y0 V Y1

// A pixel format as a surface describes it: a FourCC, or an RGB layout of
// bits per pixel (8, 16, 24 or 32; 8 is palette-indexed and has no masks)
// and channel masks within the little-endian pixel value.
struct PlatPixelFormat {
    uint32_t fourcc; // 0 for RGB
    int bits;
    uint32_t red_mask, green_mask, blue_mask, alpha_mask;
};

// A locked surface: the top-left pixel and the bytes from one row to the
// next. For the primary also where that pixel is on the screen and how far
// the memory reaches (width x height pixels from there); writing outside that
// is the caller's fault.
struct PlatLock {
    uint8_t* bits;
    ptrdiff_t pitch;
    int x, y;          // screen position of bits (primary only; 0 otherwise)
    int width, height; // the locked area in pixels
};

// Results of the lock calls.
enum PlatLockResult : int {
    PLAT_LOCK_OK = 0,
    PLAT_LOCK_LOST = 1,      // the memory went away (mode change, another program): restore, then lock again
    PLAT_LOCK_CANNOT = 2,    // this surface can never be locked
    PLAT_LOCK_FAILED = 3,    // busy or any other failure; try again later
};

// Scaling effects of a display, per axis, for presents of off-screen surfaces
// (blit) and for overlays.
enum : uint32_t {
    PLAT_STRETCH_X = 0x01,         // wider destination, any ratio
    PLAT_STRETCH_X_INTEGER = 0x02, // wider destination, whole multiples only
    PLAT_SHRINK_X = 0x04,
    PLAT_SHRINK_X_INTEGER = 0x08,
    PLAT_STRETCH_Y = 0x10,
    PLAT_STRETCH_Y_INTEGER = 0x20,
    PLAT_SHRINK_Y = 0x40,
    PLAT_SHRINK_Y_INTEGER = 0x80,
};

struct PlatDisplayCaps {
    uint32_t blit_effects;    // PLAT_STRETCH_* / PLAT_SHRINK_* of plat_surface_present
    uint32_t overlay_effects; // the same for overlays
};

// What plat_surface_create makes.
enum PlatSurfaceKind : int {
    PLAT_SURFACE_OVERLAY = 1,        // shown over the primary through a colour key; YUV FourCC formats
    PLAT_SURFACE_OFFSCREEN_VIDEO = 2, // presented by the display's blitter (Win32: video memory)
    PLAT_SURFACE_OFFSCREEN_SYSTEM = 3, // the same in main memory
};

// ---- The display -------------------------------------------------------

// Opens the display for the window: the primary surface and the scaling
// blitter, clipped to the window. exclusive != 0 asks for exclusive use so
// that plat_display_set_mode may change the mode (full-screen playback).
// Null when the platform has no such device or it refuses (the caller then
// reports that accelerated drawing is not available).
PlatDisplay* plat_display_open(PlatWindow* window, int exclusive);
// Releases the primary and the device, restoring the display mode if
// plat_display_set_mode changed it. All surfaces of the display must be
// destroyed first. Null is ignored.
void plat_display_close(PlatDisplay* display);
void plat_display_caps(PlatDisplay* display, PlatDisplayCaps* caps);
// The pixel format of the primary surface (the screen's format).
void plat_display_format(PlatDisplay* display, PlatPixelFormat* format);
// Switches the screen to width x height at depth bits per pixel, through
// an exclusive display. 1 when the mode is now set, 0 when there is no such
// mode (the mode is then unchanged).
int plat_display_set_mode(PlatDisplay* display, int width, int height, int depth);

// Locks the primary surface. On PLAT_LOCK_OK *lock describes the whole
// primary (Win32: the screen; SDL: the window's client area).
PlatLockResult plat_display_lock(PlatDisplay* display, PlatLock* lock);
// Ends a lock. written (screen coordinates, may be null) is the area the
// caller changed: a backend whose primary is not scanned out directly shows
// that area now.
void plat_display_unlock(PlatDisplay* display, const PlatRect* written);
// Shows again what the primary holds in a screen rectangle: a backend whose
// primary is a copy of the screen (kept while the window was covered) pushes
// it; one whose primary is the screen itself does nothing.
void plat_display_show(PlatDisplay* display, const PlatRect* rect);
// Re-creates the memory of a lost primary; 1 on success.
int plat_display_restore(PlatDisplay* display);
// Fills a screen rectangle of the primary with a pixel value in the
// primary's format (clipped to the window) and shows it. A shown overlay
// appears wherever the primary holds its key colour. 1 on success.
int plat_display_fill(PlatDisplay* display, const PlatRect* rect, uint32_t pixel);
// 1 when the mouse pointer is drawn into the screen memory (so direct writes
// to the primary would damage it and the pointer must be hidden around
// them), else 0. May briefly show a probe window; call it rarely.
int plat_display_software_cursor(PlatDisplay* display);
// Hides (show = 0) or shows the mouse pointer once; hides and shows are
// counted by the system like nested calls.
void plat_cursor_show(int show);
// The mouse pointer's screen position; 0 without a mouse.
int plat_cursor_position(int* x, int* y);

// ---- Surfaces ----------------------------------------------------------

// Makes a surface of width x height pixels in format (null: the primary's
// format). Its content is undefined until written. Null when the display
// cannot make it (format, size, kind or memory).
PlatSurface* plat_surface_create(PlatDisplay* display, PlatSurfaceKind kind, int width, int height,
                                 const PlatPixelFormat* format);
// Hides an overlay and frees the surface; null is ignored.
void plat_surface_destroy(PlatSurface* surface);
// Locks the whole surface: bits and pitch of the top-left pixel (for YV12:
// of the Y plane, followed by the V plane and the U plane, each of pitch / 2
// bytes per row and height / 2 rows).
PlatLockResult plat_surface_lock(PlatSurface* surface, PlatLock* lock);
void plat_surface_unlock(PlatSurface* surface);
int plat_surface_restore(PlatSurface* surface);
// Off-screen surfaces: copies the source rectangle onto the primary at the
// destination rectangle (screen coordinates), scaled to its size within the
// display's blit effects. 1 on success.
int plat_surface_present(PlatSurface* surface, const PlatRect* src, const PlatRect* dst);
// Overlays: shows (show != 0) the source rectangle of the overlay scaled to
// the destination rectangle of the screen, visible only where the primary
// holds key (a pixel value in the primary's format), or hides it. Called
// again whenever the overlay's content or place changed. 1 on success.
int plat_overlay_update(PlatSurface* surface, const PlatRect* src, const PlatRect* dst, int show, uint32_t key);

// ---- Memory bitmaps ----------------------------------------------------

// The layout a 16-bit bitmap compatible with the window's screen has: 1 and
// the masks when the screen uses 16 bits per pixel with known masks, else 0.
int plat_bitmap_screen_masks(PlatWindow* window, uint32_t* red, uint32_t* green, uint32_t* blue);
// Makes a top-down bitmap of width x height pixels in format (RGB, 16, 24 or
// 32 bits) whose memory the caller writes at any time. Its rows are pitch
// bytes apart, pitch being the row rounded up to 4 bytes (Win32) or more.
// Null on failure.
PlatBitmap* plat_bitmap_create(PlatWindow* window, int width, int height, const PlatPixelFormat* format);
void plat_bitmap_destroy(PlatBitmap* bitmap);
// The bitmap's memory (x, y, width and height of the lock are 0, 0 and the
// bitmap size).
void plat_bitmap_bits(PlatBitmap* bitmap, PlatLock* lock);
// Copies the source rectangle to the destination rectangle of the window's
// client area, stretching or shrinking to its size (nearest pixel). 1 on
// success.
int plat_bitmap_present(PlatBitmap* bitmap, const PlatRect* src, const PlatRect* dst);

// ---- Display modes without a display -----------------------------------

// Switches the screen of the window to width x height and, when depth is not
// 0, depth bits per pixel. 1 when the mode is now set, 0 when there is no
// such mode (nothing changed).
int plat_screen_set_mode(PlatWindow* window, int width, int height, int depth);
// Returns the screen to the mode it had before plat_screen_set_mode.
void plat_screen_restore_mode(PlatWindow* window);

// ---- Faults for tests ----------------------------------------------------

// Switches that make the backend behave like a weaker or failing machine,
// so that every path of the blit buffer can be exercised headless. All zero
// (the default) is the real behaviour. Copied; null restores the default.
struct PlatDisplayFaults {
    int no_display;          // plat_display_open fails
    int no_bitmap;           // plat_bitmap_create fails
    int no_surfaces;         // plat_surface_create fails
    uint32_t effects_mask;   // when non-zero, the caps are and-ed with it (0xFFFFFFFF keeps them)
    PlatLockResult lock;     // every lock of the primary and surfaces returns this; a restore clears PLAT_LOCK_LOST
    const PlatPixelFormat* primary_format; // reported by plat_display_format instead of the real one (surfaces are
                                           // still made in the real format)
};
void plat_display_set_faults(const PlatDisplayFaults* faults);
