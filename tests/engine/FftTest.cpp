/*
 * Checks the radix-2 FFT against a direct DFT computed in double precision. prepareFft must run
 * before fftTransform: it fills the plan with the length, a bit-reversal table and n/2 twiddles.
 * The transform then works in place on exactly plan.size points. The forward transform uses the
 * negative exponent, and the inverse is left unscaled, so a forward then inverse pass returns n
 * times the input. A length that is not a positive power of two yields an empty plan, and the
 * transform then leaves the data untouched.
 */
#include "engine/Fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace corvane
{
namespace
{
// Deterministic test signal: each sample takes two linear congruential steps, one for the real
// part and one for the imaginary part. The top 24 bits over 2^24 fall in [0, 1), so both parts lie
// in [-0.5, 0.5).
std::vector<std::complex<float>> randomSignal (int32_t n, uint32_t seed)
{
    std::vector<std::complex<float>> x (static_cast<size_t> (n));
    for (auto& v : x)
    {
        seed = seed * 1664525u + 1013904223u;
        const float re = static_cast<float> (seed >> 8) / 16777216.0f - 0.5f;
        seed = seed * 1664525u + 1013904223u;
        const float im = static_cast<float> (seed >> 8) / 16777216.0f - 0.5f;
        v = { re, im };
    }
    return x;
}

// Reference transform straight from the definition, in double precision.
std::vector<std::complex<double>> naiveDft (const std::vector<std::complex<float>>& x, bool inverse)
{
    const size_t n = x.size();
    const double sign = inverse ? 1.0 : -1.0;
    std::vector<std::complex<double>> out (n);
    for (size_t k = 0; k < n; ++k)
        for (size_t t = 0; t < n; ++t)
        {
            // Reducing k*t modulo n before converting keeps the angle within one turn, so
            // precision does not fall with the index. For n = 4096, k = t = 4095, the product
            // 16769025 reduces to 1.
            const double angle = sign * 2.0 * M_PI * static_cast<double> ((k * t) % n) / static_cast<double> (n);
            out[k] += std::complex<double> (x[t]) * std::polar (1.0, angle);
        }
    return out;
}
} // namespace

TEST (Fft, PlanOfEightHasReversedIndicesAndEighthTurnTwiddles)
{
    FftPlan plan;
    prepareFft (plan, 8);
    EXPECT_EQ (plan.size, 8);
    // Each index is its three bits reversed: 1 = 001 becomes 100 = 4, and 3 = 011 becomes 110 = 6.
    EXPECT_EQ (plan.bitReverse, (std::vector<int32_t> { 0, 4, 2, 6, 1, 5, 3, 7 }));

    // A size-8 plan holds n/2 = 4 twiddles, at angles 0, -pi/4, -pi/2 and -3pi/4.
    ASSERT_EQ (plan.twiddles.size(), 4u);
    for (size_t k = 0; k < 4; ++k)
    {
        const double angle = -M_PI / 4.0 * static_cast<double> (k);
        EXPECT_NEAR (plan.twiddles[k].real(), std::cos (angle), 1e-6) << "k=" << k;
        EXPECT_NEAR (plan.twiddles[k].imag(), std::sin (angle), 1e-6) << "k=" << k;
    }
}

TEST (Fft, AgreesWithTheDefinitionAndRoundTrips)
{
    struct Case
    {
        int32_t n;
        const char* why;
    };
    const Case cases[] = {
        { 1, "a single point is its own transform" },
        { 2, "one butterfly, no reordering" },
        { 8, "three stages with a real permutation" },
        { 512, "the convolver's frame length" },
        { 4096, "deep enough for twiddle rounding to accumulate" },
    };

    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.why);
        FftPlan plan;
        prepareFft (plan, c.n);
        // The seed depends on n, so each length gets a different signal.
        const auto input = randomSignal (c.n, 77u + static_cast<uint32_t> (c.n));

        for (bool inverse : { false, true })
        {
            auto data = input;
            fftTransform (plan, data.data(), inverse);
            const auto expected = naiveDft (input, inverse);

            // The bound is relative to the largest expected magnitude, so rounding that grows with
            // the output's size does not fail long transforms.
            double scale = 0.0;
            for (const auto& v : expected)
                scale = std::max (scale, std::abs (v));
            for (size_t k = 0; k < data.size(); ++k)
                ASSERT_LT (std::abs (std::complex<double> (data[k]) - expected[k]), 1e-5 * scale)
                    << "n=" << c.n << " inverse=" << inverse << " bin " << k;
        }

        auto data = input;
        fftTransform (plan, data.data(), false);
        fftTransform (plan, data.data(), true);
        for (size_t k = 0; k < data.size(); ++k)
        {
            // The inverse is unscaled, so the round trip holds n times the input and is divided by
            // n here.
            const std::complex<float> back = data[k] / static_cast<float> (c.n);
            ASSERT_NEAR (back.real(), input[k].real(), 1e-5f) << "n=" << c.n << " sample " << k;
            ASSERT_NEAR (back.imag(), input[k].imag(), 1e-5f) << "n=" << c.n << " sample " << k;
        }
    }
}

TEST (Fft, LengthsThatAreNotPowersOfTwoGiveAnEmptyPlanThatTransformsNothing)
{
    // Covers zero, a negative length, even non-powers and one past a power of two.
    for (int32_t n : { 0, -8, 6, 12, 513 })
    {
        FftPlan plan;
        prepareFft (plan, n);
        EXPECT_EQ (plan.size, 0) << "n=" << n;
        EXPECT_TRUE (plan.bitReverse.empty()) << "n=" << n;
        EXPECT_TRUE (plan.twiddles.empty()) << "n=" << n;

        // The buffer is filled with a marked value; an empty plan must write nothing, so every
        // point keeps (1, 2).
        std::vector<std::complex<float>> data (16, { 1.0f, 2.0f });
        fftTransform (plan, data.data(), false);
        for (const auto& v : data)
            EXPECT_EQ (v, std::complex<float> (1.0f, 2.0f));
    }
}
} // namespace corvane
