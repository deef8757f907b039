// A bench for the sound drivers on the test sound device: a stream record
// with one or more tracks opened through the real track opening, a fake
// clock that drives both the codec clock and the device, and helpers that
// feed PCM the way the frame step does and serve it the way the sound
// worker does.
#pragma once
#include "audio/adec.h"
#include "base/flags.h"
#include "core/stream.h"
#include "fake_clock.h"
#include "platform/sound_test.h"
#include "sound/sound.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

struct TrackFormat {
    uint32_t rate, bits, channels;
    uint32_t flags() const
    {
        return rate | (bits == 16 ? TRACK_16BIT : 0u) | (channels == 2 ? TRACK_STEREO : 0u) | TRACK_CODING_B;
    }
    uint32_t frame_bytes() const { return bits / 8 * channels; }
    uint32_t per_second() const { return rate * frame_bytes(); }
};

class DriverBench {
public:
    // Opens the tracks on the driver for a video of `frames` frames at
    // rate_num/rate_den frames per second (rate_num 0: no frame rate).
    // The device's switches are set before the open.
    DriverBench(SndDriverEntry entry, std::vector<TrackFormat> formats, uint32_t frames = 600,
                uint32_t rate_num = 30, uint32_t rate_den = 1, const PlatTestSoundFaults& faults = {});
    ~DriverBench();
    DriverBench(const DriverBench&) = delete;
    DriverBench& operator=(const DriverBench&) = delete;

    // 16-bit PCM in the ring: `ms` of a ramp that continues where the last
    // one ended (so order, gaps and repeats show), or silence.
    void feed(uint32_t track, uint32_t ms);
    // Time passes in steps of step_ms; the service runs after each step.
    void run(uint32_t ms, uint32_t step_ms = 5);
    // Feeds and serves in real time, as playback does.
    void play(uint32_t ms, uint32_t step_ms = 10);
    // The bytes the device played for a track, and the device-format bytes
    // the track was fed (what it should play).
    std::vector<uint8_t> played(uint32_t track) const;
    const std::vector<uint8_t>& fed(uint32_t track) const { return fed_[track]; }
    const PlatTestVoice* voice(uint32_t track) const;

    VideoStream s{};
    std::vector<SoundTrack> tracks;
    FakeClock clock;
    std::vector<TrackFormat> formats;

private:
    std::vector<uint32_t> flags_, sizes_, selected_;
    std::vector<std::vector<uint8_t>> fed_;
    std::vector<uint32_t> ramp_;
    std::vector<uint64_t> fed_ms_, fed_frames_;
    uint32_t first_voice_ = 0;
};

// The played bytes are exactly the fed ones, from the first on.
void expect_prefix(const std::vector<uint8_t>& played, const std::vector<uint8_t>& fed);
// Where `fed` appears in `played`: the offset of its first byte, or -1.
long find_bytes(const std::vector<uint8_t>& played, const std::vector<uint8_t>& fed, size_t length);
// Whether every byte of the range is the format's silence.
bool silent(const std::vector<uint8_t>& bytes, size_t from, size_t to, uint32_t bits);
