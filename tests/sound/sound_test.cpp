#include "audio/adec.h"
#include "audio/wav_format.h"
#include "base/mem.h"
#include "core/stream.h"
#include "encoder/audio_encoder.h"
#include "encoder/container.h"
#include "fixtures.h"
#include "platform/file.h"
#include "sound/capture.h"
#include "sound/sound.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

namespace {

// A stream record with just what the sound service reads: file tracks,
// selected tracks and their records, frame numbers and rates.
struct FakeStream {
    explicit FakeStream(std::vector<uint32_t> flags, std::vector<uint32_t> sizes, std::vector<uint32_t> select)
        : track_flags(std::move(flags)), track_sizes(std::move(sizes)), selected(std::move(select)),
          tracks(std::max<size_t>(1, selected.size()))
    {
        s.track_count = static_cast<uint32_t>(track_flags.size());
        s.track_flags = track_flags.data();
        s.track_sizes = track_sizes.data();
        s.selected_tracks = selected.data();
        s.selected_count = static_cast<uint32_t>(selected.size());
        s.sound_tracks = tracks.data();
        s.frame_count = 100;
        s.rate_num = s.file_rate_num = 20;
        s.rate_den = s.file_rate_den = 1;
        s.current_frame = 1;
        s.last_decoded_frame = -1;
    }
    ~FakeStream() { snd_close_tracks(&s); }
    VideoStream s{};
    std::vector<uint32_t> track_flags, track_sizes, selected;
    std::vector<SoundTrack> tracks;
};

constexpr uint32_t STEREO16_22K = 22050 | TRACK_16BIT | TRACK_STEREO | TRACK_CODING_B;

struct SoundTest : testing::Test {
    void SetUp() override
    {
        snd_reset_driver();
        ASSERT_TRUE(snd_select_driver(capture_driver_entry, &capture));
    }
    void TearDown() override { snd_reset_driver(); }
    SoundCapture capture;
    std::vector<uint8_t> wav;
};

std::vector<int16_t> ramp(size_t count, int start = 0)
{
    std::vector<int16_t> v(count);
    std::iota(v.begin(), v.end(), static_cast<int16_t>(start));
    return v;
}

std::vector<int16_t> ring_contents(const SoundTrack& t)
{
    std::vector<int16_t> out(t.buffered / 2);
    const uint8_t* pos = t.read_pos;
    auto* dst = reinterpret_cast<uint8_t*>(out.data());
    for (uint32_t i = 0; i < t.buffered; i++) {
        dst[i] = *pos++;
        if (pos == t.ring_end)
            pos = t.ring_start;
    }
    return out;
}

TEST_F(SoundTest, OpensTracksWithRingPreloadAndEndOfVideoFigures)
{
    FakeStream f({STEREO16_22K}, {69120}, {0});
    ASSERT_EQ(snd_open_tracks(&f.s), 1u);
    const SoundTrack& t = f.s.sound_tracks[0];
    EXPECT_EQ(t.ring_size, 69120u);
    EXPECT_EQ(t.preload_bytes, 66148u);
    EXPECT_EQ(t.last_full_frame, 100 - 15); // 20 fps: 3/4 s is 15 frames
    EXPECT_EQ(t.rate_scale, 65536u);
    EXPECT_EQ(t.feed_mask, ~0u);
    EXPECT_EQ(t.to_8bit, 0u);
    ASSERT_TRUE(t.decoder);
    EXPECT_EQ(t.decoder->transform_count, 2u); // DCT kind, stereo
    EXPECT_EQ(f.s.sound_on, 1u);
    EXPECT_EQ(capture.rate, 22050u);
    EXPECT_EQ(capture.bits, 16u);
}

TEST_F(SoundTest, OpeningDropsTracksThatCannotPlayAndScalesForcedRates)
{
    // Track 0 is not playable, track 1 has no buffer, track 2 opens, track 3
    // finds the capture target taken.
    FakeStream f({22050 | TRACK_16BIT, 8000 | TRACK_CODING_A, 11025 | TRACK_CODING_A, 8000 | TRACK_CODING_B},
                 {4096, 0, 1000, 4096}, {0, 1, 2, 3});
    f.s.rate_num = 30; // forced 30 fps over a 20 fps file: the sound runs 1.5 times as fast
    ASSERT_EQ(snd_open_tracks(&f.s), 1u);
    EXPECT_EQ(f.s.selected_tracks[0], 2u);
    const SoundTrack& t = f.s.sound_tracks[0];
    EXPECT_EQ(t.ring_size, 1024u);
    EXPECT_EQ(t.rate, 16538u); // 11025 * 1.5 rounded
    EXPECT_EQ(t.bits, 8u);
    EXPECT_EQ(t.to_8bit, 1u);
    EXPECT_EQ(t.decoder->transform_size, 512u); // the decoder keeps the file's rate
    EXPECT_EQ(t.last_full_frame, 100 - 22);

    snd_close_tracks(&f.s);
    capture.fail_open = true;
    EXPECT_EQ(snd_open_tracks(&f.s), 0u);
    EXPECT_EQ(f.s.sound_tracks[0].rate_scale, 65536u);
}

TEST_F(SoundTest, RingOverflowKeepsTheNewestBytes)
{
    FakeStream f({STEREO16_22K}, {512}, {0});
    ASSERT_EQ(snd_open_tracks(&f.s), 1u);
    SoundTrack& t = f.s.sound_tracks[0];
    // Pushes in sample counts; after each the ring must hold the newest
    // min(total, 256) samples in order.
    std::vector<int16_t> all;
    int next = 0;
    for (size_t count : {100, 100, 100, 7, 256, 300, 1, 255}) {
        std::vector<int16_t> chunk = ramp(count, next);
        next += static_cast<int>(count);
        snd_push(&t, chunk.data(), static_cast<uint32_t>(count * 2));
        all.insert(all.end(), chunk.begin(), chunk.end());
        const size_t keep = std::min<size_t>(all.size(), 256);
        ASSERT_EQ(t.buffered, keep * 2) << count;
        ASSERT_EQ(ring_contents(t), std::vector<int16_t>(all.end() - keep, all.end())) << count;
    }
}

TEST_F(SoundTest, EightBitOutputKeepsTheHighByteUnsigned)
{
    capture.memory = &wav;
    FakeStream f({11025 | TRACK_CODING_B}, {1024}, {0});
    ASSERT_EQ(snd_open_tracks(&f.s), 1u);
    const std::vector<int16_t> pcm = {-32768, 0, 32767, -1, 256, 255, -256};
    snd_push(&f.s.sound_tracks[0], pcm.data(), 14);
    f.s.current_frame = 100; // the end: everything drains
    snd_service(&f.s);
    ASSERT_EQ(wav.size(), WAV_HEADER_SIZE + 7);
    EXPECT_EQ(std::vector<uint8_t>(wav.begin() + WAV_HEADER_SIZE, wav.end()),
              (std::vector<uint8_t>{0, 128, 255, 127, 129, 128, 127}));
    EXPECT_EQ(wav[34], 8); // bits per sample in the header
}

TEST_F(SoundTest, AnOddByteCountKeepsTheRingInWholeSamples)
{
    // The packet's PCM size is the file's to choose: 7 bytes are three
    // samples and a stray byte. The next push then overflows the 256-byte
    // ring, so a ring holding the stray byte drops an odd count and reads
    // from an odd position, across the wrap.
    std::vector<int16_t> pcm(128);
    for (size_t k = 0; k < pcm.size(); k++)
        pcm[k] = static_cast<int16_t>((k + 1) * 257 - 16384);
    for (uint32_t flags : {11025u | TRACK_CODING_B, 11025u | TRACK_16BIT | TRACK_CODING_B}) {
        wav.clear();
        capture.memory = &wav;
        FakeStream f({flags}, {256}, {0});
        ASSERT_EQ(snd_open_tracks(&f.s), 1u);
        SoundTrack& t = f.s.sound_tracks[0];
        snd_push(&t, pcm.data(), 7);
        snd_push(&t, pcm.data() + 3, 250);
        EXPECT_EQ(t.buffered % 2, 0u);
        f.s.current_frame = 100; // the end: everything drains
        snd_service(&f.s);
        std::vector<uint8_t> expected;
        for (int16_t v : pcm) {
            const auto u = static_cast<uint16_t>(v);
            if (t.to_8bit) {
                expected.push_back(static_cast<uint8_t>((u >> 8) + 128));
            } else {
                expected.push_back(static_cast<uint8_t>(u));
                expected.push_back(static_cast<uint8_t>(u >> 8));
            }
        }
        EXPECT_EQ(std::vector<uint8_t>(wav.begin() + WAV_HEADER_SIZE, wav.end()), expected)
            << (t.to_8bit ? "8-bit" : "16-bit");
        EXPECT_EQ(capture.bytes_written, expected.size());
    }
}

TEST_F(SoundTest, ServiceWaitsForMinFeedUntilTheLastThreeQuarterSecond)
{
    capture.memory = &wav;
    capture.chunk_bytes = 3000;
    capture.min_feed = 1000;
    capture.feed_mask = ~1023u;
    FakeStream f({STEREO16_22K}, {16384}, {0});
    ASSERT_EQ(snd_open_tracks(&f.s), 1u);
    SoundTrack& t = f.s.sound_tracks[0];
    std::vector<int16_t> pcm = ramp(4000);
    struct Step {
        int32_t frame;
        uint32_t push_bytes;
        uint32_t buffered_after;
    } steps[] = {
        {10, 1000, 1000}, // at min_feed: waits
        {10, 2000, 952},  // 3000 buffered: 2048 move (chunk 3000, feed mask 1024)
        {85, 0, 952},     // last full frame: still waits
        {86, 0, 0},       // in the last 3/4 s: drains to the last byte
        {86, 6, 0},
    };
    uint32_t pushed = 0;
    for (const Step& s : steps) {
        snd_push(&t, pcm.data() + pushed / 2, s.push_bytes);
        pushed += s.push_bytes;
        f.s.current_frame = s.frame;
        snd_service(&f.s);
        EXPECT_EQ(t.buffered, s.buffered_after) << "frame " << s.frame;
    }
    snd_close_tracks(&f.s);
    ASSERT_EQ(wav.size(), WAV_HEADER_SIZE + pushed);
    EXPECT_EQ(std::memcmp(wav.data() + WAV_HEADER_SIZE, pcm.data(), pushed), 0);
    EXPECT_EQ(wav[40] | wav[41] << 8, static_cast<int>(pushed)); // close fixed the data size
}

TEST_F(SoundTest, SilencePaddingAndTheOnOffSwitch)
{
    FakeStream f({STEREO16_22K}, {69120}, {0});
    ASSERT_EQ(snd_open_tracks(&f.s), 1u);
    SoundTrack& t = f.s.sound_tracks[0];
    std::vector<int16_t> pcm = ramp(33074, 1); // exactly preload_bytes
    snd_push(&t, pcm.data(), 66148);
    EXPECT_EQ(snd_fill_silence(&t), 0u); // already at preload

    // Off: the ring is emptied and padded with 750 ms of silence that wraps
    // below the ring's start.
    f.s.current_frame = 5;
    f.s.last_decoded_frame = 4;
    EXPECT_EQ(snd_set_on(&f.s, 0), 0);
    EXPECT_EQ(f.s.sound_on, 0u);
    EXPECT_EQ(t.buffered, 66148u);
    EXPECT_EQ(t.read_pos, t.ring_end - 66148);
    std::vector<int16_t> ring = ring_contents(t);
    EXPECT_TRUE(std::all_of(ring.begin(), ring.end(), [](int16_t v) { return v == 0; }));

    // On again restarts the pacing clock.
    f.s.clock_start = 1234;
    f.s.clock_shift = 99;
    EXPECT_EQ(snd_set_on(&f.s, 1), 1);
    EXPECT_EQ(f.s.sound_on, 1u);
    EXPECT_EQ(f.s.clock_start, 0u);
    EXPECT_EQ(f.s.clock_shift, 0u);

    // Before playback has begun, off leaves the ring empty.
    f.s.current_frame = 1;
    f.s.last_decoded_frame = -1;
    snd_set_on(&f.s, 0);
    EXPECT_EQ(t.buffered, 0u);

    // A partial top-up: ms of the missing bytes at 22050 Hz stereo 16-bit.
    snd_push(&t, pcm.data(), 66148 - 8820);
    EXPECT_EQ(snd_fill_silence(&t), 100u);
    EXPECT_EQ(t.buffered, 66148u);
}

TEST_F(SoundTest, UnderrunsCountOnlyInsideThePlayback)
{
    FakeStream f({STEREO16_22K}, {4096}, {0});
    ASSERT_EQ(snd_open_tracks(&f.s), 1u);
    SoundTrack& t = f.s.sound_tracks[0];
    for (auto [frame, due] : {std::pair{1, 0}, {2, 1}, {85, 1}, {86, 0}}) {
        t.underrun = 1;
        f.s.current_frame = frame;
        EXPECT_EQ(snd_check_underruns(&f.s), due) << frame;
        EXPECT_EQ(t.underrun, 0u);
    }
    EXPECT_EQ(snd_check_underruns(&f.s), 0);
}

// Driver selection: an entry stays switchable until a track was opened.
SndOpenFn other_entry(void*)
{
    return nullptr;
}

TEST_F(SoundTest, DriverSelectionRules)
{
    EXPECT_EQ(snd_select_driver(nullptr, nullptr), 0);
    EXPECT_EQ(snd_select_driver(other_entry, nullptr), 1); // no open op from it: the previous stays
    EXPECT_EQ(snd_select_driver(capture_driver_entry, &capture), 1);
    {
        FakeStream f({STEREO16_22K}, {4096}, {0});
        ASSERT_EQ(snd_open_tracks(&f.s), 1u);
    }
    EXPECT_EQ(snd_select_driver(other_entry, nullptr), 0);
    EXPECT_EQ(snd_select_driver(capture_driver_entry, &capture), 1);
    snd_reset_driver();
    EXPECT_EQ(snd_select_driver(other_entry, nullptr), 0); // nothing to open with
}

// The frame step's audio part: each opened track's packet reaches its ring,
// the others are stepped over by their length words.
TEST_F(SoundTest, FrameAudioReachesTheOpenedTrackOnly)
{
    // The two tracks carry different tones of different lengths, so the ring
    // shows whose packet it received.
    AudioEncoderSettings es;
    es.rate = 22050;
    es.channels = 2;
    std::vector<int16_t> tones[2] = {audio_tone(22050, 2, 4000, 300.0, 9000.0),
                                     audio_tone(22050, 2, 2500, 1700.0, 12000.0)};
    ContainerFrame frame;
    for (const std::vector<int16_t>& tone : tones) {
        AudioEncoder enc(es, tone);
        frame.audio.push_back(enc.next_packet(0, true));
    }
    frame.video = {0xAB, 0xCD};
    std::vector<uint8_t> packet = container_packet(frame, 2);

    // What track 1's packet decodes to on its own.
    std::vector<int16_t> expected;
    {
        const ContainerAudio& a = frame.audio[1];
        std::vector<uint8_t> body;
        for (int shift = 0; shift < 32; shift += 8)
            body.push_back(static_cast<uint8_t>(a.pcm_bytes >> shift));
        body.insert(body.end(), a.blocks.begin(), a.blocks.end());
        AudioDecoder* dec = adec_open(22050, 2, 1);
        ASSERT_NE(dec, nullptr);
        auto sink = [](void* ctx, const int16_t* pcm, uint32_t bytes) {
            auto* out = static_cast<std::vector<int16_t>*>(ctx);
            if (pcm)
                out->insert(out->end(), pcm, pcm + bytes / 2);
            else
                out->resize(out->size() + bytes / 2, 0);
        };
        adec_decode_packet(dec, body.data(), body.size(), 1u << 20, sink, &expected);
        mem_free(dec);
    }
    ASSERT_EQ(expected.size(), tones[1].size());

    FakeStream f({STEREO16_22K, STEREO16_22K}, {69120, 69120}, {1});
    ASSERT_EQ(snd_open_tracks(&f.s), 1u);
    const uint8_t* video = snd_decode_audio(&f.s, packet.data(), packet.data() + packet.size());
    EXPECT_EQ(video, packet.data() + packet.size() - 2);
    EXPECT_EQ(ring_contents(f.s.sound_tracks[0]), expected);

    // A length word past the packet's end: the rest is not video.
    std::vector<uint8_t> bad = packet;
    bad[0] = 0xFF;
    EXPECT_EQ(snd_decode_audio(&f.s, bad.data(), bad.data() + bad.size()), bad.data() + bad.size());
}

} // namespace

namespace {

// The capture's file output: header first, sizes fixed at close.
TEST_F(SoundTest, CaptureWritesASeekableWavFile)
{
    TempDir dir;
    const std::string path = dir.file("cap.wav");
    capture.file = plat_file_create(path.c_str());
    ASSERT_NE(capture.file, PLAT_NO_FILE);
    {
        FakeStream f({STEREO16_22K}, {4096}, {0});
        ASSERT_EQ(snd_open_tracks(&f.s), 1u);
        std::vector<int16_t> pcm = ramp(1000, -500);
        snd_push(&f.s.sound_tracks[0], pcm.data(), 2000);
        f.s.current_frame = 100;
        snd_service(&f.s);
    }
    plat_file_close(capture.file);
    PlatFile in = plat_file_open_read(path.c_str());
    std::vector<uint8_t> image(4096);
    image.resize(static_cast<size_t>(plat_file_read(in, image.data(), image.size())));
    plat_file_close(in);
    WavInfo info{};
    ASSERT_EQ(wav_parse(image.data(), image.size(), &info), nullptr);
    EXPECT_EQ(info.rate, 22050u);
    EXPECT_EQ(info.channels, 2u);
    EXPECT_EQ(info.data_bytes, 2000u);
    EXPECT_EQ(image.size(), WAV_HEADER_SIZE + 2000);
    EXPECT_EQ(image_get32(image, 4), 2036u);
    EXPECT_EQ(image[WAV_HEADER_SIZE + 1] << 8 | image[WAV_HEADER_SIZE], 0xFE0C); // -500
}

} // namespace
