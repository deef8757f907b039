// The header-queue driver on the test sound device: the sound service
// feeds it from the track rings while a fake clock moves the device.
#include "driver_bench.h"
#include "sound/waveout.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

constexpr TrackFormat kMono22{22050, 16, 1};

TEST(WaveoutDriver, CollectsHalfASecondBeforeTheFirstSubmit)
{
    DriverBench b(wout_driver_entry, {kMono22});
    ASSERT_EQ(b.s.open_track_count, 1u);
    EXPECT_EQ(b.tracks[0].min_feed, 2784u);
    EXPECT_EQ(b.voice(0)->levels, 0xFFFFFFFFu); // the volume is left alone at open
    b.feed(0, 500); // 22050 bytes: seven headers filled, short of 22080
    b.run(50);
    EXPECT_TRUE(b.played(0).empty());
    b.feed(0, 20); // the eighth header completes 22080 bytes: headers 0..7 go out
    b.run(10);
    EXPECT_FALSE(b.played(0).empty());
    b.run(600); // the eight headers play out; the rest waits in the ring
    expect_prefix(b.played(0), b.fed(0));
    EXPECT_EQ(b.played(0).size(), 8u * 2784);
}

TEST(WaveoutDriver, AVideoShorterThanHalfASecondStartsWithAllOfIt)
{
    // 10 frames at 30 fps: 14700 bytes of audio in all.
    DriverBench b(wout_driver_entry, {kMono22}, 10, 30, 1);
    b.s.current_frame = 20; // the service drains everything at the end
    b.feed(0, 330);
    b.run(20);
    EXPECT_TRUE(b.played(0).empty());
    b.feed(0, 10);
    b.run(400);
    EXPECT_EQ(b.played(0).size(), b.fed(0).size());
    expect_prefix(b.played(0), b.fed(0));
}

TEST(WaveoutDriver, MoreThanSixteenSmallCommitsWhileCollectingLoseNothing)
{
    // A short video at 60 fps whose audio comes one frame at a time (a file
    // without our encoder's audio lead): every service pass commits a small
    // header, so the sixteen headers are all filled before half a second is
    // collected. None may be handed out twice.
    DriverBench b(wout_driver_entry, {kMono22}, 30, 60, 1);
    b.s.current_frame = 30; // so short that its whole sound is "the end"
    for (uint32_t frame = 1; frame <= 30; frame++) {
        b.feed(0, frame * 1000 / 60 - (frame - 1) * 1000 / 60);
        b.run(16, 16);
    }
    b.run(1500);
    EXPECT_EQ(b.played(0).size(), b.fed(0).size());
    expect_prefix(b.played(0), b.fed(0));
}

TEST(WaveoutDriver, RunningDryRaisesUnderrunAndCollectsAgain)
{
    DriverBench b(wout_driver_entry, {kMono22});
    b.play(1500);
    b.run(1500);
    const size_t dry = b.played(0).size();
    EXPECT_EQ(b.tracks[0].underrun, 1u);
    // Collecting starts over: nothing plays until half a second is in.
    b.play(400);
    EXPECT_EQ(b.played(0).size(), dry);
    b.play(600);
    EXPECT_GT(b.played(0).size(), dry + 22080);
    // Nothing is lost or repeated on the way.
    expect_prefix(b.played(0), b.fed(0));
}

// Off and on (a seek, a resynchronisation) keeps the queue open: a device
// closed and opened again takes its own time to start, which the picture's
// clock cannot see. The queue starts afresh: the padding, then the new audio.
TEST(WaveoutDriver, SwitchingOffAndOnKeepsTheQueueAndStartsAfresh)
{
    DriverBench b(wout_driver_entry, {kMono22});
    b.s.current_frame = b.s.last_decoded_frame = 40; // playing has begun: the ring is padded
    b.play(1000);
    const size_t fed_before = b.fed(0).size();
    EXPECT_EQ(snd_set_on(&b.s, 0), 0);
    EXPECT_TRUE(b.voice(0)->open);
    const size_t played_before = b.voice(0)->played.size();
    EXPECT_EQ(snd_set_on(&b.s, 1), 1);
    ASSERT_EQ(plat_test_sound_voice_count(), 1u);
    b.play(1500);
    const std::vector<uint8_t>& all = b.voice(0)->played;
    const std::vector<uint8_t> played(all.begin() + static_cast<long>(played_before), all.end());
    const std::vector<uint8_t> resumed(b.fed(0).begin() + static_cast<long>(fed_before), b.fed(0).end());
    ASSERT_GT(played.size(), b.tracks[0].preload_bytes);
    EXPECT_TRUE(silent(played, 0, b.tracks[0].preload_bytes, 16));
    EXPECT_TRUE(std::equal(played.begin() + b.tracks[0].preload_bytes, played.end(), resumed.begin()));
}

TEST(WaveoutDriver, ARefusedDeviceLeavesTheTrackUnopened)
{
    for (const bool format : {false, true}) {
        SCOPED_TRACE(format);
        PlatTestSoundFaults faults;
        (format ? faults.refuse_format : faults.refuse_open) = true;
        DriverBench b(wout_driver_entry, {kMono22}, 600, 30, 1, faults);
        EXPECT_EQ(b.s.open_track_count, 0u);
        EXPECT_EQ(b.s.sound_on, 0u);
    }
}

// The output comes on again without asking the system for a device: one
// that would refuse a new queue now does not silence the video.
TEST(WaveoutDriver, SwitchingOnAgainNeedsNoNewDevice)
{
    DriverBench b(wout_driver_entry, {kMono22});
    b.play(1000);
    snd_set_on(&b.s, 0);
    plat_test_sound_faults()->refuse_open = true;
    EXPECT_EQ(snd_set_on(&b.s, 1), 1);
    EXPECT_EQ(b.s.sound_on, 1u);
    EXPECT_EQ(b.tracks[0].device_on, 1u);
    EXPECT_EQ(plat_test_sound_voice_count(), 1u);
}

TEST(WaveoutDriver, SetsTheDeviceVolumeFromVolumeAndPan)
{
    struct Case {
        uint32_t volume, pan, levels;
    };
    const Case cases[] = {
        {65535, 32767, 32767 | 32767u << 16},
        {70000, 65536, 0 | 32767u << 16},
        {65535, 0, 32767},
        {32767, 49152, 8191 | 16383u << 16},
    };
    DriverBench b(wout_driver_entry, {kMono22});
    SoundTrack& t = b.tracks[0];
    EXPECT_EQ(t.driver.set_speakers, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volume);
        t.driver.set_volume(&t, c.volume);
        t.driver.set_pan(&t, c.pan);
        EXPECT_EQ(b.voice(0)->levels, c.levels);
    }
}

} // namespace
