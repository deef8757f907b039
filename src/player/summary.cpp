/*
 * Turns the playback statistics into the summary box text. Rates and percentages stay in integers:
 * each value is computed scaled by 10, and Tenths prints it with one decimal. ratio returns 0 on a
 * zero denominator, so an empty playback time gives 0 figures. summary_time picks one or two units
 * by the size of a duration.
 */
#include "player/summary.h"

#include "core/stream.h"

#include <cinttypes>
#include <cstdio>

namespace {

// A value in tenths as "%u.%u".
struct Tenths {
    char text[24];
    // The value 123 prints as "12.3"; 24 bytes hold the largest quotient, the point, the digit and
    // the terminator.
    explicit Tenths(uint64_t v) { std::snprintf(text, sizeof text, "%" PRIu64 ".%01" PRIu64, v / 10, v % 10); }
};

uint64_t ratio(uint64_t num, uint64_t den)
{
    return den ? num / den : 0;
}

const char* plural(uint64_t n)
{
    return n == 1 ? "" : "s";
}

} // namespace

// Each range truncates: 999 gives "999 milliseconds", 59999 gives "59 seconds", and 61500 gives m
// = 1, s = 1, "1 minute 1 second".
void summary_time(uint32_t t, char* out, size_t size)
{
    if (t < 1000) {
        std::snprintf(out, size, "%" PRIu32 " millisecond%s", t, plural(t));
    } else if (t < 60000) {
        std::snprintf(out, size, "%" PRIu32 " second%s", t / 1000, plural(t / 1000));
    } else if (t < 3600000) {
        const uint32_t m = t / 60000, s = t % 60000 / 1000;
        std::snprintf(out, size, "%" PRIu32 " minute%s %" PRIu32 " second%s", m, plural(m), s, plural(s));
    } else {
        const uint32_t h = t / 3600000, m = t % 3600000 / 60000;
        std::snprintf(out, size, "%" PRIu32 " hour%s %" PRIu32 " minute%s", h, plural(h), m, plural(m));
    }
}

int summary_text(const PlaybackSummary& s, const SummaryDisplay* display, char* out, size_t size)
{
    // With no frame played, out is left untouched and the caller shows no box.
    if (s.frames_played == 0)
        return 0;
    const uint64_t total = s.total_ms;
    // A file rate of 30000/1001 gives 300000 / 1001 = 299, printed as "29.9".
    const Tenths file_rate(ratio(uint64_t{s.file_rate_num} * 10, s.file_rate_den));
    char played[48];
    if (s.rate_num && s.rate_den)
        std::snprintf(played, sizeof played, "%s frames/sec", Tenths(uint64_t{s.rate_num} * 10 / s.rate_den).text);
    else
        std::snprintf(played, sizeof played, "As fast as possible");
    // Frames per second times 10: 300 frames in 10000 ms gives 3000000 / 10000 = 300, "30.0".
    const Tenths obtained(ratio(uint64_t{s.frames_played} * 10000, total));
    // Percent times 10: 2500 ms of decoding in 10000 ms gives 2500000 / 10000 = 250, "25.0".
    const Tenths video(ratio(uint64_t{s.video_ms} * 1000, total)), audio(ratio(uint64_t{s.audio_ms} * 1000, total)),
        blit(ratio(uint64_t{s.blit_ms} * 1000, total)), read(ratio(uint64_t{s.read_ms} * 1000, total)),
        idle(ratio(uint64_t{s.idle_read_ms} * 1000, total)),
        background(ratio(uint64_t{s.background_read_ms} * 1000, total));
    // A slowest frame of 40 ms gives 10000 / 40 = 250, "25.0" frames/sec; 0 ms is taken as 1 to
    // avoid dividing by zero.
    const Tenths slowest(10000 / (s.slowest_ms ? s.slowest_ms : 1));
    char second[96] = "";
    // A second slowest frame exists only from two frames on; otherwise second stays empty and the
    // format's "%s\n" leaves a blank line.
    if (s.frames_played > 1)
        std::snprintf(second, sizeof second, "Second slowest frame: %" PRIu32 " (%s frames/sec)\n",
                      s.second_slowest_frame, Tenths(10000 / (s.second_slowest_ms ? s.second_slowest_ms : 1)).text);
    char playback_time[40], open_time[40];
    summary_time(s.total_ms, playback_time, sizeof playback_time);
    summary_time(s.open_ms, open_time, sizeof open_time);
    // Stands in when no buffer is left, so the last line reads "None" on a 0 x 0 screen at 0 bits.
    const SummaryDisplay none = {"None", 0, 0, 0};
    if (!display)
        display = &none;

    std::snprintf(out, size,
                  "Video: %" PRIu32 " x %" PRIu32 " at %s frames/sec\nTotal frames: %" PRIu32 "\n\n"
                  "Total frames played: %" PRIu32 "\nFrame rate played: %s\nFrame rate obtained: %s frames/sec\n"
                  "Skipped frames: %" PRIu32 "\nSkipped blits: %" PRIu32 "\nSound skips: %" PRIu32 "\n\n"
                  "Percentage spent decompressing video: %s\nPercentage spent decompressing audio: %s\n"
                  "Percentage spent blitting: %s\nPercentage spent reading: %s\n"
                  "Percentage spent reading while idle: %s\nPercentage spent reading in background: %s\n"
                  "Speed of playback device: %" PRIu32 " bytes/sec\n\n"
                  "Total playback time: %s\nTotal open time: %s\nSlowest frame: %" PRIu32 " (%s frames/sec)\n%s\n"
                  "Average data rate: %" PRIu32 "\nAverage frame size: %" PRIu32 "\n"
                  "Peak data rate: %" PRIu32 " bytes/sec (frame: %" PRIu32 ")\n\n"
                  "Total memory used: %" PRIu32 "\nTotal input memory: %" PRIu32 "\n"
                  "Highest input memory used: %" PRIu32 "\n\n"
                  "Blitting style: %s\nVideo mode: %" PRIu32 " x %" PRIu32 " at %" PRIu32 " bits\n",
                  s.width, s.height, file_rate.text, s.frame_count, s.frames_played, played, obtained.text,
                  s.skipped_frames, s.skipped_blits, s.sound_skips, video.text, audio.text, blit.text, read.text,
                  idle.text, background.text, s.device_rate, playback_time, open_time, s.slowest_frame,
                  slowest.text, second, s.average_rate, s.average_frame_size, s.peak_second_bytes,
                  s.peak_second_frame, s.total_memory, s.input_buffer_size, s.input_peak,
                  display->style_name ? display->style_name : "None", display->screen_width,
                  display->screen_height, display->screen_depth);
    return 1;
}
