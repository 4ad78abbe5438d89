/*
 * Checks a two-output convolver against a double-precision direct convolution. Each test builds it
 * from two decaying random responses with buildBodyConvolver, feeds input one sample at a time
 * through convolveSample, and compares both output streams to the reference within a relative
 * bound. Other tests require that a default convolver is empty and silent, that an impulse gives
 * each response from its first sample, and that clearBodyConvolver resets running state while
 * keeping the responses. Further tests cover rebuilding, which replaces the responses, and missing
 * responses, which give silence. The last runs blocks of many sizes on every vector path and
 * demands the per-sample output bit for bit.
 */
#include "tests/engine/BitsOf.h"

#include "engine/body/BodyConvolver.h"
#include "engine/EngineConstants.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace corvane
{
namespace
{
// Deterministic noise from a linear congruential step on seed. seed >> 8 keeps 24 bits,
// 0..16777215, and dividing by 8388608 maps them to [0, 2), so every value lies in [-1, 1). The
// same seed always gives the same vector.
std::vector<float> noise (size_t length, uint32_t seed)
{
    std::vector<float> x (length);
    for (float& v : x)
    {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<float> (seed >> 8) / 8388608.0f - 1.0f;
    }
    return x;
}

// A decaying random response, shaped like a body: most energy early.
std::vector<float> decayingResponse (size_t length, uint32_t seed)
{
    // Each tap t is weighted by exp(-3 t / length), so the last tap keeps roughly e^-3, about
    // 0.05, of its noise value.
    std::vector<float> h = noise (length, seed);
    for (size_t t = 0; t < length; ++t)
        h[t] *= static_cast<float> (std::exp (-3.0 * static_cast<double> (t) / static_cast<double> (length)));
    return h;
}

// Reference causal convolution in double, cut to the input's length. y[n] sums h[t] x[n - t] only
// for t up to n, so sample n sees inputs 0..n, as a sample-by-sample convolver must.
std::vector<double> directConvolution (const std::vector<float>& x, const std::vector<float>& h)
{
    std::vector<double> y (x.size(), 0.0);
    for (size_t n = 0; n < x.size(); ++n)
        for (size_t t = 0; t < h.size() && t <= n; ++t)
            y[n] += static_cast<double> (h[t]) * x[n - t];
    return y;
}

struct Outputs
{
    std::vector<float> a, b;
};

// Feeds the input one sample at a time and records both outputs. a and b are reset to zero each
// step, so whatever convolveSample leaves in them is what gets recorded.
Outputs run (BodyConvolver& conv, const std::vector<float>& input)
{
    Outputs out;
    for (float x : input)
    {
        float a = 0.0f, b = 0.0f;
        convolveSample (conv, x, a, b);
        out.a.push_back (a);
        out.b.push_back (b);
    }
    return out;
}

BodyConvolver built (const std::vector<float>& a, const std::vector<float>& b)
{
    BodyConvolver conv;
    buildBodyConvolver (conv, a.data(), static_cast<int32_t> (a.size()), b.data(), static_cast<int32_t> (b.size()));
    return conv;
}

// Largest error relative to the largest output, so long responses are not
// held to a tighter bound than short ones.
double relativeError (const std::vector<float>& got, const std::vector<double>& expected)
{
    double peak = 0.0, worst = 0.0;
    for (size_t n = 0; n < expected.size(); ++n)
    {
        peak = std::max (peak, std::fabs (expected[n]));
        worst = std::max (worst, std::fabs (got[n] - expected[n]));
    }
    return worst / peak;
}
} // namespace

TEST (BodyConvolver, StartsEmptyAndSilent)
{
    BodyConvolver conv;
    EXPECT_EQ (conv.fft.size, 0);
    EXPECT_EQ (conv.partitionCount, 1);
    EXPECT_TRUE (conv.headA.empty());
    EXPECT_TRUE (conv.partitionsA.empty());
    EXPECT_TRUE (conv.inputSpectra.empty());

    // Outputs start at 1, so the checks prove convolveSample writes zeros rather than leaving its
    // outputs untouched.
    float a = 1.0f, b = 1.0f;
    convolveSample (conv, 1.0f, a, b);
    EXPECT_EQ (a, 0.0f);
    EXPECT_EQ (b, 0.0f);
}

TEST (BodyConvolver, EqualsDirectConvolution)
{
    struct Case
    {
        size_t lengthA, lengthB;
        int32_t partitions;
        const char* why;
    };
    // The expected counts follow the longer response in steps of 256 taps, rounded up: 257 gives
    // 2, 1100 gives 5, and 19200 / 256 gives 75; anything up to 256 stays at 1.
    const Case cases[] = {
        { 1, 1, 1, "a single tap: pure gain" },
        { 100, 60, 1, "short responses live in the head alone" },
        { 256, 256, 1, "exactly the head, the block step runs with empty tails" },
        { 257, 10, 2, "one tap past the head needs a partition" },
        { 700, 300, 3, "different lengths: the shorter one's partitions are zero" },
        { 300, 1100, 5, "the longer response sets the count even as B" },
        { 1500, 1400, 6, "an even count: the newest partitions of both parities paired" },
        { 19200, 19200, 75, "0.4 s at 48 kHz" },
    };

    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.why);
        const auto responseA = decayingResponse (c.lengthA, 11u);
        const auto responseB = decayingResponse (c.lengthB, 23u);
        BodyConvolver conv = built (responseA, responseB);
        EXPECT_EQ (conv.partitionCount, c.partitions);

        // Long enough for every partition to be in play, and not a whole number of blocks.
        const auto input = noise (std::max (c.lengthA, c.lengthB) + 3 * 256 + 77, 5u);
        const Outputs out = run (conv, input);

        // The 1e-5 bound is relative to each output's own peak, leaving room for float rounding
        // against the double reference.
        EXPECT_LT (relativeError (out.a, directConvolution (input, responseA)), 1e-5);
        EXPECT_LT (relativeError (out.b, directConvolution (input, responseB)), 1e-5);
    }
}

TEST (BodyConvolver, ImpulseGivesTheResponseFromTheFirstSample)
{
    const auto responseA = decayingResponse (1000, 3u);
    const auto responseB = decayingResponse (600, 4u);
    BodyConvolver conv = built (responseA, responseB);

    std::vector<float> impulse (1200, 0.0f);
    impulse[0] = 1.0f;
    const Outputs out = run (conv, impulse);

    // No latency: the head answers on the very sample the impulse arrives.
    EXPECT_EQ (out.a[0], responseA[0]);
    EXPECT_EQ (out.b[0], responseB[0]);

    // Every later sample must match too; past each response's length the output must stay near
    // zero.
    for (size_t n = 0; n < impulse.size(); ++n)
    {
        const float wantA = n < responseA.size() ? responseA[n] : 0.0f;
        const float wantB = n < responseB.size() ? responseB[n] : 0.0f;
        ASSERT_NEAR (out.a[n], wantA, 1e-6f) << "sample " << n;
        ASSERT_NEAR (out.b[n], wantB, 1e-6f) << "sample " << n;
    }
}

TEST (BodyConvolver, ClearedConvolverBehavesLikeAFreshOne)
{
    const auto responseA = decayingResponse (900, 8u);
    const auto responseB = decayingResponse (1300, 9u);
    const auto input = noise (2000, 10u);

    BodyConvolver fresh = built (responseA, responseB);
    const Outputs expected = run (fresh, input);

    // Stop mid-block and mid-ring so every piece of running state is dirty.
    BodyConvolver used = built (responseA, responseB);
    run (used, noise (1234, 99u));
    // Clearing keeps the built responses: the count stays at 6, which is the 1300-tap response
    // rounded up in 256-tap steps.
    clearBodyConvolver (used);
    EXPECT_EQ (used.partitionCount, 6);
    const Outputs again = run (used, input);

    // Vector equality needs exactly the same floats, not values within a bound.
    EXPECT_EQ (again.a, expected.a);
    EXPECT_EQ (again.b, expected.b);
}

TEST (BodyConvolver, RebuildingReplacesEverything)
{
    // 5000 taps give 20 partitions, so the rebuild to 400 and 30 taps must bring the count down to
    // 2.
    BodyConvolver conv = built (decayingResponse (5000, 1u), decayingResponse (5000, 2u));
    run (conv, noise (777, 3u));

    const auto responseA = decayingResponse (400, 4u);
    const auto responseB = decayingResponse (30, 5u);
    buildBodyConvolver (conv, responseA.data(), 400, responseB.data(), 30);
    EXPECT_EQ (conv.partitionCount, 2);

    const auto input = noise (1000, 6u);
    const Outputs out = run (conv, input);
    EXPECT_LT (relativeError (out.a, directConvolution (input, responseA)), 1e-5);
    EXPECT_LT (relativeError (out.b, directConvolution (input, responseB)), 1e-5);
}

TEST (BodyConvolver, MissingResponsesAreSilence)
{
    struct Case
    {
        bool nullA;
        int32_t lengthA;
        const char* why;
    };
    const Case cases[] = {
        { true, 500, "no data behind a length" },
        { false, -3, "a negative length" },
        { false, 0, "an empty response" },
    };

    const auto responseA = decayingResponse (500, 1u);
    const auto responseB = decayingResponse (300, 2u);
    const auto input = noise (800, 3u);

    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.why);
        BodyConvolver conv;
        buildBodyConvolver (conv, c.nullA ? nullptr : responseA.data(), c.lengthA,
                            responseB.data(), static_cast<int32_t> (responseB.size()));
        // B's 300 taps need 2 partitions. In every case A's output must be all zeros, while B
        // still matches its reference.
        EXPECT_EQ (conv.partitionCount, 2);

        const Outputs out = run (conv, input);
        for (float a : out.a)
            ASSERT_EQ (a, 0.0f);
        EXPECT_LT (relativeError (out.b, directConvolution (input, responseB)), 1e-5);
    }
}
} // namespace corvane

namespace corvane
{
namespace
{
using test::bitsOf;
} // namespace

TEST (BodyConvolver, BlocksMatchSamplesAcrossSkippedSilenceOnEveryPath)
{
    // Blocks sum their heads several samples side by side (four or eight to
    // a register, by path) and skip the work of a silence once the state is
    // all zeros; neither may change a sample.
    const std::vector<float> a = decayingResponse (1000, 7);
    const std::vector<float> b = decayingResponse (900, 8);

    std::vector<float> input = noise (700, 3);
    input.resize (input.size() + 3000, 0.0f); // longer than the state holds: skipped
    const std::vector<float> again = noise (600, 4);
    input.insert (input.end(), again.begin(), again.end());
    input.resize (input.size() + 300, 0.0f); // shorter: runs on

    BodyConvolver bySample = built (a, b);
    const Outputs expected = run (bySample, input);

    // Scalar first, then each lane path this processor offers; each runs against the same
    // per-sample reference.
    std::vector<VectorPath> paths = lanePathsOfThisProcessor();
    paths.insert (paths.begin(), VectorPath::scalar);
    for (VectorPath path : paths)
    {
        SCOPED_TRACE ("path " + std::to_string (static_cast<int> (path)));
        BodyConvolver byBlock = built (a, b);
        bool skipped = false;
        size_t done = 0;
        // n cycles through 1, 2, ..., maxRenderBlock and back to 1, so block lengths and boundary
        // positions vary across the whole input; the last block is cut to what remains.
        for (int32_t n = 1; done < input.size(); n = n % maxRenderBlock + 1)
        {
            const auto count = static_cast<int32_t> (std::min<size_t> (static_cast<size_t> (n), input.size() - done));
            // Marks a block that starts once quietSamples has reached quietLength and the next
            // input is zero. The 3000-sample gap must set this at least once.
            skipped = skipped || (byBlock.quietSamples >= quietLength (byBlock) && input[done] == 0.0f);
            float outA[maxRenderBlock], outB[maxRenderBlock];
            convolveBlockOn (path, byBlock, input.data() + done, outA, outB, count);
            for (int32_t i = 0; i < count; ++i)
            {
                // bitsOf compares raw bit patterns, so even a zero of the other sign fails.
                ASSERT_EQ (bitsOf (outA[i]), bitsOf (expected.a[done + static_cast<size_t> (i)])) << "sample " << done + i;
                ASSERT_EQ (bitsOf (outB[i]), bitsOf (expected.b[done + static_cast<size_t> (i)])) << "sample " << done + i;
            }
            done += static_cast<size_t> (count);
        }
        EXPECT_TRUE (skipped) << "the long silence should have been skipped";
        // Beyond the samples, the slot and position counters must end exactly where the per-sample
        // run left them.
        EXPECT_EQ (byBlock.currentSlot, bySample.currentSlot);
        EXPECT_EQ (byBlock.blockPos, bySample.blockPos);
        EXPECT_EQ (byBlock.historyPos, bySample.historyPos);
    }
}
} // namespace corvane
