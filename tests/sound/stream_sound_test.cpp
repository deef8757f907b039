// The sound path through the stream calls the player makes: open selects and
// opens the track, each decode feeds its ring and the service drains it into
// the capture driver, close finishes the capture.
#include "audio/adec.h"
#include "audio/wav_format.h"
#include "base/atomic.h"
#include "base/flags.h"
#include "platform/clock.h"
#include "core/stream.h"
#include "audio_fixture.h"
#include "fixtures.h"
#include "sound/capture.h"
#include "sound/sound.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

struct StreamSound : testing::Test {
    void SetUp() override
    {
        snd_reset_driver();
        capture.memory = &wav;
        ASSERT_TRUE(snd_select_driver(capture_driver_entry, &capture));
    }
    void TearDown() override { snd_reset_driver(); }

    // Plays every frame once, as the player's loop does.
    void play(VideoStream* s)
    {
        for (uint32_t n = 1; n <= s->frame_count; n++) {
            ASSERT_EQ(stream_do_frame(s), 0);
            if (n < s->frame_count)
                stream_next_frame(s);
        }
    }

    // The capture's output once the ring is empty; the sound worker may be
    // the one draining it, so wait for it and read under the sound lock.
    size_t drained_size(VideoStream* s)
    {
        while (atomic_load_u32(&s->sound_tracks[0].buffered) > 0) {
            snd_service(s);
            plat_sleep(1);
        }
        iot_lock(&s->sound_service);
        const size_t size = wav.size();
        iot_unlock(&s->sound_service);
        return size;
    }

    SoundCapture capture;
    std::vector<uint8_t> wav;
};

TEST_F(StreamSound, TheSelectedTrackReachesTheDriverWhole)
{
    TwoTrackFile file;
    TempFile f(file.image);
    for (int t : {0, 1}) {
        SCOPED_TRACE(t);
        wav.clear();
        OpenOverrides* ov = stream_overrides();
        ov->track_count = 2;
        ov->track_ids[0] = 77; // no such track: ignored
        ov->track_ids[1] = TwoTrackFile::IDS[t];
        VideoStream* s = stream_open(f.path().c_str(), OPEN_NO_THREAD | OPEN_TRACKS);
        ASSERT_TRUE(s) << stream_error_text();
        ASSERT_EQ(s->open_track_count, 1u);
        EXPECT_EQ(s->selected_tracks[0], static_cast<uint32_t>(t));
        EXPECT_EQ(s->sound_on, 1u);
        play(s);
        stream_close(s);

        const std::vector<uint8_t> want = file.direct(t);
        ASSERT_EQ(want.size(), file.pcm[t].size() * 2);
        ASSERT_EQ(wav.size(), WAV_HEADER_SIZE + want.size());
        EXPECT_TRUE(std::equal(want.begin(), want.end(), wav.begin() + WAV_HEADER_SIZE));
        WavInfo info{};
        ASSERT_EQ(wav_parse(wav.data(), wav.size(), &info), nullptr);
        EXPECT_EQ(info.rate, file.settings[t].rate);
        EXPECT_EQ(info.channels, file.settings[t].channels);
        EXPECT_EQ(info.bits, 16u);
        EXPECT_EQ(info.data_bytes, want.size());
    }
}

TEST_F(StreamSound, WithoutADriverTheVideoPlaysSilently)
{
    TwoTrackFile file;
    TempFile f(file.image);
    capture.fail_open = true;
    stream_overrides()->track_count = 1;
    stream_overrides()->track_ids[0] = 9;
    VideoStream* s = stream_open(f.path().c_str(), OPEN_NO_THREAD | OPEN_TRACKS);
    ASSERT_TRUE(s) << stream_error_text();
    EXPECT_EQ(s->open_track_count, 0u);
    EXPECT_EQ(s->sound_tracks[0].rate_scale, 65536u);
    play(s);
    stream_close(s);
    EXPECT_TRUE(wav.empty());
}

// A track whose driver ran dry mid-video makes the next advance turn the
// sound off and on again (padding the ring with silence) and count a skip.
TEST_F(StreamSound, AnUnderrunResynchronisesTheSound)
{
    TwoTrackFile file;
    TempFile f(file.image);
    stream_overrides()->track_count = 1;
    stream_overrides()->track_ids[0] = 9;
    VideoStream* s = stream_open(f.path().c_str(), OPEN_NO_THREAD | OPEN_TRACKS);
    ASSERT_TRUE(s) << stream_error_text();
    ASSERT_EQ(s->open_track_count, 1u);
    ASSERT_EQ(stream_do_frame(s), 0);
    stream_next_frame(s);
    ASSERT_EQ(stream_do_frame(s), 0);
    const size_t before = drained_size(s);
    s->sound_tracks[0].underrun = 1;
    stream_next_frame(s); // frame 3 of 12, well before the last 3/4 s
    EXPECT_EQ(s->sound_skips, 1u);
    EXPECT_EQ(s->sound_on, 1u);
    EXPECT_EQ(s->sound_tracks[0].underrun, 0u);
    // The preload of silence went out to the device.
    EXPECT_EQ(drained_size(s), before + s->sound_tracks[0].preload_bytes);
    stream_close(s);
}

} // namespace

namespace {

// An 8-bit track: the device gets one unsigned byte per sample, the top of
// the same 16-bit samples.
TEST_F(StreamSound, AnEightBitTrackPlaysTheHighBytes)
{
    TwoTrackFile file;
    std::vector<uint8_t> image = file.image;
    const size_t flags_at = 44 + 4 * 2 + 4 * 1; // the flags word of track 1
    image_set32(image, flags_at, image_get32(image, flags_at) & ~TRACK_16BIT);
    TempFile f(image);
    stream_overrides()->track_count = 1;
    stream_overrides()->track_ids[0] = TwoTrackFile::IDS[1];
    VideoStream* s = stream_open(f.path().c_str(), OPEN_NO_THREAD | OPEN_TRACKS);
    ASSERT_TRUE(s) << stream_error_text();
    ASSERT_EQ(s->open_track_count, 1u);
    play(s);
    stream_close(s);

    const std::vector<uint8_t> pcm16 = file.direct(1);
    std::vector<uint8_t> want;
    for (size_t i = 1; i < pcm16.size(); i += 2)
        want.push_back(static_cast<uint8_t>(pcm16[i] + 128));
    WavInfo info{};
    ASSERT_EQ(wav_parse(wav.data(), wav.size(), &info), nullptr);
    EXPECT_EQ(info.bits, 8u);
    ASSERT_EQ(info.data_bytes, want.size());
    EXPECT_TRUE(std::equal(want.begin(), want.end(), wav.begin() + info.data_offset));
}

} // namespace
