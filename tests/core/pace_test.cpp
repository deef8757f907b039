// Pacing, pause and statistics, driven by a fake clock: every time below is a
// millisecond of timer_ms that the test sets, so nothing sleeps.
#include "base/mem.h"
#include "base/timer.h"
#include "core/stream.h"
#include "encoder/container.h"
#include "fake_clock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Frame i's video part is i + 1 bytes long, so byte counts tell frames apart;
// the pacing never looks at what the bytes decode to.
std::vector<uint8_t> make_video(uint32_t frames, uint32_t rate_num, uint32_t rate_den)
{
    ContainerInfo info;
    info.width = 32;
    info.height = 32;
    info.rate_num = rate_num;
    info.rate_den = rate_den;
    std::vector<ContainerFrame> list(frames);
    for (uint32_t i = 0; i < frames; i++) {
        list[i].key = i == 0;
        list[i].video.assign(i + 1, 0);
    }
    std::string error;
    std::vector<uint8_t> file = container_build(info, list, &error);
    EXPECT_FALSE(file.empty()) << error;
    return file;
}

class Pace : public ::testing::Test {
protected:
    void SetUp() override { restart_clock(); }

    void TearDown() override
    {
        if (stream) {
            stream->open_track_count = 0;
            stream_close(stream);
        }
        clock.reset();
    }

    // The codec's clock never steps back, so going back to 1000 means
    // starting it afresh: it counts from 0 here.
    void restart_clock()
    {
        clock.reset();
        clock = std::make_unique<FakeClock>(0);
        timer_ms();
        now = 0;
        set_now(1000);
    }

    // Moves the fake clock forward to t (timer_ms() then returns t).
    void set_now(uint32_t t)
    {
        ASSERT_GE(t, now);
        clock->advance(t - now);
        now = t;
    }

    VideoStream* open(uint32_t frames, uint32_t rate_num, uint32_t rate_den, uint32_t flags = 0)
    {
        file = make_video(frames, rate_num, rate_den);
        image = MemoryImage{file.data(), file.size()};
        // Counts what the open asks the allocator for (the hook gets each
        // request plus the allocator's 64 bytes of alignment room).
        g_requested = 0;
        mem_set_hooks([](size_t raw) -> void* {
            g_requested += raw - 64;
            return nullptr;
        }, nullptr);
        stream = stream_open(&image, OPEN_FROM_MEMORY | flags);
        mem_set_hooks(nullptr, nullptr);
        opened_bytes = g_requested;
        EXPECT_NE(stream, nullptr) << stream_error_text();
        return stream;
    }

    // One turn of the player's loop once the frame is due: decode, advance.
    void play_frame()
    {
        ASSERT_EQ(stream_do_frame(stream), 0);
        stream_next_frame(stream);
    }

    // The first time at or after `from` when stream_wait reports the next
    // frame due; the clock is left there.
    uint32_t next_due(uint32_t from, uint32_t limit = 10000)
    {
        for (set_now(from); now < from + limit; set_now(now + 1)) {
            if (stream_wait(stream) == 0)
                return now;
        }
        ADD_FAILURE() << "no frame came due";
        return 0;
    }

    static inline size_t g_requested = 0;
    size_t opened_bytes = 0;
    std::unique_ptr<FakeClock> clock;
    uint32_t now = 0;
    std::vector<uint8_t> file;
    MemoryImage image{};
    VideoStream* stream = nullptr;
};

TEST_F(Pace, FramesComeDueOnTheScheduleCountedFromTheClockStart)
{
    struct Case {
        uint32_t rate_num, rate_den, factor;
        std::vector<uint32_t> due; // after the first frame's decode
    } cases[] = {
        {30, 1, 65536, {33, 66, 100, 133}},
        {30, 1, 32768, {16, 33, 50, 66}}, // the sound driver plays twice as fast
        {30000, 1001, 65536, {33, 66, 100, 133}},
        {25, 2, 65536, {80, 160, 240, 320}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate_num << "/" << c.rate_den << " factor " << c.factor);
        restart_clock();
        ASSERT_NE(open(8, c.rate_num, c.rate_den), nullptr);
        stream->sound_tracks[0].rate_scale = c.factor;
        EXPECT_EQ(stream_wait(stream), 0) << "the first frame is due at once";
        play_frame(); // starts the clock at 1000
        for (uint32_t due : c.due) {
            EXPECT_EQ(next_due(now + 1), 1000 + due);
            play_frame();
        }
        stream_close(stream);
        stream = nullptr;
    }
}

TEST_F(Pace, WithoutSoundAStallRebasesTheClockAndMakesNothingUp)
{
    ASSERT_NE(open(8, 30, 1), nullptr);
    EXPECT_EQ(stream->late_limit_ms, 66u);
    play_frame(); // clock start at 1000
    set_now(1533); // frame 2 was due at 1033: 500 ms late
    EXPECT_EQ(stream_wait(stream), 0);
    play_frame();
    // The schedule starts again at 1533 with the frame that was late.
    EXPECT_EQ(next_due(1534), 1533 + 66);
    play_frame();
    EXPECT_EQ(next_due(1600), 1533 + 100);
    EXPECT_EQ(stream->clock_shift, 0u);
}

TEST_F(Pace, WithSoundALateVideoCatchesUpOverAboutOneSecond)
{
    ASSERT_NE(open(60, 30, 1), nullptr);
    // A track that only exists for the pacing: no driver slots to call.
    stream->open_track_count = 1;
    stream->sound_on = 1;
    play_frame(); // clock start at 1000
    set_now(1533);
    EXPECT_EQ(stream_wait(stream), 0);
    EXPECT_EQ(stream->clock_shift_step, 16u);
    EXPECT_EQ(stream->clock_shift, 500u - 16u) << "the shift falls from the late frame on";
    play_frame();
    // Frame 3 is due at 1000 + 66 + 484 = 1550: sooner than one period after
    // the late frame, so the video gains on its schedule.
    EXPECT_EQ(next_due(1534), 1550u);
    EXPECT_EQ(stream->clock_shift, 468u);
    play_frame();
    EXPECT_EQ(next_due(1551), 1000u + 100 + 468);
    uint32_t frames = 3;
    while (stream->clock_shift > 0 && frames < 60) {
        play_frame();
        next_due(now);
        frames++;
    }
    EXPECT_EQ(stream->clock_shift, 0u);
    EXPECT_LE(frames, 34u) << "back on the first schedule after about 30 frames";
    // Once caught up, frames follow the first schedule again.
    play_frame();
    uint32_t n = stream->frames_decoded - stream->clock_base_frame;
    EXPECT_EQ(next_due(now), 1000 + n * 1000 / 30);

    // With the sound output off for good, the video plays on like a silent
    // one: a long stall re-bases the clock instead of shifting it.
    stream->sound_on = 0;
    play_frame();
    set_now(now + 5000);
    EXPECT_EQ(stream_wait(stream), 0);
    EXPECT_EQ(stream->clock_start, now);
    EXPECT_EQ(stream->clock_shift, 0u);
}

// A seek shows its frame at once; the clock starts again there, so the
// next frame comes one period after the seek, however the old schedule
// stood (a frame due at once after a long seek would hurry, one still on
// the old schedule would come early).
TEST_F(Pace, ASeekRestartsTheClockOnePeriodBeforeTheNextFrame)
{
    for (const uint32_t seek_done : {1010u, 1500u}) {
        SCOPED_TRACE(seek_done);
        restart_clock();
        ASSERT_NE(open(30, 30, 1), nullptr);
        play_frame(); // clock start at 1000
        set_now(seek_done);
        ASSERT_EQ(stream_seek(stream, 20, 0), 0);
        stream_next_frame(stream);
        EXPECT_EQ(next_due(seek_done), seek_done + 33);
        stream_close(stream);
        stream = nullptr;
    }
}

// A file of one frame played in a loop: every pass decodes its frame again
// and comes one period after the last, as a longer file's frames do (the
// pass used to be skipped as already decoded, never counted, so every wait
// found it due at once and the loop spun at full speed).
TEST_F(Pace, AOneFrameLoopIsPacedLikeAnyOtherFrame)
{
    ASSERT_NE(open(1, 30, 1), nullptr);
    play_frame(); // clock start at 1000
    for (uint32_t pass = 1; pass <= 3; pass++) {
        SCOPED_TRACE(pass);
        EXPECT_NE(stream_wait(stream), 0) << "not due before its time";
        EXPECT_EQ(next_due(now + 1), 1000 + pass * 1000 / 30);
        play_frame();
        EXPECT_EQ(stream->frames_decoded, pass + 1);
        EXPECT_EQ(stream->current_frame, 1);
    }
}

TEST_F(Pace, RateZeroMakesEveryFrameDueAtOnce)
{
    stream_overrides()->frame_rate_num = 0;
    stream_overrides()->frame_rate_den = 1;
    ASSERT_NE(open(8, 30, 1, OPEN_FRAME_RATE), nullptr);
    EXPECT_EQ(stream->rate_num, 0u);
    EXPECT_EQ(stream->late_limit_ms, 2000u);
    for (int i = 0; i < 12; i++) {
        EXPECT_EQ(stream_wait(stream), 0) << "frame " << i;
        play_frame();
    }
}

TEST_F(Pace, APausedStreamWaitsAndResumesOneFramePeriodLater)
{
    ASSERT_NE(open(8, 30, 1), nullptr);
    EXPECT_EQ(stream_pause(stream, 1), 1);
    EXPECT_NE(stream_wait(stream), 0) << "paused before the first frame";
    EXPECT_EQ(stream_pause(stream, 0), 0);
    play_frame();
    set_now(1010);
    EXPECT_EQ(stream_pause(stream, 1), 1);
    for (set_now(1010); now < 5750; set_now(now + 250))
        EXPECT_NE(stream_wait(stream), 0) << "at " << now;
    set_now(6000);
    EXPECT_EQ(stream_pause(stream, 0), 0);
    EXPECT_EQ(next_due(6000), 6033u);
    EXPECT_EQ(stream_pause(nullptr, 1), 0);
}

TEST_F(Pace, RecentStatsRightAfterTheFirstFrameUseAWindowOfOne)
{
    ASSERT_NE(open(8, 30, 1), nullptr);
    ASSERT_EQ(stream_do_frame(stream), 0);
    RecentStats r{};
    stream_recent_stats(stream, 0, &r);
    const uint32_t first_packet = stream_frame_offset(stream, 1) - stream_frame_offset(stream, 0);
    EXPECT_EQ(r.frame, 1u);
    EXPECT_EQ(r.frames, 1u);
    EXPECT_EQ(r.elapsed_ms, 33u) << "measured against a virtual frame one period earlier";
    EXPECT_EQ(r.data_rate, first_packet * 30);
    EXPECT_EQ(r.rate_num_a, 30u);
    EXPECT_EQ(r.rate_num_b, 30u);
}

TEST_F(Pace, RecentStatsOfAVideoSlowerThanOneAndAHalfFramesPerSecondAreEmpty)
{
    // One history entry per kind: there is no earlier frame to measure
    // against, and no window to divide by.
    ASSERT_NE(open(8, 1, 1), nullptr);
    ASSERT_EQ(stream->window_frames, 1u);
    play_frame();
    set_now(2000);
    ASSERT_EQ(stream_do_frame(stream), 0);
    RecentStats r{};
    stream_recent_stats(stream, 0, &r);
    EXPECT_EQ(r.frames, 0u);
    EXPECT_EQ(r.elapsed_ms, 1u);
    EXPECT_EQ(r.data_rate, 0u);
    EXPECT_EQ(r.frame, 2u);
}

TEST_F(Pace, AOneEntryHistoryIsNeverWrittenPastItsEnd)
{
    // The batch allocator pads every buffer to 32 bytes, so the word after a
    // one-entry history lies inside the stream's block: a guard there shows
    // any write past the entry.
    ASSERT_NE(open(3, 1, 1), nullptr);
    ASSERT_EQ(stream->window_frames, 1u);
    const uint32_t guard = 0x5ac3e10fu;
    for (uint32_t* history : stream->history)
        history[1] = guard;
    play_frame();
    set_now(2000);
    ASSERT_EQ(stream_do_frame(stream), 0);
    for (uint32_t k = 0; k < STREAM_HISTORY_KINDS; k++)
        EXPECT_EQ(stream->history[k][1], guard) << "history " << k;
    EXPECT_EQ(stream->history[0][0], 2000u) << "the newest frame's start";
}

TEST_F(Pace, RecentStatsMeasureTheLastFramesFromTheHistories)
{
    ASSERT_NE(open(8, 30, 1), nullptr);
    // Five frames 40 ms apart, each followed by 7 ms of copying.
    for (int i = 0; i < 5; i++) {
        set_now(1000 + 40 * i);
        ASSERT_EQ(stream_do_frame(stream), 0);
        set_now(now + 7);
        if (i < 4)
            stream_next_frame(stream);
    }
    RecentStats r{};
    stream_recent_stats(stream, 3, &r);
    EXPECT_EQ(r.frame, 5u);
    EXPECT_EQ(r.frames, 3u);
    EXPECT_EQ(r.elapsed_ms, 120u);
    EXPECT_EQ(r.blit_ms, 21u) << "the copy times of frames 2-4, closed by the following advance";
    const uint32_t bytes = stream_frame_offset(stream, 5) - stream_frame_offset(stream, 2);
    EXPECT_EQ(r.data_rate, bytes * 30 / 3);

    // More than there are frames before the current one: all but the first.
    stream_recent_stats(stream, 100, &r);
    EXPECT_EQ(r.frames, 4u);
    EXPECT_EQ(r.elapsed_ms, 160u);
}

TEST_F(Pace, SummaryReportsTheWholePlayback)
{
    ASSERT_NE(open(6, 30, 1), nullptr);
    // Frame k is decoded at 1000 + 100 k and its time runs to the next
    // pacing call, 10, 60, 20, 30 ms later.
    const uint32_t spent[] = {10, 60, 20, 30};
    for (uint32_t k = 0; k < 4; k++) {
        set_now(1000 + 100 * k);
        ASSERT_EQ(stream_do_frame(stream), 0);
        set_now(now + spent[k]);
        stream_next_frame(stream);
        stream_wait(stream);
    }
    set_now(1500);
    PlaybackSummary sum{};
    stream_summary(stream, &sum);
    const uint32_t first = stream_frame_offset(stream, 0);
    EXPECT_EQ(sum.width, 32u);
    EXPECT_EQ(sum.height, 32u);
    EXPECT_EQ(sum.total_ms, 500u);
    EXPECT_EQ(sum.file_rate_num, 30u);
    EXPECT_EQ(sum.file_rate_den, 1u);
    EXPECT_EQ(sum.rate_num, 30u);
    EXPECT_EQ(sum.frame_count, 6u);
    EXPECT_EQ(sum.frames_played, 4u);
    EXPECT_EQ(sum.skipped_frames, 0u);
    EXPECT_EQ(sum.blit_ms, 120u);
    EXPECT_EQ(sum.slowest_ms, 60u);
    EXPECT_EQ(sum.slowest_frame, 3u) << "the frame standing when the time was closed";
    EXPECT_EQ(sum.second_slowest_ms, 30u);
    EXPECT_EQ(sum.second_slowest_frame, 5u);
    // The packets hold 1 ... 6 bytes of video, each padded to an even
    // length: 2 + 2 + 4 + 4 + 6 + 6 = 24 bytes. The size field counts the file
    // less its first 8 bytes, so the averages see 16: 16 / 6 and 16 x 30 / 6.
    // Six frames are less than a second: the peak second is all 24 bytes
    // scaled to 30 frames.
    ASSERT_EQ(file.size() - first, 24u);
    EXPECT_EQ(sum.average_frame_size, 2u);
    EXPECT_EQ(sum.average_rate, 80u);
    EXPECT_EQ(sum.peak_second_frame, 1u);
    EXPECT_EQ(sum.peak_second_bytes, 120u);
    EXPECT_EQ(sum.total_memory, opened_bytes) << "what the open asked the allocator for";

    // Null arguments change nothing.
    PlaybackSummary untouched;
    std::memset(&untouched, 0x5a, sizeof untouched);
    PlaybackSummary probe = untouched;
    stream_summary(nullptr, &probe);
    EXPECT_EQ(std::memcmp(&probe, &untouched, sizeof probe), 0);
    stream_summary(stream, nullptr);
    PlaybackSummary again{};
    stream_summary(stream, &again);
    EXPECT_EQ(std::memcmp(&again, &sum, sizeof sum), 0);
}

} // namespace
