// Seeking through the public interface in a 720p clip with one key frame in
// 300 frames and a sound track: the worst seek (to the last frame before the
// next key frame) against decoding the same frames one after the other, a
// key-frame seek, and seeks to random frames.
#include "clip.h"

#include "kivo/kivo.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

constexpr uint32_t FRAMES = 300;

const std::vector<uint8_t>& clip()
{
    static const std::vector<uint8_t> bytes = make_clip("zoneplate", 1280, 720, FRAMES, 300, true);
    return bytes;
}

KivoVideo* open_clip(benchmark::State& state)
{
    KivoVideo* v = nullptr;
    if (kivo_open_memory(clip().data(), clip().size(), nullptr, &v) != KIVO_OK)
        state.SkipWithError("the clip does not open");
    return v;
}

// From frame 1 to frame 300: 299 frames decoded after the key frame.
void seek_worst(benchmark::State& state)
{
    KivoVideo* v = open_clip(state);
    for (auto _ : state) {
        state.PauseTiming();
        kivo_seek(v, 1, 0);
        state.ResumeTiming();
        kivo_seek(v, FRAMES, 0);
    }
    kivo_close(v);
    state.counters["frames_decoded"] = FRAMES - 1;
}

// The same 299 frames decoded with kivo_next_frame.
void decode_same_frames(benchmark::State& state)
{
    KivoVideo* v = open_clip(state);
    for (auto _ : state) {
        state.PauseTiming();
        kivo_seek(v, 1, 0);
        state.ResumeTiming();
        while (kivo_next_frame(v) == KIVO_OK) {
        }
    }
    kivo_close(v);
}

// A seek from the far end to the key frame of frame 300.
void seek_key_frame(benchmark::State& state)
{
    KivoVideo* v = open_clip(state);
    for (auto _ : state) {
        state.PauseTiming();
        kivo_seek(v, FRAMES, KIVO_SEEK_KEY_FRAME);
        kivo_next_frame(v);
        state.ResumeTiming();
        kivo_seek(v, FRAMES, KIVO_SEEK_KEY_FRAME);
    }
    kivo_close(v);
}

// Random frames, as a user scrubbing through the file.
void seek_random(benchmark::State& state)
{
    KivoVideo* v = open_clip(state);
    std::mt19937 rng(21);
    for (auto _ : state)
        kivo_seek(v, 1 + rng() % FRAMES, 0);
    kivo_close(v);
}

} // namespace

BENCHMARK(seek_worst)->Unit(benchmark::kMillisecond);
BENCHMARK(decode_same_frames)->Unit(benchmark::kMillisecond);
BENCHMARK(seek_key_frame)->Unit(benchmark::kMillisecond);
BENCHMARK(seek_random)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
