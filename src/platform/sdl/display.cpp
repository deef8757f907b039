// Display surfaces on SDL2. The window's own surface plays the primary: it is
// the client area, kept in main memory by SDL and pushed to the screen with
// SDL_UpdateWindowSurfaceRects, so its content persists between frames and
// any part of it can be shown alone. Textures live on a software renderer
// that draws into a private target ("stage") the size of the window surface;
// what a present drew is read back into the window surface. That keeps one
// framebuffer for every style, with no renderer attached to the window
// itself (a window renderer would own the window surface and invalidate it
// on every resize), and gives the same pixels on every machine.
//
// Overlays are composed in software through a key mask: a fill with the
// overlay's key colour marks those pixels of the window surface, and the
// overlay is drawn into the marked pixels each time it changes.
#include "platform/display.h"
#include "platform/display_faults.h"

#include "platform/sdl/video.h"
#include "platform/window.h"

#include <cstdlib>
#include <cstring>
#include <vector>

struct PlatDisplay {
    PlatWindow* window;
    SDL_Window* sdl;
    int exclusive;
    int changed_mode;
    SDL_Surface* dummy_target; // what the renderer draws into when no stage is set
    SDL_Renderer* renderer;
    SDL_Texture* stage;        // render target, the size of the window surface
    int stage_w, stage_h;
    Uint32 stage_format;
    // One byte per window-surface pixel: 1 where the last fill wrote the key
    // colour of the overlays (a shown overlay appears there).
    std::vector<uint8_t> key_mask;
    int mask_w, mask_h;
    uint32_t key;
    int has_key;
    PlatSurface* shown_overlay;
    std::vector<uint8_t> scratch; // an overlay's pixels before keying, kept between frames
    int primary_locked;
};

struct PlatSurface {
    PlatDisplay* display;
    PlatSurfaceKind kind;
    int width, height;
    SDL_Texture* texture;     // overlays and video off-screen surfaces
    SDL_Surface* memory;      // system off-screen surfaces
    int locked;
    SDL_Rect overlay_src, overlay_dst; // screen coordinates
};

struct PlatBitmap {
    PlatWindow* window;
    SDL_Surface* surface;
    void* memory;
};

namespace {

int g_cursor_hides = 0;

SDL_Rect to_sdl(const PlatRect& r)
{
    return SDL_Rect{r.x, r.y, r.width, r.height};
}

int intersect(const SDL_Rect& a, const SDL_Rect& b, SDL_Rect* out)
{
    return SDL_IntersectRect(&a, &b, out) == SDL_TRUE;
}

Uint32 sdl_format_of(const PlatPixelFormat& f)
{
    if (f.fourcc == PLAT_FOURCC_YV12)
        return SDL_PIXELFORMAT_YV12;
    if (f.fourcc == PLAT_FOURCC_YUY2)
        return SDL_PIXELFORMAT_YUY2;
    if (f.fourcc == PLAT_FOURCC_UYVY)
        return SDL_PIXELFORMAT_UYVY;
    if (f.fourcc)
        return SDL_PIXELFORMAT_UNKNOWN;
    return SDL_MasksToPixelFormatEnum(f.bits, f.red_mask, f.green_mask, f.blue_mask, f.alpha_mask);
}

void describe(const SDL_PixelFormat* f, PlatPixelFormat* out)
{
    *out = PlatPixelFormat{};
    out->bits = f->BytesPerPixel * 8;
    if (f->BytesPerPixel > 1) {
        out->red_mask = f->Rmask;
        out->green_mask = f->Gmask;
        out->blue_mask = f->Bmask;
        out->alpha_mask = f->Amask;
    }
}

// The client origin on the screen: subtracted from every screen coordinate.
void client_origin(PlatDisplay* d, int* x, int* y)
{
    SDL_GetWindowPosition(d->sdl, x, y);
}

SDL_Rect to_window(PlatDisplay* d, SDL_Rect r)
{
    int cx, cy;
    client_origin(d, &cx, &cy);
    r.x -= cx;
    r.y -= cy;
    return r;
}

void rekey_overlay(PlatDisplay* d, SDL_Surface* ws);

// The window surface, with the stage and the key mask following its size.
SDL_Surface* window_surface(PlatDisplay* d)
{
    SDL_Surface* ws = SDL_GetWindowSurface(d->sdl);
    if (!ws)
        return nullptr;
    if (d->mask_w != ws->w || d->mask_h != ws->h) {
        d->key_mask.assign(size_t(ws->w) * ws->h, 0);
        d->mask_w = ws->w;
        d->mask_h = ws->h;
        // A new surface (the window's size changed, at its first mapping
        // too) holds neither the key nor the overlay: a shown overlay is
        // keyed and drawn again at once, or it would stay black until the
        // picture changes place or a whole frame is presented.
        if (d->shown_overlay && d->has_key)
            rekey_overlay(d, ws);
    }
    return ws;
}

int ensure_stage(PlatDisplay* d, SDL_Surface* ws)
{
    if (d->stage && d->stage_w == ws->w && d->stage_h == ws->h && d->stage_format == ws->format->format)
        return 1;
    if (d->stage)
        SDL_DestroyTexture(d->stage);
    d->stage = SDL_CreateTexture(d->renderer, ws->format->format, SDL_TEXTUREACCESS_TARGET, ws->w, ws->h);
    if (!d->stage)
        return 0;
    d->stage_w = ws->w;
    d->stage_h = ws->h;
    d->stage_format = ws->format->format;
    return 1;
}

void show(SDL_Window* window, const SDL_Rect& r)
{
    if (r.w > 0 && r.h > 0)
        SDL_UpdateWindowSurfaceRects(window, &r, 1);
}

void set_mask(PlatDisplay* d, const SDL_Rect& r, uint8_t value)
{
    for (int y = r.y; y < r.y + r.h; y++)
        std::memset(d->key_mask.data() + size_t(y) * d->mask_w + r.x, value, size_t(r.w));
}

// Renders the texture's src into the stage at dst (window coordinates) and
// returns the visible part of dst in *visible, or 0 when nothing is visible.
int render_to_stage(PlatDisplay* d, SDL_Surface* ws, SDL_Texture* texture, const SDL_Rect& src, const SDL_Rect& dst,
                    SDL_Rect* visible)
{
    SDL_Rect bounds{0, 0, ws->w, ws->h};
    if (!intersect(dst, bounds, visible))
        return 0;
    if (!ensure_stage(d, ws) || SDL_SetRenderTarget(d->renderer, d->stage) != 0)
        return -1;
    if (SDL_RenderCopy(d->renderer, texture, &src, &dst) != 0)
        return -1;
    return 1;
}

// Draws a shown overlay into the key-marked pixels of region (window
// coordinates) and shows the result.
int compose_overlay(PlatDisplay* d, const SDL_Rect& region)
{
    PlatSurface* s = d->shown_overlay;
    SDL_Surface* ws = window_surface(d);
    if (!s || !ws)
        return 0;
    SDL_Rect dst = to_window(d, s->overlay_dst), visible, part;
    int r = render_to_stage(d, ws, s->texture, s->overlay_src, dst, &visible);
    if (r <= 0)
        return r == 0;
    if (!intersect(visible, region, &part))
        return 1;
    int bpp = ws->format->BytesPerPixel;
    std::vector<uint8_t>& scratch = d->scratch;
    if (scratch.size() < size_t(part.w) * part.h * bpp)
        scratch.resize(size_t(part.w) * part.h * bpp);
    if (SDL_RenderReadPixels(d->renderer, &part, ws->format->format, scratch.data(), part.w * bpp) != 0)
        return 0;
    if (SDL_MUSTLOCK(ws))
        SDL_LockSurface(ws);
    for (int y = 0; y < part.h; y++) {
        const uint8_t* mask = d->key_mask.data() + size_t(part.y + y) * d->mask_w + part.x;
        const uint8_t* from = scratch.data() + size_t(y) * part.w * bpp;
        uint8_t* to = static_cast<uint8_t*>(ws->pixels) + ptrdiff_t(part.y + y) * ws->pitch + ptrdiff_t(part.x) * bpp;
        // Runs of keyed pixels at a time: the key is normally one rectangle.
        for (int x = 0; x < part.w;) {
            if (!mask[x]) {
                x++;
                continue;
            }
            int end = x + 1;
            while (end < part.w && mask[end])
                end++;
            std::memcpy(to + x * bpp, from + x * bpp, size_t(end - x) * bpp);
            x = end;
        }
    }
    if (SDL_MUSTLOCK(ws))
        SDL_UnlockSurface(ws);
    show(d->sdl, part);
    return 1;
}

void rekey_overlay(PlatDisplay* d, SDL_Surface* ws)
{
    SDL_Rect bounds{0, 0, ws->w, ws->h}, part;
    if (!intersect(to_window(d, d->shown_overlay->overlay_dst), bounds, &part))
        return;
    SDL_FillRect(ws, &part, d->key);
    set_mask(d, part, 1);
    compose_overlay(d, part);
}

// The key pixels an overlay covered come back when it is hidden.
void uncover_overlay(PlatDisplay* d, PlatSurface* s)
{
    SDL_Surface* ws = window_surface(d);
    SDL_Rect bounds{0, 0, ws ? ws->w : 0, ws ? ws->h : 0}, part;
    if (!ws || !intersect(to_window(d, s->overlay_dst), bounds, &part))
        return;
    int bpp = ws->format->BytesPerPixel;
    if (SDL_MUSTLOCK(ws))
        SDL_LockSurface(ws);
    for (int y = part.y; y < part.y + part.h; y++) {
        const uint8_t* mask = d->key_mask.data() + size_t(y) * d->mask_w;
        uint8_t* row = static_cast<uint8_t*>(ws->pixels) + ptrdiff_t(y) * ws->pitch;
        for (int x = part.x; x < part.x + part.w; x++)
            if (mask[x])
                std::memcpy(row + x * bpp, &d->key, size_t(bpp)); // little-endian pixel value
    }
    if (SDL_MUSTLOCK(ws))
        SDL_UnlockSurface(ws);
    show(d->sdl, part);
}

int set_mode(SDL_Window* window, int width, int height, int depth)
{
    int index = SDL_GetWindowDisplayIndex(window);
    if (index < 0)
        index = 0;
    int count = SDL_GetNumDisplayModes(index);
    for (int i = 0; i < count; i++) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(index, i, &mode) != 0)
            continue;
        if (mode.w != width || mode.h != height)
            continue;
        if (depth && int(SDL_BYTESPERPIXEL(mode.format)) * 8 != depth)
            continue;
        if (SDL_SetWindowDisplayMode(window, &mode) != 0)
            return 0;
        return SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN) == 0;
    }
    return 0;
}

// An RGB texture of the window surface's format shown at its own size: its
// rows are copied straight into the window surface (the software renderer
// hands out the texture's own memory), one copy instead of a render into
// the stage and a read back. Returns 0 when the texture needs the renderer;
// *visible is the part shown, empty when none is.
int copy_unscaled(PlatSurface* s, SDL_Surface* ws, const SDL_Rect& src, const SDL_Rect& dst, SDL_Rect* visible)
{
    Uint32 format = 0;
    if (src.w != dst.w || src.h != dst.h || SDL_QueryTexture(s->texture, &format, nullptr, nullptr, nullptr) != 0 ||
        format != ws->format->format || SDL_ISPIXELFORMAT_FOURCC(format))
        return 0;
    SDL_Rect bounds{0, 0, ws->w, ws->h}, texture{0, 0, s->width, s->height}, from;
    *visible = SDL_Rect{0, 0, 0, 0};
    if (!intersect(src, texture, &from))
        return 1;
    // The source clipped to the texture moves the destination with it.
    const SDL_Rect moved{dst.x + from.x - src.x, dst.y + from.y - src.y, from.w, from.h};
    if (!intersect(moved, bounds, visible))
        return 1;
    void* pixels;
    int pitch;
    if (SDL_LockTexture(s->texture, nullptr, &pixels, &pitch) != 0)
        return 0;
    const int bpp = ws->format->BytesPerPixel;
    const uint8_t* from_row = static_cast<const uint8_t*>(pixels) + ptrdiff_t(from.y + visible->y - moved.y) * pitch +
                              ptrdiff_t(from.x + visible->x - moved.x) * bpp;
    uint8_t* to_row = static_cast<uint8_t*>(ws->pixels) + ptrdiff_t(visible->y) * ws->pitch + ptrdiff_t(visible->x) * bpp;
    if (SDL_MUSTLOCK(ws))
        SDL_LockSurface(ws);
    for (int y = 0; y < visible->h; y++)
        std::memcpy(to_row + ptrdiff_t(y) * ws->pitch, from_row + ptrdiff_t(y) * pitch, size_t(visible->w) * bpp);
    if (SDL_MUSTLOCK(ws))
        SDL_UnlockSurface(ws);
    SDL_UnlockTexture(s->texture);
    return 1;
}

PlatLockResult fault_lock()
{
    return plat_display_faults().lock;
}

} // namespace

// ---- The display ----------------------------------------------------------

PlatDisplay* plat_display_open(PlatWindow* window, int exclusive)
{
    if (plat_display_faults().no_display || !window || !sdl_video_acquire())
        return nullptr;
    auto* d = new PlatDisplay{};
    d->window = window;
    d->sdl = sdl_window_of(window);
    d->exclusive = exclusive;
    SDL_Surface* ws = SDL_GetWindowSurface(d->sdl);
    if (ws)
        d->dummy_target = SDL_CreateRGBSurfaceWithFormat(0, 1, 1, 32, SDL_PIXELFORMAT_ARGB8888);
    if (d->dummy_target)
        d->renderer = SDL_CreateSoftwareRenderer(d->dummy_target);
    if (!d->renderer) {
        if (d->dummy_target)
            SDL_FreeSurface(d->dummy_target);
        delete d;
        sdl_video_release();
        return nullptr;
    }
    return d;
}

void plat_display_close(PlatDisplay* d)
{
    if (!d)
        return;
    if (d->changed_mode)
        SDL_SetWindowFullscreen(d->sdl, 0);
    if (d->stage)
        SDL_DestroyTexture(d->stage);
    SDL_DestroyRenderer(d->renderer);
    SDL_FreeSurface(d->dummy_target);
    delete d;
    sdl_video_release();
}

void plat_display_caps(PlatDisplay*, PlatDisplayCaps* caps)
{
    // The software renderer and SDL_BlitScaled scale by any ratio, up or
    // down, on both axes.
    uint32_t all = 0xFF;
    if (plat_display_faults().effects_mask)
        all &= plat_display_faults().effects_mask;
    caps->blit_effects = all;
    caps->overlay_effects = all;
}

void plat_display_format(PlatDisplay* d, PlatPixelFormat* format)
{
    if (plat_display_faults().primary_format) {
        *format = *plat_display_faults().primary_format;
        return;
    }
    SDL_Surface* ws = window_surface(d);
    if (!ws) {
        *format = PlatPixelFormat{};
        return;
    }
    describe(ws->format, format);
}

int plat_display_set_mode(PlatDisplay* d, int width, int height, int depth)
{
    if (!d->exclusive || !set_mode(d->sdl, width, height, depth))
        return 0;
    d->changed_mode = 1;
    return 1;
}

PlatLockResult plat_display_lock(PlatDisplay* d, PlatLock* lock)
{
    if (PlatLockResult f = fault_lock())
        return f;
    SDL_Surface* ws = window_surface(d);
    if (!ws)
        return PLAT_LOCK_FAILED;
    if (SDL_MUSTLOCK(ws) && SDL_LockSurface(ws) != 0)
        return PLAT_LOCK_FAILED;
    d->primary_locked = 1;
    lock->bits = static_cast<uint8_t*>(ws->pixels);
    lock->pitch = ws->pitch;
    client_origin(d, &lock->x, &lock->y);
    lock->width = ws->w;
    lock->height = ws->h;
    return PLAT_LOCK_OK;
}

void plat_display_unlock(PlatDisplay* d, const PlatRect* written)
{
    SDL_Surface* ws = SDL_GetWindowSurface(d->sdl);
    if (!d->primary_locked || !ws)
        return;
    d->primary_locked = 0;
    if (SDL_MUSTLOCK(ws))
        SDL_UnlockSurface(ws);
    SDL_Rect bounds{0, 0, ws->w, ws->h}, part;
    if (written && intersect(to_window(d, to_sdl(*written)), bounds, &part)) {
        set_mask(d, part, 0);
        show(d->sdl, part);
    }
}

void plat_display_show(PlatDisplay* d, const PlatRect* rect)
{
    SDL_Surface* ws = window_surface(d);
    SDL_Rect bounds{0, 0, ws ? ws->w : 0, ws ? ws->h : 0}, part;
    if (ws && intersect(to_window(d, to_sdl(*rect)), bounds, &part))
        show(d->sdl, part);
}

int plat_display_restore(PlatDisplay*)
{
    // SDL never takes the window surface away; only a test fault does.
    if (plat_display_faults().lock == PLAT_LOCK_LOST)
        plat_display_faults().lock = PLAT_LOCK_OK;
    return 1;
}

int plat_display_fill(PlatDisplay* d, const PlatRect* rect, uint32_t pixel)
{
    SDL_Surface* ws = window_surface(d);
    if (!ws)
        return 0;
    SDL_Rect bounds{0, 0, ws->w, ws->h}, part;
    if (!intersect(to_window(d, to_sdl(*rect)), bounds, &part))
        return 1;
    if (SDL_FillRect(ws, &part, pixel) != 0)
        return 0;
    set_mask(d, part, d->has_key && pixel == d->key);
    show(d->sdl, part);
    if (d->shown_overlay && d->has_key && pixel == d->key)
        compose_overlay(d, part);
    return 1;
}

int plat_display_software_cursor(PlatDisplay*)
{
    // The pointer is drawn by the window system over our surface, never into
    // it.
    return 0;
}

void plat_cursor_show(int show)
{
    g_cursor_hides += show ? -1 : 1;
    SDL_ShowCursor(g_cursor_hides > 0 ? SDL_DISABLE : SDL_ENABLE);
}

int plat_cursor_position(int* x, int* y)
{
    SDL_GetGlobalMouseState(x, y);
    return 1;
}

// ---- Surfaces -----------------------------------------------------------

PlatSurface* plat_surface_create(PlatDisplay* d, PlatSurfaceKind kind, int width, int height,
                                 const PlatPixelFormat* format)
{
    SDL_Surface* ws = window_surface(d);
    // Composing onto a palette screen would need a palette for every
    // picture; an 8-bit window surface gets no surfaces at all.
    if (plat_display_faults().no_surfaces || !ws || ws->format->BytesPerPixel < 2 || width <= 0 || height <= 0)
        return nullptr;
    Uint32 sdl_format = format ? sdl_format_of(*format) : ws->format->format;
    if (sdl_format == SDL_PIXELFORMAT_UNKNOWN)
        return nullptr;
    bool yuv = SDL_ISPIXELFORMAT_FOURCC(sdl_format);
    if ((kind == PLAT_SURFACE_OVERLAY && !yuv) || (kind == PLAT_SURFACE_OFFSCREEN_SYSTEM && yuv))
        return nullptr;
    auto* s = new PlatSurface{};
    s->display = d;
    s->kind = kind;
    s->width = width;
    s->height = height;
    if (kind == PLAT_SURFACE_OFFSCREEN_SYSTEM)
        s->memory = SDL_CreateRGBSurfaceWithFormat(0, width, height, 0, sdl_format);
    else
        s->texture = SDL_CreateTexture(d->renderer, sdl_format, SDL_TEXTUREACCESS_STREAMING, width, height);
    if (!s->memory && !s->texture) {
        delete s;
        return nullptr;
    }
    return s;
}

void plat_surface_destroy(PlatSurface* s)
{
    if (!s)
        return;
    if (s->display->shown_overlay == s) {
        uncover_overlay(s->display, s);
        s->display->shown_overlay = nullptr;
    }
    if (s->texture)
        SDL_DestroyTexture(s->texture);
    if (s->memory)
        SDL_FreeSurface(s->memory);
    delete s;
}

PlatLockResult plat_surface_lock(PlatSurface* s, PlatLock* lock)
{
    if (PlatLockResult f = fault_lock())
        return f;
    *lock = PlatLock{};
    lock->width = s->width;
    lock->height = s->height;
    if (s->memory) {
        if (SDL_MUSTLOCK(s->memory) && SDL_LockSurface(s->memory) != 0)
            return PLAT_LOCK_FAILED;
        lock->bits = static_cast<uint8_t*>(s->memory->pixels);
        lock->pitch = s->memory->pitch;
    } else {
        // The software renderer hands out the texture's own memory, so what
        // was written before is still there.
        void* pixels;
        int pitch;
        if (SDL_LockTexture(s->texture, nullptr, &pixels, &pitch) != 0)
            return PLAT_LOCK_FAILED;
        lock->bits = static_cast<uint8_t*>(pixels);
        lock->pitch = pitch;
    }
    s->locked = 1;
    return PLAT_LOCK_OK;
}

void plat_surface_unlock(PlatSurface* s)
{
    if (!s->locked)
        return;
    s->locked = 0;
    if (s->memory) {
        if (SDL_MUSTLOCK(s->memory))
            SDL_UnlockSurface(s->memory);
    } else {
        SDL_UnlockTexture(s->texture);
    }
}

int plat_surface_restore(PlatSurface*)
{
    if (plat_display_faults().lock == PLAT_LOCK_LOST)
        plat_display_faults().lock = PLAT_LOCK_OK;
    return 1;
}

int plat_surface_present(PlatSurface* s, const PlatRect* src_rect, const PlatRect* dst_rect)
{
    PlatDisplay* d = s->display;
    if (s->kind == PLAT_SURFACE_OVERLAY)
        return 0;
    SDL_Surface* ws = window_surface(d);
    if (!ws)
        return 0;
    SDL_Rect src = to_sdl(*src_rect), dst = to_window(d, to_sdl(*dst_rect)), visible;
    if (s->memory) {
        SDL_Rect bounds{0, 0, ws->w, ws->h};
        if (!intersect(dst, bounds, &visible))
            return 1;
        SDL_Rect to = dst; // SDL_BlitScaled clips it in place
        if (SDL_BlitScaled(s->memory, &src, ws, &to) != 0)
            return 0;
    } else if (copy_unscaled(s, ws, src, dst, &visible)) {
        if (visible.w <= 0)
            return 1;
    } else {
        int r = render_to_stage(d, ws, s->texture, src, dst, &visible);
        if (r <= 0)
            return r == 0;
        uint8_t* at = static_cast<uint8_t*>(ws->pixels) + ptrdiff_t(visible.y) * ws->pitch +
                      ptrdiff_t(visible.x) * ws->format->BytesPerPixel;
        if (SDL_RenderReadPixels(d->renderer, &visible, ws->format->format, at, ws->pitch) != 0)
            return 0;
    }
    set_mask(d, visible, 0);
    show(d->sdl, visible);
    return 1;
}

int plat_overlay_update(PlatSurface* s, const PlatRect* src, const PlatRect* dst, int shown, uint32_t key)
{
    PlatDisplay* d = s->display;
    if (s->kind != PLAT_SURFACE_OVERLAY)
        return 0;
    if (d->shown_overlay == s && (!shown || d->key != key))
        uncover_overlay(d, s);
    d->key = key;
    d->has_key = 1;
    if (!shown) {
        if (d->shown_overlay == s)
            d->shown_overlay = nullptr;
        return 1;
    }
    if (d->shown_overlay && d->shown_overlay != s)
        uncover_overlay(d, d->shown_overlay);
    s->overlay_src = to_sdl(*src);
    s->overlay_dst = to_sdl(*dst);
    d->shown_overlay = s;
    SDL_Rect region = to_window(d, s->overlay_dst);
    return compose_overlay(d, region);
}

// ---- Memory bitmaps ---------------------------------------------------------

int plat_bitmap_screen_masks(PlatWindow* window, uint32_t* red, uint32_t* green, uint32_t* blue)
{
    SDL_Surface* ws = SDL_GetWindowSurface(sdl_window_of(window));
    if (!ws || ws->format->BytesPerPixel != 2)
        return 0;
    *red = ws->format->Rmask;
    *green = ws->format->Gmask;
    *blue = ws->format->Bmask;
    return 1;
}

PlatBitmap* plat_bitmap_create(PlatWindow* window, int width, int height, const PlatPixelFormat* format)
{
    if (plat_display_faults().no_bitmap || !window || width <= 0 || height <= 0 || format->fourcc)
        return nullptr;
    Uint32 sdl_format = sdl_format_of(*format);
    if (sdl_format == SDL_PIXELFORMAT_UNKNOWN || SDL_ISPIXELFORMAT_INDEXED(sdl_format))
        return nullptr;
    int bpp = SDL_BYTESPERPIXEL(sdl_format);
    // Rows start 32-byte aligned, as the converters' wide stores prefer.
    int pitch = (width * bpp + 31) & ~31;
    auto* b = new PlatBitmap{};
    b->window = window;
    b->memory = std::aligned_alloc(32, size_t(pitch) * height);
    if (b->memory)
        b->surface = SDL_CreateRGBSurfaceWithFormatFrom(b->memory, width, height, bpp * 8, pitch, sdl_format);
    if (!b->surface) {
        std::free(b->memory);
        delete b;
        return nullptr;
    }
    std::memset(b->memory, 0, size_t(pitch) * height);
    return b;
}

void plat_bitmap_destroy(PlatBitmap* b)
{
    if (!b)
        return;
    SDL_FreeSurface(b->surface);
    std::free(b->memory);
    delete b;
}

void plat_bitmap_bits(PlatBitmap* b, PlatLock* lock)
{
    *lock = PlatLock{};
    lock->bits = static_cast<uint8_t*>(b->memory);
    lock->pitch = b->surface->pitch;
    lock->width = b->surface->w;
    lock->height = b->surface->h;
}

int plat_bitmap_present(PlatBitmap* b, const PlatRect* src_rect, const PlatRect* dst_rect)
{
    SDL_Window* window = sdl_window_of(b->window);
    SDL_Surface* ws = SDL_GetWindowSurface(window);
    if (!ws)
        return 0;
    SDL_Rect src = to_sdl(*src_rect), dst = to_sdl(*dst_rect), bounds{0, 0, ws->w, ws->h}, visible;
    if (!intersect(dst, bounds, &visible))
        return 1;
    if (SDL_BlitScaled(b->surface, &src, ws, &dst) != 0)
        return 0;
    show(window, visible);
    return 1;
}

// ---- Display modes without a display ----------------------------------------

int plat_screen_set_mode(PlatWindow* window, int width, int height, int depth)
{
    return window ? set_mode(sdl_window_of(window), width, height, depth) : 0;
}

void plat_screen_restore_mode(PlatWindow* window)
{
    if (window)
        SDL_SetWindowFullscreen(sdl_window_of(window), 0);
}
