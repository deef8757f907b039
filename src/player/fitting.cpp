// Fitting the window and the picture: the picture keeps its aspect in a
// resized window, in full screen and in a window larger than the screen's
// work area; the statistics band takes its room above the picture.
#include "player/player_internal.h"

#include "display/blit.h"
#include "display/copy.h"
#include "platform/paint.h"

#include <algorithm>
#include <cstdio>

// The window moved: keep the picture on the screen boundary the buffer
// wants, then tell the buffer where it is now.
void player_on_moved(Player* p, int32_t x, int32_t y)
{
    if (!p->buffer)
        return;
    int sx = x + p->pos_x, sy = y + p->pos_y;
    blit_snap_position(&sx, p->buffer, &sy);
    if (sx - p->pos_x != x || sy - p->pos_y != y)
        plat_window_move(p->window, sx - p->pos_x, sy - p->pos_y);
    blit_set_position(p->pos_x, p->buffer, p->pos_y);
}

// The picture fills the client area as far as its aspect allows, centred,
// with black bars where the shapes differ. A style that cannot scale is
// replaced by one that can.
void player_fit_picture(Player* p, int client_width, int client_height)
{
    VideoStream* s = p->stream;
    BlitBuffer* b = p->buffer;
    if (!s || !b || !p->base_width || !p->base_height || client_width <= 0 || client_height <= 0)
        return;
    const int band = p->options.show_stats ? p->stats_band.height : 0;
    const int room_h = client_height - band;
    if (room_h <= 0)
        return;
    int w = client_width, h = static_cast<int>(int64_t{client_width} * p->base_height / p->base_width);
    if (h > room_h) {
        h = room_h;
        w = static_cast<int>(int64_t{room_h} * p->base_width / p->base_height);
    }
    w = std::max(w, 1);
    h = std::max(h, 1);
    int x = (client_width - w) / 2, y = band + (room_h - h) / 2;
    if (client_width == p->placed_width && client_height == p->placed_height) {
        // Back at the size the player chose (full screen left, a resize
        // undone): the picture as it was placed.
        w = static_cast<int>(p->base_width);
        h = static_cast<int>(p->base_height);
        x = p->placed_x;
        y = p->placed_y;
    }
    if (w == static_cast<int>(p->picture_width) && h == static_cast<int>(p->picture_height) && p->pos_x == x &&
        p->pos_y == y)
        return;
    if (!blit_set_size(w, b, h)) {
        uint32_t flags = p->options.blit_flags & ~BLIT_STRETCH_BITS;
        stretch_size(w, 1, s->width, static_cast<uint32_t>(w), BLIT_WIDTH_BIT, &flags);
        stretch_size(h, 1, s->height, static_cast<uint32_t>(h), BLIT_HEIGHT_BIT, &flags);
        // The new buffer is opened before the old one closes, so the display
        // and a display mode set for full screen stay with it.
        BlitBuffer* fresh = blit_open(p->window, s->width, s->height, flags);
        if (!fresh)
            fresh = blit_open(p->window, s->width, s->height, flags & ~BLIT_STYLE_MASK);
        blit_close(b);
        p->buffer = b = fresh;
        if (!b) {
            player_error_box(blit_last_error());
            player_destroy_window(p);
            return;
        }
        blit_set_size(w, b, h);
    }
    p->picture_width = static_cast<uint32_t>(w);
    p->picture_height = static_cast<uint32_t>(h);
    p->pos_x = x;
    p->pos_y = y;
    blit_set_position(p->pos_x, b, p->pos_y);
    plat_paint_black(p->window, nullptr);
    p->copy_flags |= COPY_FULL;
    player_redraw_frame(p);
    blit_present(b, nullptr, 1);
    if (p->options.show_stats) {
        p->stats_band.width = client_width;
        player_draw_stats(p);
    }
    player_draw_position(p);
}

// A window larger than the screen's work area (a big video, /W-1 with a
// caption) is made to fit it: the picture shrinks with its aspect kept and
// the statistics line says so.
void player_fit_work_area(Player* p)
{
    PlatRect area, outer, client;
    if (!plat_work_area(&area) || area.width <= 0 || area.height <= 0)
        return;
    plat_window_rect(p->window, &outer);
    plat_window_client_rect(p->window, &client);
    if (outer.width <= area.width && outer.height <= area.height) {
        // A fitted window the manager framed after the fit: inside the area.
        const int x = std::clamp(outer.x, area.x, area.x + area.width - outer.width);
        const int y = std::clamp(outer.y, area.y, area.y + area.height - outer.height);
        if (p->fitted && (x != outer.x || y != outer.y))
            plat_window_move(p->window, x, y);
        return;
    }
    const int extra_w = outer.width - client.width, extra_h = outer.height - client.height;
    const int band = p->options.show_stats ? p->stats_band.height : 0;
    const int room_w = area.width - extra_w, room_h = area.height - extra_h - band;
    if (room_w <= 0 || room_h <= 0 || !p->base_width || !p->base_height)
        return;
    int w = std::min(room_w, static_cast<int>(p->base_width));
    int h = static_cast<int>(int64_t{w} * p->base_height / p->base_width);
    if (h > room_h) {
        h = room_h;
        w = static_cast<int>(int64_t{h} * p->base_width / p->base_height);
    }
    int text_height = 0;
    const int cw = std::max(w, p->options.show_stats ? player_stats_band_width(&text_height) : 0);
    const int ch = h + band;
    plat_window_set_rect(p->window, area.x + (area.width - cw - extra_w) / 2,
                         area.y + (area.height - ch - extra_h) / 2, cw + extra_w, ch + extra_h);
    p->placed_width = p->placed_height = -1; // the fit below is the new layout
    player_fit_picture(p, cw, ch);
    p->base_width = p->picture_width;
    p->base_height = p->picture_height;
    p->placed_width = cw;
    p->placed_height = ch;
    p->placed_x = p->pos_x;
    p->placed_y = p->pos_y;
    p->fitted = 1;
}

void player_toggle_full_screen(Player* p)
{
    if (!p->stream || p->logo_mode)
        return;
    p->full_screen = !p->full_screen;
    plat_window_set_full_screen(p->window, p->full_screen);
    PlatRect client;
    plat_window_client_rect(p->window, &client);
    player_fit_picture(p, client.width, client.height);
}

// Room for the statistics band above the picture, then the window's place.
// A window placed by default stays centred when the band widens it.
PlatRect player_place_window(Player* p, int width, int x, int y, int height, bool centred)
{
    if (p->options.show_stats) {
        int text_height = 0;
        const uint32_t band_width = static_cast<uint32_t>(player_stats_band_width(&text_height));
        p->stats_band = {0, p->pos_y, width, text_height};
        if (static_cast<uint32_t>(width) < band_width) {
            const int32_t widen = static_cast<int32_t>(((band_width - static_cast<uint32_t>(width)) / 2) & ~3u);
            p->pos_x += widen;
            if (centred)
                x = std::max(0, x - widen);
            width = static_cast<int>(band_width);
        }
        p->stats_band.width = width;
        p->pos_y += text_height;
        height += text_height;
    }
    plat_window_set_rect(p->window, x, y, width, height);
    return PlatRect{x, y, width, height};
}
