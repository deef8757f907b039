// What both sound drivers must do alike on the test sound device.
#include "driver_bench.h"
#include "sound/dsound.h"
#include "sound/waveout.h"

#include <gtest/gtest.h>

namespace {

// Pairs a trace label with a driver entry; every test below runs its body once for each entry in
// kDrivers.
struct Driver {
    const char* name;
    SndDriverEntry entry;
};
constexpr Driver kDrivers[] = {{"looping buffer", dsnd_driver_entry}, {"header queue", wout_driver_entry}};

TEST(SoundDrivers, PlayEveryFormatInOrderWithoutUnderrun)
{
    for (const Driver& d : kDrivers) {
        // The four formats mix rates, 8- and 16-bit samples and mono or stereo, so each driver is
        // checked on each combination.
        for (const TrackFormat f : {TrackFormat{44100, 16, 2}, TrackFormat{22050, 16, 1}, TrackFormat{22050, 8, 2},
                                    TrackFormat{11025, 8, 1}}) {
            SCOPED_TRACE(testing::Message() << d.name << " " << f.rate << " Hz " << f.bits << " bits x" << f.channels);
            DriverBench b(d.entry, {f});
            // In this 2000 ms run, more than 1.2 seconds' worth of bytes must come out.
            b.play(2000);
            // Playing began after the preroll or the collecting.
            EXPECT_GT(b.played(0).size(), f.per_second() * 12 / 10);
            expect_prefix(b.played(0), b.fed(0));
            EXPECT_EQ(b.tracks[0].underrun, 0u);
        }
    }
}

TEST(SoundDrivers, PlayOutReturnsOnceTheDeviceHasPlayedEverything)
{
    // The end of playback: whatever silence follows, the play-out waits for
    // the device's own position to pass the last byte of sound before the
    // caller may close it.
    for (const Driver& d : kDrivers) {
        // Two fixed silence lengths, then the one snd_play_out_ms gives for this driver; its flag
        // is true only for the header-queue entry.
        for (const uint32_t silence_ms : {20u, 300u, snd_play_out_ms(d.entry == wout_driver_entry)}) {
            SCOPED_TRACE(testing::Message() << d.name << ", " << silence_ms << " ms of silence");
            const TrackFormat f{22050, 16, 2};
            // With 45 frames at 30 fps, setting current_frame to 45 below puts the service at the
            // video's end.
            DriverBench b(d.entry, {f}, 45, 30, 1);
            b.play(1500);
            b.s.current_frame = 45; // the last frame: the rings drain
            snd_play_out(&b.s, silence_ms);
            // One more device update after the play-out, so the bytes it played last are counted
            // before reading them.
            plat_test_sound_update();
            const std::vector<uint8_t> played = b.played(0);
            // Trailing silence can make played longer than fed, so only a shortfall fails; the
            // message turns the missing bytes into milliseconds with per_second().
            EXPECT_GE(played.size(), b.fed(0).size()) << "the last " << (b.fed(0).size() - played.size()) * 1000 /
                                                                            f.per_second()
                                                      << " ms of sound were not played";
            // Played is cut to at most the fed length, so the silence after the sound stays out of
            // the comparison.
            expect_prefix(std::vector<uint8_t>(played.begin(), played.begin() + static_cast<long>(
                                                   std::min(played.size(), b.fed(0).size()))),
                          b.fed(0));
        }
    }
}

TEST(SoundDrivers, PauseHoldsTheOutputAndResumeContinuesIt)
{
    for (const Driver& d : kDrivers) {
        SCOPED_TRACE(d.name);
        const TrackFormat f{22050, 16, 1};
        DriverBench b(d.entry, {f});
        b.play(1000);
        SoundTrack& t = b.tracks[0];
        // pause returns the state it set: 1 here, 0 when resuming below.
        EXPECT_EQ(t.driver.pause(&t, 1), 1);
        // Recorded after pausing, so the 500 ms run that follows must add no bytes at all.
        const size_t held = b.played(0).size();
        b.run(500);
        EXPECT_EQ(b.played(0).size(), held);
        EXPECT_EQ(t.driver.pause(&t, 0), 0);
        b.play(1000);
        // After resuming, the 1000 ms run must add more than half a second of bytes.
        EXPECT_GT(b.played(0).size(), held + f.per_second() / 2);
        expect_prefix(b.played(0), b.fed(0));
        EXPECT_EQ(t.underrun, 0u);
    }
}

TEST(SoundDrivers, TwoTracksPlayAtOnce)
{
    for (const Driver& d : kDrivers) {
        SCOPED_TRACE(d.name);
        DriverBench b(d.entry, {TrackFormat{22050, 16, 2}, TrackFormat{11025, 8, 1}});
        // Both tracks must be open before b.played(1) is read.
        ASSERT_EQ(b.s.open_track_count, 2u);
        b.play(2000);
        for (uint32_t i = 0; i < 2; i++) {
            SCOPED_TRACE(i);
            EXPECT_GT(b.played(i).size(), b.formats[i].per_second());
            expect_prefix(b.played(i), b.fed(i));
        }
    }
}

} // namespace
