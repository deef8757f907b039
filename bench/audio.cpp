// Audio decoding speed: each inverse transform at every size the decoder
// uses, and one second of 44.1 kHz stereo through the whole block decoder.
#include "audio/adec.h"
#include "audio/xform.h"
#include "base/mem.h"
#include "encoder/audio_encoder.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

void bench_xform(benchmark::State& state, bool dct)
{
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    std::vector<int32_t> wi(2 + n, 0);
    std::vector<float> wf(5 * n / 4);
    std::vector<float> in(n), a(n);
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> dist(-100.0f, 100.0f);
    for (float& v : in)
        v = dist(rng);
    for (auto _ : state) {
        std::memcpy(a.data(), in.data(), n * sizeof(float));
        (dct ? xform_dct_inverse : xform_real_inverse)(n, a.data(), wi.data(), wf.data());
        benchmark::DoNotOptimize(a.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_RealInverse(benchmark::State& state)
{
    bench_xform(state, false);
}
void BM_DctInverse(benchmark::State& state)
{
    bench_xform(state, true);
}
BENCHMARK(BM_RealInverse)->Arg(512)->Arg(1024)->Arg(2048)->Arg(4096);
BENCHMARK(BM_DctInverse)->Arg(512)->Arg(1024)->Arg(2048);

void sink(void*, const int16_t* pcm, uint32_t)
{
    benchmark::DoNotOptimize(pcm);
}

// One second of a two-tone signal with noise, coded at the default quality
// in 30 packets.
void BM_DecodeOneSecond44kStereo(benchmark::State& state)
{
    AudioEncoderSettings s;
    s.rate = 44100;
    s.channels = 2;
    s.kind = state.range(0) ? AudioKind::Dct : AudioKind::Rdft;
    std::vector<int16_t> pcm = audio_tone(s.rate, 2, s.rate, 440.0, 8000.0);
    std::mt19937 rng(2);
    std::uniform_int_distribution<int> noise(-300, 300);
    for (int16_t& v : pcm)
        v = static_cast<int16_t>(v + noise(rng));
    std::vector<std::vector<uint8_t>> bodies;
    for (const ContainerAudio& part : audio_encode_frames(s, pcm, 30, 30, 1)) {
        std::vector<uint8_t> body(4);
        std::memcpy(body.data(), &part.pcm_bytes, 4);
        body.insert(body.end(), part.blocks.begin(), part.blocks.end());
        bodies.push_back(std::move(body));
    }
    AudioDecoder* dec = adec_open(s.rate, s.channels, s.kind == AudioKind::Dct);
    for (auto _ : state)
        for (const auto& body : bodies)
            adec_decode_packet(dec, body.data(), body.size(), 0, sink, nullptr);
    mem_free(dec);
    state.SetItemsProcessed(state.iterations() * s.rate);
}
BENCHMARK(BM_DecodeOneSecond44kStereo)->ArgName("dct")->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();
