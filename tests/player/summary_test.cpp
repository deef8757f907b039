/*
 * Checks the playback summary text. sample() fills every counter with round numbers, so each line
 * of the report can be worked out by hand. text() renders the summary into a buffer filled in
 * advance with "untouched", so a call that writes nothing shows up. The tests cover the whole
 * report, guarded divisions, missing data and the wording of durations.
 */
#include "core/stream.h"
#include "player/summary.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Percentages are shares of total_ms: video 2500 of 10000 gives 25.0, audio 1234 gives 12.3 and
// reading 100 gives 1.0. The slowest frames are shown as rates: 40 ms gives 25.0 frames/sec and 30
// ms gives 33.3.
PlaybackSummary sample()
{
    PlaybackSummary s{};
    s.width = 320;
    s.height = 240;
    s.file_rate_num = 30;
    s.file_rate_den = 1;
    s.rate_num = 30;
    s.rate_den = 1;
    s.total_ms = 10000;
    s.open_ms = 61000;
    s.frame_count = 300;
    s.frames_played = 300;
    s.skipped_blits = 2;
    s.sound_skips = 1;
    s.video_ms = 2500;
    s.audio_ms = 1234;
    s.blit_ms = 5;
    s.read_ms = 100;
    s.idle_read_ms = 10;
    s.background_read_ms = 1;
    s.device_rate = 1000000;
    s.slowest_ms = 40;
    s.slowest_frame = 17;
    s.second_slowest_ms = 30;
    s.second_slowest_frame = 18;
    s.average_rate = 150000;
    s.average_frame_size = 5000;
    s.peak_second_bytes = 200000;
    s.peak_second_frame = 31;
    s.total_memory = 4000000;
    s.input_buffer_size = 262144;
    s.input_peak = 131072;
    return s;
}

std::string text(const PlaybackSummary& s, const SummaryDisplay* d = nullptr)
{
    // A buffer that still holds "untouched" afterwards shows the call wrote nothing.
    char out[SUMMARY_TEXT_SIZE] = "untouched";
    summary_text(s, d, out, sizeof out);
    return out;
}

TEST(PlayerSummary, WholeText)
{
    const SummaryDisplay display = {"DIB Section", 1280, 1024, 24};
    // The last two lines come from the display record; without one they read None and 0 x 0 at 0
    // bits.
    EXPECT_EQ(text(sample(), &display),
              "Video: 320 x 240 at 30.0 frames/sec\nTotal frames: 300\n\n"
              "Total frames played: 300\nFrame rate played: 30.0 frames/sec\nFrame rate obtained: 30.0 frames/sec\n"
              "Skipped frames: 0\nSkipped blits: 2\nSound skips: 1\n\n"
              "Percentage spent decompressing video: 25.0\nPercentage spent decompressing audio: 12.3\n"
              "Percentage spent blitting: 0.0\nPercentage spent reading: 1.0\n"
              "Percentage spent reading while idle: 0.1\nPercentage spent reading in background: 0.0\n"
              "Speed of playback device: 1000000 bytes/sec\n\n"
              "Total playback time: 10 seconds\nTotal open time: 1 minute 1 second\n"
              "Slowest frame: 17 (25.0 frames/sec)\nSecond slowest frame: 18 (33.3 frames/sec)\n\n"
              "Average data rate: 150000\nAverage frame size: 5000\nPeak data rate: 200000 bytes/sec (frame: 31)\n\n"
              "Total memory used: 4000000\nTotal input memory: 262144\nHighest input memory used: 131072\n\n"
              "Blitting style: DIB Section\nVideo mode: 1280 x 1024 at 24 bits\n");
}

TEST(PlayerSummary, EdgeCases)
{
    PlaybackSummary s = sample();
    // A zero rate means playback is not paced.
    s.rate_num = s.rate_den = 0;
    EXPECT_NE(text(s).find("Frame rate played: As fast as possible\n"), std::string::npos);

    s = sample();
    // A slowest frame of 0 ms prints 1000.0 instead of dividing by zero.
    s.slowest_ms = 0;
    EXPECT_NE(text(s).find("Slowest frame: 17 (1000.0 frames/sec)\n"), std::string::npos);

    s = sample();
    // With one frame played there is no second-slowest frame, so its line is left out.
    s.frames_played = 1;
    EXPECT_NE(text(s).find("(25.0 frames/sec)\n\nAverage data rate"), std::string::npos)
        << "one frame: the second-slowest line is empty";

    s = sample();
    // A zero total time and a zero file denominator print 0.0 instead of dividing.
    s.total_ms = 0;
    s.file_rate_den = 0;
    const std::string guarded = text(s);
    EXPECT_NE(guarded.find("at 0.0 frames/sec"), std::string::npos);
    EXPECT_NE(guarded.find("Frame rate obtained: 0.0 frames/sec"), std::string::npos);
    EXPECT_NE(guarded.find("Blitting style: None\nVideo mode: 0 x 0 at 0 bits\n"), std::string::npos);

    // With nothing played, summary_text returns 0 and leaves the buffer alone.
    s.frames_played = 0;
    char out[SUMMARY_TEXT_SIZE] = "untouched";
    EXPECT_EQ(summary_text(s, nullptr, out, sizeof out), 0);
    EXPECT_STREQ(out, "untouched");
}

// Below one second the text is in milliseconds, below an hour in minutes and seconds, and above
// that in hours and minutes, dropping the smaller unit. Units are truncated, not rounded, so 59999
// gives 59 seconds. The largest 32-bit value still fits in the 40-byte buffer.
TEST(PlayerSummary, Durations)
{
    const struct {
        uint32_t ms;
        const char* text;
    } cases[] = {
        {0, "0 milliseconds"},         {1, "1 millisecond"},          {999, "999 milliseconds"},
        {1000, "1 second"},            {59999, "59 seconds"},         {61000, "1 minute 1 second"},
        {125000, "2 minutes 5 seconds"}, {120000, "2 minutes 0 seconds"}, {3660000, "1 hour 1 minute"},
        {7200000, "2 hours 0 minutes"},  {4294967295u, "1193 hours 2 minutes"},
    };
    for (const auto& c : cases) {
        char out[40];
        summary_time(c.ms, out, sizeof out);
        EXPECT_STREQ(out, c.text) << c.ms;
    }
}

} // namespace
