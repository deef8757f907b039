#include "core/stream.h"

#include "base/atomic.h"
#include "base/timer.h"
#include "input/iothread.h"
#include "sound/sound.h"

#include <cstring>

namespace {

// The time between the end of a decode and the next core call is what the
// caller spent copying and presenting the frame.
void account_blit_time(VideoStream* s, uint32_t now)
{
    if (s->decode_end_time != 0) {
        s->blit_ms += now - s->decode_end_time;
        s->decode_end_time = 0;
    }
}

void close_frame_timing(VideoStream* s, uint32_t now)
{
    account_blit_time(s, now);
    stream_time_frame(s, now);
}

// Milliseconds after the clock start at which the next frame is due: the
// video time of the frames decoded since then, scaled by the sound driver's
// rate factor. Counted from the start rather than accumulated, so rounding
// never drifts.
int64_t due_after_start(const VideoStream* s)
{
    const uint32_t n = s->frames_decoded - s->clock_base_frame;
    const uint32_t video_ms = static_cast<uint32_t>(static_cast<uint64_t>(n * 1000u) * s->rate_den / s->rate_num);
    const uint32_t factor = s->sound_tracks[0].rate_scale;
    return static_cast<uint32_t>((static_cast<uint64_t>(video_ms) * factor) >> 16);
}

int32_t elapsed_since_start(const VideoStream* s, uint32_t now)
{
    return static_cast<int32_t>(now - s->clock_shift - s->clock_start);
}

// Keeps the frame clock on the sound's, once per frame: the clock alone
// drifts from a device whose rate is a little off, and a sound skip moves
// the sound against it. The frame found due now is presented about
// present_lag later, so the clock aims that much ahead of the sound. Small
// differences are taken a quarter at a time (the sound's position jitters
// by a few ms), large ones at once: the video then catches up through the
// lateness rule below, or waits. The first frame after the clock (re)starts
// takes the whole difference too: a restart (a resume, a frame step) sets
// the clock from the picture alone, while an output stopped by the pause
// played on to the end of what it had been handed, so the sound is ahead
// by up to one of its periods, which a quarter at a time would leave
// showing for a dozen frames.
void follow_sound(VideoStream* s, uint32_t now)
{
    if (s->synced_frames == s->frames_decoded || s->clock_start == 0)
        return;
    int64_t sound_ms = 0;
    if (!snd_audio_clock(s, &sound_ms))
        return;
    s->synced_frames = s->frames_decoded;
    const uint32_t factor = s->sound_tracks[0].rate_scale;
    // The video time the clock stands at: frame clock_base_frame + 1 was due
    // at the clock start, frame 1 is at 0.
    const int64_t base_ms =
        static_cast<int64_t>(s->clock_base_frame) * 1000 * s->rate_den / s->rate_num;
    const int64_t clock_ms = base_ms + (static_cast<int64_t>(elapsed_since_start(s, now)) << 16) / factor;
    const int64_t error = sound_ms - clock_ms + (s->present_lag16 >> 4);
    // A device that seems to stand still for seconds is broken rather than
    // late: the picture does not wait for it.
    if (error < -2000)
        return;
    const bool restarted = s->frames_decoded - s->clock_base_frame <= 1;
    const int64_t take = restarted || error > 60 || error < -60 ? error : error / 4;
    s->clock_start -= static_cast<uint32_t>(static_cast<int32_t>(take * factor >> 16));
    if (s->clock_start == 0)
        s->clock_start = 1; // 0 would restart the clock
}

void start_clock_now(VideoStream* s, uint32_t now)
{
    s->clock_start = now;
    s->clock_base_frame = s->frames_decoded - 1;
}

uint32_t history_span(const VideoStream* s, uint32_t kind, uint32_t k)
{
    return s->history[kind][0] - s->history[kind][k];
}

} // namespace

void stream_start_clock(VideoStream* s)
{
    if (s && s->clock_start == 0)
        start_clock_now(s, timer_ms());
}

void stream_time_frame(VideoStream* s, uint32_t now)
{
    if (!s || s->frame_timer == 0)
        return;
    const uint32_t d = now - s->frame_timer;
    s->frame_timer = 0;
    const uint32_t frame = static_cast<uint32_t>(s->current_frame);
    if (d > s->slowest_ms) {
        s->second_slowest_ms = s->slowest_ms;
        s->second_slowest_frame = s->slowest_frame;
        s->slowest_ms = d;
        s->slowest_frame = frame;
    } else if (d > s->second_slowest_ms) {
        s->second_slowest_ms = d;
        s->second_slowest_frame = frame;
    }
}

int stream_wait(VideoStream* s)
{
    if (!s)
        return 0;
    if (s->frames_decoded == 0 && !s->paused)
        return 0; // the first frame is due at once
    if (s->read_error)
        return 0; // the caller decodes and sees the error
    if (s->clock_start == 0)
        start_clock_now(s, timer_ms());
    if (s->open_track_count)
        snd_service(s);

    const uint32_t now = timer_ms();
    close_frame_timing(s, now);
    if (s->due_at != 0) {
        // The first wait after a due frame comes once it was presented. A
        // frame made late on purpose (a catch-up) or a pause in between says
        // nothing about the time a frame takes.
        const int32_t lag = static_cast<int32_t>(now - s->due_at);
        if (lag >= 0 && lag < 250 && !s->paused)
            s->present_lag16 = static_cast<uint32_t>(static_cast<int32_t>(s->present_lag16) +
                                                     (lag * 16 - static_cast<int32_t>(s->present_lag16)) / 8);
        s->due_at = 0;
    }

    // A stream whose sound could not be turned on again plays on silently,
    // paced like a video without sound, rather than stopping for good.
    const bool with_sound = s->open_track_count != 0 && s->sound_on;
    if (!s->paused) {
        if (s->rate_num == 0)
            return 0;
        if (with_sound)
            follow_sound(s, now);
        const int64_t due = due_after_start(s);
        const int64_t elapsed = elapsed_since_start(s, now);
        if (elapsed >= due) {
            // Counted from when it was due, not from when a wait saw it: the
            // caller's polling delay is part of the time to its present.
            s->due_at = static_cast<uint32_t>(s->clock_start + s->clock_shift + due);
            if (s->due_at == 0)
                s->due_at = 1;
            const int64_t lateness = elapsed - due;
            if (lateness > static_cast<int32_t>(s->late_limit_ms)) {
                if (!with_sound) {
                    // Without sound nothing is gained by making up the lost
                    // frames: play on at the normal spacing from now.
                    start_clock_now(s, now);
                } else {
                    // The sound keeps playing, so the video catches up with it
                    // over about one second of frames instead of jumping.
                    s->clock_shift = static_cast<uint32_t>(lateness);
                    s->clock_shift_step =
                        static_cast<uint32_t>(static_cast<uint64_t>(s->clock_shift) * s->rate_den / s->rate_num);
                }
            }
            s->clock_shift = s->clock_shift > s->clock_shift_step ? s->clock_shift - s->clock_shift_step : 0;
            return 0;
        }
    }
    // Not due yet, or paused: spend the time reading.
    if (!s->image)
        fin_top_up(&s->input, 0);
    return 1;
}

uint32_t stream_due_in(const VideoStream* s)
{
    if (!s || s->paused || s->rate_num == 0 || s->clock_start == 0 || s->frames_decoded == 0 || s->read_error)
        return 0;
    const int64_t left = due_after_start(s) - elapsed_since_start(s, timer_ms());
    return left > 0 ? static_cast<uint32_t>(left) : 0;
}

int stream_pause(VideoStream* s, int on)
{
    if (!s)
        return 0;
    close_frame_timing(s, timer_ms());
    if (!on && s->paused) {
        // The clock restarts at the next wait, so the next frame comes one
        // frame period after the resume.
        s->clock_start = 0;
        s->clock_shift = 0;
    }
    s->paused = on ? 1 : 0;
    // The drivers' pause and resume change state the sound worker reads in
    // its passes; under the lock a pass never sees a resume half done (it
    // only tries the lock and comes back later).
    const bool locked = s->open_track_count != 0 && iot_lock(&s->sound_service) != 0;
    for (uint32_t t = 0; t < s->open_track_count; t++) {
        SoundTrack* track = &s->sound_tracks[t];
        if (track->driver.pause)
            track->driver.pause(track, on);
    }
    if (locked)
        iot_unlock(&s->sound_service);
    if (s->frames_decoded != 0 && s->open_track_count)
        snd_service(s);
    return static_cast<int>(s->paused);
}

void stream_summary(VideoStream* s, PlaybackSummary* out)
{
    if (!s || !out)
        return;
    const uint32_t now = timer_ms();
    close_frame_timing(s, now);
    std::memset(out, 0, sizeof *out);
    const FileInput& in = s->input;
    const uint32_t payload = s->size_field - stream_frame_offset(s, 0);

    out->width = s->width;
    out->height = s->height;
    out->total_ms = s->first_frame_time ? now - s->first_frame_time : 0;
    out->file_rate_num = s->file_rate_num;
    out->file_rate_den = s->file_rate_den;
    out->rate_num = s->rate_num;
    out->rate_den = s->rate_den;
    out->open_ms = s->open_ms;
    out->frame_count = s->frame_count;
    out->frames_played = s->frames_decoded;
    out->skipped_frames = 0; // decoding is never skipped, only late copies
    out->skipped_blits = s->skipped_blits;
    out->sound_skips = s->sound_skips;
    out->blit_ms = s->blit_ms;
    out->read_ms = in.frame_read_time_ms;
    out->video_ms = s->video_ms;
    out->audio_ms = s->audio_ms;
    out->idle_read_ms = atomic_load_u32(&in.idle_read_time_ms);
    out->background_read_ms = atomic_load_u32(&in.background_read_time_ms);
    out->device_rate = static_cast<uint32_t>(atomic_load_u64(&in.bytes_read_total) * 1000u /
                                             (static_cast<uint64_t>(atomic_load_u32(&in.read_time_ms)) + 1));
    out->slowest_ms = s->slowest_ms;
    out->second_slowest_ms = s->second_slowest_ms;
    out->slowest_frame = s->slowest_frame;
    out->second_slowest_frame = s->second_slowest_frame;
    out->average_rate = static_cast<uint32_t>(static_cast<uint64_t>(payload) * s->file_rate_num /
                                              (static_cast<uint64_t>(s->frame_count) * s->file_rate_den));
    out->average_frame_size = payload / s->frame_count;
    out->total_memory = s->total_memory;
    out->input_buffer_size = in.buffer_size;
    out->input_peak = atomic_load_u32(&in.buffered_peak);
    out->peak_second_bytes = s->peak_second_bytes;
    out->peak_second_frame = s->peak_second_frame + 1;
}

void stream_recent_stats(VideoStream* s, uint32_t k, RecentStats* out)
{
    if (!s || !out)
        return;
    close_frame_timing(s, timer_ms());
    std::memset(out, 0, sizeof *out);
    const uint32_t current = static_cast<uint32_t>(s->current_frame);
    if (k == 0 || k >= s->window_frames)
        k = s->window_frames - 1;
    if (k > current)
        k = current > 1 ? current - 1 : 1;
    // A window of one frame per second keeps a single history entry: there is
    // no earlier frame to measure against.
    if (k >= s->window_frames)
        k = 0;

    const FileInput& in = s->input;
    out->frame = static_cast<uint32_t>(s->last_frame);
    out->rate_num_a = s->rate_num;
    out->rate_num_b = s->rate_num;
    out->wanted = atomic_load_u32(&in.wanted);
    out->buffered = atomic_load_u32(&in.buffered);
    out->frames = k;
    if (k == 0 || s->current_frame < 1) {
        out->frames = 0;
        out->elapsed_ms = 1;
        return;
    }
    const uint64_t bytes = stream_frame_offset(s, current) - stream_frame_offset(s, current - k);
    out->data_rate =
        static_cast<uint32_t>(bytes * s->file_rate_num / (static_cast<uint64_t>(s->file_rate_den) * k));
    out->elapsed_ms = history_span(s, 0, k);
    if (out->elapsed_ms == 0)
        out->elapsed_ms = 1;
    out->video_ms = history_span(s, 2, k);
    out->audio_ms = history_span(s, 1, k);
    out->read_ms = history_span(s, 4, k);
    out->idle_read_ms = history_span(s, 5, k);
    out->background_read_ms = history_span(s, 6, k);
    out->blit_ms = history_span(s, 3, k);
}
