// The planes of a frame, and the bands of block rows within a plane, coded
// on any number of threads give the same bytes, reference and statistics as
// one thread: colour, gray and alpha encoders, key and predicted frames, and
// a coverage stream that walks every path. Every SIMD level gives the plain
// routines' bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/cpu.h"
#include "encoder/synthetic.h"
#include "encoder/venc.h"

#include <random>

namespace {

struct Encoding {
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> reference;
    VencStats stats;
};

Encoding encode(VencConfig cfg, int source, int threads)
{
    cfg.threads = threads;
    VideoEncoder* enc = venc_create(cfg);
    EXPECT_NE(enc, nullptr);
    Encoding r;
    if (!enc)
        return r;
    for (uint32_t i = 0; i < 5; i++) {
        Y4mFrame f;
        synth_frame(source, cfg.width, cfg.height, i, &f);
        // The luma doubles as alpha: any picture will do.
        const uint32_t cw = (cfg.width + 1) / 2;
        venc_encode_frame(enc, {f.y.data(), f.cb.data(), f.cr.data(), f.y.data(), cfg.width, cw, cfg.width}, i == 3,
                          &r.bytes);
    }
    const size_t n = static_cast<size_t>(venc_luma_pitch(enc)) * venc_luma_height(enc) * 3 / 2;
    r.reference.assign(venc_reference(enc), venc_reference(enc) + n);
    r.stats = venc_stats(enc);
    EXPECT_EQ(venc_mismatches(enc), 0u);
    venc_free(enc);
    return r;
}

} // namespace

TEST(EncoderThreads, AnyThreadCountGivesTheSameBytes)
{
    struct Case {
        const char* name;
        uint32_t w, h;
        bool alpha, gray, coverage;
        int source;
    } cases[] = {
        {"colour", 176, 120, false, false, false, SYNTH_NATURAL},
        {"alpha", 96, 64, true, false, false, SYNTH_DEMO},
        {"gray", 90, 70, false, true, false, SYNTH_DEMO},
        {"coverage", 200, 120, true, false, true, SYNTH_DEMO},
        {"bands", 352, 288, false, false, false, SYNTH_ZOOM}, // three bands of luma block rows
        {"bands coverage", 320, 304, false, false, true, SYNTH_CARTOON},
    };
    for (const Case& c : cases) {
        VencConfig cfg;
        cfg.width = c.w;
        cfg.height = c.h;
        cfg.alpha = c.alpha;
        cfg.gray = c.gray;
        cfg.coverage = c.coverage;
        const Encoding one = encode(cfg, c.source, 1);
        ASSERT_FALSE(one.bytes.empty()) << c.name;
        for (int threads : {2, 3, 4, 0}) {
            SCOPED_TRACE(::testing::Message() << c.name << " with " << threads << " threads");
            const Encoding many = encode(cfg, c.source, threads);
            EXPECT_EQ(one.bytes, many.bytes);
            EXPECT_EQ(one.reference, many.reference);
            EXPECT_EQ(0, std::memcmp(&one.stats, &many.stats, sizeof one.stats));
        }
    }
}

TEST(EncoderSimd, EveryLevelGivesThePlainBytes)
{
    // Random pictures: noise, flat patches and the last picture moved, so
    // that every block type and both transform kinds are weighed.
    const uint32_t w = 208, h = 160, cw = w / 2, ch = h / 2;
    std::mt19937 rng(5);
    std::vector<Y4mFrame> clip(4);
    for (size_t i = 0; i < clip.size(); i++) {
        Y4mFrame& f = clip[i];
        f.y.resize(static_cast<size_t>(w) * h);
        f.cb.resize(static_cast<size_t>(cw) * ch);
        f.cr.resize(static_cast<size_t>(cw) * ch);
        for (uint32_t y = 0; y < h; y++)
            for (uint32_t x = 0; x < w; x++) {
                const uint32_t area = (x / 16 + y / 16 * 31 + static_cast<uint32_t>(i)) % 4;
                uint8_t v = static_cast<uint8_t>(rng());
                if (area == 1)
                    v = static_cast<uint8_t>(40 + (x / 16) * 9);
                else if (area == 2 && i > 0)
                    v = static_cast<uint8_t>(clip[i - 1].y[y * w + (x + 3) % w] + rng() % 5);
                f.y[y * w + x] = v;
            }
        for (auto* c : {&f.cb, &f.cr})
            for (uint8_t& v : *c)
                v = static_cast<uint8_t>(96 + rng() % 64);
    }
    auto encode_at = [&](int level, int quality) {
        cpu_force_simd(level);
        VencConfig cfg;
        cfg.width = w;
        cfg.height = h;
        cfg.quality = quality;
        cfg.threads = 1;
        VideoEncoder* enc = venc_create(cfg);
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i < clip.size(); i++)
            venc_encode_frame(enc, {clip[i].y.data(), clip[i].cb.data(), clip[i].cr.data(), nullptr, w, cw, w}, i == 0,
                              &bytes);
        EXPECT_EQ(venc_mismatches(enc), 0u);
        venc_free(enc);
        return bytes;
    };
    for (int quality : {20, 60, 95}) {
        const std::vector<uint8_t> plain = encode_at(CPU_SIMD_NONE, quality);
        for (int level = CPU_SIMD_NONE + 1; level < CPU_SIMD_LEVELS; level++)
            EXPECT_EQ(plain, encode_at(level, quality)) << "level " << level << ", quality " << quality;
    }
    cpu_force_simd(-1);
}
