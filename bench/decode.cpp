// Decoding speed: a clip made by our encoder from a built-in source, opened
// from memory and decoded frame after frame through the stream calls.
#include "clip.h"
#include "core/stream.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// The clip opened from memory; null (and the benchmark marked) on failure.
VideoStream* open_clip(benchmark::State& state, MemoryImage* memory)
{
    VideoStream* s = stream_open(memory, OPEN_FROM_MEMORY);
    if (!s)
        state.SkipWithError(stream_error_text());
    return s;
}

void decode_clip(benchmark::State& state, const char* source, uint32_t width, uint32_t height)
{
    constexpr uint32_t frames = 30;
    const std::vector<uint8_t> clip = make_clip(source, width, height, frames);
    MemoryImage memory{clip.data(), clip.size()};
    VideoStream* s = open_clip(state, &memory);
    if (!s)
        return;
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

// The player's seek: the frame wanted is the last before the next key frame,
// so the seek decodes every frame from the key frame to it (a key frame
// every 300 frames: 299 frames after it). Each pass starts from frame 1.
void seek_far(benchmark::State& state, const char* source, uint32_t width, uint32_t height)
{
    constexpr uint32_t frames = 300;
    const std::vector<uint8_t> clip = make_clip(source, width, height, frames, frames);
    MemoryImage memory{clip.data(), clip.size()};
    VideoStream* s = open_clip(state, &memory);
    if (!s)
        return;
    for (auto _ : state) {
        state.PauseTiming();
        stream_seek(s, 1, 0);
        state.ResumeTiming();
        if (stream_seek(s, frames, 0) != 0)
            state.SkipWithError("the seek failed");
    }
    stream_close(s);
    state.counters["frames_decoded_per_seek"] = frames - 1;
}

} // namespace

BENCHMARK_CAPTURE(seek_far, natural_1280x720_key_every_300, "natural", 1280, 720)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(decode_clip, demo_640x480, "demo", 640, 480)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode_clip, zoneplate_640x480, "zoneplate", 640, 480)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode_clip, bars_1280x720, "bars", 1280, 720)->Unit(benchmark::kMillisecond);
// Camera-like content: the figure that matters for playback.
BENCHMARK_CAPTURE(decode_clip, natural_1280x720, "natural", 1280, 720)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
