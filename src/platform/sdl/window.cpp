#include "platform/window.h"

#include "platform/sdl/video.h"

#include <cstdlib>

struct PlatWindow {
    SDL_Window* window;
    SDL_Cursor* blank_cursor; // set while the window exists, null without PLAT_WINDOW_BLANK_CURSOR
};

namespace {

const char* const kWindowKey = "kivo.window";

// Frame sizes as the window manager reports them; all 0 where nobody draws a
// frame (no window manager, headless drivers), so window and client coincide.
void borders(SDL_Window* window, int* top, int* left, int* bottom, int* right)
{
    *top = *left = *bottom = *right = 0;
    if (SDL_GetWindowBordersSize(window, top, left, bottom, right) != 0)
        *top = *left = *bottom = *right = 0;
}

} // namespace

int sdl_video_acquire()
{
    // Without this SDL backs the window surface with a GL texture and the
    // window then refuses a renderer; it also makes presenting five times
    // slower on machines without a GPU.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // The display converters write studio-range BT.601; the YUV textures must
    // be read back the same way whatever their size.
    SDL_SetYUVConversionMode(SDL_YUV_CONVERSION_BT601);
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

void sdl_video_release()
{
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

SDL_Window* sdl_window_of(const PlatWindow* window)
{
    return window ? window->window : nullptr;
}

PlatWindow* plat_window_create(const char* title, PlatWindowStyle style, uint32_t flags, uintptr_t /*parent*/)
{
    // A parent handle names a window of another program's toolkit; SDL cannot
    // adopt one, so the window stays top-level.
    if (!sdl_video_acquire())
        return nullptr;
    Uint32 sdl_flags = SDL_WINDOW_HIDDEN;
    // SDL has no frame without a caption: style 1 loses its frame as well.
    if (style != PLAT_WINDOW_NORMAL)
        sdl_flags |= SDL_WINDOW_BORDERLESS;
    if (flags & PLAT_WINDOW_TOPMOST)
        sdl_flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    if (flags & PLAT_WINDOW_RESIZABLE)
        sdl_flags |= SDL_WINDOW_RESIZABLE;
    auto* w = static_cast<PlatWindow*>(std::calloc(1, sizeof(PlatWindow)));
    if (!w) {
        sdl_video_release();
        return nullptr;
    }
    w->window = SDL_CreateWindow(title ? title : "", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 32, 32,
                                 sdl_flags);
    if (!w->window) {
        std::free(w);
        sdl_video_release();
        return nullptr;
    }
    SDL_SetWindowData(w->window, kWindowKey, w);
    if (flags & PLAT_WINDOW_BLANK_CURSOR) {
        // An all-transparent cursor rather than SDL_ShowCursor(0): hiding the
        // cursor would also hide it over other programs' windows on some
        // systems, and relative mouse mode could kick in.
        static const Uint8 zeros[8] = {};
        w->blank_cursor = SDL_CreateCursor(zeros, zeros, 8, 8, 0, 0);
        if (w->blank_cursor)
            SDL_SetCursor(w->blank_cursor);
    }
    return w;
}

void plat_window_destroy(PlatWindow* window)
{
    if (!window)
        return;
    if (window->blank_cursor) {
        SDL_SetCursor(SDL_GetDefaultCursor());
        SDL_FreeCursor(window->blank_cursor);
    }
    SDL_DestroyWindow(window->window);
    std::free(window);
    sdl_video_release();
}

void plat_window_set_title(PlatWindow* window, const char* title)
{
    SDL_SetWindowTitle(window->window, title);
}

void plat_window_show(PlatWindow* window, int show)
{
    if (show)
        SDL_ShowWindow(window->window);
    else
        SDL_HideWindow(window->window);
}

int plat_window_visible(const PlatWindow* window)
{
    return (SDL_GetWindowFlags(window->window) & SDL_WINDOW_SHOWN) ? 1 : 0;
}

int plat_window_minimised(const PlatWindow* window)
{
    return (SDL_GetWindowFlags(window->window) & SDL_WINDOW_MINIMIZED) ? 1 : 0;
}

void plat_window_set_rect(PlatWindow* window, int x, int y, int width, int height)
{
    int top, left, bottom, right;
    borders(window->window, &top, &left, &bottom, &right);
    int cw = width - left - right, ch = height - top - bottom;
    SDL_SetWindowSize(window->window, cw < 1 ? 1 : cw, ch < 1 ? 1 : ch);
    // SDL places the client area; the frame goes around it.
    SDL_SetWindowPosition(window->window, x + left, y + top);
}

void plat_window_move(PlatWindow* window, int x, int y)
{
    int top, left, bottom, right;
    borders(window->window, &top, &left, &bottom, &right);
    SDL_SetWindowPosition(window->window, x + left, y + top);
}

void plat_window_set_client_size(PlatWindow* window, int width, int height)
{
    SDL_SetWindowSize(window->window, width < 1 ? 1 : width, height < 1 ? 1 : height);
}

int plat_window_set_full_screen(PlatWindow* window, int on)
{
    return SDL_SetWindowFullscreen(window->window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0;
}

void plat_window_client_rect(const PlatWindow* window, PlatRect* rect)
{
    SDL_GetWindowPosition(window->window, &rect->x, &rect->y);
    SDL_GetWindowSize(window->window, &rect->width, &rect->height);
}

void plat_window_rect(const PlatWindow* window, PlatRect* rect)
{
    int top, left, bottom, right;
    borders(window->window, &top, &left, &bottom, &right);
    plat_window_client_rect(window, rect);
    rect->x -= left;
    rect->y -= top;
    rect->width += left + right;
    rect->height += top + bottom;
}

uint32_t plat_window_id(const PlatWindow* window)
{
    return window ? SDL_GetWindowID(window->window) : 0;
}

PlatWindow* plat_window_from_id(uint32_t id)
{
    SDL_Window* w = id ? SDL_GetWindowFromID(id) : nullptr;
    return w ? static_cast<PlatWindow*>(SDL_GetWindowData(w, kWindowKey)) : nullptr;
}

int plat_work_area(PlatRect* area)
{
    *area = PlatRect{0, 0, 0, 0};
    if (!sdl_video_acquire())
        return 0;
    SDL_Rect r;
    const int ok = SDL_GetDisplayUsableBounds(0, &r) == 0;
    if (ok)
        *area = PlatRect{r.x, r.y, r.w, r.h};
    sdl_video_release();
    return ok;
}

int plat_screen_info(PlatScreenInfo* info)
{
    info->width = info->height = info->depth = 0;
    if (!sdl_video_acquire())
        return 0;
    // The current mode: after a full-screen mode change it is what the
    // screen really shows, otherwise the desktop's.
    SDL_DisplayMode mode;
    int ok = SDL_GetCurrentDisplayMode(0, &mode) == 0;
    if (ok) {
        info->width = mode.w;
        info->height = mode.h;
        // Bytes, not SDL's bit count: XRGB8888 counts 24 bits but occupies
        // 32, and the depth here is what a pixel costs in the frame buffer.
        info->depth = SDL_BYTESPERPIXEL(mode.format) * 8;
        // SDL names every true-colour layout; what it cannot name is a
        // colour-mapped screen (an 8-bit X visual gives no format at all).
        if (mode.format == SDL_PIXELFORMAT_UNKNOWN || SDL_ISPIXELFORMAT_INDEXED(mode.format))
            info->depth = 8;
    }
    sdl_video_release();
    return ok;
}
