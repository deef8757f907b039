// Every code path of the encoder's kernels (each SIMD level this processor
// can be capped to) gives exactly the plain routines' results on seeded
// random input: flat, noisy and extreme blocks, odd pitches and offsets, and
// transform inputs from pixels and from residuals of both signs.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "base/cpu.h"
#include "encoder/kernels.h"

namespace {

constexpr uint32_t SEED = 20261213;

// A picture area whose content is of one of several kinds, so that sums
// reach both their smallest and their largest values.
std::vector<uint8_t> random_area(std::mt19937& rng, size_t n, int kind)
{
    std::vector<uint8_t> v(n);
    const uint8_t base = static_cast<uint8_t>(rng());
    for (size_t i = 0; i < n; i++) {
        switch (kind) {
        case 0: v[i] = base; break;                                            // flat
        case 1: v[i] = static_cast<uint8_t>(base + rng() % 9); break;           // gentle noise
        case 2: v[i] = static_cast<uint8_t>(rng()); break;                      // anything
        default: v[i] = (rng() & 1) ? 255 : 0; break;                           // extremes
        }
    }
    return v;
}

} // namespace

TEST(EncoderKernels, EveryLevelMatchesThePlainDifferences)
{
    const VencKernels* plain = venc_kernels_for_level(CPU_SIMD_NONE);
    std::mt19937 rng(SEED);
    for (int i = 0; i < 3000; i++) {
        const ptrdiff_t pa = 8 + static_cast<ptrdiff_t>(rng() % 60), pb = 8 + static_cast<ptrdiff_t>(rng() % 60);
        const std::vector<uint8_t> a = random_area(rng, static_cast<size_t>(pa) * 8 + 8, static_cast<int>(rng() % 4));
        const std::vector<uint8_t> b = random_area(rng, static_cast<size_t>(pb) * 8 + 8, static_cast<int>(rng() % 4));
        const size_t oa = rng() % 8, ob = rng() % 8; // any alignment
        const std::vector<uint8_t> small = random_area(rng, 64, static_cast<int>(rng() % 4));
        const std::vector<uint8_t> big = random_area(rng, 256, static_cast<int>(rng() % 4));
        const unsigned sad = plain->sad_8x8(a.data() + oa, pa, b.data() + ob, pb);
        const uint32_t sse = plain->sse_8x8(a.data() + oa, pa, b.data() + ob, pb);
        const uint32_t doubled = plain->sse_doubled(small.data(), big.data());
        for (int level = CPU_SIMD_SSE2; level <= cpu_simd_level(); level++) {
            const VencKernels* k = venc_kernels_for_level(level);
            SCOPED_TRACE(::testing::Message() << "seed " << SEED << " case " << i << " level " << level);
            EXPECT_EQ(sad, k->sad_8x8(a.data() + oa, pa, b.data() + ob, pb));
            EXPECT_EQ(sse, k->sse_8x8(a.data() + oa, pa, b.data() + ob, pb));
            EXPECT_EQ(doubled, k->sse_doubled(small.data(), big.data()));
        }
    }
}

TEST(EncoderKernels, EveryLevelGivesThePlainTransformBits)
{
    const VencKernels* plain = venc_kernels_for_level(CPU_SIMD_NONE);
    std::mt19937 rng(SEED);
    for (int i = 0; i < 3000; i++) {
        int16_t f[64];
        const int kind = i % 4;
        for (int16_t& v : f) {
            if (kind == 0) // pixels
                v = static_cast<int16_t>(rng() % 256);
            else if (kind == 1) // small residual
                v = static_cast<int16_t>(static_cast<int>(rng() % 17) - 8);
            else if (kind == 2) // full residual range
                v = static_cast<int16_t>(static_cast<int>(rng() % 511) - 255);
            else // sparse: mostly zero, the all-zero block included
                v = static_cast<int16_t>(rng() % 8 == 0 && (i / 4) % 4 ? static_cast<int>(rng() % 511) - 255 : 0);
        }
        // Guards around the output: an unwritten or overwritten float shows up.
        float want[66], got[66];
        std::memset(want, 0x11, sizeof want);
        plain->fdct(f, want + 1);
        for (int level = CPU_SIMD_SSE2; level <= cpu_simd_level(); level++) {
            std::memset(got, 0x11, sizeof got);
            venc_kernels_for_level(level)->fdct(f, got + 1);
            ASSERT_EQ(0, std::memcmp(want, got, sizeof want))
                << "seed " << SEED << " case " << i << " level " << level;
        }
    }
}

TEST(EncoderKernels, SelectionFollowsTheLevelCap)
{
    for (int level = CPU_SIMD_NONE; level <= cpu_simd_level(); level++) {
        cpu_force_simd(level);
        EXPECT_EQ(venc_kernels_for_level(level), venc_kernels_select()) << "level " << level;
    }
    cpu_force_simd(-1);
}
