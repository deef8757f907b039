// The sound path through the stream calls the player makes: open selects and
// opens the track, each decode feeds its ring and the service drains it into
// the capture driver, close finishes the capture.
#include "audio/adec.h"
#include "audio/wav_format.h"
#include "core/base/flags.h"
#include "core/base/mem.h"
#include "core/stream.h"
#include "encoder/audio_encoder.h"
#include "fixtures.h"
#include "sound/capture.h"
#include "sound/sound.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct TwoTrackFile {
    static constexpr uint32_t FRAMES = 12;
    TwoTrackFile()
    {
        settings[0].rate = 11025;
        settings[0].channels = 1;
        settings[0].kind = AudioKind::Rdft;
        settings[1].rate = 22050;
        settings[1].channels = 2;
        settings[1].kind = AudioKind::Dct;
        ContainerInfo info;
        info.width = 32;
        info.height = 32;
        info.rate_num = 10;
        info.rate_den = 1;
        std::vector<ContainerFrame> frames(FRAMES);
        for (int t = 0; t < 2; t++) {
            const AudioEncoderSettings& s = settings[t];
            info.tracks.push_back({audio_track_buffer_size(s, 10, 1), audio_track_flags(s), t ? 9u : 5u});
            pcm[t] = audio_tone(s.rate, s.channels, s.rate * FRAMES / 10 - 123, 200.0 + 300 * t, 7000.0);
            parts[t] = audio_encode_frames(s, pcm[t], FRAMES, 10, 1);
            for (uint32_t f = 0; f < FRAMES; f++)
                frames[f].audio.push_back(parts[t][f]);
        }
        for (uint32_t f = 0; f < FRAMES; f++) {
            frames[f].key = f == 0;
            frames[f].video.assign(64, 0);
        }
        std::string error;
        image = container_build(info, frames, &error);
        EXPECT_FALSE(image.empty()) << error;
    }

    // The track as its decoder alone gives it, packet by packet.
    std::vector<uint8_t> direct(int t) const
    {
        const AudioEncoderSettings& s = settings[t];
        AudioDecoder* dec = adec_open(s.rate, s.channels, s.kind == AudioKind::Dct);
        std::vector<uint8_t> out;
        for (const ContainerAudio& part : parts[t]) {
            if (part.blocks.empty())
                continue;
            std::vector<uint8_t> body(4);
            std::memcpy(body.data(), &part.pcm_bytes, 4);
            body.insert(body.end(), part.blocks.begin(), part.blocks.end());
            adec_decode_packet(
                dec, body.data(), body.size(), 0,
                [](void* ctx, const int16_t* pcm, uint32_t bytes) {
                    auto* o = static_cast<std::vector<uint8_t>*>(ctx);
                    const auto* b = reinterpret_cast<const uint8_t*>(pcm);
                    o->insert(o->end(), b, b + bytes);
                },
                &out);
        }
        mem_free(dec);
        return out;
    }

    AudioEncoderSettings settings[2];
    std::vector<int16_t> pcm[2];
    std::vector<ContainerAudio> parts[2];
    std::vector<uint8_t> image;
};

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
        ov->track_ids[1] = t ? 9 : 5;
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
    const size_t before = wav.size();
    s->sound_tracks[0].underrun = 1;
    stream_next_frame(s); // frame 3 of 12, well before the last 3/4 s
    EXPECT_EQ(s->sound_skips, 1u);
    EXPECT_EQ(s->sound_on, 1u);
    EXPECT_EQ(s->sound_tracks[0].underrun, 0u);
    // The preload of silence went out to the device.
    EXPECT_EQ(wav.size(), before + s->sound_tracks[0].preload_bytes);
    stream_close(s);
}

} // namespace
