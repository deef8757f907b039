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

// The clip's stream with its track on the test device with these faults,
// through the driver; null (with a failure) when it does not open.
VideoStream* open_on_test_device(const std::vector<uint8_t>& clip, SndDriverEntry driver,
                                 const PlatTestSoundFaults& faults)
{
    EXPECT_TRUE(plat_sound_select_backend("test"));
    plat_test_sound_reset();
    *plat_test_sound_faults() = faults;
    snd_reset_driver();
    EXPECT_TRUE(snd_select_driver(driver, nullptr));
    stream_overrides()->track_count = 1;
    stream_overrides()->track_ids[0] = 3;
    // The stream reads the image for as long as it is open.
    static MemoryImage image;
    image = MemoryImage{clip.data(), clip.size()};
    VideoStream* s = stream_open(&image, OPEN_FROM_MEMORY | OPEN_TRACKS | OPEN_NO_THREAD);
    EXPECT_NE(s, nullptr) << stream_error_text();
    if (s && s->open_track_count != 1) {
        ADD_FAILURE() << "the track did not open";
        stream_close(s);
        return nullptr;
    }
    return s;
}

enum class Upset { None, FastDevice, SlowDevice, DeviceStandsStill, SmallStall, PauseAndSteps };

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
        {"looping buffer, device stood still 20 ms", dsnd_driver_entry, Upset::SmallStall, 0},
        {"looping buffer, pause and frame steps", dsnd_driver_entry, Upset::PauseAndSteps, 0},
        {"looping buffer, pause and frame steps, 25 ms periods", dsnd_driver_entry, Upset::PauseAndSteps, 25},
        {"header queue, device 1 % fast", wout_driver_entry, Upset::FastDevice, 0},
        {"header queue, device stood still 660 ms", wout_driver_entry, Upset::DeviceStandsStill, 0},
        {"header queue, device stood still 20 ms", wout_driver_entry, Upset::SmallStall, 0},
        {"header queue, pause and frame steps", wout_driver_entry, Upset::PauseAndSteps, 0},
        {"header queue, pause and frame steps, 25 ms periods", wout_driver_entry, Upset::PauseAndSteps, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        PlatTestSoundFaults faults;
        faults.period_ms = c.period_ms;
        VideoStream* s = open_on_test_device(clip, c.driver, faults);
        ASSERT_NE(s, nullptr);
        if (c.upset == Upset::FastDevice || c.upset == Upset::SlowDevice)
            plat_test_sound_set_speed(c.upset == Upset::FastDevice ? 101 : 99);
        // Offset of the sound against each frame as it is shown: what the
        // device has played, less the frame's time (positive: sound early).
        std::vector<double> offsets(kFrames + 1, 0.0);
        std::vector<uint32_t> present_ms(kFrames + 1, 0);
        uint32_t upset_at = 0, resumed_at = 0;
        auto shown = [&](uint32_t n) {
            plat_test_sound_update();
            const double played_ms = static_cast<double>(plat_test_sound_voice(0)->played.size()) * 1000.0 /
                                     (kRate * 4);
            offsets[n] = played_ms - (n - 1) * 1000.0 / kFps;
            present_ms[n] = plat_tick_count();
        };
        for (uint32_t n = 1; n <= kFrames; n++) {
            while (stream_wait(s) != 0)
                plat_sleep(2);
            ASSERT_EQ(stream_do_frame(s), 0);
            shown(n);
            if (n == 90) {
                upset_at = n;
                if (c.upset == Upset::DeviceStandsStill || c.upset == Upset::SmallStall) {
                    plat_test_sound_stall(c.upset == Upset::SmallStall ? 20 : 660);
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
        // A small slip of the sound (its position jitters by a few ms on
        // real outputs) is followed gradually: no frame waits or hurries
        // for all of it at once, which a viewer would see as a jerk.
        if (c.upset != Upset::DeviceStandsStill && c.upset != Upset::PauseAndSteps) {
            const double period = 1000.0 / kFps;
            for (uint32_t n = kFps + 1; n <= kFrames; n++)
                EXPECT_LT(std::fabs((present_ms[n] - present_ms[n - 1]) - period), 10.0) << "frame " << n;
        }
        EXPECT_EQ(moved, 0u) << "offset " << offsets[moved] << " at frame " << moved << ", " << offsets[upset_at]
                             << " when paused at frame " << upset_at << " (resumed after frame " << resumed_at
                             << ")";
    }
}

// Seeks, as the player makes them: stream_seek shows the frame, the next
// one follows in its time. The offset is where the device's output is heard
// in the track against the frame on show; after a seek the output starts
// again from the frame's time, so it is counted from there. A device with
// an output latency, and a seek that took its time to decode.
struct SeekCase {
    const char* name;
    SndDriverEntry driver;
    uint32_t at;     // the seek is made once this frame was shown
    uint32_t target; // to this frame
};

TEST(SoundSync, EverySeekLeavesTheSoundInStep)
{
    const std::vector<uint8_t> clip = make_clip();
    const SeekCase cases[] = {
        {"looping buffer, forward", dsnd_driver_entry, 60, 150},
        {"looping buffer, from near the end back", dsnd_driver_entry, 280, 20},
        {"looping buffer, into the last half second", dsnd_driver_entry, 60, 288},
        {"looping buffer, from the last half second to the start", dsnd_driver_entry, 290, 1},
        {"header queue, forward", wout_driver_entry, 60, 150},
        {"header queue, from near the end back", wout_driver_entry, 280, 20},
        {"header queue, into the last half second", wout_driver_entry, 60, 288},
        {"header queue, from the last half second to the start", wout_driver_entry, 290, 1},
    };
    constexpr uint32_t kLatencyMs = 40, kSeekMs = 120;
    const double bytes_per_ms = kRate * 4 / 1000.0;
    for (const SeekCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        PlatTestSoundFaults faults;
        faults.latency_ms = kLatencyMs;
        VideoStream* s = open_on_test_device(clip, c.driver, faults);
        ASSERT_NE(s, nullptr);
        // Every byte any voice played, and where in the track the output
        // started last.
        auto played_bytes = [] {
            plat_test_sound_update();
            size_t n = 0;
            for (uint32_t v = 0; v < plat_test_sound_voice_count(); v++)
                n += plat_test_sound_voice(v)->played.size();
            return static_cast<double>(n);
        };
        double start_ms = 0, played_at_start = 0;
        struct Shown {
            uint32_t frame;
            bool after_seek;
            uint32_t since_seek;
            double offset;
        };
        std::vector<Shown> log;
        bool seeked = false;
        uint32_t since_seek = 0;
        auto shown = [&](uint32_t frame) {
            const double heard_ms = start_ms + (played_bytes() - played_at_start) / bytes_per_ms - kLatencyMs;
            log.push_back({frame, seeked, since_seek++, heard_ms - (frame - 1) * 1000.0 / kFps});
        };
        for (uint32_t presents = 0; presents < 2 * kFrames; presents++) {
            while (stream_wait(s) != 0)
                plat_sleep(2);
            ASSERT_EQ(stream_do_frame(s), 0);
            const uint32_t frame = static_cast<uint32_t>(s->current_frame);
            shown(frame);
            if (frame == c.at && !seeked) {
                played_at_start = played_bytes();
                ASSERT_EQ(stream_seek(s, c.target, 0), 0);
                plat_sleep(kSeekMs);
                seeked = true;
                since_seek = 0;
                start_ms = (c.target - 1) * 1000.0 / kFps;
                shown(c.target);
                if (c.target == kFrames)
                    break;
            } else if (frame == kFrames) {
                break;
            }
            stream_next_frame(s);
        }
        // The sound of the last frames plays out, as the player lets it.
        snd_play_out(s, snd_play_out_ms(c.driver == wout_driver_entry));
        const double played_at_end = start_ms + (played_bytes() - played_at_start) / bytes_per_ms;
        stream_close(s);
        snd_reset_driver();
        plat_test_sound_reset();
        ASSERT_TRUE(plat_sound_select_backend(nullptr));

        ASSERT_TRUE(seeked);
        // In step before the seek (after the first second) and after it,
        // from the first frame that follows the seek's own: the output
        // restarted from that frame's time, the picture's clock with it.
        // The sound of the frames after the seek is heard, to the end.
        for (const Shown& f : log) {
            // The last frames' time plus the latency lies past the end of
            // the sound, where the device plays the drivers' silence.
            const bool past_sound = f.frame + 2 > kFrames;
            const bool settling = (f.after_seek ? f.since_seek == 0 : f.frame <= kFps) || past_sound;
            if (!settling) {
                EXPECT_LT(std::fabs(f.offset), 30.0) << "frame " << f.frame << (f.after_seek ? " after" : " before")
                                                     << " the seek";
            }
        }
        EXPECT_GT(played_at_end, (kFrames - 1) * 1000.0 / kFps);
    }
}

} // namespace
