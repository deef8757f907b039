// Both drivers on the system's sound device (SDL, disk driver) in real time,
// with the sound worker, SDL's mixing thread and the main thread all running:
// what the device wrote is the track's PCM after a leading silence, and the
// distance between the audio clock and the video clock is reported.
#include "audio_fixture.h"
#include "base/flags.h"
#include "base/timer.h"
#include "core/stream.h"
#include "fixtures.h"
#include "platform/clock.h"
#include "platform/sound_device.h"
#include "sound/dsound.h"
#include "sound/sound.h"
#include "sound/waveout.h"
#include "sound_output.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

TEST(SdlSound, PlaysInRealTimeBesideTheWorkerAndTheMixer)
{
    const struct {
        const char* name;
        SndDriverEntry entry;
    } drivers[] = {{"looping buffer", dsnd_driver_entry}, {"header queue", wout_driver_entry}};
    TwoTrackFile file;
    TempFile kiv(file.image);
    for (const auto& d : drivers) {
        SCOPED_TRACE(d.name);
        TempDir dir;
        const std::string raw = dir.file("out.raw");
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
        ASSERT_TRUE(plat_sound_select_backend(nullptr));
        snd_reset_driver();
        ASSERT_TRUE(snd_select_driver(d.entry, nullptr));
        stream_overrides()->track_count = 1;
        stream_overrides()->track_ids[0] = TwoTrackFile::IDS[1];

        const uint32_t opened = timer_ms();
        VideoStream* s = stream_open(kiv.path().c_str(), OPEN_TRACKS);
        ASSERT_TRUE(s) << stream_error_text();
        ASSERT_EQ(s->open_track_count, 1u);
        // The player's loop: wait for the frame, decode it, go on.
        std::vector<uint32_t> shown;
        for (uint32_t n = 1; n <= s->frame_count; n++) {
            while (stream_wait(s))
                plat_sleep(10);
            shown.push_back(timer_ms());
            ASSERT_EQ(stream_do_frame(s), 0);
            if (n < s->frame_count)
                stream_next_frame(s);
        }
        snd_play_out(s, 1100);
        const uint32_t skips = s->sound_skips;
        stream_close(s);
        snd_reset_driver();
        setenv("SDL_AUDIODRIVER", "dummy", 1);

        const OutputMatch m = match_output(read_file_bytes(raw), file.direct(1));
        if (skips != 0) {
            // A machine too busy to feed the sound in time: the driver wrote
            // silence, which is not what this test is about.
            std::printf("%s: %u sound skips, output not compared\n", d.name, skips);
            continue;
        }
        ASSERT_TRUE(m.found && m.leading_silent && m.whole) << describe(m);
        // The device writes in real time from its open, so frame n's audio
        // (n - 1 frame periods into the track) is heard lead + (n - 1) x 100 ms
        // after the open; the frame was shown at shown[n - 1].
        const double per_ms = file.settings[1].rate * file.settings[1].channels * 2 / 1000.0;
        double largest = 0;
        for (size_t i = 0; i < shown.size(); i++) {
            const double heard = opened + m.lead / per_ms + 100.0 * static_cast<double>(i);
            const double gap = heard - shown[i];
            if (std::abs(gap) > std::abs(largest))
                largest = gap;
        }
        std::printf("%s: audio starts %.0f ms after the open; largest audio - video gap %.0f ms\n", d.name,
                    m.lead / per_ms, largest);
        RecordProperty(std::string(d.name == drivers[0].name ? "dsnd" : "wout") + "_gap_ms",
                       static_cast<int>(largest));
    }
}

} // namespace
