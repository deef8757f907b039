// The player's top-level window and the facts about the screen it sits on.
//
// Coordinates are screen pixels. A window has two rectangles: the window
// rectangle (frame and caption included) and the client area (what the
// picture is drawn into). frame extras = window size - client size; client
// offset = client origin - window origin. A platform that cannot see the
// frame (no window manager, a headless driver) reports both as 0, so the
// window rectangle then equals the client area.
//
// The window is created hidden at 32x32; nothing here draws into it (the blit
// buffer does that, see platform/display.h). Events (keys, focus, paint,
// mouse, close) belong to the event pump, which finds the window of an event
// with plat_window_from_id.
//
// Main thread only: every function here must be called on the thread that
// created the first window.
#pragma once
#include <cstdint>

struct PlatWindow;

// What the window's frame looks like.
enum PlatWindowStyle : int {
    PLAT_WINDOW_NORMAL = 0,     // frame with a caption
    PLAT_WINDOW_NO_CAPTION = 1, // frame without a caption (where the system has none: like NOTHING)
    PLAT_WINDOW_NOTHING = 2,    // neither frame nor caption
};

// Flags for plat_window_create.
enum : uint32_t {
    PLAT_WINDOW_TOPMOST = 1,      // stays above other windows (needs a window manager on X11)
    PLAT_WINDOW_BLANK_CURSOR = 2, // the mouse pointer is invisible over the window
    PLAT_WINDOW_RESIZABLE = 4,    // the user (or the window manager) may resize it; PLAT_MSG_RESIZED follows
};

struct PlatRect {
    int x, y, width, height;
};

struct PlatScreenInfo {
    int width, height; // pixels of the desktop (the current display mode)
    int depth;         // bits per pixel of the frame buffer: 8, 16, 24 or 32
};

// Creates a hidden window with the title (UTF-8 or plain ASCII). parent is
// a native window handle of the system (0 for none); a platform that cannot
// nest windows accepts it and ignores it. Null on failure.
PlatWindow* plat_window_create(const char* title, PlatWindowStyle style, uint32_t flags, uintptr_t parent);
// Destroys the window; null is ignored. Whatever drew into it must be closed
// first.
void plat_window_destroy(PlatWindow* window);

// Sets the window's title (UTF-8 on SDL, the system's code page on Windows).
void plat_window_set_title(PlatWindow* window, const char* title);
// Shows (show != 0) or hides the window.
void plat_window_show(PlatWindow* window, int show);
// 1 when the window is shown (minimised or not), else 0.
int plat_window_visible(const PlatWindow* window);
// 1 when the window is minimised (iconified), else 0.
int plat_window_minimised(const PlatWindow* window);

// Places the window rectangle: its top-left corner at (x, y) and its size
// width x height (frame included; the client area gets the size minus the
// frame extras, at least 1x1).
void plat_window_set_rect(PlatWindow* window, int x, int y, int width, int height);
// Moves the window rectangle's top-left corner to (x, y); the size is kept.
void plat_window_move(PlatWindow* window, int x, int y);
// Gives the client area a size of width x height (at least 1x1); the
// position of the window rectangle is kept.
void plat_window_set_client_size(PlatWindow* window, int width, int height);
// Switches between the window and full screen at the desktop's own mode
// (on != 0): the client area then covers the screen. 1 when done.
int plat_window_set_full_screen(PlatWindow* window, int on);
// The window rectangle in screen coordinates.
void plat_window_rect(const PlatWindow* window, PlatRect* rect);
// The client area in screen coordinates.
void plat_window_client_rect(const PlatWindow* window, PlatRect* rect);

// A number that identifies the window in the system's events (SDL: the
// window id of its events); 0 for null.
uint32_t plat_window_id(const PlatWindow* window);
// The window with that id, or null (no window, or already destroyed).
PlatWindow* plat_window_from_id(uint32_t id);

// The part of the screen windows may use (without panels and task bars),
// in screen coordinates. 1 on success; 0 with the whole screen or zeros.
int plat_work_area(PlatRect* area);
// The size and depth of the screen in its current mode (the desktop's, or
// the one a full-screen switch set). Works
// before any window exists. 1 on success; 0 when there is no display, with
// the fields zeroed.
int plat_screen_info(PlatScreenInfo* info);
