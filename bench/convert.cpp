// Conversion speed: a 1280x720 frame into every surface format, plain and
// at each SIMD level the processor has, whole and dirty (half of the blocks
// marked), in megapixels per second of processor time. When libyuv is
// installed, its I420 converters run on the same frame in the same process
// and the speed ratios are printed at the end (medians when repeated).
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

// Times the conversion of one synthetic 1280x720 frame (a luma plane followed by two quarter-size
// chroma planes) into each surface format, then prints speed ratios. A single shared Bench holds
// the source frame, a random alpha plane, a block dirty map and the destination. main registers
// one benchmark per format, SIMD level up to the processor's, and whole or dirty pass, plus the
// libyuv converters when present. RatioReporter records each run's processor time as it is
// reported, so the ratio tables can only be printed after RunSpecifiedBenchmarks returns.
constexpr int W = 1280, H = 720;
// One flag per 16x16 block: 80 across by 45 down, 3600 blocks.
constexpr int BW = W / 16, BH = H / 16;

struct Bench {
    std::vector<uint8_t> frame = std::vector<uint8_t>(size_t(W) * H * 3 / 2);
    std::vector<uint8_t> alpha = std::vector<uint8_t>(size_t(W) * H);
    // The byte after the 3600 block flags starts at 0, and the constructor's loop leaves it at 0.
    std::vector<uint8_t> map = std::vector<uint8_t>(size_t(BW) * BH + 1, 0);
    // Large enough for the widest formats at 4 bytes per pixel, plus 64 spare bytes.
    std::vector<uint8_t> dst = std::vector<uint8_t>(size_t(W) * H * 4 + 64);
    Bench()
    {
        // Smooth content, like decoded video, with a little noise.
        std::mt19937 rng(1);
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                frame[size_t(y) * W + x] = uint8_t(16 + (x * 3 + y) % 220 + rng() % 4);
        uint8_t* c = frame.data() + size_t(W) * H;
        // W*H/2 bytes: both chroma planes at (W/2)*(H/2) each.
        for (size_t i = 0; i < size_t(W) * H / 2; i++)
            c[i] = uint8_t(64 + (i * 7 / W) % 128);
        for (auto& a : alpha)
            a = uint8_t(rng());
        // Each block's flag is bit 7 of its index times a constant, wrapped to 32 bits, so flags
        // vary from block to block instead of forming one run.
        for (size_t i = 0; i + 1 < map.size(); i++)
            map[i] = uint8_t((i * 2654435761u >> 7) & 1);
    }
};

Bench& bench()
{
    // Built on the first call, which each benchmark makes before its timed loop, so filling the
    // frame is never timed.
    static Bench b;
    return b;
}

void set_rate(benchmark::State& state)
{
    // Each iteration converts 1280*720 = 921600 pixels, 0.9216 megapixels; kIsRate divides the
    // total by the measured time.
    state.counters["Mpx/s"] =
        benchmark::Counter(double(state.iterations()) * W * H / 1e6, benchmark::Counter::kIsRate);
}

void bm_convert(benchmark::State& state, uint32_t format, int level, bool dirty, bool with_alpha)
{
    Bench& b = bench();
    // SIMD level, MMX choice and tables are all set before the loop, so only the conversion itself
    // is timed.
    cpu_force_simd(level);
    cpu_select_mmx(0);
    yuv_tables_init(int(format));
    const uint8_t* alpha = with_alpha ? b.alpha.data() : nullptr;
    const ConverterFamily* f = conv_family_for(format, with_alpha);
    // Bytes per destination pixel: 24 and 24R give 3, every format up to 32RA gives 4, format 15
    // (YV12) gives 1, and the rest give 2; for 565 the pitch is 1280*2 = 2560.
    int bpp = format == SURFACE_24 || format == SURFACE_24R ? 3 : format <= SURFACE_32RA ? 4 : format == 15 ? 1 : 2;
    ptrdiff_t pitch = ptrdiff_t(W) * bpp;
    for (auto _ : state) {
        // YV12 has its own copier, which takes neither the dirty map nor alpha.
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

// Keeps each benchmark's processor time per iteration (the median when
// repeated) for the ratio table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ns;
    // Skips failed runs and keeps only plain iteration runs and the median aggregate, keyed by run
    // name, before the normal console output.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            if (r.error_occurred)
                continue;
            bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (median || r.run_type == Run::RT_Iteration)
                ns[r.run_name.str()] = r.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Speed of a over speed of b; 0 when either did not run.
    double ratio(const std::string& a, const std::string& b)
    {
        // Speed is the inverse of time, so the ratio is b's time over a's: ours at 2 ms against
        // libyuv at 3 ms gives 1.5.
        return ns.count(a) && ns.count(b) ? ns[b] / ns[a] : 0;
    }
};

const char* level_name(int level)
{
    static const char* names[] = {"plain", "sse2", "avx2", "avx512"};
    // Indexed by the level itself, so the level must be 0 to 3.
    return names[level];
}

const char* format_name(uint32_t f)
{
    static const char* names[] = {"none", "24",  "24R", "32",  "32R", "32A",  "32RA", "4444",
                                  "5551", "555", "565", "655", "664", "YUY2", "UYVY", "YV12"};
    // Indexed by the format number, 0 to 15.
    return names[f];
}

} // namespace

int main(int argc, char** argv)
{
    int top = cpu_simd_level();
    for (uint32_t f = 1; f <= 15; f++) {
        // Only these four formats carry alpha, so only they convert with the alpha plane.
        bool alpha = f == SURFACE_32A || f == SURFACE_32RA || f == SURFACE_4444 || f == SURFACE_5551;
        for (int level = CPU_SIMD_NONE; level <= top; level++) {
            // YV12 gets a whole pass only, since its copier ignores the map.
            for (int dirty = 0; dirty < (f == SURFACE_YV12 ? 1 : 2); dirty++) {
                std::string name = std::string("convert/") + format_name(f) + "/" + level_name(level) +
                                   (dirty ? "/dirty" : "/whole");
                benchmark::RegisterBenchmark(name.c_str(), bm_convert, f, level, dirty != 0, alpha);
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
    // Both tables compare runs at the highest SIMD level the processor has.
    std::string best = level_name(top);
#if defined(KIVO_HAVE_LIBYUV)
    // The 16-bit formats all compare with libyuv's 565.
    struct Pair {
        const char* ours;
        int theirs;
    } pairs[] = {{"32", 0},  {"32A", 0}, {"24", 1},   {"565", 2},  {"555", 2},
                 {"4444", 2}, {"5551", 2}, {"YUY2", 3}, {"UYVY", 4}};
    std::printf("\nwhole frame, %s path, speed / libyuv's speed (above 1: ours is faster)\n", best.c_str());
    for (const Pair& p : pairs) {
        double r = reporter.ratio(std::string("convert/") + p.ours + "/" + best + "/whole",
                                  std::string("libyuv/") + yuv_names[p.theirs]);
        if (r > 0)
            std::printf("  %-5s vs %-13s %.2fx\n", p.ours, yuv_names[p.theirs], r);
    }
#endif
    std::printf("\n%s path, dirty (half the blocks) speed / whole-frame speed, per frame\n", best.c_str());
    // Stops at 14 because YV12 has no dirty run; missing pairs give ratio 0 and are not printed.
    for (uint32_t f = 1; f <= 14; f++) {
        std::string a = std::string("convert/") + format_name(f) + "/" + best;
        double r = reporter.ratio(a + "/dirty", a + "/whole");
        if (r > 0)
            std::printf("  %-5s %.2fx\n", format_name(f), r);
    }
    benchmark::Shutdown();
    return 0;
}
