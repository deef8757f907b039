// Presenting cost: lock + copy_to_buffer + unlock + present of a 1280x720
// frame for every blitting style, whole and with the top half of the blocks
// changed (presented as one rectangle, as the player presents a frame's
// changed rectangles), beside the plain conversion into
// memory for the same surface format. Runs on SDL's headless driver unless
// SDL_VIDEODRIVER says otherwise; on Windows on the screen, through
// DirectDraw and GDI.
#include "core/stream.h"
#include "display/blit.h"
#include "display/copy.h"
#include "platform/window.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

namespace {

constexpr int W = 1280, H = 720;
constexpr int BW = W / 16, BH = H / 16;

struct Frame {
    std::vector<uint8_t> planes = std::vector<uint8_t>(size_t(W) * H * 3 / 2);
    std::vector<uint8_t> map = std::vector<uint8_t>(size_t(BW) * BH + 1, 0);
    VideoStream stream{};
    Frame()
    {
        std::mt19937 rng(1);
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                planes[size_t(y) * W + x] = uint8_t(16 + (x * 3 + y) % 220 + rng() % 4);
        for (size_t i = size_t(W) * H; i < planes.size(); i++)
            planes[i] = uint8_t(64 + (i * 7 / W) % 128);
        stream.planes[0] = stream.planes[1] = planes.data();
        stream.width = stream.file_width = W;
        stream.height = stream.file_height = H;
        stream.luma_pitch = W;
        stream.luma_height = H;
        stream.blocks_across = BW;
        stream.block_count = BW * BH;
        stream.dirty_map = map.data();
    }
    // Marks every block, or the top half of them, as changed.
    void mark(bool half)
    {
        std::fill(map.begin(), map.end() - 1, 0);
        std::fill(map.begin(), map.begin() + (half ? BW * BH / 2 : BW * BH), 1);
    }
};

Frame& frame()
{
    static Frame f;
    return f;
}

void set_rate(benchmark::State& state)
{
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_present(benchmark::State& state)
{
    const int style = int(state.range(0));
    const bool half = state.range(1) != 0;
    PlatWindow* window = plat_window_create("Kivo Video Player", PLAT_WINDOW_NOTHING, 0, 0);
    if (!window) {
        state.SkipWithError("no window");
        return;
    }
    plat_window_set_rect(window, 0, 0, W, H);
    plat_window_show(window, 1);
    BlitBuffer* b = blit_open(window, W, H, uint32_t(style));
    if (!b) {
        state.SkipWithError(blit_last_error());
        plat_window_destroy(window);
        return;
    }
    Frame& f = frame();
    f.mark(half);
    const Rect changed{0, 0, W, half ? H / 2 : H};
    // As the player: the screen and overlay styles show what the copy wrote
    // without a present.
    const int count = (b->flags & BLIT_NO_BLIT) ? 0 : 1;
    // The first paint of the window: an overlay's key colour goes down.
    blit_present(b, nullptr, 1);
    for (auto _ : state) {
        if (blit_lock(b)) {
            copy_to_buffer(&f.stream, b->bits, b->pitch, b->height, 0, 0, 0, 0, W, H, b->flags & ~BLIT_REDRAW);
            blit_unlock(b);
        }
        blit_present(b, &changed, count);
    }
    state.SetLabel(blit_style_name(b));
    set_rate(state);
    blit_close(b);
    plat_window_destroy(window);
}

// The conversion alone, into memory, for the formats the styles use.
void BM_convert(benchmark::State& state)
{
    const uint32_t format = uint32_t(state.range(0));
    const bool half = state.range(1) != 0;
    Frame& f = frame();
    f.mark(half);
    int bpp = copy_bytes_per_pixel(format);
    std::vector<uint8_t> dst(size_t(W) * H * bpp * 2);
    for (auto _ : state) {
        copy_to_buffer(&f.stream, dst.data(), W * bpp, H, 0, 0, 0, 0, W, H, format);
        benchmark::DoNotOptimize(dst.data());
    }
    set_rate(state);
}

void styles(benchmark::internal::Benchmark* b)
{
    for (int style = 1; style <= 10; style++)
        for (int half : {0, 1})
            b->Args({style, half});
}

void formats(benchmark::internal::Benchmark* b)
{
    for (int format : {3, 13, 14, 15})
        for (int half : {0, 1})
            b->Args({format, half});
}

BENCHMARK(BM_present)->Apply(styles)->ArgNames({"style", "half"})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_convert)->Apply(formats)->ArgNames({"format", "half"})->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // putenv rather than setenv: the Windows runtime has only the former.
    if (!std::getenv("SDL_VIDEODRIVER"))
        putenv(const_cast<char*>("SDL_VIDEODRIVER=offscreen"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
