// Encoding speed at the default quality, in frames per second of wall-clock
// time: the mixed demo source (text-like detail, motion and flat areas) at
// 640x480 and the camera-like natural source at 1280x720, with the bytes per
// frame and the luma PSNR of what the encoder produced. The argument is the
// number of threads (VencConfig::threads).
#include "encoder/synthetic.h"
#include "encoder/venc.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

void encode_clip(benchmark::State& state, int source, uint32_t w, uint32_t h)
{
    constexpr int CLIP = 30;
    std::vector<Y4mFrame> clip(CLIP);
    for (int i = 0; i < CLIP; i++)
        synth_frame(source, w, h, static_cast<uint32_t>(i), &clip[i]);
    VencConfig cfg;
    cfg.width = w;
    cfg.height = h;
    cfg.threads = static_cast<int>(state.range(0));
    VideoEncoder* enc = venc_create(cfg);
    std::vector<uint8_t> out;
    uint64_t n = 0, bytes = 0;
    for (auto _ : state) {
        const Y4mFrame& f = clip[n % CLIP];
        out.clear();
        venc_encode_frame(enc, {f.y.data(), f.cb.data(), f.cr.data(), nullptr, w, w / 2, w}, n % 300 == 0, &out);
        bytes += out.size();
        n++;
    }
    double sse[4];
    uint64_t samples[4];
    venc_error(enc, sse, samples);
    venc_free(enc);
    const double mse = sse[0] / static_cast<double>(samples[0] ? samples[0] : 1);
    state.counters["psnr_y"] = mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
    state.counters["fps"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsRate);
    state.counters["bytes_per_frame"] = static_cast<double>(bytes) / static_cast<double>(n ? n : 1);
}

void BM_EncodeDemo640(benchmark::State& state) { encode_clip(state, SYNTH_DEMO, 640, 480); }
void BM_EncodeGradient640(benchmark::State& state) { encode_clip(state, SYNTH_GRADIENT, 640, 480); }
void BM_EncodeNatural1280x720(benchmark::State& state) { encode_clip(state, SYNTH_NATURAL, 1280, 720); }

} // namespace

// Rates per wall-clock second: the worker threads' time is not the caller's.
BENCHMARK(BM_EncodeDemo640)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_EncodeGradient640)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_EncodeNatural1280x720)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

BENCHMARK_MAIN();
