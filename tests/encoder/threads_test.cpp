// The planes of a frame coded on any number of threads give the same bytes,
// reference and statistics as one thread: colour, gray and alpha encoders,
// key and predicted frames, and a coverage stream that walks every path.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "encoder/synthetic.h"
#include "encoder/venc.h"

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
