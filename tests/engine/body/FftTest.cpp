/*
 * Tests the radix-2 FFT. prepareFft builds a plan of bit-reversed indices and twiddles for a
 * power-of-two size, and fftTransform or fftTransformOn apply it in place, forward or inverse.
 * Results are checked against a double-precision DFT taken from the definition, and an
 * unnormalized round trip must return the input. A plain scalar butterfly transform sets the bits
 * that every vector path must reproduce, on random, real and all-zero inputs. Sizes that are not
 * powers of two give an empty plan, whose transform leaves the data alone.
 */
#include "engine/body/Fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

namespace corvane
{
namespace
{
// Takes two generator steps per point, one for each part. seed >> 8 divided by 16777216 lies in
// [0, 1), so both parts fall in [-0.5, 0.5).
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
            // (k * t) % n keeps the angle within one turn, since the exponential repeats every n.
            // For n = 4096 the raw product reaches about 16.7 million, and the reduction keeps
            // that size out of the angle's rounding.
            const double angle = sign * 2.0 * M_PI * static_cast<double> ((k * t) % n) / static_cast<double> (n);
            out[k] += std::complex<double> (x[t]) * std::polar (1.0, angle);
        }
    return out;
}

// The kinds of input the bit-for-bit test feeds every path.
enum class Values
{
    random,    // random parts, a quarter of them zeros of either sign: rounding shows in every output
    real,      // random real parts, imaginary zeros of either sign, as the convolver transforms
    zerosOnly, // zeros of either sign: every output is a zero whose sign follows the operations,
               // so a twiddle of 1 or -i taken as exact (its products skipped) shows here
};

std::vector<std::complex<float>> testValues (Values kind, int32_t n, uint32_t seed)
{
    std::vector<std::complex<float>> x = randomSignal (n, seed);
    // pick is the top 8 bits, 0..255. Below zeroShare the value becomes a zero whose sign follows
    // pick's low bit. A share of 64 zeroes a quarter of the parts, and 256 zeroes all of them.
    const auto zeroOr = [&seed] (float v, uint32_t zeroShare) {
        seed = seed * 1664525u + 1013904223u;
        const uint32_t pick = seed >> 24;
        return pick >= zeroShare ? v : (pick & 1) != 0 ? -0.0f : 0.0f;
    };
    const uint32_t always = 256;
    for (auto& v : x)
    {
        if (kind == Values::random)
            v = { zeroOr (v.real(), 64), zeroOr (v.imag(), 64) };
        if (kind == Values::real)
            v = { v.real(), zeroOr (v.imag(), always) };
        if (kind == Values::zerosOnly)
            v = { zeroOr (v.real(), always), zeroOr (v.imag(), always) };
    }
    return x;
}

// The transform as the plain definition of the algorithm: the permutation by
// index bits, then every stage's butterflies one at a time, each as four
// products and six sums in the order written.
std::vector<std::complex<float>> scalarTransform (const FftPlan& plan, std::vector<std::complex<float>> x, bool inverse)
{
    const int32_t n = plan.size;
    // For a power of two, bits ends at log2 n: 8 gives 3, while 1 gives 0 and skips both the
    // permutation and the stages.
    int32_t bits = 0;
    while ((int32_t (1) << bits) < n)
        ++bits;
    for (int32_t i = 0; i < n; ++i)
    {
        int32_t reversed = 0;
        for (int32_t m = 0; m < bits; ++m)
            reversed |= ((i >> m) & 1) << (bits - 1 - m);
        // Swapping only when i < reversed moves each pair once, because a second swap would undo
        // it. For n = 8, 1 pairs with 4 and 3 with 6.
        if (i < reversed)
            std::swap (x[static_cast<size_t> (i)], x[static_cast<size_t> (reversed)]);
    }
    for (int32_t length = 2; length <= n; length *= 2)
        for (int32_t start = 0; start < n; start += length)
            for (int32_t j = 0; j < length / 2; ++j)
            {
                // A stage of a given length uses every (n / length)-th twiddle. Length 2 uses
                // index 0 only; length n uses every entry j.
                const std::complex<float> w = plan.twiddles[static_cast<size_t> (j * (n / length))];
                const float wr = w.real();
                // The inverse uses the conjugate twiddle, matching the positive sign in naiveDft.
                const float wi = inverse ? -w.imag() : w.imag();
                std::complex<float>& top = x[static_cast<size_t> (start + j)];
                std::complex<float>& bottom = x[static_cast<size_t> (start + j + length / 2)];
                // The complex product is written out so its rounding order is fixed; every vector
                // path must give these exact results.
                const float tr = bottom.real() * wr - bottom.imag() * wi;
                const float ti = bottom.real() * wi + bottom.imag() * wr;
                bottom = { top.real() - tr, top.imag() - ti };
                top = { top.real() + tr, top.imag() + ti };
            }
    return x;
}

bool sameBits (const std::vector<std::complex<float>>& a, const std::vector<std::complex<float>>& b)
{
    // memcmp compares raw bytes, so +0 and -0 differ; the zerosOnly inputs rely on this.
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (a[0])) == 0;
}
} // namespace

TEST (Fft, PlanOfEightHasReversedIndicesAndEighthTurnTwiddles)
{
    FftPlan plan;
    prepareFft (plan, 8);
    EXPECT_EQ (plan.size, 8);
    // For n = 8 each index has its 3 bits reversed: 1 = 001 becomes 100 = 4, and 3 = 011 becomes
    // 110 = 6.
    EXPECT_EQ (plan.bitReverse, (std::vector<int32_t> { 0, 4, 2, 6, 1, 5, 3, 7 }));

    // The plan holds n / 2 twiddles, e^(-2πik/8) for k = 0..3: starting at 1, each step turns an
    // eighth clockwise.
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
        const auto input = randomSignal (c.n, 77u + static_cast<uint32_t> (c.n));

        for (bool inverse : { false, true })
        {
            auto data = input;
            fftTransform (plan, data.data(), inverse);
            const auto expected = naiveDft (input, inverse);

            // The bound is relative to the largest expected bin, since bin magnitudes grow with n.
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
            // Neither direction scales, so forward then inverse returns n times the input;
            // dividing by n recovers it.
            const std::complex<float> back = data[k] / static_cast<float> (c.n);
            ASSERT_NEAR (back.real(), input[k].real(), 1e-5f) << "n=" << c.n << " sample " << k;
            ASSERT_NEAR (back.imag(), input[k].imag(), 1e-5f) << "n=" << c.n << " sample " << k;
        }
    }
}

TEST (Fft, EveryPathGivesTheBitsOfThePlainScalarTransform)
{
    // The vector paths regroup the butterflies (and the widest fuses the
    // permutation with the first stages) but must keep every value's
    // arithmetic: the convolver's output is held to the scalar engine's bits.
    std::vector<VectorPath> paths = lanePathsOfThisProcessor();
    paths.insert (paths.begin(), VectorPath::scalar);

    // Covers every power of two from 1 to 4096, thirteen sizes, each forward and inverse with all
    // three kinds of input.
    for (int32_t n = 1; n <= 4096; n *= 2)
    {
        FftPlan plan;
        prepareFft (plan, n);
        for (bool inverse : { false, true })
            for (Values kind : { Values::random, Values::real, Values::zerosOnly })
            {
                // The seed varies with n, so each size gets its own values.
                const auto input = testValues (kind, n, 1234u + static_cast<uint32_t> (n));
                const auto expected = scalarTransform (plan, input, inverse);
                for (VectorPath path : paths)
                {
                    auto data = input;
                    fftTransformOn (path, plan, data.data(), inverse);
                    EXPECT_TRUE (sameBits (data, expected)) << "n=" << n << " inverse=" << inverse << " values "
                                                            << static_cast<int> (kind) << " path " << static_cast<int> (path);
                }
            }
    }
}

TEST (Fft, LengthsThatAreNotPowersOfTwoGiveAnEmptyPlanThatTransformsNothing)
{
    // Zero, a negative size, and sizes that are not powers of two, one of them a step past 512.
    for (int32_t n : { 0, -8, 6, 12, 513 })
    {
        FftPlan plan;
        prepareFft (plan, n);
        EXPECT_EQ (plan.size, 0) << "n=" << n;
        EXPECT_TRUE (plan.bitReverse.empty()) << "n=" << n;
        EXPECT_TRUE (plan.twiddles.empty()) << "n=" << n;

        // 16 points go through the empty plan and must come back unchanged.
        std::vector<std::complex<float>> data (16, { 1.0f, 2.0f });
        fftTransform (plan, data.data(), false);
        for (const auto& v : data)
            EXPECT_EQ (v, std::complex<float> (1.0f, 2.0f));
    }
}
} // namespace corvane
