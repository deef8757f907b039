#include "player/player.h"

#include "base/timer.h"
#include "display/blit.h"
#include "display/copy.h"
#include "platform/clock.h"
#include "platform/events.h"
#include "platform/paint.h"
#include "player/logo.h"
#include "player/messages.h"
#include "player/site.h"
#include "player/sound_entry.h"
#include "player/source.h"
#include "player/summary.h"
#include "sound/sound.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

constexpr int32_t kCentre = -3000;
constexpr uint32_t kLogoMs = 2250;
constexpr const char* kStatsSample =
    "Fre: 2000, FPS: 100.0, Buf: 100%, Vid: 55%, Aud: 55%, Blit: 55%, Read: 55%, Back: 55%, Rate: 1000000";
constexpr uint32_t kStatsColour = 0xFFFF00, kStatsBackground = 0x000000;

enum LoopResult { LOOP_NEXT_FILE, LOOP_QUIT };

void destroy_window(Player* p)
{
    p->destroy_requested = 1;
    p->quit = 1;
    if (p->window)
        plat_window_show(p->window, 0);
}

void error_box(const char* text)
{
    player_message("Kivo Error", text, PLAT_BOX_ERROR);
}

void clear_window(Player* p)
{
    plat_paint_black(p->window, nullptr);
}

void paint(Player* p)
{
    if (!p->no_black_paint)
        clear_window(p);
    p->copy_flags |= COPY_FULL;
    if (p->buffer)
        blit_present(p->buffer, nullptr, 1);
}

void on_char(Player* p, uint32_t c)
{
    const int32_t disabled = p->options.disabled_controls;
    switch (c) {
    case 13:
        if (!(disabled & 1))
            stream_pause(p->stream, 0);
        break;
    case 32:
        if (!(disabled & 1)) {
            p->user_paused = ~p->user_paused;
            stream_pause(p->stream, p->user_paused ? 1 : 0);
        }
        break;
    case '.':
        if (!(disabled & 2) && !p->logo_mode)
            p->file_done = 1;
        break;
    case 27:
        if (!(disabled & 4)) {
            p->list_loops = 1;
            p->names[0] = 0;
            p->end_request = p->logo_mode ? 2 : 1;
            if (!p->logo_mode)
                stream_summary(p->stream, &p->summary);
            stream_pause(p->stream, 0);
        }
        break;
    default:
        break;
    }
}

// The window moved: keep the picture on the screen boundary the buffer
// wants, then tell the buffer where it is now.
void on_moved(Player* p, int32_t x, int32_t y)
{
    if (!p->buffer)
        return;
    int sx = x + p->pos_x, sy = y + p->pos_y;
    blit_snap_position(&sx, p->buffer, &sy);
    if (sx - p->pos_x != x || sy - p->pos_y != y)
        plat_window_move(p->window, sx - p->pos_x, sy - p->pos_y);
    blit_set_position(p->pos_x, p->buffer, p->pos_y);
}

void draw_stats(Player* p)
{
    RecentStats st;
    stream_recent_stats(p->stream, 0, &st);
    char text[256];
    player_stats_text(st, text, sizeof text);
    plat_paint_text(p->window, p->stats_band, text, kStatsColour, kStatsBackground);
}

// Room for the statistics band above the picture, then the window's place.
// A window placed by default stays centred when the band widens it.
PlatRect place_window(Player* p, int width, int x, int y, int height, bool centred)
{
    if (p->options.show_stats) {
        int text_width = 0, text_height = 0;
        char sample[101];
        std::snprintf(sample, sizeof sample, "%s", kStatsSample);
        plat_text_measure(sample, &text_width, &text_height);
        const uint32_t band_width = static_cast<uint32_t>(text_width) + 8;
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

// Opens the current name and sets the window up for it; 0 ends the program
// with exit code 1 (the reason was shown).
int start_file(Player* p)
{
    PlayerOptions& o = p->options;
    const char* error = "";
    const SourceResult opened =
        player_open_source(p->name, o, &p->stream, &p->exe_handle, &error, p->version_check);
    if (opened == SOURCE_QUIT) {
        destroy_window(p);
        return 0;
    }
    if (opened != SOURCE_OPENED) {
        error_box(error);
        destroy_window(p);
        return 0;
    }
    VideoStream* s = p->stream;

    o.blit_flags &= ~BLIT_STRETCH_BITS;
    uint32_t width = stretch_size(o.width_num, o.width_den, s->width, static_cast<uint32_t>(o.screen_width),
                                  BLIT_WIDTH_BIT, &o.blit_flags);
    uint32_t height = stretch_size(o.height_num, o.height_den, s->height, static_cast<uint32_t>(o.screen_height),
                                   BLIT_HEIGHT_BIT, &o.blit_flags);
    // The decoder's own doubling is cheaper than a stretch.
    if ((s->flags & OPEN_SCALE_MODE) == 0) {
        uint32_t mode = 0;
        if (width == s->width && height == 2 * s->height)
            mode = COPY_MODE_DOUBLE_HEIGHT;
        else if (width == 2 * s->width && height == s->height)
            mode = COPY_MODE_DOUBLE_WIDTH;
        else if (width == 2 * s->width && height == 2 * s->height)
            mode = COPY_MODE_DOUBLE_BOTH;
        if (mode) {
            s->flags |= mode << OPEN_SCALE_SHIFT;
            s->width = width;
            s->height = height;
            o.blit_flags &= ~BLIT_STRETCH_BITS;
        }
    }
    if (o.black_background || o.show_stats)
        p->no_black_paint = 0;

    p->buffer = blit_open(p->window, s->width, s->height, o.blit_flags);
    if (p->previous_buffer) {
        blit_close(p->previous_buffer);
        p->previous_buffer = nullptr;
        if (!p->buffer)
            p->buffer = blit_open(p->window, s->width, s->height, o.blit_flags);
    }
    if (!p->buffer) {
        plat_window_show(p->window, 0);
        error_box(blit_last_error());
        destroy_window(p);
        return 0;
    }
    BlitBuffer* b = p->buffer;
    blit_set_size(static_cast<int>(width), b, static_cast<int>(height));
    p->picture_width = width;
    p->picture_height = height;

    const bool centred = p->pos_x == kCentre && !o.black_background;
    if (p->pos_x == kCentre)
        p->pos_x = b->window_width <= o.screen_width ? ((o.screen_width - b->window_width) / 2) & ~3 : -b->client_x;
    if (p->pos_y == kCentre)
        p->pos_y = b->window_height <= o.screen_height ? (o.screen_height - b->window_height) / 2 : -b->client_y;

    int wx, wy, ww, wh;
    if (o.black_background) {
        int px = p->pos_x, py = p->pos_y;
        blit_snap_position(&px, b, &py);
        p->pos_x = px;
        p->pos_y = py;
        wx = -b->client_x;
        wy = -b->client_y;
        ww = o.screen_width + b->frame_width;
        wh = o.screen_height + b->frame_height;
    } else {
        wx = p->pos_x;
        wy = p->pos_y;
        ww = b->window_width;
        wh = b->window_height;
        p->pos_x = p->pos_y = 0;
    }
    const PlatRect placed = place_window(p, ww, wx, wy, wh, centred);
    plat_window_show(p->window, 1);
    // A window manager may place a window anew when it first maps it.
    plat_window_set_rect(p->window, placed.x, placed.y, placed.width, placed.height);
    blit_set_position(p->pos_x, b, p->pos_y);

    const uint32_t mode = (s->flags & OPEN_SCALE_MODE) >> OPEN_SCALE_SHIFT;
    if (mode == COPY_MODE_INTERLACE || mode == COPY_MODE_DOUBLE_WIDTH_INTERLACE || mode == COPY_MODE_INTERLACE_1X) {
        // The lines the copy leaves out must be black.
        p->no_black_paint = 0;
        const PlatRect area = {p->pos_x, p->pos_y, static_cast<int>(width), static_cast<int>(height)};
        plat_paint_black(p->window, &area);
    }
    return 1;
}

void finish_file(Player* p)
{
    stream_close(p->stream);
    p->stream = nullptr;
    p->previous_buffer = p->buffer;
    p->buffer = nullptr;
    if (p->exe_handle != PLAT_NO_FILE) {
        plat_file_close(p->exe_handle);
        p->exe_handle = PLAT_NO_FILE;
    }
    p->options.loop_count = 1;
    if (!p->options.black_background) {
        PlatRect r;
        plat_window_rect(p->window, &r);
        p->pos_x = r.x;
        p->pos_y = r.y;
    }
    cmd_next_name(p->names, p->name, sizeof p->name);
}

LoopResult message_loop(Player* p)
{
    int32_t sleep_budget = 0;
    for (;;) {
        if (p->quit)
            return LOOP_QUIT;
        PlatMessage m;
        if (plat_message_poll(&m)) {
            player_handle_message(p, m);
            continue;
        }
        const int waiting = stream_wait(p->stream);
        if ((waiting && p->end_request != 1) || p->destroy_requested) {
            // Up to the frame's time at once: every wake-up costs a poll, a
            // sound service and a read, which at one a millisecond was a
            // quarter of the player's processor time.
            const uint32_t due_in = std::min<uint32_t>(stream_due_in(p->stream), 10);
            sleep_budget += std::max<int32_t>(1, static_cast<int32_t>(due_in));
        } else {
            if (p->file_done || p->end_request == 1) {
                // A file played to its end is heard to its end: the device
                // still holds the last of its sound when the last picture's
                // time is over.
                if (p->file_done && p->end_request != 1)
                    snd_play_out(p->stream, snd_play_out_ms(p->options.use_waveout));
                p->file_done = 0;
                p->end_request = 0;
                stream_pause(p->stream, 1);
                if (p->names[0])
                    return LOOP_NEXT_FILE;
                if (--p->list_loops != 0) {
                    std::memcpy(p->names, p->saved_names, sizeof p->names);
                    return LOOP_NEXT_FILE;
                }
                player_show_logo(p);
            }
            if (p->stream)
                player_frame(p);
        }
        if (p->user_paused || (!p->has_focus && !p->options.keep_playing_unfocused))
            sleep_budget += 5;
        if (sleep_budget > 0) {
            const uint32_t t0 = timer_ms();
            sleep_budget = std::min(sleep_budget, 10);
            plat_sleep(static_cast<uint32_t>(sleep_budget));
            sleep_budget -= static_cast<int32_t>(timer_ms() - t0);
            sleep_budget = std::max(sleep_budget, -100);
        }
        if (p->logo_mode && (timer_ms() > p->logo_deadline || !p->stream || p->end_request == 2))
            destroy_window(p);
    }
}

} // namespace

void player_stats_text(const RecentStats& st, char* out, size_t size)
{
    const uint64_t elapsed = st.elapsed_ms ? st.elapsed_ms : 1;
    const uint64_t fps = uint64_t{st.frames} * 10000 / elapsed;
    const uint64_t buffered = ((uint64_t{st.buffered} + 1) * 1000 / (uint64_t{st.wanted} + 1) + 5) / 10;
    std::snprintf(out, size,
                  "Fr: %" PRIu32 ", FPS: %" PRIu64 ".%" PRIu64 ", Buf: %" PRIu64 "%%, Vid: %" PRIu64 "%%, Aud: %" PRIu64
                  "%%, Blit: %" PRIu64 "%%, Read: %" PRIu64 "%%, Back: %" PRIu64 "%%, Rate: %" PRIu32,
                  st.frame, fps / 10, fps % 10, buffered, uint64_t{st.video_ms} * 100 / elapsed,
                  uint64_t{st.audio_ms} * 100 / elapsed, uint64_t{st.blit_ms} * 100 / elapsed,
                  (uint64_t{st.read_ms} + st.idle_read_ms) * 100 / elapsed,
                  uint64_t{st.background_read_ms} * 100 / elapsed, st.data_rate);
}

void player_handle_message(Player* p, const PlatMessage& m)
{
    switch (m.kind) {
    case PLAT_MSG_CLOSE:
        destroy_window(p);
        break;
    case PLAT_MSG_FOCUS_GAINED:
        if (!p->options.keep_playing_unfocused)
            stream_pause(p->stream, p->user_paused ? 1 : 0);
        p->has_focus = 1;
        break;
    case PLAT_MSG_FOCUS_LOST:
        if (!p->options.keep_playing_unfocused)
            stream_pause(p->stream, 1);
        p->has_focus = 0;
        break;
    case PLAT_MSG_PAINT:
        paint(p);
        break;
    case PLAT_MSG_CHAR:
        on_char(p, m.character);
        break;
    case PLAT_MSG_BUTTON_UP:
        if (p->logo_mode)
            player_open_address(KIVO_LOGO_ADDRESS);
        break;
    case PLAT_MSG_MOVED:
        on_moved(p, m.x, m.y);
        break;
    }
}

void player_frame(Player* p)
{
    VideoStream* s = p->stream;
    BlitBuffer* b = p->buffer;
    p->no_black_paint = 0;
    stream_do_frame(s);
    if (blit_lock(b)) {
        copy_to_buffer(s, b->bits, b->pitch, b->height, 0, 0, 0, 0, static_cast<int>(s->width),
                       static_cast<int>(s->height), b->flags | p->copy_flags);
        p->copy_flags &= ~COPY_FULL;
        blit_unlock(b);
    }
    const int32_t count = stream_get_rects(s, b->flags);
    blit_present(b, s->rects, count);
    if (s->current_frame == static_cast<int32_t>(s->frame_count)) {
        if (--p->options.loop_count == 0)
            p->file_done = 1;
        else
            stream_next_frame(s);
    } else {
        stream_next_frame(s);
    }
    if (p->options.show_stats)
        draw_stats(p);
    if (p->user_paused)
        stream_pause(s, 1);
}

void player_show_logo(Player* p)
{
    stream_summary(p->stream, &p->summary);
    static MemoryImage image;
    image = {kivo_logo_data, kivo_logo_size};
    VideoStream* logo = stream_open(&image, OPEN_FROM_MEMORY);
    stream_close(p->stream);
    p->stream = logo;
    p->logo_mode = 1;
    if (!logo) {
        p->logo_deadline = 0;
        return;
    }
    PlayerOptions& o = p->options;
    clear_window(p);
    o.loop_count = -1;
    p->logo_deadline = timer_ms() + kLogoMs;
    o.show_stats = 0;
    p->user_paused = 0;

    BlitBuffer* previous = p->buffer;
    if (previous && previous->style == BLIT_PRIMARY && previous->width >= static_cast<int>(logo->width) &&
        previous->height >= static_cast<int>(logo->height)) {
        // The screen style writes straight into the window at the picture's
        // place, so a logo centred inside the video's larger buffer would
        // reach past the window's memory and its lock is refused. A buffer
        // of the logo's own size at the centred place shows the same picture.
        blit_clear(previous);
        BlitBuffer* fresh = blit_open(p->window, logo->width, logo->height, o.blit_flags & ~BLIT_STRETCH_BITS);
        if (fresh) {
            p->pos_x += (previous->width - static_cast<int>(logo->width)) / 2;
            p->pos_y += (previous->height - static_cast<int>(logo->height)) / 2;
            blit_close(previous);
            p->buffer = fresh;
            blit_set_size(fresh->width, fresh, fresh->height);
            blit_set_position(p->pos_x, fresh, p->pos_y);
            return;
        }
    }
    if (p->buffer && p->buffer->width >= static_cast<int>(logo->width) &&
        p->buffer->height >= static_cast<int>(logo->height)) {
        blit_clear(p->buffer);
    } else {
        if ((o.blit_flags & BLIT_DISPLAY_MODE) &&
            (o.screen_width < static_cast<int32_t>(logo->width) || o.screen_height < static_cast<int32_t>(logo->height))) {
            o.blit_flags &= ~BLIT_DISPLAY_MODE;
            blit_close(p->buffer);
            p->buffer = nullptr;
            o.black_background = 0;
        }
        BlitBuffer* fresh = blit_open(p->window, logo->width, logo->height, o.blit_flags & ~BLIT_STRETCH_BITS);
        if (!fresh && p->buffer) {
            // Some platforms give a window one presentation at a time.
            blit_close(p->buffer);
            p->buffer = nullptr;
            fresh = blit_open(p->window, logo->width, logo->height, o.blit_flags & ~BLIT_STRETCH_BITS);
        }
        if (!fresh) {
            stream_close(logo);
            p->stream = nullptr;
            return;
        }
        blit_close(p->buffer);
        p->buffer = fresh;
        if (!o.black_background) {
            plat_window_set_rect(p->window, (o.screen_width - fresh->window_width) / 2,
                                 (o.screen_height - fresh->window_height) / 2, fresh->window_width,
                                 fresh->window_height);
            p->pos_x = p->pos_y = 0;
        }
    }
    BlitBuffer* b = p->buffer;
    blit_set_size(b->width, b, b->height);
    p->pos_x += (b->width - static_cast<int>(logo->width)) / 2;
    p->pos_y += (b->height - static_cast<int>(logo->height)) / 2;
    blit_set_position(p->pos_x, b, p->pos_y);
}

int player_run(Player* p, const char* names)
{
    PlayerOptions& o = p->options;
    const PlatWindowStyle style = static_cast<PlatWindowStyle>(o.window_style == 1 ? 1 : o.window_style == 2 ? 2 : 0);
    const uint32_t flags = (o.topmost ? PLAT_WINDOW_TOPMOST : 0u) | (o.hide_cursor ? PLAT_WINDOW_BLANK_CURSOR : 0u);
    p->pos_x = o.pos_x;
    p->pos_y = o.pos_y;
    p->copy_flags = o.copy_flags;
    p->window = plat_window_create("Kivo Video Player", style, flags, static_cast<uintptr_t>(o.parent_window));
    if (!p->window) {
        player_message("Windows", "Error creating window.", PLAT_BOX_ERROR);
        return 1;
    }
    snd_select_driver(player_sound_entry(o.use_waveout), nullptr);

    std::snprintf(p->saved_names, sizeof p->saved_names, "%s", names);
    std::snprintf(p->names, sizeof p->names, "%s", names);
    cmd_next_name(p->names, p->name, sizeof p->name);
    if (p->name[0] && p->names[0]) {
        p->list_loops = o.loop_count;
        o.loop_count = 1;
    }

    int exit_code = 0;
    for (;;) {
        if (!start_file(p)) {
            exit_code = 1;
            break;
        }
        if (message_loop(p) == LOOP_QUIT)
            break;
        finish_file(p);
    }

    char text[SUMMARY_TEXT_SIZE];
    const bool summary = exit_code == 0 && o.show_summary &&
                         summary_text(p->summary, nullptr, text, sizeof text) != 0;
    if (summary && p->buffer) {
        // The display facts come from the buffer, which still exists.
        const SummaryDisplay display = {blit_style_name(p->buffer), static_cast<uint32_t>(p->buffer->screen_width),
                                        static_cast<uint32_t>(p->buffer->screen_height),
                                        static_cast<uint32_t>(p->buffer->screen_depth)};
        summary_text(p->summary, &display, text, sizeof text);
    }
    stream_close(p->stream);
    p->stream = nullptr;
    if (p->exe_handle != PLAT_NO_FILE)
        plat_file_close(p->exe_handle);
    blit_close(p->buffer);
    blit_close(p->previous_buffer);
    p->buffer = p->previous_buffer = nullptr;
    plat_window_destroy(p->window);
    p->window = nullptr;
    if (summary)
        player_message("Kivo Playback Summary", text, PLAT_BOX_INFORMATION, true);
    return exit_code;
}
