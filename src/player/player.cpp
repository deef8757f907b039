// The player's loop and its files: opening each name of the list and setting
// the window up for it, the loop that paces frames between window messages,
// the frame step, the end of a file (cut short or not), the logo after the
// last video and the summary. Keys, the lines over the picture and the
// window's fitting live beside it (controls.cpp, overlay.cpp, fitting.cpp).
#include "player/player.h"
#include "player/player_internal.h"

#include "base/timer.h"
#include "display/blit.h"
#include "display/copy.h"
#include "platform/clock.h"
#include "platform/events.h"
#include "platform/paint.h"
#include "platform/profile.h"
#include "player/logo.h"
#include "player/messages.h"
#include "player/site.h"
#include "sound/output_entry.h"
#include "player/source.h"
#include "player/summary.h"
#include "sound/sound.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

void player_destroy_window(Player* p)
{
    p->destroy_requested = 1;
    p->quit = 1;
    if (p->window)
        plat_window_show(p->window, 0);
}

void player_error_box(const char* text)
{
    player_message("Kivo Error", text, PLAT_BOX_ERROR);
}

// A window paused before its first frame (it lost the focus at once, or
// never had it) still shows that frame: one frame plays, then the pause
// holds again (player_frame).
void player_show_first_frame(Player* p)
{
    if (p->stream && p->stream->paused && p->stream->last_decoded_frame < 1 && !p->logo_mode) {
        p->first_frame_step = 1;
        stream_pause(p->stream, 0);
    }
}

// Copies the frame on show into the buffer again, whole.
void player_redraw_frame(Player* p)
{
    VideoStream* s = p->stream;
    BlitBuffer* b = p->buffer;
    if (!s || !b || s->last_decoded_frame < 1 || !blit_lock(b))
        return;
    copy_to_buffer(s, b->bits, b->pitch, b->height, 0, 0, 0, 0, static_cast<int>(s->width),
                   static_cast<int>(s->height), b->flags | p->copy_flags | COPY_FULL);
    p->copy_flags &= ~COPY_FULL;
    blit_unlock(b);
}

namespace {

constexpr int32_t kCentre = -3000;
constexpr uint32_t kLogoMs = 2250;

enum LoopResult { LOOP_NEXT_FILE, LOOP_QUIT };

void clear_window(Player* p)
{
    plat_paint_black(p->window, nullptr);
}

void paint(Player* p)
{
    if (!p->no_black_paint)
        clear_window(p);
    p->copy_flags |= COPY_FULL;
    if (!p->buffer)
        return;
    // The screen styles keep the picture only in the window, which the
    // system (or the clear above) has just wiped; while paused no next
    // frame would bring it back, so the frame on show is drawn again now.
    player_redraw_frame(p);
    blit_present(p->buffer, nullptr, 1);
    player_show_first_frame(p);
}

constexpr const char* kTitle = "Kivo Video Player";

// The fixed title, then the name of the file playing (without its folder),
// so a viewer with several windows or a list sees which one this is. A
// video inside this program (":N") has no name of its own.
void set_title(Player* p)
{
    const char* name = p->name;
    for (const char* c = p->name; *c; c++)
        if (*c == '/' || *c == '\\')
            name = c + 1;
    char title[CMD_LINE_SIZE + 32];
    if (p->name[0] == ':' || !*name)
        std::snprintf(title, sizeof title, "%s", kTitle);
    else
        std::snprintf(title, sizeof title, "%s - %s", kTitle, name);
    plat_window_set_title(p->window, title);
}

enum StartResult { START_PLAYING, START_NOT_OPENED, START_QUIT };

// The open's text, then the name it was about, so that a list shows which
// entry failed.
void open_error_box(const char* error, const char* name)
{
    char text[CMD_LINE_SIZE + 256];
    std::snprintf(text, sizeof text, "%s\nFile: %s", error, name);
    player_error_box(text);
}

// A track asked for with /T that the file does not carry: the video plays
// without sound, and the user is told why.
void check_track(const Player* p)
{
    const uint32_t wanted = static_cast<uint32_t>(p->options.track_id);
    const VideoStream* s = p->stream;
    if (!wanted)
        return;
    for (uint32_t t = 0; t < s->track_count; t++)
        if (s->track_ids[t] == wanted)
            return;
    char text[CMD_LINE_SIZE + 256];
    std::snprintf(text, sizeof text, "Sound track %" PRIu32 " does not exist; playing without sound.\nFile: %s",
                  wanted, p->name);
    player_message("Kivo Video Player", text, PLAT_BOX_INFORMATION);
}

// Opens the current name and sets the window up for it. START_NOT_OPENED:
// the name could not be opened (the reason was shown); START_QUIT ends the
// program with exit code 1.
StartResult start_file(Player* p)
{
    PlayerOptions& o = p->options;
    const char* error = "";
    const SourceResult opened =
        player_open_source(p->name, o, &p->stream, &p->exe_handle, &error, p->version_check);
    if (opened == SOURCE_QUIT) {
        player_destroy_window(p);
        return START_QUIT;
    }
    if (opened != SOURCE_OPENED) {
        open_error_box(error, p->name);
        return START_NOT_OPENED;
    }
    check_track(p);
    set_title(p);
    VideoStream* s = p->stream;

    o.blit_flags &= ~BLIT_STRETCH_BITS;
    uint32_t width = stretch_size(o.width_num, o.width_den, s->width, static_cast<uint32_t>(o.screen_width),
                                  BLIT_WIDTH_BIT, &o.blit_flags);
    uint32_t height = stretch_size(o.height_num, o.height_den, s->height, static_cast<uint32_t>(o.screen_height),
                                   BLIT_HEIGHT_BIT, &o.blit_flags);
    // The decoder's own doubling is cheaper than a stretch. A planar YV12
    // surface takes the planes as they are (its copy cannot double), so
    // there the surface's own scaling does the stretch.
    const uint32_t style = o.blit_flags & BLIT_STYLE_MASK;
    const bool planar = style == BLIT_OVERLAY_YV12 || style == BLIT_OFFSCREEN_YV12;
    if ((s->flags & OPEN_SCALE_MODE) == 0 && !planar) {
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
        player_error_box(blit_last_error());
        player_destroy_window(p);
        return START_QUIT;
    }
    BlitBuffer* b = p->buffer;
    blit_set_size(static_cast<int>(width), b, static_cast<int>(height));
    p->picture_width = p->base_width = width;
    p->picture_height = p->base_height = height;
    p->position_until = p->position_pinned ? 1 : 0;
    p->shown_frame = 0;
    // Untouched, the drivers keep the device's volume as it is.
    if (p->volume != 100 || p->muted)
        player_apply_volume(p);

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
    const PlatRect placed = player_place_window(p, ww, wx, wy, wh, centred);
    plat_window_show(p->window, 1);
    // A window manager may place a window anew when it first maps it.
    plat_window_set_rect(p->window, placed.x, placed.y, placed.width, placed.height);
    blit_set_position(p->pos_x, b, p->pos_y);
    PlatRect client;
    plat_window_client_rect(p->window, &client);
    p->placed_width = client.width;
    p->placed_height = client.height;
    p->placed_x = p->pos_x;
    p->placed_y = p->pos_y;
    p->full_screen = 0;
    p->fitted = 0;
    p->drop_pending = 0;
    // The window manager tells the frame's size only once the window is up:
    // the fit is checked again for a moment.
    p->fit_check_until = 0;
    if (!o.black_background && !(o.blit_flags & BLIT_DISPLAY_MODE)) {
        player_fit_work_area(p);
        p->fit_check_until = timer_ms() + 1500;
    }

    const uint32_t mode = (s->flags & OPEN_SCALE_MODE) >> OPEN_SCALE_SHIFT;
    if (mode == COPY_MODE_INTERLACE || mode == COPY_MODE_DOUBLE_WIDTH_INTERLACE || mode == COPY_MODE_INTERLACE_1X) {
        // The lines the copy leaves out must be black.
        p->no_black_paint = 0;
        const PlatRect area = {p->pos_x, p->pos_y, static_cast<int>(width), static_cast<int>(height)};
        plat_paint_black(p->window, &area);
    }
    return START_PLAYING;
}

// Takes the next name: the rest of the list, else (with passes left) the
// list again from its start. 0 when the list is over.
int next_name(Player* p)
{
    if (!p->names[0]) {
        if (--p->list_loops == 0)
            return 0;
        std::memcpy(p->names, p->saved_names, sizeof p->names);
    }
    cmd_next_name(p->names, p->name, sizeof p->name);
    return 1;
}

void finish_file(Player* p)
{
    // The summary describes the last video played, also when a later name
    // of the list cannot be opened.
    stream_summary(p->stream, &p->summary);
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
}

// A file cut short played its complete frames; now the user hears why it
// stopped early.
void report_cut_short(Player* p)
{
    const VideoStream* s = p->stream;
    if (p->logo_mode || !p->cut_short)
        return;
    p->cut_short = 0;
    // Where the file's size says the cut is, when it could tell; otherwise
    // the frame whose packet came back short.
    const uint32_t complete = s->complete_frames < s->frame_count
                                  ? s->complete_frames
                                  : static_cast<uint32_t>(std::max(s->current_frame, 1) - 1);
    char text[CMD_LINE_SIZE + 256];
    std::snprintf(text, sizeof text,
                  "The file is cut short in frame %" PRIu32 " of %" PRIu32 "; played the %" PRIu32
                  " complete frames before it.\nFile: %s",
                  complete + 1, s->frame_count, complete, p->name);
    player_error_box(text);
    p->failed = 1;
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
                if (p->file_done && p->end_request != 1 && !p->skip_request) {
                    snd_play_out(p->stream, snd_play_out_ms(p->options.use_waveout));
                    report_cut_short(p);
                }
                p->file_done = 0;
                p->skip_request = 0;
                p->end_request = 0;
                stream_pause(p->stream, 1);
                if (next_name(p))
                    return LOOP_NEXT_FILE;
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
        if (p->fit_check_until) {
            if (static_cast<int32_t>(timer_ms() - p->fit_check_until) >= 0 || p->full_screen || p->logo_mode)
                p->fit_check_until = 0;
            else
                player_fit_work_area(p);
        }
        if (p->position_until && !p->position_pinned &&
            static_cast<int32_t>(timer_ms() - p->position_until) >= 0) {
            // The line goes: the picture under it comes back.
            p->position_until = 0;
            player_redraw_frame(p);
            blit_present(p->buffer, nullptr, 1);
        }
        if (p->logo_mode && (timer_ms() > p->logo_deadline || !p->stream || p->end_request == 2))
            player_destroy_window(p);
    }
}

} // namespace

void player_handle_message(Player* p, const PlatMessage& m)
{
    switch (m.kind) {
    case PLAT_MSG_CLOSE:
        player_destroy_window(p);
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
        player_show_first_frame(p);
        break;
    case PLAT_MSG_PAINT:
        paint(p);
        break;
    case PLAT_MSG_CHAR:
        player_on_char(p, m.character);
        break;
    case PLAT_MSG_BUTTON_UP:
        if (p->logo_mode)
            player_open_address(KIVO_LOGO_ADDRESS);
        break;
    case PLAT_MSG_MOVED:
        player_on_moved(p, m.x, m.y);
        break;
    case PLAT_MSG_KEY:
        player_on_key(p, m.key);
        break;
    case PLAT_MSG_DOUBLE_CLICK:
        if (!p->logo_mode)
            player_toggle_full_screen(p);
        break;
    case PLAT_MSG_DROP:
        player_on_drop(p, m.path);
        break;
    case PLAT_MSG_RESIZED:
        if (!p->options.black_background && !p->logo_mode)
            player_fit_picture(p, m.x, m.y);
        break;
    }
}

void (*player_present_hook)(Player* p, uint32_t frame);
void (*player_frame_done_hook)(Player* p, uint32_t frame);

void player_frame(Player* p)
{
    VideoStream* s = p->stream;
    BlitBuffer* b = p->buffer;
    p->no_black_paint = 0;
    if (stream_do_frame(s) != 0 && !p->logo_mode) {
        // The file ends before this frame's packet does: what it held whole
        // has played.
        p->cut_short = 1;
        p->file_done = 1;
        return;
    }
    if (blit_lock(b)) {
        copy_to_buffer(s, b->bits, b->pitch, b->height, 0, 0, 0, 0, static_cast<int>(s->width),
                       static_cast<int>(s->height), b->flags | p->copy_flags);
        p->copy_flags &= ~COPY_FULL;
        blit_unlock(b);
        if (!s->copy_skipped)
            p->shown_frame = s->current_frame;
    }
    const int32_t count = stream_get_rects(s, b->flags);
    blit_present(b, s->rects, count);
    const uint32_t shown = static_cast<uint32_t>(s->current_frame);
    if (player_present_hook && !p->logo_mode)
        player_present_hook(p, shown);
    if (s->current_frame == static_cast<int32_t>(s->frame_count)) {
        if (--p->options.loop_count == 0)
            p->file_done = 1;
        else
            stream_next_frame(s);
    } else {
        stream_next_frame(s);
    }
    if (p->options.show_stats)
        player_draw_stats(p);
    if (p->position_until)
        player_draw_position(p);
    if (p->first_frame_step) {
        p->first_frame_step = 0;
        if (!p->has_focus && !p->options.keep_playing_unfocused)
            stream_pause(s, 1);
    }
    if (p->user_paused)
        stream_pause(s, 1);
    if (player_frame_done_hook && !p->logo_mode)
        player_frame_done_hook(p, shown);
}

void player_show_logo(Player* p)
{
    if (p->stream)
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
    plat_window_set_title(p->window, kTitle);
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
    const uint32_t flags = (o.topmost ? PLAT_WINDOW_TOPMOST : 0u) | (o.hide_cursor ? PLAT_WINDOW_BLANK_CURSOR : 0u) |
                           (!o.black_background ? PLAT_WINDOW_RESIZABLE : 0u);
    char volume[8];
    plat_profile_read(PROFILE_SECTION, "Volume", "100", volume, sizeof volume);
    p->volume = static_cast<uint32_t>(std::clamp(std::atoi(volume), 0, 100));
    p->pos_x = o.pos_x;
    p->pos_y = o.pos_y;
    p->copy_flags = o.copy_flags;
    p->window = plat_window_create(kTitle, style, flags, static_cast<uintptr_t>(o.parent_window));
    if (!p->window) {
        player_message("Windows", "Error creating window.", PLAT_BOX_ERROR);
        return 1;
    }
    snd_select_driver(snd_output_entry(o.use_waveout), nullptr);

    std::snprintf(p->saved_names, sizeof p->saved_names, "%s", names);
    std::snprintf(p->names, sizeof p->names, "%s", names);
    cmd_next_name(p->names, p->name, sizeof p->name);
    if (p->name[0] && p->names[0]) {
        p->list_loops = o.loop_count;
        o.loop_count = 1;
    }

    // With several names, one that cannot be opened is reported and the list
    // goes on; the exit code is 1 at the end. A list of which nothing could
    // be played ends at the first failure of a whole pass, as a single name
    // does at once.
    const bool several = p->names[0] != 0;
    int exit_code = 0, played = 0, played_this_pass = 0, names_this_pass = 0;
    const int names_in_list = [&] {
        char rest[CMD_LINE_SIZE], one[CMD_LINE_SIZE];
        std::snprintf(rest, sizeof rest, "%s", names);
        int n = 0;
        do {
            cmd_next_name(rest, one, sizeof one);
            n++;
        } while (rest[0]);
        return n;
    }();
    for (;;) {
        if (names_this_pass >= names_in_list) { // "," may have gone back
            names_this_pass = 0;
            played_this_pass = 0;
        }
        names_this_pass++;
        const StartResult started = start_file(p);
        if (started == START_QUIT) {
            exit_code = 1;
            break;
        }
        if (started == START_NOT_OPENED) {
            exit_code = 1;
            const bool pass_failed = names_this_pass == names_in_list && !played_this_pass;
            if (!several || pass_failed)
                break;
            if (next_name(p))
                continue;
            // The last name failed: the logo follows what played before it.
            p->buffer = p->previous_buffer;
            p->previous_buffer = nullptr;
            player_show_logo(p);
            message_loop(p);
            break;
        }
        played = played_this_pass = 1;
        if (message_loop(p) == LOOP_QUIT)
            break;
        finish_file(p);
    }
    if (!played)
        player_destroy_window(p);
    if (p->failed)
        exit_code = 1;

    char text[SUMMARY_TEXT_SIZE];
    const bool summary = played && o.show_summary &&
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
