// Audio decoding speed: each inverse transform at every size the decoder
// uses, and one second of 44.1 kHz stereo through the whole block decoder.
// Where FFTW is installed, its single-precision transforms of the same sizes
// run beside ours on the same data, for a ratio measured in one process.
#include "audio/adec.h"
#include "audio/xform.h"
#include "base/cpu.h"
#include "base/mem.h"
#include "encoder/audio_encoder.h"

#include <benchmark/benchmark.h>

#if defined(KIVO_HAVE_FFTW)
#include <fftw3.h>
#endif

#include <cstring>
#include <random>
#include <vector>

namespace {

std::vector<float> bench_input(uint32_t n)
{
    std::vector<float> in(n);
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> dist(-100.0f, 100.0f);
    for (float& v : in)
        v = dist(rng);
    return in;
}

// Our transforms on the code path of a SIMD level (second argument), capped
// at the processor's.
void bench_xform(benchmark::State& state, bool dct)
{
    const uint32_t n = static_cast<uint32_t>(state.range(0));
    cpu_select_mmx(0);
    cpu_force_simd(static_cast<int>(state.range(1)));
    std::vector<int32_t> wi(XFORM_WORK_INTS, 0);
    std::vector<float> wf(xform_work_floats(n));
    const std::vector<float> in = bench_input(n);
    std::vector<float> a(n);
    for (auto _ : state) {
        std::memcpy(a.data(), in.data(), n * sizeof(float));
        (dct ? xform_dct_inverse : xform_real_inverse)(n, a.data(), wi.data(), wf.data());
        benchmark::DoNotOptimize(a.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
    cpu_force_simd(-1);
}

void BM_RealInverse(benchmark::State& state)
{
    bench_xform(state, false);
}
void BM_DctInverse(benchmark::State& state)
{
    bench_xform(state, true);
}
BENCHMARK(BM_RealInverse)->ArgsProduct({{512, 1024, 2048, 4096}, {CPU_SIMD_NONE, CPU_SIMD_SSE2, CPU_SIMD_AVX2}});
BENCHMARK(BM_DctInverse)->ArgsProduct({{512, 1024, 2048}, {CPU_SIMD_NONE, CPU_SIMD_SSE2, CPU_SIMD_AVX2}});

#if defined(KIVO_HAVE_FFTW)
// The same input, copied in each round as ours is: c2r gets our layout as
// its n/2 + 1 bins (a[1] is the bin at half the rate), REDFT01 the n floats.
// Plans are measured once, outside the timed loop.
void BM_FftwRealInverse(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::vector<float> in = bench_input(n);
    fftwf_complex* bins = fftwf_alloc_complex(n / 2 + 1);
    float* out = fftwf_alloc_real(n);
    fftwf_plan plan = fftwf_plan_dft_c2r_1d(n, bins, out, FFTW_MEASURE);
    std::vector<float> packed(n + 2);
    for (int k = 1; k < n / 2; k++) {
        packed[2 * k] = in[2 * k];
        packed[2 * k + 1] = in[2 * k + 1];
    }
    packed[0] = in[0];
    packed[n] = in[1];
    for (auto _ : state) {
        std::memcpy(bins, packed.data(), (n + 2) * sizeof(float));
        fftwf_execute(plan);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * n);
    fftwf_destroy_plan(plan);
    fftwf_free(out);
    fftwf_free(bins);
}

void BM_FftwDctInverse(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::vector<float> in = bench_input(n);
    float* a = fftwf_alloc_real(n);
    fftwf_plan plan = fftwf_plan_r2r_1d(n, a, a, FFTW_REDFT01, FFTW_MEASURE);
    for (auto _ : state) {
        std::memcpy(a, in.data(), n * sizeof(float));
        fftwf_execute(plan);
        benchmark::DoNotOptimize(a);
    }
    state.SetItemsProcessed(state.iterations() * n);
    fftwf_destroy_plan(plan);
    fftwf_free(a);
}
BENCHMARK(BM_FftwRealInverse)->Arg(512)->Arg(1024)->Arg(2048)->Arg(4096);
BENCHMARK(BM_FftwDctInverse)->Arg(512)->Arg(1024)->Arg(2048);
#endif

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
