// The lines drawn over the window: the statistics line of /Q above the
// picture and the position line (time, duration, volume and a progress bar)
// over its bottom.
#include "player/player_internal.h"

#include "base/timer.h"
#include "platform/paint.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kStatsSample =
    "Fre: 2000, FPS: 100.0, Buf: 100%, Vid: 55%, Aud: 55%, Blit: 55%, Read: 55%, Back: 55%, Rate: 1000000";
constexpr uint32_t kStatsColour = 0xFFFF00, kStatsBackground = 0x000000;

constexpr uint32_t kPositionMs = 1500;
constexpr uint32_t kPositionText = 0xFFFFFF, kPositionBar = 0xFFFF00, kPositionTrack = 0x404040;
constexpr int kBarHeight = 3;

void clock_text(uint64_t ms, char* out, size_t size)
{
    const uint64_t t = ms / 1000;
    if (t >= 3600)
        std::snprintf(out, size, "%" PRIu64 ":%02" PRIu64 ":%02" PRIu64, t / 3600, t / 60 % 60, t % 60);
    else
        std::snprintf(out, size, "%" PRIu64 ":%02" PRIu64, t / 60, t % 60);
}

} // namespace

// The narrowest statistics band, and the line's height.
int player_stats_band_width(int* text_height)
{
    int text_width = 0;
    char sample[101];
    std::snprintf(sample, sizeof sample, "%s", kStatsSample);
    plat_text_measure(sample, &text_width, text_height);
    return text_width + 8;
}

void player_draw_stats(Player* p)
{
    RecentStats st;
    stream_recent_stats(p->stream, 0, &st);
    char text[256];
    player_stats_text(st, text, sizeof text);
    if (p->fitted) {
        const size_t n = std::strlen(text);
        std::snprintf(text + n, sizeof text - n, ", scaled to fit the screen");
    }
    plat_paint_text(p->window, p->stats_band, text, kStatsColour, kStatsBackground);
}

// The 1-based frame on show (1 before the first): what the last copy put in
// the buffer, which a late frame's skipped copy leaves behind the decoder.
uint32_t player_shown_frame(const Player* p)
{
    return p->shown_frame > 0 ? static_cast<uint32_t>(p->shown_frame) : 1;
}

// Where a frame starts in the file's own time, in ms.
uint64_t player_frame_time_ms(const VideoStream* s, uint64_t frames)
{
    return s->file_rate_num ? frames * 1000 * s->file_rate_den / s->file_rate_num : 0;
}

// The position line over the bottom of the picture: position, duration and
// volume, with a thin bar for the progress, in the statistics line's font.
void player_draw_position(Player* p)
{
    const VideoStream* s = p->stream;
    if (!s || !p->position_until || p->logo_mode)
        return;
    const uint64_t now_ms = player_frame_time_ms(s, player_shown_frame(p) - 1), total_ms = player_frame_time_ms(s, s->complete_frames);
    char now[24], total[24], text[96];
    clock_text(now_ms, now, sizeof now);
    clock_text(total_ms, total, sizeof total);
    if (p->muted)
        std::snprintf(text, sizeof text, "%s / %s   Muted", now, total);
    else
        std::snprintf(text, sizeof text, "%s / %s   Volume %" PRIu32 "%%", now, total, p->volume);
    int text_width = 0, text_height = 0;
    plat_text_measure(text, &text_width, &text_height);
    const int width = static_cast<int>(p->picture_width), height = static_cast<int>(p->picture_height);
    const int band_height = std::min(text_height + kBarHeight + 1, height);
    const int top = p->pos_y + height - band_height;
    plat_paint_text(p->window, PlatRect{p->pos_x, top, width, band_height - kBarHeight - 1}, text, kPositionText,
                    0x000000);
    const PlatRect track = {p->pos_x, top + band_height - kBarHeight - 1, width, kBarHeight + 1};
    plat_paint_fill(p->window, track, kPositionTrack);
    const int done = total_ms ? static_cast<int>(uint64_t(width) * now_ms / total_ms) : 0;
    if (done > 0)
        plat_paint_fill(p->window, PlatRect{p->pos_x, track.y + 1, done, kBarHeight}, kPositionBar);
}

void player_show_position(Player* p)
{
    if (!p->stream || p->logo_mode)
        return;
    p->position_until = timer_ms() + kPositionMs;
    if (!p->position_until)
        p->position_until = 1;
    player_draw_position(p);
}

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
