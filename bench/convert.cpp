// Conversion speed: a 1280x720 frame into every surface format, plain and
// SIMD, whole and dirty (half of the blocks marked), in megapixels per second.
// When libyuv is installed, its I420 converters run on the same frame and the
// ratios are printed at the end.
#include "base/cpu.h"
#include "display/converters.h"
#include "display/copy_flags.h"
#include "display/yuv_tables.h"

#include <benchmark/benchmark.h>

#if defined(KIVO_HAVE_LIBYUV)
#include <libyuv.h>
#endif

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int W = 1280, H = 720;
constexpr int BW = W / 16, BH = H / 16;

struct Bench {
    std::vector<uint8_t> frame = std::vector<uint8_t>(size_t(W) * H * 3 / 2);
    std::vector<uint8_t> alpha = std::vector<uint8_t>(size_t(W) * H);
    std::vector<uint8_t> map = std::vector<uint8_t>(size_t(BW) * BH + 1, 0);
    std::vector<uint8_t> dst = std::vector<uint8_t>(size_t(W) * H * 4 + 64);
    Bench()
    {
        // Smooth content, like decoded video, with a little noise.
        std::mt19937 rng(1);
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                frame[size_t(y) * W + x] = uint8_t(16 + (x * 3 + y) % 220 + rng() % 4);
        uint8_t* c = frame.data() + size_t(W) * H;
        for (size_t i = 0; i < size_t(W) * H / 2; i++)
            c[i] = uint8_t(64 + (i * 7 / W) % 128);
        for (auto& a : alpha)
            a = uint8_t(rng());
        for (size_t i = 0; i + 1 < map.size(); i++)
            map[i] = uint8_t((i * 2654435761u >> 7) & 1);
    }
};

Bench& bench()
{
    static Bench b;
    return b;
}

void set_rate(benchmark::State& state)
{
    state.counters["Mpx/s"] =
        benchmark::Counter(double(state.iterations()) * W * H / 1e6, benchmark::Counter::kIsRate);
}

void bm_convert(benchmark::State& state, uint32_t format, bool simd, bool dirty, bool with_alpha)
{
    Bench& b = bench();
    cpu_force_simd(simd ? -1 : 0);
    cpu_select_mmx(0);
    if (simd && !cpu_use_simd()) {
        state.SkipWithError("no SIMD");
        return;
    }
    yuv_tables_init(int(format));
    const uint8_t* alpha = with_alpha ? b.alpha.data() : nullptr;
    const ConverterFamily* f = conv_family_for(format, with_alpha);
    int bpp = format == SURFACE_24 || format == SURFACE_24R ? 3 : format <= SURFACE_32RA ? 4 : format == 15 ? 1 : 2;
    ptrdiff_t pitch = ptrdiff_t(W) * bpp;
    for (auto _ : state) {
        if (format == SURFACE_YV12)
            conv_yv12_copy(b.dst.data(), 0, 0, pitch, H, b.frame.data(), 0, 0, W, H, W, H, format);
        else if (dirty)
            f->dirty(b.dst.data(), 0, 0, pitch, b.map.data(), BW, b.frame.data(), 0, 0, W, H, W, H, alpha, format);
        else
            f->rect(b.dst.data(), 0, 0, pitch, b.frame.data(), 0, 0, W, H, W, H, alpha, format);
        benchmark::DoNotOptimize(b.dst.data());
    }
    set_rate(state);
}

#if defined(KIVO_HAVE_LIBYUV)
void bm_libyuv(benchmark::State& state, int which)
{
    Bench& b = bench();
    const uint8_t* y = b.frame.data();
    const uint8_t* v = y + size_t(W) * H; // the first chroma plane is Cr
    const uint8_t* u = v + size_t(W / 2) * (H / 2);
    for (auto _ : state) {
        switch (which) {
        case 0: libyuv::I420ToARGB(y, W, u, W / 2, v, W / 2, b.dst.data(), W * 4, W, H); break;
        case 1: libyuv::I420ToRGB24(y, W, u, W / 2, v, W / 2, b.dst.data(), W * 3, W, H); break;
        case 2: libyuv::I420ToRGB565(y, W, u, W / 2, v, W / 2, b.dst.data(), W * 2, W, H); break;
        case 3: libyuv::I420ToYUY2(y, W, u, W / 2, v, W / 2, b.dst.data(), W * 2, W, H); break;
        default: libyuv::I420ToUYVY(y, W, u, W / 2, v, W / 2, b.dst.data(), W * 2, W, H); break;
        }
        benchmark::DoNotOptimize(b.dst.data());
    }
    set_rate(state);
}
#endif

// Keeps each run's time per iteration for the ratio table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ns;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (!r.error_occurred)
                ns[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

const char* format_name(uint32_t f)
{
    static const char* names[] = {"none", "24",  "24R", "32",  "32R", "32A",  "32RA", "4444",
                                  "5551", "555", "565", "655", "664", "YUY2", "UYVY", "YV12"};
    return names[f];
}

} // namespace

int main(int argc, char** argv)
{
    for (uint32_t f = 1; f <= 15; f++) {
        bool alpha = f == SURFACE_32A || f == SURFACE_32RA || f == SURFACE_4444 || f == SURFACE_5551;
        for (int simd = 0; simd < 2; simd++) {
            for (int dirty = 0; dirty < (f == SURFACE_YV12 ? 1 : 2); dirty++) {
                std::string name = std::string("convert/") + format_name(f) + (simd ? "/simd" : "/plain") +
                                   (dirty ? "/dirty" : "/whole");
                benchmark::RegisterBenchmark(name.c_str(), bm_convert, f, simd != 0, dirty != 0, alpha);
            }
        }
    }
#if defined(KIVO_HAVE_LIBYUV)
    const char* yuv_names[] = {"I420ToARGB", "I420ToRGB24", "I420ToRGB565", "I420ToYUY2", "I420ToUYVY"};
    for (int i = 0; i < 5; i++)
        benchmark::RegisterBenchmark((std::string("libyuv/") + yuv_names[i]).c_str(), bm_libyuv, i);
#endif
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
#if defined(KIVO_HAVE_LIBYUV)
    const char* ours[] = {"32", "24", "565", "YUY2", "UYVY"};
    std::printf("\nwhole-frame SIMD time / libyuv time (below 1: ours is faster)\n");
    for (int i = 0; i < 5; i++) {
        std::string a = std::string("convert/") + ours[i] + "/simd/whole";
        std::string b = std::string("libyuv/") + yuv_names[i];
        if (reporter.ns.count(a) && reporter.ns.count(b))
            std::printf("  %-5s vs %-13s %.2f\n", ours[i], yuv_names[i], reporter.ns[a] / reporter.ns[b]);
    }
#endif
    benchmark::Shutdown();
    return 0;
}
