#include "audio/adec.h"
#include "base/cpu.h"
#include "base/mem.h"
#include "encoder/audio_encoder.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

void append(void* ctx, const int16_t* pcm, uint32_t bytes)
{
    auto* out = static_cast<std::vector<int16_t>*>(ctx);
    if (pcm)
        out->insert(out->end(), pcm, pcm + bytes / 2);
    else
        out->resize(out->size() + bytes / 2, 0);
}

// Decodes the packet parts as the frame step does: each through its length
// word, one decoder for the whole track.
std::vector<int16_t> decode_all(const AudioEncoderSettings& s, const std::vector<ContainerAudio>& parts)
{
    AudioDecoder* dec = adec_open(s.rate, s.channels, s.kind == AudioKind::Dct);
    EXPECT_TRUE(dec);
    std::vector<int16_t> out;
    for (const ContainerAudio& part : parts) {
        if (part.blocks.empty())
            continue;
        std::vector<uint8_t> body(4);
        std::memcpy(body.data(), &part.pcm_bytes, 4);
        body.insert(body.end(), part.blocks.begin(), part.blocks.end());
        EXPECT_EQ(adec_decode_packet(dec, body.data(), body.size(), 0, append, &out), part.pcm_bytes);
    }
    mem_free(dec);
    return out;
}

double snr_db(const std::vector<int16_t>& ref, const std::vector<int16_t>& got)
{
    double signal = 0, noise = 0;
    for (size_t i = 0; i < ref.size(); i++) {
        signal += double(ref[i]) * ref[i];
        double d = double(ref[i]) - got[i];
        noise += d * d;
    }
    return 10 * std::log10(signal / std::max(noise, 1e-9));
}

TEST(AudioRoundTrip, ToneSurvivesEveryKindAndChannelCount)
{
    struct Case {
        uint32_t rate, channels;
        AudioKind kind;
        uint32_t quality;
        double floor_db;
    } cases[] = {
        // Measured: 52.1, 51.6, 49.8, 51.9, 63.1 and 34.7 dB.
        {22050, 1, AudioKind::Dct, 70, 46}, {22050, 2, AudioKind::Dct, 70, 46}, {22050, 1, AudioKind::Rdft, 70, 46},
        {44100, 2, AudioKind::Rdft, 70, 46}, {11025, 2, AudioKind::Dct, 100, 58}, {44100, 1, AudioKind::Dct, 20, 30},
    };
    for (const Case& c : cases) {
        AudioEncoderSettings s;
        s.rate = c.rate;
        s.channels = c.channels;
        s.kind = c.kind;
        s.quality = c.quality;
        // 1.3 s at 15 frames per second: several packets, some without blocks,
        // and a final packet cut to the input.
        const uint32_t frames = c.rate * 13 / 10 + 77;
        std::vector<int16_t> tone = audio_tone(c.rate, c.channels, frames, 440.0, 12000.0);
        std::vector<ContainerAudio> parts = audio_encode_frames(s, tone, 20, 15, 1);
        std::vector<int16_t> got = decode_all(s, parts);
        ASSERT_EQ(got.size(), tone.size());
        size_t coded = 0;
        for (const auto& p : parts)
            coded += p.blocks.size();
        const double snr = snr_db(tone, got);
        const double kbps = coded * 8.0 / (double(frames) / c.rate) / 1000.0;
        RecordProperty("snr_" + std::to_string(c.rate) + "_" + std::to_string(c.channels) +
                           (c.kind == AudioKind::Dct ? "_dct" : "_rdft") + "_q" + std::to_string(c.quality),
                       std::to_string(snr) + " dB at " + std::to_string(kbps) + " kbit/s");
        EXPECT_GT(snr, c.floor_db) << c.rate << " Hz " << c.channels << " ch kind " << int(c.kind) << " q "
                                   << c.quality << ": " << kbps << " kbit/s";
    }
}

// Packets carry whole blocks that reach the lead past the end of their
// frame's span, so the sound drivers can collect their start-up amount from
// the first packet and the decoded audio leads the picture by the lead and
// less than one block more.
TEST(AudioRoundTrip, PacketsRunTheLeadAheadOfTheFrameSpans)
{
    AudioEncoderSettings s;
    s.rate = 44100;
    s.channels = 2;
    std::vector<int16_t> tone = audio_tone(s.rate, 2, 88200, 1000.0, 5000.0);
    std::vector<ContainerAudio> parts = audio_encode_frames(s, tone, 60, 30, 1);
    uint64_t delivered = 0;
    const uint64_t block = (2048 * 2 - 256) * 2;
    const uint64_t lead = 44100ull * 3 / 4 * 4;
    EXPECT_GE(parts[0].pcm_bytes, 44100ull * 4 * 6 / 10) << "the looping-buffer driver's start-up amount";
    for (size_t f = 0; f < parts.size(); f++) {
        delivered += parts[f].pcm_bytes;
        const uint64_t span_end = (f + 1) * 44100ull / 30 * 4 + lead;
        EXPECT_GE(delivered, std::min<uint64_t>(span_end, tone.size() * 2)) << f;
        EXPECT_LT(delivered, span_end + block) << f;
    }
    EXPECT_EQ(delivered, tone.size() * 2);
}

// The decoder's PCM is the same on every code path of the transforms (each
// SIMD level the processor can be capped to), at every transform size of
// both kinds. Where floats are evaluated in a wider format (x87), the plain
// path may round a sample the other way.
TEST(AudioRoundTrip, EveryCodePathDecodesTheSameSamples)
{
    struct Case {
        uint32_t rate, channels;
        AudioKind kind;
    } cases[] = {
        {11025, 1, AudioKind::Rdft}, {22050, 1, AudioKind::Rdft}, {44100, 1, AudioKind::Rdft},
        {44100, 2, AudioKind::Rdft}, {11025, 1, AudioKind::Dct},  {22050, 2, AudioKind::Dct},
        {44100, 2, AudioKind::Dct},
    };
    for (const Case& c : cases) {
        AudioEncoderSettings s;
        s.rate = c.rate;
        s.channels = c.channels;
        s.kind = c.kind;
        std::vector<int16_t> pcm = audio_tone(c.rate, c.channels, c.rate / 2, 440.0, 8000.0);
        std::mt19937 rng(c.rate + c.channels);
        for (int16_t& v : pcm)
            v = static_cast<int16_t>(v + static_cast<int>(rng() % 601) - 300);
        const std::vector<ContainerAudio> parts = audio_encode_frames(s, pcm, 8, 15, 1);
        std::vector<int16_t> want;
        for (int level = CPU_SIMD_NONE; level <= cpu_simd_level(); level++) {
            SCOPED_TRACE(::testing::Message() << c.rate << " Hz, " << c.channels << " ch, kind " << int(c.kind)
                                              << ", level " << level);
            cpu_select_mmx(0);
            cpu_force_simd(level);
            const std::vector<int16_t> got = decode_all(s, parts);
            if (level == CPU_SIMD_NONE)
                want = got;
#if FLT_EVAL_METHOD == 0
            ASSERT_EQ(want, got);
#else
            ASSERT_EQ(want.size(), got.size());
            for (size_t i = 0; i < got.size(); i++)
                ASSERT_LE(std::abs(want[i] - got[i]), 1) << "sample " << i;
#endif
        }
    }
    cpu_force_simd(-1);
}

} // namespace
