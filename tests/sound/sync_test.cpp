// Picture and sound in step: a stream with a real audio track played on the
// test sound device through either driver, paced by stream_wait on a fake
// clock. After each frame the device's own position (what it has played)
// is set against the frame's time. A device a little fast or slow, one that
// stood still, a pause with frame steps: the sound must be back in step
// within a second and stay there.
#include "core/stream.h"
#include "encoder/audio_encoder.h"
#include "encoder/container.h"
#include "fake_clock.h"
#include "platform/clock.h"
#include "platform/sound_test.h"
#include "sound/dsound.h"
#include "sound/sound.h"
#include "sound/waveout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kFps = 30, kRate = 22050, kFrames = 300;

std::vector<uint8_t> make_clip()
{
    ContainerInfo info;
    info.width = 32;
    info.height = 32;
    AudioEncoderSettings tone;
    tone.rate = kRate;
    tone.channels = 2;
    info.tracks.push_back({audio_track_buffer_size(tone, kFps, 1), audio_track_flags(tone), 3});
    const std::vector<int16_t> pcm = audio_tone(kRate, 2, kRate * kFrames / kFps, 440, 8000);
    const std::vector<ContainerAudio> parts = audio_encode_frames(tone, pcm, kFrames, kFps, 1);
    std::vector<ContainerFrame> list(kFrames);
    for (uint32_t i = 0; i < kFrames; i++) {
        list[i].key = i == 0;
        list[i].video.assign(16, 0);
        list[i].audio.push_back(parts[i]);
    }
    std::string error;
    std::vector<uint8_t> file = container_build(info, list, &error);
    EXPECT_FALSE(file.empty()) << error;
    return file;
}

enum class Upset { None, FastDevice, SlowDevice, DeviceStandsStill, PauseAndSteps };

struct Case {
    const char* name;
    SndDriverEntry driver;
    Upset upset;
    uint32_t period_ms; // the output's period (0: it plays smoothly)
};

TEST(SoundSync, TheSoundComesBackInStepWithinASecondAndStays)
{
    const std::vector<uint8_t> clip = make_clip();
    const Case cases[] = {
        {"looping buffer, steady", dsnd_driver_entry, Upset::None, 0},
        {"looping buffer, device 1 % fast", dsnd_driver_entry, Upset::FastDevice, 0},
        {"looping buffer, device 1 % slow", dsnd_driver_entry, Upset::SlowDevice, 0},
        {"looping buffer, device stood still 660 ms", dsnd_driver_entry, Upset::DeviceStandsStill, 0},
        {"looping buffer, pause and frame steps", dsnd_driver_entry, Upset::PauseAndSteps, 0},
        {"looping buffer, pause and frame steps, 25 ms periods", dsnd_driver_entry, Upset::PauseAndSteps, 25},
        {"header queue, device 1 % fast", wout_driver_entry, Upset::FastDevice, 0},
        {"header queue, device stood still 660 ms", wout_driver_entry, Upset::DeviceStandsStill, 0},
        {"header queue, pause and frame steps", wout_driver_entry, Upset::PauseAndSteps, 0},
        {"header queue, pause and frame steps, 25 ms periods", wout_driver_entry, Upset::PauseAndSteps, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        ASSERT_TRUE(plat_sound_select_backend("test"));
        plat_test_sound_reset();
        plat_test_sound_faults()->period_ms = c.period_ms;
        snd_reset_driver();
        ASSERT_TRUE(snd_select_driver(c.driver, nullptr));
        stream_overrides()->track_count = 1;
        stream_overrides()->track_ids[0] = 3;
        MemoryImage image{clip.data(), clip.size()};
        VideoStream* s = stream_open(&image, OPEN_FROM_MEMORY | OPEN_TRACKS | OPEN_NO_THREAD);
        ASSERT_NE(s, nullptr) << stream_error_text();
        ASSERT_EQ(s->open_track_count, 1u);
        if (c.upset == Upset::FastDevice || c.upset == Upset::SlowDevice)
            plat_test_sound_set_speed(c.upset == Upset::FastDevice ? 101 : 99);
        // Offset of the sound against each frame as it is shown: what the
        // device has played, less the frame's time (positive: sound early).
        std::vector<double> offsets(kFrames + 1, 0.0);
        uint32_t upset_at = 0, resumed_at = 0;
        auto shown = [&](uint32_t n) {
            plat_test_sound_update();
            const double played_ms = static_cast<double>(plat_test_sound_voice(0)->played.size()) * 1000.0 /
                                     (kRate * 4);
            offsets[n] = played_ms - (n - 1) * 1000.0 / kFps;
        };
        for (uint32_t n = 1; n <= kFrames; n++) {
            while (stream_wait(s) != 0)
                plat_sleep(2);
            ASSERT_EQ(stream_do_frame(s), 0);
            shown(n);
            if (n == 90) {
                upset_at = n;
                if (c.upset == Upset::DeviceStandsStill) {
                    plat_test_sound_stall(660);
                } else if (c.upset == Upset::PauseAndSteps) {
                    stream_pause(s, 1);
                    plat_sleep(800);
                    for (int step = 0; step < 3; step++) {
                        // Enter: one frame, then paused again.
                        stream_pause(s, 0);
                        stream_next_frame(s);
                        n++;
                        while (stream_wait(s) != 0)
                            plat_sleep(2);
                        ASSERT_EQ(stream_do_frame(s), 0);
                        shown(n);
                        stream_pause(s, 1);
                        plat_sleep(300);
                    }
                    stream_pause(s, 0);
                    resumed_at = n;
                }
            }
            if (n < kFrames)
                stream_next_frame(s);
        }
        EXPECT_EQ(s->sound_skips, 0u);
        stream_close(s);
        snd_reset_driver();
        plat_test_sound_reset();
        ASSERT_TRUE(plat_sound_select_backend(nullptr));

        // In step from the first second on, and again within a second of the upset.
        uint32_t worst = kFps + 1;
        for (uint32_t n = kFps + 1; n <= kFrames; n++) {
            const bool settling = upset_at && n > upset_at && n <= upset_at + 3 + kFps;
            if (!settling && std::fabs(offsets[n]) > std::fabs(offsets[worst]))
                worst = n;
        }
        EXPECT_LT(std::fabs(offsets[worst]), 30.0) << "frame " << worst << " (upset at frame " << upset_at
                                                   << "), offset at the end " << offsets[kFrames];
        // A pause, frame steps and the resume leave the offset where it was
        // from the first frame after the resume on: the sound an output
        // plays on past a stop (the rest of its period) is made up at once,
        // not over a second of frames off step.
        uint32_t moved = 0;
        for (uint32_t n = resumed_at + 1; resumed_at && n <= kFrames && moved == 0; n++)
            if (std::fabs(offsets[n] - offsets[upset_at]) >= 6.0)
                moved = n;
        EXPECT_EQ(moved, 0u) << "offset " << offsets[moved] << " at frame " << moved << ", " << offsets[upset_at]
                             << " when paused at frame " << upset_at << " (resumed after frame " << resumed_at
                             << ")";
    }
}

} // namespace
