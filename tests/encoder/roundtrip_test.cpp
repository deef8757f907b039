// Streams from the encoder decode, with the decoder, to exactly the
// encoder's reference, for every revision, alpha, gray and the coverage mode.
#include "base/cpu.h"
#include "base/flags.h"
#include "encoder/container.h"
#include "encoder/synthetic.h"
#include "encoder/venc.h"
#include "video/vdec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

namespace {

// Reads a little-endian 32-bit word at byte offset at, with no bounds check, so callers need at +
// 4 <= b.size(); the top byte is widened to uint32_t before the shift by 24 so that shift stays
// unsigned.
uint32_t get32(const std::vector<uint8_t>& b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Owns the decoder's scratch bundles: vdec_bundle_sizes gives each kind's byte count for the luma
// pitch, and bundles.buffer[k] points into store[k], so a copy of this object would still point at
// the original's vectors.
struct DecoderBundles {
    std::vector<uint8_t> store[BUNDLE_KINDS];
    BundleBuffers bundles;
    explicit DecoderBundles(uint32_t luma_pitch)
    {
        uint32_t sizes[BUNDLE_KINDS];
        vdec_bundle_sizes(luma_pitch, sizes);
        for (int k = 0; k < BUNDLE_KINDS; k++) {
            store[k].resize(sizes[k]);
            bundles.buffer[k] = store[k].data();
        }
    }
};

// One encode setup: source is a synthetic generator, or negative for white-noise luma; every
// keyint-th frame is a key frame; quality stays 60 unless an eleventh value is given, as
// widest_raw does.
struct Case {
    const char* name;
    char revision;
    bool alpha, gray, coverage;
    uint32_t width, height, frames, keyint;
    int source;
    int quality = 60;
};

// P and H are the encoder's luma pitch and luma height; each refs entry is P*H*3/2 bytes: the luma
// plane, then two chroma planes of (P/2)*(H/2).
struct Encoded {
    std::vector<uint8_t> file;
    std::vector<std::vector<uint8_t>> refs, ref_alpha; // the encoder's reference after each frame
    std::vector<Y4mFrame> pictures;
    VencConfig cfg;
    uint32_t P = 0, H = 0;
    VencStats stats;
};

// Encodes the frames one at a time, keeping a copy of the reference after each, then wraps the
// coded frames in a container; the zone plate feeds the alpha plane whatever c.alpha says.
Encoded encode(const Case& c)
{
    Encoded e;
    e.cfg.width = c.width;
    e.cfg.height = c.height;
    e.cfg.revision = c.revision;
    e.cfg.alpha = c.alpha;
    e.cfg.gray = c.gray;
    e.cfg.coverage = c.coverage;
    e.cfg.quality = c.quality;
    VideoEncoder* enc = venc_create(e.cfg);
    EXPECT_NE(enc, nullptr);
    e.P = venc_luma_pitch(enc);
    e.H = venc_luma_height(enc);
    std::vector<ContainerFrame> frames;
    for (uint32_t n = 0; n < c.frames; n++) {
        Y4mFrame pic, alpha;
        if (c.source >= 0)
            synth_frame(c.source, c.width, c.height, n, &pic);
        else { // white noise: only raw blocks code it well
            synth_frame(SYNTH_BARS, c.width, c.height, n, &pic);
            std::mt19937 rng(n);
            for (uint8_t& v : pic.y)
                v = static_cast<uint8_t>(rng());
        }
        synth_frame(SYNTH_ZONEPLATE, c.width, c.height, n, &alpha);
        ContainerFrame f;
        // With keyint 3 and 6 frames, frames 0 and 3 are key; keyint 100 with 6 frames makes only
        // frame 0 key.
        f.key = n % c.keyint == 0;
        // The pitches follow the picture: luma and alpha at width, chroma at (width + 1) / 2, so
        // 61 for the 121-wide case.
        const VencPicture vp{pic.y.data(), pic.cb.data(), pic.cr.data(), alpha.y.data(),
                             c.width,      (c.width + 1) / 2, c.width};
        venc_encode_frame(enc, vp, f.key, &f.video);
        frames.push_back(std::move(f));
        const uint8_t* ref = venc_reference(enc);
        // Copied now, so refs[n] holds the reference as it stood right after frame n.
        e.refs.emplace_back(ref, ref + static_cast<size_t>(e.P) * e.H * 3 / 2);
        if (c.alpha)
            e.ref_alpha.emplace_back(venc_reference_alpha(enc), venc_reference_alpha(enc) + e.P * e.H);
        e.pictures.push_back(std::move(pic));
    }
    EXPECT_EQ(venc_mismatches(enc), 0u) << c.name;
    e.stats = venc_stats(enc);
    venc_free(enc);
    ContainerInfo info;
    info.revision = c.revision;
    info.width = c.width;
    info.height = c.height;
    info.file_flags = venc_file_flags(e.cfg, 0);
    std::string error;
    e.file = container_build(info, frames, &error);
    EXPECT_FALSE(e.file.empty()) << error;
    return e;
}

// Decodes every frame of the file as a player would and compares the decoded
// area (and alpha) with the encoder's reference after that frame.
void expect_decodes_to_reference(const Encoded& e, const Case& c)
{
    // The header's frame count is at byte 8 and its file flags at byte 36.
    const uint32_t frame_count = get32(e.file, 8);
    ASSERT_EQ(frame_count, c.frames);
    const uint32_t flags = get32(e.file, 36);
    const size_t block = static_cast<size_t>(e.P) * e.H * 3 / 2;
    // Two buffers alternate: frame n decodes into index n & 1 and reads the other as the previous
    // frame, for the planes and for alpha alike.
    std::vector<uint8_t> planes[2] = {std::vector<uint8_t>(block, 0), std::vector<uint8_t>(block, 0)};
    std::vector<uint8_t> alpha[2] = {std::vector<uint8_t>(e.P * e.H), std::vector<uint8_t>(e.P * e.H)};
    // One byte per 16x16 block plus 16 spare bytes.
    std::vector<uint8_t> dirty(e.P / 16 * (e.H / 16) + 16);
    DecoderBundles owned(e.P);
    BundleBuffers& bundles = owned.bundles;
    // Alpha is always opened and gray comes from the file flags; revisions other than i add
    // OPEN_OLD_VIDEO.
    uint32_t stream_flags = OPEN_ALPHA | (flags & FILE_GRAY);
    if (c.revision != 'i')
        stream_flags |= OPEN_OLD_VIDEO;
    // The index follows the header: entry n has the key flag in bit 0 and the byte offset in the
    // rest, and entry n + 1 gives frame n's end, so the last frame also reads the entry after it.
    const size_t index = KIVO_HEADER_SIZE;
    // Compared areas are rounded up to whole 8x8 blocks: 121x67 gives 128x72 luma and 64x40
    // chroma.
    const uint32_t w8 = (c.width + 7) & ~7u, h8 = (c.height + 7) & ~7u;
    const uint32_t cw8 = ((c.width + 1) / 2 + 7) & ~7u, ch8 = ((c.height + 1) / 2 + 7) & ~7u;
    for (uint32_t n = 0; n < frame_count; n++) {
        const uint32_t entry = get32(e.file, index + 4 * n);
        EXPECT_EQ(entry & 1, n % c.keyint == 0 ? 1u : 0u) << "key bit of frame " << n;
        const uint32_t at = entry & ~1u, end = get32(e.file, index + 4 * (n + 1)) & ~1u;
        uint8_t* cur = planes[n & 1].data();
        const uint8_t* prev = planes[(n & 1) ^ 1].data();
        vdec_decode_frame(e.P, c.width, c.height, cur, prev, alpha[n & 1].data(), alpha[(n & 1) ^ 1].data(),
                          dirty.data(), e.H, e.file.data() + at, end - at, entry & 1, &bundles, stream_flags, flags);
        const std::vector<uint8_t>& ref = e.refs[n];
        for (uint32_t y = 0; y < h8; y++)
            ASSERT_EQ(std::memcmp(cur + y * e.P, ref.data() + y * e.P, w8), 0)
                << c.name << ": luma row " << y << " of frame " << n;
        // Both chroma planes are walked as 2 * ch8 rows: y / ch8 picks the plane, y % ch8 the row
        // within it; gray streams skip chroma.
        for (uint32_t y = 0; y < (c.gray ? 0 : ch8 * 2); y++) {
            const size_t off = static_cast<size_t>(e.P) * e.H + static_cast<size_t>(y / ch8) * (e.P / 2) * (e.H / 2) +
                               static_cast<size_t>(y % ch8) * (e.P / 2);
            ASSERT_EQ(std::memcmp(cur + off, ref.data() + off, cw8), 0)
                << c.name << ": chroma row " << y << " of frame " << n;
        }
        for (uint32_t y = 0; y < (c.alpha ? h8 : 0); y++)
            ASSERT_EQ(std::memcmp(alpha[n & 1].data() + y * e.P, e.ref_alpha[n].data() + y * e.P, w8), 0)
                << c.name << ": alpha row " << y << " of frame " << n;
    }
}

// Squared error over w x h with each side's own pitch; identical areas give 99 dB instead of
// dividing by zero.
double psnr(const uint8_t* a, size_t pa, const uint8_t* b, size_t pb, uint32_t w, uint32_t h)
{
    double sse = 0;
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++) {
            const double d = a[y * pa + x] - b[y * pb + x];
            sse += d * d;
        }
    return sse == 0 ? 99 : 10 * std::log10(255.0 * 255 * w * h / sse);
}

// A keyint above the frame count leaves frame 0 the only key frame; revision_f (keyint 3) and
// alpha_h (keyint 2) put key frames mid-stream. Tests below pick entries by index, so the order
// matters.
const Case CASES[] = {
    {"revision_i", 'i', false, false, false, 96, 64, 6, 100, SYNTH_DEMO},
    {"revision_h", 'h', false, false, false, 96, 64, 6, 100, SYNTH_BARS},
    {"revision_g", 'g', false, false, false, 96, 64, 6, 100, SYNTH_BARS},
    {"revision_f", 'f', false, false, false, 96, 64, 6, 3, SYNTH_GRADIENT},
    {"alpha_i", 'i', true, false, false, 64, 48, 4, 100, SYNTH_DEMO},
    {"alpha_h", 'h', true, false, false, 64, 48, 4, 2, SYNTH_BARS},
    {"gray", 'i', false, true, false, 64, 48, 4, 100, SYNTH_ZONEPLATE},
    {"odd_size", 'i', false, false, false, 121, 67, 5, 100, SYNTH_DEMO},
    {"tiny", 'i', false, false, false, 1, 1, 3, 100, SYNTH_BARS},
    {"coverage_i", 'i', false, false, true, 320, 96, 6, 100, SYNTH_DEMO},
    {"coverage_f_alpha", 'f', true, false, true, 64, 64, 4, 100, SYNTH_DEMO},
    // Raw noise at the widest size: a row's colours would overflow one refill count.
    {"widest_raw", 'i', false, true, false, Y4M_MAX_SIDE, 16, 1, 100, -1, 100},
};

class RoundTrip : public ::testing::TestWithParam<Case> {};

TEST_P(RoundTrip, DecoderOutputEqualsEncoderReference)
{
    const Case& c = GetParam();
    const Encoded e = encode(c);
    expect_decodes_to_reference(e, c);
    if (c.coverage || c.gray)
        return;
    // The decoder shows the first coded chroma plane as Cr in revisions h
    // and i, as Cb in f and g: what it shows must be the source's plane.
    const uint32_t cw = (c.width + 1) / 2, ch = (c.height + 1) / 2;
    // Only the last frame is checked; the second chroma plane starts (P/2)*(H/2) bytes after the
    // first.
    const uint8_t* first = e.refs.back().data() + static_cast<size_t>(e.P) * e.H;
    const uint8_t* second = first + static_cast<size_t>(e.P / 2) * (e.H / 2);
    const Y4mFrame& src = e.pictures.back();
    const bool cr_first = c.revision == 'h' || c.revision == 'i';
    EXPECT_GT(psnr(cr_first ? first : second, e.P / 2, src.cr.data(), cw, cw, ch), 30) << c.name;
    EXPECT_GT(psnr(cr_first ? second : first, e.P / 2, src.cb.data(), cw, cw, ch), 30) << c.name;
    EXPECT_GT(psnr(e.refs.back().data(), e.P, src.y.data(), c.width, c.width, c.height), 30) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Encoder, RoundTrip, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

TEST(Coverage, StreamWalksEveryDecoderPath)
{
    // Index 9 is coverage_i, the 320x96 coverage-mode case.
    const Case c = CASES[9];
    const VencStats s = encode(c).stats;
    for (int t = 0; t < 10; t++)
        EXPECT_GT(s.blocks[t], 0u) << "block type " << t;
    for (int t : {3, 5, 6, 8, 9})
        EXPECT_GT(s.scaled[t], 0u) << "scaled sub-block type " << t;
    for (int t = 0; t < 16; t++)
        EXPECT_GT(s.tables[t], 0u) << "code table " << t;
    for (int f = 0; f < 3; f++)
        EXPECT_GT(s.tree_forms[f], 0u) << "tree form " << f;
    for (int d = 0; d < 4; d++)
        EXPECT_GT(s.shuffle_depths[d], 0u) << "shuffle depth " << d;
    // type_runs[r] is reported as code 12 + r, so indices 0 to 3 stand for codes 12 to 15.
    for (int r = 0; r < 4; r++)
        EXPECT_GT(s.type_runs[r], 0u) << "type run code " << 12 + r;
    for (int p = 0; p < 16; p++)
        EXPECT_GT(s.coef_planes[p], 0u) << "coefficient plane count " << p;
    for (int l = 0; l < 8; l++)
        EXPECT_GT(s.residue_levels[l], 0u) << "residue top level " << l;
    EXPECT_GT(s.fill_refills, 0u);
    EXPECT_GT(s.empty_refills, 0u);
    EXPECT_GT(s.dc_group_zero, 0u);
}

// Odd geometries, every quality range and random motion between frames.
TEST(RoundTripSweep, RandomSizesAndQualities)
{
    std::mt19937 rng(2024);
    for (int trial = 0; trial < 24; trial++) {
        auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
        // In field order: a revision from f to i, alpha one time in four, gray one in five, no
        // coverage, width 1..72, height 1..56, 3 frames, keyint 1..3 and any synthetic source.
        Case c = {"sweep", "fghi"[pick(4)], pick(4) == 0, pick(5) == 0, false, 1 + pick(72), 1 + pick(56),
                  3,       1 + pick(3),     static_cast<int>(pick(SYNTH_COUNT))};
        c.quality = 1 + static_cast<int>(pick(100));
        SCOPED_TRACE(::testing::Message() << "trial " << trial << ": " << c.revision << " " << c.width << "x"
                                          << c.height << " quality " << c.quality << " alpha " << c.alpha << " gray "
                                          << c.gray);
        expect_decodes_to_reference(encode(c), c);
    }
}

// The decoder's output is the same bytes on every code path: each SIMD level
// the processor can be capped to, and the switch off.
TEST(CodePaths, EveryLevelDecodesTheSameBytes)
{
    // The coverage case and a natural pan, each encoded once and then decoded at every level.
    for (const Case& c : {CASES[9], Case{"natural", 'i', false, false, false, 160, 96, 4, 100, SYNTH_NATURAL}}) {
        const Encoded e = encode(c);
        for (int level = CPU_SIMD_NONE; level <= cpu_simd_level(); level++) {
            SCOPED_TRACE(::testing::Message() << c.name << " at SIMD level " << level);
            cpu_force_simd(level);
            expect_decodes_to_reference(e, c);
        }
        // Called after the sweep so the last forced level does not carry into the next case or
        // later tests.
        cpu_force_simd(-1);
    }
}

// A key frame decodes the same whatever the previous buffer holds.
TEST(KeyFrames, NeverReferToThePreviousFrame)
{
    const Case c = {"key", 'i', false, false, false, 64, 48, 4, 3, SYNTH_BARS};
    const Encoded e = encode(c);
    // With keyint 3, index entry 3 (byte 12) is the second key frame and entry 4 (byte 16) gives
    // its end.
    const uint32_t at = get32(e.file, KIVO_HEADER_SIZE + 12) & ~1u, end = get32(e.file, KIVO_HEADER_SIZE + 16) & ~1u;
    ASSERT_EQ(get32(e.file, KIVO_HEADER_SIZE + 12) & 1, 1u);
    const size_t block = static_cast<size_t>(e.P) * e.H * 3 / 2;
    std::vector<uint8_t> cur(block), junk(block, 0x5a), dirty(e.P / 16 * (e.H / 16) + 16);
    DecoderBundles owned(e.P);
    BundleBuffers& bundles = owned.bundles;
    // The previous buffer is filled with 0x5a, alpha is off and both flag words are 0; a key frame
    // that read the previous buffer would then differ from refs[3].
    vdec_decode_frame(e.P, 64, 48, cur.data(), junk.data(), nullptr, nullptr, dirty.data(), e.H, e.file.data() + at,
                      end - at, 1, &bundles, 0, 0);
    // The comparison covers 48 luma rows at the full pitch, padding columns included.
    EXPECT_EQ(std::memcmp(cur.data(), e.refs[3].data(), static_cast<size_t>(e.P) * 48), 0);
}

} // namespace
