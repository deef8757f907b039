// The looping-buffer driver on the test sound device: the sound service
// feeds it from the track rings while a fake clock moves the device.
#include "driver_bench.h"
#include "sound/dsound.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

constexpr TrackFormat kStereo44{44100, 16, 2};

struct Geometry {
    TrackFormat format;
    uint32_t buffer_size, min_feed;
};

TEST(DsoundDriver, SizesTheBufferAndChunkFromTheFormat)
{
    const Geometry cases[] = {
        {{44100, 16, 2}, 106496, 8960},
        {{22050, 16, 2}, 53248, 4608},
        {{11025, 16, 1}, 13312, 1280},
        {{22050, 8, 1}, 13312, 2 * 1280}, // the service counts 16-bit bytes
    };
    for (const Geometry& g : cases) {
        SCOPED_TRACE(g.format.rate * 100 + g.format.bits + g.format.channels);
        DriverBench b(dsnd_driver_entry, {g.format});
        ASSERT_EQ(b.s.open_track_count, 1u);
        ASSERT_NE(b.voice(0), nullptr);
        EXPECT_EQ(b.voice(0)->size, g.buffer_size);
        EXPECT_EQ(b.tracks[0].min_feed, g.min_feed);
        EXPECT_EQ(b.voice(0)->format.bits, g.format.bits);
        EXPECT_EQ(b.voice(0)->volume, 0);
        EXPECT_EQ(b.voice(0)->pan, 0);
        PlatWaveFormat mix{};
        EXPECT_EQ(plat_test_sound_mix_format(&mix), 1u); // the first track sets the mixing format
        EXPECT_EQ(mix.rate, g.format.rate);
    }
}

TEST(DsoundDriver, StartsOnceThePrerollIsWritten)
{
    {
        // 10 frames at 30 fps: the whole audio of the video (58800 bytes) first.
        DriverBench b(dsnd_driver_entry, {kStereo44}, 10, 30, 1);
        b.feed(0, 300);
        b.run(20);
        EXPECT_FALSE(b.voice(0)->playing);
        b.feed(0, 40);
        b.run(20);
        EXPECT_TRUE(b.voice(0)->playing);
        EXPECT_EQ(b.voice(0)->plays, 1u);
    }
    // Without a frame rate one chunk is enough.
    DriverBench c(dsnd_driver_entry, {kStereo44}, 10, 0, 1);
    c.s.current_frame = 20; // past the end: the service drains everything
    c.feed(0, 60);
    c.run(20);
    EXPECT_TRUE(c.voice(0)->playing);
}

TEST(DsoundDriver, RunningDryWritesSilenceAndRaisesUnderrun)
{
    DriverBench b(dsnd_driver_entry, {kStereo44});
    b.play(1500);
    const size_t fed_before = b.fed(0).size();
    b.run(1000); // no data comes
    EXPECT_EQ(b.tracks[0].underrun, 1u);
    std::vector<uint8_t> played = b.played(0);
    // Everything that left the ring was heard (what stays is less than one
    // feed, waiting for more); the last second ends silent.
    const size_t heard = fed_before - b.tracks[0].buffered;
    EXPECT_LT(b.tracks[0].buffered, b.tracks[0].min_feed + 4);
    ASSERT_GT(played.size(), fed_before);
    EXPECT_TRUE(std::equal(played.begin(), played.begin() + static_cast<long>(heard), b.fed(0).begin()));
    EXPECT_TRUE(silent(played, heard, played.size(), 16));

    // Data again: it plays after the silence, in order.
    b.tracks[0].underrun = 0;
    b.play(1500);
    played = b.played(0);
    const std::vector<uint8_t> resumed(b.fed(0).begin() + static_cast<long>(fed_before), b.fed(0).end());
    const long at = find_bytes(played, resumed, 4096);
    ASSERT_GE(at, static_cast<long>(fed_before));
    EXPECT_TRUE(std::equal(played.begin() + at, played.end(), resumed.begin()));
}

TEST(DsoundDriver, NotServedForTheStallTimeCountsAsAnUnderrun)
{
    for (const uint32_t pause_ms : {300u, 600u}) {
        SCOPED_TRACE(pause_ms);
        DriverBench b(dsnd_driver_entry, {kStereo44});
        b.play(1500);
        b.feed(0, pause_ms);
        b.clock.advance(pause_ms); // the sound worker did not run
        snd_service(&b.s);
        EXPECT_EQ(b.tracks[0].underrun, pause_ms >= 540 ? 1u : 0u);
    }
}

TEST(DsoundDriver, ADeviceThatStandsStillLosesNothing)
{
    DriverBench b(dsnd_driver_entry, {kStereo44});
    b.play(1000);
    plat_test_sound_stall(300);
    b.play(1500);
    EXPECT_EQ(b.tracks[0].underrun, 0u);
    const std::vector<uint8_t> played = b.played(0);
    EXPECT_GT(played.size(), kStereo44.per_second() * 15 / 10);
    expect_prefix(played, b.fed(0));
}

TEST(DsoundDriver, ALostBufferIsRestoredAndWritingGoesOn)
{
    DriverBench b(dsnd_driver_entry, {kStereo44});
    b.play(1000);
    const size_t before = b.played(0).size();
    plat_test_sound_lose_buffers();
    b.play(1000);
    EXPECT_FALSE(b.voice(0)->lost);
    const std::vector<uint8_t> played = b.played(0);
    const std::vector<uint8_t>& fed = b.fed(0);
    // What played while the memory was gone is silent; the rest is the fed
    // audio at its own place.
    ASSERT_GT(played.size(), before + kStereo44.per_second() / 2);
    EXPECT_TRUE(std::equal(played.begin(), played.begin() + static_cast<long>(before), fed.begin()));
    size_t mismatched = 0;
    for (size_t i = before; i < played.size(); i++)
        if (played[i] != fed[i] && played[i] != 0)
            mismatched++;
    EXPECT_EQ(mismatched, 0u);
    EXPECT_EQ(played.back(), fed[played.size() - 1]);
}

TEST(DsoundDriver, SwitchingOffAndOnStartsAFreshPreroll)
{
    DriverBench b(dsnd_driver_entry, {kStereo44});
    b.s.current_frame = b.s.last_decoded_frame = 40; // playing has begun: the ring is padded
    b.play(1500);
    const size_t stopped = b.played(0).size();
    const size_t fed_before = b.fed(0).size();
    EXPECT_EQ(snd_set_on(&b.s, 0), 0);
    EXPECT_EQ(b.s.sound_on, 0u);
    EXPECT_FALSE(b.voice(0)->playing);
    b.run(200);
    EXPECT_EQ(b.played(0).size(), stopped);
    EXPECT_EQ(snd_set_on(&b.s, 1), 1);
    EXPECT_EQ(b.s.sound_on, 1u);
    b.play(2000);
    const std::vector<uint8_t> played = b.played(0);
    // The 750 ms of padding, then the new audio from its first byte.
    const std::vector<uint8_t> resumed(b.fed(0).begin() + static_cast<long>(fed_before), b.fed(0).end());
    const long at = find_bytes(played, resumed, 4096);
    ASSERT_GE(at, 0);
    EXPECT_EQ(static_cast<size_t>(at), stopped + b.tracks[0].preload_bytes);
    EXPECT_TRUE(silent(played, stopped, static_cast<size_t>(at), 16));
    EXPECT_TRUE(std::equal(played.begin() + at, played.end(), resumed.begin()));
}

TEST(DsoundDriver, ARefusedDeviceLeavesTheTrackUnopened)
{
    struct Case {
        const char* name;
        PlatTestSoundFaults faults;
    };
    Case cases[3] = {{"no sound at all", {}}, {"open refused", {}}, {"format refused", {}}};
    cases[0].faults.refuse_device = true;
    cases[1].faults.refuse_open = true;
    cases[2].faults.refuse_format = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DriverBench b(dsnd_driver_entry, {kStereo44}, 600, 30, 1, c.faults);
        EXPECT_EQ(b.s.open_track_count, 0u);
        EXPECT_EQ(b.s.sound_on, 0u);
        EXPECT_EQ(plat_test_sound_devices_open(), 0u); // nothing kept open
    }
}

TEST(DsoundDriver, ConvertsVolumeAndPanToDecibels)
{
    struct Case {
        uint32_t volume, pan;
        int32_t attenuation, balance;
    };
    const Case cases[] = {
        {32767, 32767, 0, 0},        {16384, 32768, -1003, 0},     {0, 0, -10000, -10000},
        {70000, 65536, 0, 10000},    {1, 100000, -10000, 10000},   {3276, 16384, -3334, -5000},
    };
    DriverBench b(dsnd_driver_entry, {kStereo44});
    SoundTrack& t = b.tracks[0];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volume);
        t.driver.set_volume(&t, c.volume);
        t.driver.set_pan(&t, c.pan);
        EXPECT_EQ(b.voice(0)->volume, c.attenuation);
        EXPECT_EQ(b.voice(0)->pan, c.balance);
        EXPECT_EQ(b.voice(0)->frequency, 44100u);
    }
    // The speaker settings are kept but change nothing.
    const uint32_t ids[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9}, volumes[9] = {0, 16384, 32767, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(t.driver.set_speakers(&t, ids, 9), 1);
    EXPECT_EQ(t.driver.set_speaker_volumes(&t, ids, volumes, 9), 1);
    EXPECT_EQ(b.voice(0)->volume, cases[5].attenuation);
}

TEST(DsoundDriver, ImplausibleCursorReadingsAreRejected)
{
    DriverBench b(dsnd_driver_entry, {kStereo44});
    b.play(1000);
    SoundTrack& t = b.tracks[0];
    b.clock.advance(100); // room for more than a chunk
    plat_test_sound_faults()->write_lead_ms = 400;
    EXPECT_EQ(t.driver.ready(&t), 0);
    plat_test_sound_faults()->write_lead_ms = 10;
    b.clock.advance(20);
    EXPECT_EQ(t.driver.ready(&t), 1);
}

TEST(DsoundDriver, ADeviceFasterThanNominalRunsDryAndASlowerOneDoesNot)
{
    for (const uint32_t speed : {90u, 130u}) {
        SCOPED_TRACE(speed);
        DriverBench b(dsnd_driver_entry, {kStereo44});
        plat_test_sound_set_speed(speed);
        b.play(4000);
        EXPECT_EQ(b.tracks[0].underrun, speed > 100 ? 1u : 0u);
        if (speed < 100)
            expect_prefix(b.played(0), b.fed(0));
    }
}

} // namespace
