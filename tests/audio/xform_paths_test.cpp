// Every code path of the transform steps (the plain one and each SIMD level
// this processor can be capped to) gives the plain routines' floats, bit for
// bit, on seeded random input at every size; so do the whole transforms
// (and the decoder's PCM: audio_roundtrip_test).
//
// Where float arithmetic is evaluated in a wider format (FLT_EVAL_METHOD != 0:
// x87 code of a 32-bit build without SSE), the plain path rounds its
// intermediate results differently from the vector units, so there the
// outputs are compared within 1e-5 of the largest output magnitude (a few
// float steps over the passes' depth) instead.
#include "audio/xform.h"
#include "audio/xform_kernels.h"
#include "base/cpu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr uint32_t GUARD = 16;
constexpr float CANARY_WANT = 1234.5f, CANARY_GOT = -987.25f;

// A destination with GUARD floats of canary on either side.
struct Guarded {
    Guarded(size_t n, float canary) : v(n + 2 * GUARD, canary), canary(canary) {}
    float* data() { return v.data() + GUARD; }
    bool guards_intact() const
    {
        for (uint32_t g = 0; g < GUARD; g++)
            if (v[g] != canary || v[v.size() - 1 - g] != canary)
                return false;
        return true;
    }
    std::vector<float> v;
    float canary;
};

// Inputs of every magnitude the decoder meets, with zeros sprinkled in.
std::vector<float> random_floats(size_t n, std::mt19937& rng, float range)
{
    std::uniform_real_distribution<float> dist(-range, range);
    std::vector<float> a(n);
    for (float& v : a)
        v = rng() % 16 == 0 ? 0.0f : dist(rng) * std::ldexp(1.0f, static_cast<int>(rng() % 12) - 6);
    return a;
}

::testing::AssertionResult same_floats(const float* want, const float* got, size_t n)
{
#if FLT_EVAL_METHOD == 0
    if (std::memcmp(want, got, n * sizeof(float)) == 0)
        return ::testing::AssertionSuccess();
    for (size_t i = 0; i < n; i++)
        if (std::memcmp(want + i, got + i, sizeof(float)) != 0)
            return ::testing::AssertionFailure() << "float " << i << ": want " << want[i] << ", got " << got[i];
#else
    float peak = 0.0f;
    for (size_t i = 0; i < n; i++)
        peak = std::max(peak, std::fabs(want[i]));
    for (size_t i = 0; i < n; i++)
        if (!(std::fabs(want[i] - got[i]) <= 1e-5f * peak))
            return ::testing::AssertionFailure() << "float " << i << ": want " << want[i] << ", got " << got[i];
#endif
    return ::testing::AssertionSuccess();
}

// Runs one step on the plain table and on the level's, each into its own
// guarded destinations, and compares outputs, guards and the inputs after.
template <class Step>
void check_step(const char* name, int level, uint32_t seed, size_t out_size, size_t outs, Step step)
{
    SCOPED_TRACE(::testing::Message() << name << " at level " << level << ", seed " << seed);
    const XformKernels* plain = xform_kernels_for_level(CPU_SIMD_NONE);
    const XformKernels* path = xform_kernels_for_level(level);
    std::vector<Guarded> want(outs, Guarded(out_size, CANARY_WANT)), got(outs, Guarded(out_size, CANARY_GOT));
    step(plain, want);
    step(path, got);
    for (size_t o = 0; o < outs; o++) {
        ASSERT_TRUE(same_floats(want[o].data(), got[o].data(), out_size)) << "output " << o;
        ASSERT_TRUE(want[o].guards_intact() && got[o].guards_intact()) << "output " << o << " written outside";
    }
}

TEST(XformPaths, EveryStepMatchesThePlainOneAtEveryLevelAndSize)
{
    for (int level = CPU_SIMD_NONE; level <= cpu_simd_level(); level++) {
        for (uint32_t n = 4; n <= XFORM_MAX_SIZE; n *= 2) {
            const uint32_t m = n / 2;
            std::mt19937 rng(n * 8 + level);
            // Twiddles need not be the real ones: the steps only multiply by them.
            const std::vector<float> a = random_floats(n, rng, 1000.0f), tw = random_floats(3 * n, rng, 1.0f);
            const std::vector<float> xr = random_floats(m, rng, 1000.0f), xi = random_floats(m, rng, 1000.0f);
            const std::vector<float> a0 = a, xr0 = xr, xi0 = xi;
            const uint32_t seed = n * 8 + level;

            check_step("real_pre", level, seed, m, 2, [&](const XformKernels* k, std::vector<Guarded>& o) {
                k->real_pre(n, a.data(), tw.data(), tw.data() + n, o[0].data(), o[1].data());
            });
            check_step("dct_pre", level, seed, n, 1, [&](const XformKernels* k, std::vector<Guarded>& o) {
                k->dct_pre(n, a.data(), tw.data(), tw.data() + n, o[0].data());
            });
            for (uint32_t s = 1; m / s > 4; s *= 4)
                check_step("radix4", level, seed * 16 + s, m, 2, [&](const XformKernels* k, std::vector<Guarded>& o) {
                    k->radix4(m, s, xr.data(), xi.data(), o[0].data(), o[1].data(), tw.data());
                });
            if (m >= 4)
                check_step("last4", level, seed, 2 * m, 1, [&](const XformKernels* k, std::vector<Guarded>& o) {
                    k->last4(m, xr.data(), xi.data(), o[0].data());
                });
            check_step("last2", level, seed, 2 * m, 1, [&](const XformKernels* k, std::vector<Guarded>& o) {
                k->last2(m, xr.data(), xi.data(), o[0].data());
            });
            ASSERT_EQ(a, a0) << "n " << n << ": an input was written";
            ASSERT_EQ(xr, xr0) << "n " << n;
            ASSERT_EQ(xi, xi0) << "n " << n;
        }
    }
}

// Selects a level for the public functions: the use-SIMD switch on, the
// processor capped.
void use_level(int level)
{
    cpu_select_mmx(0);
    cpu_force_simd(level);
}

TEST(XformPaths, WholeTransformsMatchThePlainPathAtEveryLevel)
{
    for (uint32_t n = 4; n <= XFORM_MAX_SIZE; n *= 2) {
        std::mt19937 rng(n);
        const std::vector<float> in = random_floats(n, rng, 1000.0f);
        for (bool dct : {false, true}) {
            auto run = dct ? xform_dct_inverse : xform_real_inverse;
            std::vector<int32_t> wi(XFORM_WORK_INTS, 0);
            std::vector<float> wf(xform_work_floats(n));
            use_level(CPU_SIMD_NONE);
            std::vector<float> want = in;
            run(n, want.data(), wi.data(), wf.data());
            for (int level = CPU_SIMD_SSE2; level <= cpu_simd_level(); level++) {
                SCOPED_TRACE(::testing::Message() << (dct ? "dct" : "real") << " n " << n << " level " << level);
                use_level(level);
                std::vector<float> got = in;
                run(n, got.data(), wi.data(), wf.data());
                ASSERT_TRUE(same_floats(want.data(), got.data(), n));
            }
        }
    }
    cpu_force_simd(-1);
}

} // namespace
