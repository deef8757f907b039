// Decoding speed: a clip made by our encoder from a built-in source, opened
// from memory and decoded frame after frame through the stream calls.
#include "clip.h"
#include "core/stream.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

void decode_clip(benchmark::State& state, const char* source, uint32_t width, uint32_t height)
{
    constexpr uint32_t frames = 30;
    const std::vector<uint8_t> clip = make_clip(source, width, height, frames);
    MemoryImage memory{clip.data(), clip.size()};
    VideoStream* s = stream_open(&memory, OPEN_FROM_MEMORY);
    if (!s) {
        state.SkipWithError(stream_error_text());
        return;
    }
    for (auto _ : state) {
        for (uint32_t n = 0; n < frames; n++) {
            stream_do_frame(s);
            stream_next_frame(s);
        }
    }
    stream_close(s);
    const double decoded = static_cast<double>(state.iterations()) * frames;
    state.counters["fps"] = benchmark::Counter(decoded, benchmark::Counter::kIsRate);
    state.counters["ns_per_pixel"] = benchmark::Counter(decoded * width * height,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["bytes_per_frame"] = static_cast<double>(clip.size()) / frames;
}

} // namespace

BENCHMARK_CAPTURE(decode_clip, demo_640x480, "demo", 640, 480)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode_clip, zoneplate_640x480, "zoneplate", 640, 480)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode_clip, bars_1280x720, "bars", 1280, 720)->Unit(benchmark::kMillisecond);
// Camera-like content: the figure that matters for playback.
BENCHMARK_CAPTURE(decode_clip, natural_1280x720, "natural", 1280, 720)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
