/*
 * Tests the audio block decoder by writing bitstreams field by field with a bit writer, decoding
 * them through adec_decode_block or adec_decode_packet, and checking the samples. put_transform
 * and block lay out fields in the order the decoder reads them: two 29-bit floats, one 8-bit scale
 * per band, then flagged runs of coefficients. reference_pcm rebuilds the expected samples from
 * the same coefficients through the public inverse transforms. A decoder keeps the tail of its
 * previous block for cross-fading, so most cases open a fresh decoder, while the cross-fade test
 * decodes two blocks in order on one decoder.
 */
#include "audio/adec.h"
#include "audio/xform.h"
#include "base/mem.h"
#include "encoder/bitwriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// adec_open's result is released with mem_free, so unique_ptr needs this deleter instead of
// delete.
struct DecoderDeleter {
    void operator()(AudioDecoder* d) const { mem_free(d); }
};
using DecoderPtr = std::unique_ptr<AudioDecoder, DecoderDeleter>;

// A null result from adec_open only records a test failure; the pointer is still returned and used
// by the caller.
DecoderPtr open_decoder(uint32_t rate, uint32_t channels, bool dct)
{
    DecoderPtr d(adec_open(rate, channels, dct));
    EXPECT_TRUE(d);
    return d;
}

// Exponent in bits 0 to 4, 23-bit mantissa in bits 5 to 27, sign in bit 28. The tests treat the
// value as mantissa × 2^(exponent − 23), so float29(80, 23) is 80 and float29(1 << 20, 10) is 2^20
// × 2^-13 = 128.
uint32_t float29(uint32_t mantissa, uint32_t exponent, bool negative = false)
{
    return (exponent & 31) | (mantissa & 0x7FFFFF) << 5 | (negative ? 1u << 28 : 0);
}

// One transform's fields. Coefficients from 2 on are given as (width, values)
// runs of 8; values are signed integers.
struct TransformBits {
    uint32_t c0 = 0, c1 = 0;
    std::vector<uint8_t> scales;
    std::vector<std::pair<uint32_t, std::vector<int32_t>>> runs; // width, values (8 each, or fewer at the end)
};

// Each run starts with flag bit 0 and a 4-bit width. Every value then takes width bits of
// magnitude, plus a sign bit only when nonzero. Values missing from a short list are written as
// zero.
void put_transform(BitWriter& w, const AudioDecoder& d, const TransformBits& t)
{
    w.put(t.c0, 29);
    w.put(t.c1, 29);
    for (uint32_t b = 0; b < d.band_count; b++)
        w.put(b < t.scales.size() ? t.scales[b] : 0, 8);
    uint32_t j = 2;
    for (const auto& [width, values] : t.runs) {
        w.put(0, 1); // run of 8
        w.put(width, 4);
        // With width 0, no value bits are written at all. The j + i bound trims a run that would
        // pass the transform's end.
        for (size_t i = 0; width && i < 8 && j + i < d.transform_size; i++) {
            int32_t v = i < values.size() ? values[i] : 0;
            w.put(static_cast<uint32_t>(std::abs(v)), width);
            if (v)
                w.put(v < 0, 1);
        }
        j += 8;
    }
    // Everything after the given runs is zero: runs of 512 with width 0.
    while (j < d.transform_size) {
        w.put(1, 1);
        w.put(15, 4);
        w.put(0, 4);
        j += 512;
    }
}

// Writes transforms back to back: one per channel for DCT decoders (transform_count equals
// channels), and one for RDFT decoders.
std::vector<uint8_t> block(const AudioDecoder& d, const std::vector<TransformBits>& ts)
{
    BitWriter w;
    if (d.dct_kind)
        w.put(3, 2); // ignored bits
    for (const auto& t : ts)
        put_transform(w, d, t);
    return w.finish_words();
}

// The samples a block must give, computed from its coefficients with the
// public transforms.
std::vector<int16_t> reference_pcm(const AudioDecoder& d, std::vector<std::vector<float>> coeffs)
{
    // The coefficient vectors are taken by value because the inverse transforms overwrite them in
    // place.
    const uint32_t n = d.transform_size;
    std::vector<int32_t> wi(XFORM_WORK_INTS);
    std::vector<float> wf(xform_work_floats(n));
    std::vector<int16_t> out(n * coeffs.size());
    for (size_t t = 0; t < coeffs.size(); t++) {
        auto* run = d.dct_kind ? xform_dct_inverse : xform_real_inverse;
        run(n, coeffs[t].data(), wi.data(), wf.data());
        wi[0] = 0;
        for (uint32_t i = 0; i < n; i++) {
            // nearbyint under the default rounding mode rounds halves to even, which the DC test
            // relies on (2.5 becomes 2). Results outside int16 are clamped.
            double v = std::nearbyint(double(coeffs[t][i]) * d.output_scale);
            // Transforms are interleaved sample by sample, so stereo DCT output alternates between
            // transform 0 and transform 1.
            out[i * coeffs.size() + t] = static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
        }
    }
    return out;
}

// block_bytes is 2 bytes per coefficient times transforms per block. For example, 22050 Hz stereo
// DCT gives 1024 × 2 × 2 = 4096. The 22049 Hz case shows that N drops to 512 just below 22050 Hz.
TEST(AudioDecoder, GeometryByRateAndKind)
{
    struct Case {
        uint32_t rate, channels;
        bool dct;
        uint32_t n, bands, block_bytes;
    } cases[] = {
        {22049, 1, true, 512, 23, 1024},  {22050, 1, true, 1024, 23, 2048}, {22050, 2, true, 1024, 23, 4096},
        {44100, 1, true, 2048, 25, 4096}, {44100, 2, false, 4096, 25, 8192}, {8000, 1, false, 512, 18, 1024},
        {11025, 2, false, 1024, 23, 2048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " ch, dct " << c.dct);
        DecoderPtr d = open_decoder(c.rate, c.channels, c.dct);
        EXPECT_EQ(d->transform_size, c.n);
        EXPECT_EQ(d->band_count, c.bands);
        EXPECT_EQ(d->block_bytes, c.block_bytes);
        EXPECT_EQ(d->overlap_bytes, c.block_bytes / 16);
        EXPECT_EQ(d->transform_count, c.dct ? c.channels : 1);
        EXPECT_FLOAT_EQ(d->output_scale, float(2.0 / std::sqrt(double(c.n))));
        EXPECT_EQ(d->first_block, 1u);
        // band_bin counts coefficient pairs, so the closing entry N/2 marks the end of the last
        // band at coefficient N.
        EXPECT_EQ(d->band_bin[d->band_count], c.n / 2);
    }
}

TEST(AudioDecoder, BandStartsFor22050HzStereoDct)
{
    DecoderPtr d = open_decoder(22050, 2, true);
    const std::vector<uint32_t> want = {1,  4,  9,   13,  18,  23,  29,  35,  42,  50,  58,  68,
                                        79, 92, 107, 125, 146, 171, 204, 246, 297, 357, 441, 512};
    // 24 entries: the starts of all 23 bands plus the closing N/2.
    EXPECT_EQ(std::vector<uint32_t>(d->band_bin, d->band_bin + d->band_count + 1), want);
}

TEST(AudioDecoder, ScaleTable)
{
    const float* t = audio_scale_table();
    EXPECT_EQ(t[0], 1.0f);
    EXPECT_FLOAT_EQ(t[1], 1.1651987f);
    EXPECT_FLOAT_EQ(t[255], 8.5506674e16f);
    // Every entry is compared exactly against 10^(0.0664 q) rounded to float, not within a
    // tolerance.
    for (int q = 0; q < 256; q++)
        ASSERT_EQ(t[q], static_cast<float>(std::pow(10.0, 0.0664 * q))) << q;
}

// 22050 Hz mono RDFT: N = 1024, output scale 1/16, so a DC coefficient of
// 32 x gives samples of exactly x.
TEST(AudioDecoder, DcBlockRoundsToEvenAndClamps)
{
    struct Case {
        uint32_t c0;
        int16_t sample;
    } cases[] = {
        {float29(80, 23), 2},           // 2.5 -> 2
        {float29(112, 23), 4},          // 3.5 -> 4
        {float29(80, 23, true), -2},    // -2.5 -> -2
        {float29(32 * 1000, 23), 1000}, //
        {float29(1 << 22, 23), 32767}, // 131072 clamps
        {float29(0x7FFFFF, 23, true), -32768},
        {float29(0x7FFFFF, 24), 0}, // exponents 24..31 are zero whatever the mantissa
        {float29(0x7FFFFF, 31, true), 0},
        {float29(1 << 20, 10), 4}, // 2^20 * 2^-13 = 128 -> 4
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.c0);
        // Each case gets a fresh decoder so its block is a first block, which is not cross-faded
        // with any earlier one.
        DecoderPtr d = open_decoder(22050, 1, false);
        TransformBits t;
        t.c0 = c.c0;
        std::vector<uint8_t> data = block(*d, {t});
        const int16_t* pcm = nullptr;
        uint32_t bytes = 0;
        const uint8_t* next = nullptr;
        ASSERT_EQ(adec_decode_block(d.get(), &pcm, &bytes, data.data(), data.data() + data.size(), &next), 1);
        EXPECT_EQ(next, data.data() + data.size());
        // The block is 2048 bytes, but the last 128 bytes are held back as the overlap for the
        // next block's fade.
        EXPECT_EQ(bytes, 2048u - 128u);
        for (uint32_t i = 0; i < 1024; i++)
            ASSERT_EQ(pcm[i], c.sample) << i;
    }
}

// A zero-width run that crosses band starts leaves the band containing its
// last coefficient current; a magnitude of 0 has no sign bit.
TEST(AudioDecoder, RunsBandsAndSignsMatchTheReference)
{
    for (uint32_t channels : {1u, 2u}) {
        for (bool dct : {true, false}) {
            SCOPED_TRACE(testing::Message() << channels << " ch, dct " << dct);
            DecoderPtr d = open_decoder(22050, channels, dct);
            const uint32_t n = d->transform_size;
            std::vector<TransformBits> ts(d->transform_count);
            std::vector<std::vector<float>> coeffs(d->transform_count, std::vector<float>(n, 0.0f));
            const float* table = audio_scale_table();
            for (uint32_t t = 0; t < d->transform_count; t++) {
                TransformBits& tb = ts[t];
                // With exponent 20 the value is scaled by 2^-3, hence (300 + t) / 8; c1 with
                // exponent 21 is −5000 / 4.
                tb.c0 = float29(300 + t, 20);
                tb.c1 = float29(5000, 21, true);
                coeffs[t][0] = (300.0f + t) / 8;
                coeffs[t][1] = -5000.0f / 4;
                for (uint32_t b = 0; b < d->band_count; b++)
                    tb.scales.push_back(static_cast<uint8_t>(10 + 3 * b + t));
                // Coefficients 2..9: zero-width run across the starts at 2 and 8.
                // Then 10..17 and 18..25 with mixed magnitudes and signs.
                tb.runs = {{0, {}}, {5, {1, -2, 0, 31, -31, 0, 7, 1}}, {3, {-1, 0, 0, 7, 2, -3, 0, 1}}};
                // Coefficients 2 to 9 belong to the zero-width run, so the reference values start
                // at 10.
                int32_t j = 10;
                for (size_t r = 1; r < tb.runs.size(); r++) {
                    for (int32_t v : tb.runs[r].second) {
                        uint32_t b = 0;
                        // Finds each coefficient's band from its own position, independent of the
                        // run it sits in. Coefficient j lies in band b when 2 × band_bin[b] ≤ j <
                        // 2 × band_bin[b + 1]; with starts at 2 and 8, coefficient 10 is in band
                        // 1.
                        while (b + 1 < d->band_count && 2 * d->band_bin[b + 1] <= uint32_t(j))
                            b++;
                        float scale = table[tb.scales[b]];
                        coeffs[t][j++] = static_cast<float>(double(v) * scale);
                    }
                }
            }
            std::vector<uint8_t> data = block(*d, ts);
            const int16_t* pcm = nullptr;
            const uint8_t* next = nullptr;
            // A null bytes pointer is accepted when only the samples are wanted.
            ASSERT_EQ(adec_decode_block(d.get(), &pcm, nullptr, data.data(), data.data() + data.size(), &next), 1);
            EXPECT_EQ(next, data.data() + data.size());
            std::vector<int16_t> want = reference_pcm(*d, coeffs);
            EXPECT_EQ(std::vector<int16_t>(pcm, pcm + want.size()), want);
        }
    }
}

TEST(AudioDecoder, CrossFadesEachBlockWithTheTailOfThePrevious)
{
    // The fade length is overlap_bytes 128 / 2 bytes per sample, which gives 64 samples.
    DecoderPtr d = open_decoder(22050, 1, false); // N 1024, 64-sample fade
    auto dc_block = [&](int32_t sample) {
        TransformBits t;
        t.c0 = float29(std::abs(sample) * 32, 23, sample < 0);
        return block(*d, {t});
    };
    std::vector<uint8_t> a = dc_block(1000), b = dc_block(-301);
    const int16_t* pcm = nullptr;
    uint32_t bytes = 0;
    ASSERT_EQ(adec_decode_block(d.get(), &pcm, &bytes, a.data(), a.data() + a.size(), nullptr), 1);
    EXPECT_EQ(pcm[0], 1000); // the first block is not faded
    ASSERT_EQ(adec_decode_block(d.get(), &pcm, &bytes, b.data(), b.data() + b.size(), nullptr), 1);
    EXPECT_EQ(bytes, 1920u);
    for (int32_t i = 0; i < 64; i++) {
        // A linear blend from the old tail to the new block, rounded down. At i = 32 it gives
        // (32000 − 9632) / 64 = 349.5, so 349.
        int32_t want = static_cast<int32_t>(std::floor((1000.0 * (64 - i) - 301.0 * i) / 64));
        ASSERT_EQ(pcm[i], want) << i;
    }
    for (int32_t i = 64; i < 1024; i++)
        ASSERT_EQ(pcm[i], -301) << i;
}

struct Collected {
    std::vector<int16_t> pcm;
    size_t silence = 0;
    size_t calls = 0;
};

// A null pcm pointer signals silence. Silence is counted in bytes, while real output is stored as
// samples (bytes / 2).
void collect(void* ctx, const int16_t* pcm, uint32_t bytes)
{
    auto* c = static_cast<Collected*>(ctx);
    c->calls++;
    if (pcm)
        c->pcm.insert(c->pcm.end(), pcm, pcm + bytes / 2);
    else
        c->silence += bytes;
}

std::vector<uint8_t> packet_body(uint32_t decoded_size, const std::vector<std::vector<uint8_t>>& blocks)
{
    // The first 4 bytes hold the decoded size word, in host byte order, ahead of the blocks.
    std::vector<uint8_t> body(4);
    std::memcpy(body.data(), &decoded_size, 4);
    for (const auto& b : blocks)
        body.insert(body.end(), b.begin(), b.end());
    return body;
}

TEST(AudioDecoder, PacketCutsTheLastBlockToTheDecodedSize)
{
    DecoderPtr d = open_decoder(22050, 2, true); // 3840 bytes per block
    TransformBits t;
    t.c0 = float29(64 * 100, 23);
    std::vector<uint8_t> blk = block(*d, {t, t});
    // Asks for one full 3840-byte block plus 1000 bytes of the second. That yields 4840 bytes, or
    // 2420 samples, with no silence.
    std::vector<uint8_t> body = packet_body(3840 + 1000, {blk, blk});
    Collected c;
    EXPECT_EQ(adec_decode_packet(d.get(), body.data(), body.size(), 1u << 20, collect, &c), 4840u);
    EXPECT_EQ(c.pcm.size(), 2420u);
    EXPECT_EQ(c.silence, 0u);
}

// Damaged packets: a block running past the body becomes silence for the rest
// of the decoded size (up to the limit), without reading outside the body.
TEST(AudioDecoder, TruncatedPacketsEndInSilence)
{
    DecoderPtr d = open_decoder(22050, 1, true); // 1920 bytes per block
    TransformBits t;
    t.c0 = float29(32 * 100, 23);
    std::vector<uint8_t> blk = block(*d, {t});
    struct Case {
        size_t cut;           // bytes removed from the end of a two-block body
        uint32_t decoded;     // the size word
        uint32_t limit;
        size_t pcm_bytes, silence;
    } cases[] = {
        {4, 3840, 1u << 20, 1920, 1920},
        {blk.size(), 3840, 1u << 20, 1920, 1920},
        {blk.size() + 2, 3840, 1u << 20, 0, 3840},
        {2 * blk.size(), 0xFFFFFFFFu, 5000, 0, 5000},
        {0, 0xFFFFFFFFu, 5000, 3840, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "cut " << c.cut << " decoded " << c.decoded);
        std::vector<uint8_t> full = packet_body(c.decoded, {blk, blk});
        // Exactly sized copy so that the sanitizer sees any over-read.
        std::vector<uint8_t> body(full.begin(), full.end() - c.cut);
        Collected out;
        adec_decode_packet(d.get(), body.data(), body.size(), c.limit, collect, &out);
        EXPECT_EQ(out.pcm.size() * 2, c.pcm_bytes);
        EXPECT_EQ(out.silence, c.silence);
    }
    Collected none;
    // Three bytes cannot hold the size word, so nothing is decoded and the callback is never
    // called.
    EXPECT_EQ(adec_decode_packet(d.get(), blk.data(), 3, 100, collect, &none), 0u);
    EXPECT_EQ(none.calls, 0u);
}

} // namespace
