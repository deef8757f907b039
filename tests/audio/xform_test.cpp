/*
 * Checks the inverse real and DCT transforms against their defining sums, computed directly in
 * double precision. It also checks exact single-term results and that a forward then inverse pass
 * returns the input scaled by n/2. Finally it checks that the int and float work areas are filled
 * on the first call and then reused unchanged. Each call takes the size, the data (transformed in
 * place) and both work areas; Work sizes these areas for one n.
 */
#include "audio/xform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

struct Work {
    explicit Work(uint32_t n) : ints(XFORM_WORK_INTS), floats(xform_work_floats(n)) {}
    std::vector<int32_t> ints;
    std::vector<float> floats;
};

// The input is packed as a[0] = DC, a[1] = Nyquist, then cosine and sine pairs for k = 1 to n/2 -
// 1. The DC and Nyquist terms are halved, and cos(pi t) alternates between +1 and -1 for the
// Nyquist term.
std::vector<double> naive_real_inverse(const std::vector<float>& a)
{
    const size_t n = a.size();
    std::vector<double> out(n);
    const double pi = std::acos(-1.0);
    for (size_t t = 0; t < n; t++) {
        double s = (a[0] + a[1] * std::cos(pi * t)) / 2;
        for (size_t k = 1; k < n / 2; k++)
            s += a[2 * k] * std::cos(2 * pi * k * t / n) + a[2 * k + 1] * std::sin(2 * pi * k * t / n);
        out[t] = s;
    }
    return out;
}

// a[0] enters at full weight, not halved, so a lone a[0] = 3 gives 3 in every output, as
// SingleTermInputs expects.
std::vector<double> naive_dct_inverse(const std::vector<float>& a)
{
    const size_t n = a.size();
    std::vector<double> out(n);
    const double pi = std::acos(-1.0);
    for (size_t k = 0; k < n; k++) {
        double s = 0;
        for (size_t j = 0; j < n; j++)
            s += a[j] * std::cos(pi * j * (k + 0.5) / n);
        out[k] = s;
    }
    return out;
}

std::vector<float> random_input(uint32_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1000.0f, 1000.0f);
    std::vector<float> a(n);
    for (auto& v : a)
        v = dist(rng);
    return a;
}

// Single-precision rounding over log2(n) stages: the error grows with the
// magnitude of the result, bounded here relative to the input's energy.
double tolerance(const std::vector<float>& a)
{
    double e = 0;
    for (float v : a)
        e += double(v) * v;
    // For 4096 uniform values in ±1000, the energy's square root is about 36950, so the bound
    // comes to about 2e-6 x 36950 x 12 ≈ 0.89.
    return 2e-6 * std::sqrt(e) * std::log2(double(a.size()));
}

TEST(Xform, MatchesTheDefiningSumsAtEverySize)
{
    for (uint32_t n : {4u, 8u, 16u, 32u, 64u, 512u, 1024u, 2048u, 4096u}) {
        SCOPED_TRACE(n);
        const std::vector<float> in = random_input(n, n);
        for (bool dct : {false, true}) {
            Work w(n);
            std::vector<float> a = in;
            (dct ? xform_dct_inverse : xform_real_inverse)(n, a.data(), w.ints.data(), w.floats.data());
            std::vector<double> want = dct ? naive_dct_inverse(in) : naive_real_inverse(in);
            for (uint32_t i = 0; i < n; i++)
                ASSERT_NEAR(a[i], want[i], tolerance(in)) << (dct ? "dct" : "real") << ", sample " << i;
        }
    }
}

TEST(Xform, SingleTermInputs)
{
    const uint32_t n = 1024;
    Work w(n);
    std::vector<float> a(n, 0.0f);
    a[0] = 3.0f;
    // Only the halved DC term is present: 3 / 2 = 1.5 at every sample.
    xform_real_inverse(n, a.data(), w.ints.data(), w.floats.data());
    for (uint32_t i = 0; i < n; i++)
        ASSERT_FLOAT_EQ(a[i], 1.5f) << i;

    std::fill(a.begin(), a.end(), 0.0f);
    a[1] = 3.0f;
    // A lone Nyquist term alternates its sign with each sample.
    xform_real_inverse(n, a.data(), w.ints.data(), w.floats.data());
    for (uint32_t i = 0; i < n; i++)
        ASSERT_FLOAT_EQ(a[i], i % 2 ? -1.5f : 1.5f) << i;

    Work wd(n);
    std::fill(a.begin(), a.end(), 0.0f);
    a[0] = 3.0f;
    xform_dct_inverse(n, a.data(), wd.ints.data(), wd.floats.data());
    for (uint32_t i = 0; i < n; i++)
        ASSERT_NEAR(a[i], 3.0f, 1e-5f) << i;
}

TEST(Xform, TablesAreBuiltOnceAndReused)
{
    for (bool dct : {false, true}) {
        SCOPED_TRACE(dct);
        const uint32_t n = 2048;
        Work w(n);
        auto run = dct ? xform_dct_inverse : xform_real_inverse;
        const std::vector<float> in = random_input(n, 7);
        std::vector<float> first = in;
        run(n, first.data(), w.ints.data(), w.floats.data());
        // The first call must have written the int work area, so the second call can be checked
        // for reusing it.
        EXPECT_NE(w.ints[0], 0);
        const std::vector<int32_t> ints = w.ints;
        const std::vector<float> floats = w.floats;
        std::vector<float> second = in;
        run(n, second.data(), w.ints.data(), w.floats.data());
        EXPECT_EQ(first, second);
        EXPECT_EQ(ints, w.ints);
        EXPECT_EQ(floats, w.floats);
    }
}

TEST(Xform, ForwardThenInverseGivesTheInputTimesHalfN)
{
    for (uint32_t n : {8u, 512u, 4096u}) {
        for (bool dct : {false, true}) {
            SCOPED_TRACE(testing::Message() << "n " << n << " dct " << dct);
            Work w(n);
            const std::vector<float> in = random_input(n, n + dct);
            std::vector<float> a = in;
            (dct ? xform_dct_forward : xform_real_forward)(n, a.data(), w.ints.data(), w.floats.data());
            (dct ? xform_dct_inverse : xform_real_inverse)(n, a.data(), w.ints.data(), w.floats.data());
            for (uint32_t i = 0; i < n; i++)
                ASSERT_NEAR(a[i], in[i] * (n / 2.0f), tolerance(in) * n) << i;
        }
    }
}

} // namespace
