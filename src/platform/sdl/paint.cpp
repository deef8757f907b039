// The band's text comes from SDL_ttf with a font file of the system (a build
// setting); everything is drawn on the window's surface, which the display
// layer presents the picture into as well.
#include "platform/paint.h"

#include "platform/sdl/video.h"
#include "platform/window.h"

#include <SDL_ttf.h>

#include <cstdio>
#include <cstring>

#ifndef KIVO_FONT
// A build can define KIVO_FONT to use another font file.
#define KIVO_FONT "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
#endif

namespace {

constexpr int kPointSize = 10;

TTF_Font* font()
{
    // The font is loaded lazily, once. After a failure, tried stays true, so the error prints once
    // and no retry happens; callers then work without a font.
    static TTF_Font* loaded = nullptr;
    static bool tried = false;
    if (!tried) {
        tried = true;
        if (TTF_WasInit() || TTF_Init() == 0)
            loaded = TTF_OpenFont(KIVO_FONT, kPointSize);
        if (!loaded)
            std::fprintf(stderr, "No font for the statistics line (%s): %s\n", KIVO_FONT, TTF_GetError());
    }
    return loaded;
}

SDL_Color colour_of(uint32_t rgb)
{
    // rgb is 0xRRGGBB with the top byte ignored; for example, 0x336699 gives r 0x33, g 0x66, b
    // 0x99 and alpha 255.
    return SDL_Color{static_cast<Uint8>(rgb >> 16), static_cast<Uint8>(rgb >> 8), static_cast<Uint8>(rgb), 255};
}

void show(SDL_Window* window, const SDL_Rect& r)
{
    SDL_Rect shown = r;
    SDL_Surface* ws = SDL_GetWindowSurface(window);
    // The rectangle is clipped to the surface; when nothing overlaps, nothing is updated.
    if (ws && SDL_IntersectRect(&shown, &ws->clip_rect, &shown))
        SDL_UpdateWindowSurfaceRects(window, &shown, 1);
}

// The window's surface (null when it has none), and its SDL window.
SDL_Surface* surface_of(PlatWindow* window, SDL_Window** sdl)
{
    *sdl = sdl_window_of(window);
    return *sdl ? SDL_GetWindowSurface(*sdl) : nullptr;
}

// Fills a rectangle of the window's surface with one colour.
void fill(SDL_Surface* ws, SDL_Rect r, SDL_Color c)
{
    SDL_FillRect(ws, &r, SDL_MapRGB(ws->format, c.r, c.g, c.b));
}

} // namespace

void plat_paint_black(PlatWindow* window, const PlatRect* area)
{
    SDL_Window* sdl;
    SDL_Surface* ws = surface_of(window, &sdl);
    if (!ws)
        return;
    // A null area paints the whole clip rectangle.
    SDL_Rect r = area ? SDL_Rect{area->x, area->y, area->width, area->height} : ws->clip_rect;
    fill(ws, r, SDL_Color{0, 0, 0, 255});
    show(sdl, r);
}

void plat_paint_fill(PlatWindow* window, const PlatRect& area, uint32_t colour)
{
    SDL_Window* sdl;
    SDL_Surface* ws = surface_of(window, &sdl);
    if (!ws)
        return;
    SDL_Rect r = {area.x, area.y, area.width, area.height};
    fill(ws, r, colour_of(colour));
    show(sdl, r);
}

int plat_text_measure(const char* text, int* width, int* height)
{
    TTF_Font* f = font();
    // Without a font, the size is estimated at 7 pixels per byte by 15 high ("abc" gives 21x15),
    // and 0 is returned.
    if (f && TTF_SizeText(f, text, width, height) == 0)
        return 1;
    *width = static_cast<int>(std::strlen(text)) * 7;
    *height = 15;
    return 0;
}

void plat_paint_text(PlatWindow* window, const PlatRect& band, const char* text, uint32_t colour,
                     uint32_t background)
{
    SDL_Window* sdl;
    SDL_Surface* ws = surface_of(window, &sdl);
    if (!ws)
        return;
    const SDL_Color bg = colour_of(background);
    SDL_Rect r = {band.x, band.y, band.width, band.height};
    fill(ws, r, bg);
    TTF_Font* f = font();
    SDL_Surface* line = f ? TTF_RenderText_Shaded(f, text, colour_of(colour), bg) : nullptr;
    if (line) {
        // The line is centred horizontally and aligned to the top of the band; a 50-wide line in a
        // 200-wide band at x 0 starts at x 75.
        SDL_Rect at = {band.x + band.width / 2 - line->w / 2, band.y, line->w, line->h};
        SDL_Rect saved_clip;
        SDL_GetClipRect(ws, &saved_clip);
        // Clipping to the band keeps long text inside it. Restoring the clip matters because show
        // intersects with the surface's clip rectangle.
        SDL_SetClipRect(ws, &r);
        SDL_BlitSurface(line, nullptr, ws, &at);
        SDL_SetClipRect(ws, &saved_clip);
        SDL_FreeSurface(line);
    }
    // The band is shown even when no text could be rendered, leaving just the background fill.
    show(sdl, r);
}
