/*
 * Drives a sound driver on the test sound device. The constructor switches to the test backend
 * with the requested faults, fills a VideoStream whose track tables point into the bench's own
 * vectors, and opens the tracks; the destructor closes them and restores the backend. feed pushes
 * pseudo-random PCM into a track and keeps a device-format copy. run and play advance the fake
 * clock and call the service, and the free helpers compare what the device played with what was
 * fed.
 */
#include "driver_bench.h"

#include "platform/sound_device.h"

#include <algorithm>
#include <cstring>

DriverBench::DriverBench(SndDriverEntry entry, std::vector<TrackFormat> fmts, uint32_t frames, uint32_t rate_num,
                         uint32_t rate_den, const PlatTestSoundFaults& faults)
    : tracks(std::max<size_t>(1, fmts.size())), formats(std::move(fmts))
{
    EXPECT_TRUE(plat_sound_select_backend("test"));
    plat_test_sound_reset();
    *plat_test_sound_faults() = faults;
    snd_reset_driver();
    snd_select_driver(entry, nullptr);
    for (uint32_t i = 0; i < formats.size(); i++) {
        flags_.push_back(formats[i].flags());
        // Each ring holds two seconds of 16-bit PCM: rate times channels times 2 bytes times 2
        // seconds.
        sizes_.push_back(formats[i].rate * formats[i].channels * 2 * 2); // two seconds of 16-bit PCM
        selected_.push_back(i);
    }
    fed_.resize(formats.size());
    ramp_.assign(formats.size(), 0);
    fed_ms_.assign(formats.size(), 0);
    fed_frames_.assign(formats.size(), 0);
    // The stream keeps raw pointers into flags_, sizes_, selected_ and tracks, so these vectors
    // must not grow while it is open.
    s.track_count = static_cast<uint32_t>(flags_.size());
    s.track_flags = flags_.data();
    s.track_sizes = sizes_.data();
    s.selected_tracks = selected_.data();
    s.selected_count = static_cast<uint32_t>(selected_.size());
    s.sound_tracks = tracks.data();
    s.frame_count = frames;
    s.rate_num = s.file_rate_num = rate_num;
    s.rate_den = s.file_rate_den = rate_den;
    s.current_frame = 1;
    s.last_decoded_frame = -1;
    // Voices made before this bench are skipped; voice(track) counts from this number.
    first_voice_ = plat_test_sound_voice_count();
    snd_open_tracks(&s);
}

DriverBench::~DriverBench()
{
    snd_close_tracks(&s);
    snd_reset_driver();
    plat_test_sound_reset();
    plat_sound_select_backend(nullptr);
}

void DriverBench::feed(uint32_t track, uint32_t ms)
{
    const TrackFormat& f = formats[track];
    // Whole frames of a pseudo-random signal: any stretch of it is unique,
    // so a played copy shows where it came from.
    // Whole frames, counted from the start so that nothing drifts.
    fed_ms_[track] += ms;
    // Frames are derived from the running total, so rounding never adds up. At 22050 Hz, two 10 ms
    // feeds reach 220 and then 441 frames, so the second call adds 221.
    const uint64_t frames = static_cast<uint64_t>(f.rate) * fed_ms_[track] / 1000;
    const uint32_t samples = static_cast<uint32_t>(frames - fed_frames_[track]) * f.channels;
    fed_frames_[track] = frames;
    std::vector<int16_t> pcm(samples);
    for (int16_t& v : pcm) {
        // A linear congruential step; its high 16 bits become the sample.
        ramp_[track] = ramp_[track] * 1664525u + 1013904223u;
        v = static_cast<int16_t>(ramp_[track] >> 16);
    }
    for (int16_t v : pcm) {
        const auto u = static_cast<uint16_t>(v);
        // The expected bytes follow the device format: 16-bit samples little-endian, 8-bit ones as
        // the high byte offset by 128.
        if (f.bits == 16) {
            fed_[track].push_back(static_cast<uint8_t>(u & 0xFF));
            fed_[track].push_back(static_cast<uint8_t>(u >> 8));
        } else {
            fed_[track].push_back(static_cast<uint8_t>((u >> 8) + 128));
        }
    }
    // The ring always receives 16-bit PCM, two bytes per sample, whatever the device format.
    snd_push(&s.sound_tracks[track], pcm.data(), samples * 2);
}

void DriverBench::run(uint32_t ms, uint32_t step_ms)
{
    // Runs ceil(ms / step_ms) steps: 25 ms in 10 ms steps advances the clock three times, 30 ms in
    // all.
    for (uint32_t t = 0; t < ms; t += step_ms) {
        clock.advance(step_ms);
        plat_test_sound_update();
        snd_service(&s);
    }
}

void DriverBench::play(uint32_t ms, uint32_t step_ms)
{
    for (uint32_t t = 0; t < ms; t += step_ms) {
        // Only the tracks the open reported are fed.
        for (uint32_t i = 0; i < s.open_track_count; i++)
            feed(i, step_ms);
        clock.advance(step_ms);
        plat_test_sound_update();
        snd_service(&s);
    }
}

const PlatTestVoice* DriverBench::voice(uint32_t track) const
{
    return plat_test_sound_voice(first_voice_ + track);
}

std::vector<uint8_t> DriverBench::played(uint32_t track) const
{
    const PlatTestVoice* v = voice(track);
    // Empty when the device has no voice for the track.
    return v ? v->played : std::vector<uint8_t>{};
}

long find_bytes(const std::vector<uint8_t>& played, const std::vector<uint8_t>& fed, size_t length)
{
    // Only the first length bytes of fed are searched for, clipped to its size. Nothing to search
    // for, or too little played, gives -1.
    length = std::min(length, fed.size());
    if (length == 0 || played.size() < length)
        return -1;
    auto it = std::search(played.begin(), played.end(), fed.begin(), fed.begin() + static_cast<long>(length));
    return it == played.end() ? -1 : static_cast<long>(it - played.begin());
}

bool silent(const std::vector<uint8_t>& bytes, size_t from, size_t to, uint32_t bits)
{
    // 8-bit PCM is unsigned, so its silence is 128. An empty range, or one starting past the end,
    // counts as silent.
    const uint8_t quiet = bits == 8 ? 128 : 0;
    to = std::min(to, bytes.size());
    for (size_t i = from; i < to; i++)
        if (bytes[i] != quiet)
            return false;
    return true;
}

void expect_prefix(const std::vector<uint8_t>& played, const std::vector<uint8_t>& fed)
{
    // played may be shorter than fed but never longer; every played byte must then equal the fed
    // byte at the same offset.
    ASSERT_LE(played.size(), fed.size());
    const auto diff = std::mismatch(played.begin(), played.end(), fed.begin());
    EXPECT_EQ(diff.first, played.end()) << "first difference at byte " << (diff.first - played.begin()) << " of "
                                        << played.size();
}
