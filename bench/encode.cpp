// Encoding speed at 640x480 and the default quality, in frames per second,
// on the mixed demo source (text-like detail, motion and flat areas).
#include "encoder/synthetic.h"
#include "encoder/venc.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

void encode_demo(benchmark::State& state, int source)
{
    const uint32_t w = 640, h = 480;
    constexpr int CLIP = 30;
    std::vector<Y4mFrame> clip(CLIP);
    for (int i = 0; i < CLIP; i++)
        synth_frame(source, w, h, static_cast<uint32_t>(i), &clip[i]);
    VencConfig cfg;
    cfg.width = w;
    cfg.height = h;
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
    venc_free(enc);
    state.counters["fps"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsRate);
    state.counters["bytes_per_frame"] = static_cast<double>(bytes) / static_cast<double>(n ? n : 1);
}

void BM_EncodeDemo640(benchmark::State& state) { encode_demo(state, SYNTH_DEMO); }
void BM_EncodeGradient640(benchmark::State& state) { encode_demo(state, SYNTH_GRADIENT); }

} // namespace

BENCHMARK(BM_EncodeDemo640)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_EncodeGradient640)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
