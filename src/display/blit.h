// The blit buffer: the surface decoded frames are converted into, and the
// means of showing it in the player's window, in one of ten presentation
// styles (BlitStyle), with stretching, an optional display-mode switch for
// full-screen playback, lock/unlock, present, clear, resize and move.
//
// It only decides; the platform layer (platform/display.h) makes the calls.
// No exceptions: blit_open returns null and leaves a text in
// blit_last_error(). Main thread only: the buffers, the shared display and
// the display-mode state are process-wide and unguarded.
#pragma once
#include "core/stream.h" // Rect, BLIT_NO_BLIT, BLIT_SCALED

#include <cstddef>
#include <cstdint>

struct PlatWindow;
struct PlatPixelFormat;
struct PlatSurface;
struct PlatBitmap;

// The ten presentation styles (the low five bits of the open flags; 0 picks
// the first that works in the order 1, 2, ..., 10).
enum BlitStyle : int {
    BLIT_AUTOMATIC = 0,
    BLIT_PRIMARY = 1,           // direct writes to the screen at the picture's place, no scaling
    BLIT_DIB = 2,               // a memory bitmap stretched into the window; scales anything
    BLIT_OVERLAY_YV12 = 3,      // overlays, shown through a colour key
    BLIT_OVERLAY_YUY2 = 4,
    BLIT_OVERLAY_UYVY = 5,
    BLIT_OFFSCREEN_YV12 = 6,    // off-screen YUV surfaces copied (scaled) onto the screen
    BLIT_OFFSCREEN_YUY2 = 7,
    BLIT_OFFSCREEN_UYVY = 8,
    BLIT_OFFSCREEN_VIDEO = 9,   // off-screen surface in the screen's RGB format, accelerated
    BLIT_OFFSCREEN_SYSTEM = 10, // the same in system memory
};

// Open flags.
constexpr uint32_t BLIT_STYLE_MASK = 0x1F;
constexpr uint32_t BLIT_FULL_SCREEN = 0x800000; // switch to the requested display mode
// ScaleCaps: the top byte, for what a style can do and for what a size
// needs. A style can do a size when the needed bits are a subset of its own.
constexpr uint32_t SCALE_X_STRETCH = 0xC0000000;
constexpr uint32_t SCALE_X_STRETCH_INTEGER = 0x80000000;
constexpr uint32_t SCALE_X_SHRINK = 0x30000000;
constexpr uint32_t SCALE_X_SHRINK_INTEGER = 0x20000000;
constexpr uint32_t SCALE_Y_STRETCH = 0x0C000000;
constexpr uint32_t SCALE_Y_STRETCH_INTEGER = 0x08000000;
constexpr uint32_t SCALE_Y_SHRINK = 0x03000000;
constexpr uint32_t SCALE_Y_SHRINK_INTEGER = 0x02000000;
constexpr uint32_t SCALE_ALL = 0xFF000000;

// Buffer flags (BlitBuffer::flags), handed to copy_to_buffer as they are,
// besides BLIT_NO_BLIT (the surface is the screen or an overlay) and
// BLIT_SCALED (the open flags asked for scaling; bitmap and off-screen
// styles) of the stream's interface.
constexpr uint32_t BLIT_FORMAT_MASK = 0xF;   // the surface's SurfaceFormat
constexpr uint32_t BLIT_REDRAW = 0x80000000; // convert the whole picture next time (= COPY_FULL)

// Depth codes of the requested display mode besides 8, 16, 24 and 32.
enum : int {
    BLIT_DEPTH_HIGH_COLOUR = 1,      // at least high colour: 16, then 32, then 24
    BLIT_DEPTH_TRY_TRUE_COLOUR = 2,  // 32, 24, then 16
    BLIT_DEPTH_TRUE_COLOUR_ONLY = 3, // 32, then 24
};

// The record. The player reads width, height, flags, bits, pitch, the window
// size, frame extras and client offset, and the screen size; everything else
// belongs to the buffer.
struct BlitBuffer {
    int width, height;               // the picture in pixels (the video's size)
    int window_width, window_height; // presentation size plus the frame extras
    int frame_width, frame_height;   // window size minus client size
    int client_x, client_y;          // client origin minus window origin
    uint32_t flags;                  // BLIT_FORMAT_MASK | BLIT_NO_BLIT | BLIT_SCALED | BLIT_REDRAW
    uint8_t* bits;                   // while locked: the picture's top-left pixel; else null
    ptrdiff_t pitch;                 // while locked; else 0
    int screen_width, screen_height, screen_depth; // at open
    uint32_t scale_caps;             // of the style
    int present_width, present_height;
    int pos_x, pos_y;                // the picture in the client area
    int screen_x, screen_y;          // the picture on the screen
    int minimised;
    int overlay, offscreen, overlay_shown;
    int software_cursor, cursor_hides; // pointer hidden this many times for the current lock
    int locked;
    int style;                       // 1-10
    int clamp_to_screen;             // primary style: the picture must stay on the screen
    int bytes_per_pixel;             // of the surface (YV12: 1)
    int holds_display;               // counted one reference of the shared display
    int holds_mode;                  // counted one display-mode reference
    uint32_t need;                   // the ScaleCaps the open flags asked for
    PlatWindow* window;
    PlatSurface* surface;            // overlay or off-screen styles
    PlatBitmap* bitmap;              // memory-bitmap style
};

// Sets the display mode the next full-screen open switches to: width,
// height and a depth of 8, 16, 24 or 32 or one of the BLIT_DEPTH_* codes.
// Consumed by the first mode change. 0, 0, 0 clears it.
void blit_request_display_mode(int width, int height, int depth);

// Opens a buffer of width x height pixels for the window with the open
// flags (style, BLIT_FULL_SCREEN, needed ScaleCaps). Null when width or
// height is 0 (no text) or no style works (text in blit_last_error).
BlitBuffer* blit_open(PlatWindow* window, int width, int height, uint32_t flags);
// Releases everything the buffer holds and restores the display mode when
// the last buffer that needed it closes. Null is ignored.
void blit_close(BlitBuffer* buffer);
// Locks the surface: 1 with bits and pitch set; 0 (and BLIT_REDRAW set) when
// the window is minimised or the surface cannot be locked now.
int blit_lock(BlitBuffer* buffer);
// Ends a lock and shows what the primary and overlay styles wrote; clears
// bits, pitch and BLIT_REDRAW. Returns 1.
int blit_unlock(BlitBuffer* buffer);
// Shows rectangles (in buffer pixels, count of them) of
// the buffer at the presentation size; a null list shows the whole buffer;
// count 0 does nothing. Returns 1, or 0 when the platform refused a copy.
int blit_present(BlitBuffer* buffer, const Rect* rects, int count);
// Sets the presentation size (0 = the screen's width or height). A dimension
// the style cannot scale to keeps its old value; 1 when both were accepted.
// The window size follows the accepted size.
int blit_set_size(int width, BlitBuffer* buffer, int height);
// Places the picture at (x, y) of the window's client area; only marks the
// buffer minimised while the window is.
void blit_set_position(int x, BlitBuffer* buffer, int y);
// Corrects a proposed window position in place so that the picture starts on
// an 8-byte boundary of the screen and (primary style) stays on the screen.
void blit_snap_position(int* window_x, BlitBuffer* buffer, int* window_y);
// Lock, fill black, unlock. 0 when the lock fails.
int blit_clear(BlitBuffer* buffer);
// Fills rows x width pixels of a surface of the given SurfaceFormat with
// black (YUV black is luma 0 with neutral chroma for the packed formats,
// luma 16 for YV12, whose two chroma planes follow the rows).
void blit_fill_black(uint32_t format, uint8_t* bits, ptrdiff_t pitch, int width, int rows);
// The style's description, e.g. "DIB Section"; "" for null.
const char* blit_style_name(const BlitBuffer* buffer);
// The text of the last failed open ("" when none failed yet).
const char* blit_last_error();

// The SurfaceFormat of a pixel format: 1-15, 0 for 8-bit, -1 for a layout
// the converters do not know.
int surface_format_of(const PlatPixelFormat& format);
// The layout of a memory bitmap for a screen of bytes_per_pixel bytes: the
// SurfaceFormat code (1, 3, 9 or 10) and the pixel format in *format.
int dib_format(PlatWindow* window, int bytes_per_pixel, PlatPixelFormat* format);
