// What the keys, the mouse and dropped files do during play: pause and
// frame steps, seeks, volume, full screen, the next file.
#include "player/player_internal.h"

#include "base/timer.h"
#include "display/blit.h"
#include "display/copy.h"
#include "platform/events.h"
#include "platform/profile.h"
#include "player/site.h"
#include "sound/sound.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Names on a list line, counted as the player takes them.
int count_names(const char* line)
{
    char rest[CMD_LINE_SIZE], one[CMD_LINE_SIZE];
    std::snprintf(rest, sizeof rest, "%s", line);
    int n = 0;
    while (rest[0]) {
        cmd_next_name(rest, one, sizeof one);
        n++;
    }
    return n;
}

// "," ends the file playing and goes to the one before it in the list: the
// names still to play become the whole list from that one on. The first
// file (or a single one) goes back to its start instead.
void previous_file(Player* p)
{
    const int playing = count_names(p->saved_names) - count_names(p->names) - 1;
    if (playing <= 0) {
        player_seek_by(p, 0, true);
        return;
    }
    char rest[CMD_LINE_SIZE], one[CMD_LINE_SIZE];
    std::snprintf(rest, sizeof rest, "%s", p->saved_names);
    for (int i = 0; i < playing - 1 && rest[0]; i++)
        cmd_next_name(rest, one, sizeof one);
    std::memcpy(p->names, rest, sizeof p->names);
    p->file_done = 1;
    p->skip_request = 1;
}

} // namespace

void player_on_char(Player* p, uint32_t c)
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
            player_show_position(p);
        }
        break;
    case 8:
        // Backspace while paused: the frame before the one on show.
        if (!(disabled & 1) && p->user_paused)
            player_seek_frames(p, -1, false);
        break;
    case '.':
        if (!(disabled & 2) && !p->logo_mode) {
            p->file_done = 1;
            p->skip_request = 1;
        }
        break;
    case ',':
        if (!(disabled & 2) && !p->logo_mode && p->stream)
            previous_file(p);
        break;
    case 'o':
    case 'O':
        // The position line stays until pressed again.
        p->position_pinned = !p->position_pinned;
        if (p->position_pinned)
            player_show_position(p);
        else if (p->position_until)
            p->position_until = timer_ms() | 1; // goes at the loop's next look
        break;
    case '9':
        player_change_volume(p, -10);
        break;
    case '0':
        player_change_volume(p, 10);
        break;
    case 'm':
    case 'M':
        p->muted = !p->muted;
        player_apply_volume(p);
        player_show_position(p);
        break;
    case 'f':
    case 'F':
        player_toggle_full_screen(p);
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

// The tracks' driver volume: 16.16 (65536 = as recorded). The looping-buffer
// driver takes 32767 as full volume, the header queue 65536.
void player_apply_volume(Player* p)
{
    VideoStream* s = p->stream;
    if (!s || p->logo_mode)
        return;
    const uint32_t level = p->muted ? 0 : p->volume * 65536 / 100;
    const uint32_t value = p->options.use_waveout ? level : std::min<uint32_t>(level / 2, 32767);
    for (uint32_t t = 0; t < s->open_track_count; t++) {
        SoundTrack& track = s->sound_tracks[t];
        if (track.driver.set_volume)
            track.driver.set_volume(&track, value);
    }
}

void player_change_volume(Player* p, int step)
{
    const int v = std::clamp(static_cast<int>(p->volume) + step, 0, 100);
    p->volume = static_cast<uint32_t>(v);
    p->muted = 0;
    char text[8];
    std::snprintf(text, sizeof text, "%d", v);
    plat_profile_write(PROFILE_SECTION, "Volume", text);
    player_apply_volume(p);
    player_show_position(p);
}

// Shows the frame at the new place now, paused or not; the sound follows
// from there in sync (the seek refills the tracks from that frame's time).
void player_seek_by(Player* p, int32_t seconds, bool to_start)
{
    const VideoStream* s = p->stream;
    if (!s)
        return;
    const int64_t step = s->file_rate_den ? int64_t{seconds} * s->file_rate_num / s->file_rate_den : 0;
    player_seek_frames(p, step, to_start);
}

void player_seek_frames(Player* p, int64_t frames, bool to_start)
{
    VideoStream* s = p->stream;
    if (!s || p->logo_mode || p->file_done || p->end_request)
        return;
    int64_t target = 1;
    if (!to_start) {
        // A file cut short ends its seeks at its last complete frame.
        target = std::clamp<int64_t>(int64_t{player_shown_frame(p)} + frames, 1,
                                     std::max<uint32_t>(s->complete_frames, 1));
    }
    const uint32_t t0 = timer_ms();
    if (stream_seek(s, static_cast<uint32_t>(target), 0) != 0) {
        // The file is cut short before that frame.
        p->cut_short = 1;
        p->file_done = 1;
        return;
    }
    p->last_seek_ms = timer_ms() - t0;
    p->seeks++;
    // The frame is decoded: shown now, then the next one waits its turn
    // (the pacing clock starts again from here).
    p->copy_flags |= COPY_FULL;
    player_redraw_frame(p);
    blit_present(p->buffer, nullptr, 1);
    p->shown_frame = s->current_frame;
    if (s->current_frame < static_cast<int32_t>(s->frame_count))
        stream_next_frame(s);
    if (p->options.show_stats)
        player_draw_stats(p);
    player_show_position(p);
}

void player_on_key(Player* p, uint32_t key)
{
    switch (key) {
    case PLAT_KEY_LEFT:
        player_seek_by(p, -5, false);
        break;
    case PLAT_KEY_RIGHT:
        player_seek_by(p, 5, false);
        break;
    case PLAT_KEY_DOWN:
    case PLAT_KEY_PAGE_DOWN:
        player_seek_by(p, -60, false);
        break;
    case PLAT_KEY_UP:
    case PLAT_KEY_PAGE_UP:
        player_seek_by(p, 60, false);
        break;
    case PLAT_KEY_HOME:
        player_seek_by(p, 0, true);
        break;
    case PLAT_KEY_PAD_MINUS:
        player_change_volume(p, -10);
        break;
    case PLAT_KEY_PAD_PLUS:
        player_change_volume(p, 10);
        break;
    default:
        break;
    }
}

// Files dropped on the window join the list, in the order dropped, right
// after the file playing; the first of them plays at once.
void player_on_drop(Player* p, const char* path)
{
    if (!path || !*path || std::strchr(path, '"') || p->logo_mode || !p->stream)
        return;
    char quoted[CMD_LINE_SIZE];
    const int n = std::snprintf(quoted, sizeof quoted, "\"%s\" ", path);
    const size_t have = std::strlen(p->names), saved = std::strlen(p->saved_names);
    if (n <= 0 || have + static_cast<size_t>(n) >= sizeof p->names ||
        saved + static_cast<size_t>(n) + 1 >= sizeof p->saved_names)
        return;
    if (!p->drop_pending) {
        p->drop_pending = 1;
        p->drop_at = 0;
        p->file_done = 1;
        p->skip_request = 1;
    }
    std::memmove(p->names + p->drop_at + n, p->names + p->drop_at, have - p->drop_at + 1);
    std::memcpy(p->names + p->drop_at, quoted, static_cast<size_t>(n));
    p->drop_at += static_cast<size_t>(n);
    std::snprintf(p->saved_names + saved, sizeof p->saved_names - saved, " %s", quoted);
}
