/*
 * Tests the stereo reverb that buildReverb sizes for a host rate and designReverb shapes from
 * size, decay time and damping. The tests cover delay sizes at several rates, control clamping,
 * the four-point cubic read of a delay line, the allpass diffusers, the measured decay time and
 * the flush to exact zeros in silence. Each test builds a fresh reverb, optionally redesigns it,
 * then drives processReverb or processReverbBlock and inspects the wet pair or the public state.
 * The block tests compare every vector path, scalar first, bit for bit against the one-sample
 * step, including across the quiet skip that only advances positions once the tail has flushed.
 */
#include "tests/engine/BitsOf.h"

#include "engine/output/Reverb.h"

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
// Line lengths in milliseconds at size 1; expected lengths are lineMs times size times fs / 1000.
// For example, 31.3 ms at 48 kHz is 1502.4 samples, and at size 1.02 it is 1532.45.
const double lineMs[8] = { 31.3, 37.9, 41.5, 47.3, 53.1, 59.7, 67.9, 73.1 };

// Damping so negative that the line lowpass passes everything: the decay then
// comes from the feedback gains alone.
constexpr float noDamping = -1000.0f;

// Reverberation time from the impulse response's energy decay: Schroeder's
// backward integral, its slope between -5 and -35 dB extrapolated to 60 dB.
double measureRt60 (double fs, float size, float decaySeconds, float damping)
{
    // Each measurement uses its own reverb, so no earlier tail leaks into the response.
    auto r = buildReverb (fs);
    designReverb (*r, size, decaySeconds, damping);
    // Twice the design time leaves room to reach -35 dB; at 48 kHz and 2 s that is 192000 samples.
    const auto n = static_cast<size_t> (fs * decaySeconds * 2.0);
    std::vector<double> energy (n);
    for (size_t i = 0; i < n; ++i)
    {
        // A unit impulse on the first sample, fed to both inputs alike.
        const float in = i == 0 ? 1.0f : 0.0f;
        const ReverbWet w = processReverb (*r, in, in);
        // Left and right energies are summed, so the decay is that of the whole stereo tail.
        energy[i] = static_cast<double> (w.wetLeft) * w.wetLeft + static_cast<double> (w.wetRight) * w.wetRight;
    }
    // One extra zero entry lets the backward sum read remaining[i + 1] at i = n - 1.
    std::vector<double> remaining (n + 1, 0.0);
    // The i-- > 0 form runs i from n - 1 down to 0 without wrapping the unsigned index.
    for (size_t i = n; i-- > 0;)
        remaining[i] = remaining[i + 1] + energy[i];

    double t5 = -1.0;
    double t35 = -1.0;
    for (size_t i = 0; i < n && t35 < 0.0; ++i)
    {
        // remaining[0] is the total energy, so db is the level of the energy still to come; it
        // starts at 0 dB and only falls.
        const double db = 10.0 * std::log10 (remaining[i] / remaining[0]);
        // Only the first crossing of -5 dB is kept; the loop stops at the first crossing of -35
        // dB.
        if (t5 < 0.0 && db <= -5.0)
            t5 = static_cast<double> (i) / fs;
        if (db <= -35.0)
            t35 = static_cast<double> (i) / fs;
    }
    // The 30 dB span is doubled to 60 dB. If -35 dB is never reached, t35 stays -1 and the result
    // is negative, which fails every lower bound below.
    return 2.0 * (t35 - t5);
}

// A line whose sample written `age` steps ago holds value(age), with the write
// position near the wrap so that reads cross it.
template <typename Value>
ReverbLine lineOfAges (size_t length, uint64_t write, Value value)
{
    // A slot that is never written stays 0, but every slot gets an age from 1 to length here.
    ReverbLine line;
    line.buffer.assign (length, 0.0f);
    line.write = write;
    for (uint64_t age = 1; age <= length; ++age)
        line.buffer[(write + length - age) % length] = static_cast<float> (value (static_cast<double> (age)));
    return line;
}
} // namespace

// Each case's diffuser buffers are 6 samples longer than their delays. The line buffers leave room
// for size 2: for example, 2 × 31.3 ms at 44.1 kHz is 2760.66 samples, within 2772 - 3.
TEST (Reverb, BuildSizesFollowTheHostRate)
{
    struct Case
    {
        double fs;
        int64_t diffuserDelays[4];
        size_t diffuserLengths[4];
        size_t lineLengths[8];
    };
    const Case cases[] = {
        { 44100.0, { 210, 158, 234, 129 }, { 216, 164, 240, 135 }, { 2772, 3354, 3672, 4183, 4695, 5277, 6000, 6459 } },
        { 48000.0, { 228, 172, 254, 140 }, { 234, 178, 260, 146 }, { 3016, 3650, 3996, 4552, 5109, 5743, 6530, 7029 } },
        { 96000.0, { 457, 344, 509, 281 }, { 463, 350, 515, 287 }, { 6021, 7288, 7980, 9093, 10207, 11474, 13048, 14047 } },
    };
    for (const Case& c : cases)
    {
        const auto r = buildReverb (c.fs);
        // The rate is stored as a float, so the comparison casts the double.
        EXPECT_EQ (r->sampleRate, static_cast<float> (c.fs));
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ (r->diffusers[i].delay, c.diffuserDelays[i]) << c.fs << " diffuser " << i;
            EXPECT_EQ (r->diffusers[i].buffer.size(), c.diffuserLengths[i]) << c.fs << " diffuser " << i;
            EXPECT_EQ (r->diffusers[i].pos, 0u);
        }
        ASSERT_EQ (r->lines.size(), 8u);
        for (int i = 0; i < 8; ++i)
        {
            EXPECT_EQ (r->lines[i].buffer.size(), c.lineLengths[i]) << c.fs << " line " << i;
            EXPECT_EQ (r->lines[i].write, 0u);
            // The largest room must read inside the line, short of the clamp.
            designReverb (*r, 2.0f, 2.0f, 0.5f);
            EXPECT_LE (r->length[i], static_cast<float> (c.lineLengths[i] - 3)) << c.fs << " line " << i;
        }
    }
}

TEST (Reverb, BuildDesignsForTheDefaultRoom)
{
    const double fs = 48000.0;
    const auto r = buildReverb (fs);
    for (int i = 0; i < 8; ++i)
    {
        // Building alone designs the room at size 1 and decay 2 s with the 9750 Hz damping corner.
        const double length = lineMs[i] * fs * 0.001;
        EXPECT_NEAR (r->length[i], length, 1e-3) << "line " << i;
        EXPECT_NEAR (r->gain[i], std::pow (10.0, -3.0 * length / (fs * 2.0)), 1e-5) << "line " << i;
        EXPECT_EQ (r->dampState[i], 0.0f);
    }
    // A one-pole lowpass coefficient for a cutoff fc is 1 - exp(-2π fc / fs).
    EXPECT_NEAR (r->dampCoef, 1.0 - std::exp (-2.0 * 3.14159265358979 * 9750.0 / fs), 1e-6);
}

TEST (Reverb, DefaultRoomAtFortyEightKilohertz)
{
    // Room 0.4 through the tone stage: size 1.02, decay 1.88 s, damping 0.45.
    const auto r = buildReverb (48000.0);
    // Room 0.4 maps to size 1.3 × 0.4 + 0.5 = 1.02 and decay 2.7 × 0.4 + 0.8 = 1.88 s.
    designReverb (*r, 1.3f * 0.4f + 0.5f, 2.7f * 0.4f + 0.8f, 0.45f);
    EXPECT_NEAR (r->length[0], 1532.45, 0.01);
    EXPECT_NEAR (r->length[7], 3578.98, 0.01);
    // 1532.45 samples over 48000 × 1.88 gives an exponent of -3 × 0.05095, and 10^(-0.1528) is
    // 0.8893.
    EXPECT_NEAR (r->gain[0], 0.8893, 1e-4);
    EXPECT_NEAR (r->gain[7], 0.7604, 1e-4);
    for (int i = 1; i < 8; ++i)
    {
        EXPECT_GT (r->length[i], r->length[i - 1]);
        EXPECT_LT (r->gain[i], r->gain[i - 1]) << "longer lines lose more per pass";
    }
}

TEST (Reverb, DesignClampsItsControls)
{
    struct Case
    {
        float size;
        float decaySeconds;
        float damping;
        double expectedSize;
        double expectedDecay;
        double expectedCutoffHz;
        const char* why;
    };
    const float nan = std::nanf ("");
    // From these cases the cutoff falls linearly as 18000 - 16500 × damping: 0.5 gives 9750 and
    // 0.45 gives 10575. Damping is capped at 1 but not floored, so -1 gives 34500. NaN controls
    // end on size 0.3, decay 0.1 and cutoff 1500.
    const Case cases[] = {
        { 1.0f, 2.0f, 0.5f, 1.0, 2.0, 9750.0, "in range, as built" },
        { 0.5f, 0.8f, 0.45f, 0.5, 0.8, 10575.0, "room 0 through the tone stage" },
        { 1.8f, 3.5f, 0.45f, 1.8, 3.5, 10575.0, "room 1 through the tone stage" },
        { 0.1f, 1.0f, 0.0f, 0.3, 1.0, 18000.0, "size below 0.3 clamps up; damping 0 is brightest" },
        { 5.0f, 1.0f, 1.0f, 2.0, 1.0, 1500.0, "size above 2 clamps down; damping 1 is darkest" },
        { 1.0f, 0.0f, 2.0f, 1.0, 0.1, 1500.0, "decay floors at 0.1 s; damping above 1 acts as 1" },
        { 1.0f, -3.0f, -1.0f, 1.0, 0.1, 34500.0, "negative decay floors; negative damping brightens past 18 kHz" },
        { nan, nan, nan, 0.3, 0.1, 1500.0, "a broken control lands on a bound, never in the gains" },
    };
    for (const Case& c : cases)
    {
        const double fs = 44100.0;
        const auto r = buildReverb (fs);
        designReverb (*r, c.size, c.decaySeconds, c.damping);
        for (int i = 0; i < 8; ++i)
        {
            // Expected lengths use the clamped size, not the control passed in.
            const double length = lineMs[i] * c.expectedSize * fs * 0.001;
            EXPECT_NEAR (r->length[i], length, length * 1e-6) << c.why;
            EXPECT_NEAR (r->gain[i], std::pow (10.0, -3.0 * length / (fs * c.expectedDecay)), 1e-5) << c.why;
        }
        // The damping coefficient is checked against the clamped cutoff through the same one-pole
        // formula.
        EXPECT_NEAR (r->dampCoef, 1.0 - std::exp (-2.0 * 3.14159265358979 * c.expectedCutoffHz / fs), 1e-6) << c.why;
    }
}

TEST (Reverb, CubicReadIsExactOnQuadraticsAndAtIntegerDelays)
{
    struct Poly
    {
        double c0, c1, c2;
        const char* why;
    };
    const Poly polys[] = {
        { 0.75, 0.0, 0.0, "constant" },
        { -1.0, 0.125, 0.0, "ramp" },
        { 0.5, -0.3, 0.02, "parabola: the central-difference slopes are still exact" },
    };
    // The delays span the clamp range 2 to 13 of a 16-sample line, with both fractional and
    // integer delays.
    const float delays[] = { 2.0f, 2.25f, 5.5f, 7.9f, 10.125f, 13.0f };
    for (const Poly& p : polys)
    {
        const auto value = [&p] (double a) { return p.c0 + p.c1 * a + p.c2 * a * a; };
        // Write position 3 makes reads of every delay above 3 wrap round the buffer end.
        const ReverbLine line = lineOfAges (16, 3, value);
        for (const float delay : delays)
            EXPECT_NEAR (readCubic (line, delay), value (delay), 1e-5) << p.why << " at delay " << delay;
    }

    // Integer delays read the stored sample itself, whatever the neighbours are.
    const ReverbLine noisy = lineOfAges (16, 14, [] (double a) { return std::sin (a * a * 1.7); });
    // The noisy values would pull any interpolated read away from the stored sample.
    for (int delay = 2; delay <= 13; ++delay)
        EXPECT_EQ (readCubic (noisy, static_cast<float> (delay)), static_cast<float> (std::sin (delay * delay * 1.7)))
            << "delay " << delay;
}

TEST (Reverb, CubicReadClampsItsDelay)
{
    // A 16-sample line, so delays clamp into [2, 13].
    const ReverbLine line = lineOfAges (16, 5, [] (double a) { return std::cos (a * 0.9) + 0.1 * a; });
    struct Case
    {
        float delay;
        float readsAs;
        const char* why;
    };
    const Case cases[] = {
        { 13.5f, 13.0f, "beyond N - 3 would wrap into the newest samples" },
        { 1000.0f, 13.0f, "far beyond the buffer" },
        { 1.5f, 2.0f, "below 2 the window would include the slot about to be written" },
        { -7.0f, 2.0f, "negative" },
        { std::nanf (""), 2.0f, "not a number" },
    };
    // A clamped delay must read exactly what the bound itself reads.
    for (const Case& c : cases)
        EXPECT_EQ (readCubic (line, c.delay), readCubic (line, c.readsAs)) << c.why;

    ReverbLine tiny;
    tiny.buffer.assign (4, 1.0f);
    // Too-short and empty lines return 0 instead of reading outside the buffer.
    EXPECT_EQ (readCubic (tiny, 2.0f), 0.0f) << "too short for the four-point window";
    EXPECT_EQ (readCubic (ReverbLine {}, 3.0f), 0.0f) << "no buffer";
}

// Before the first line output comes round, each line holds half of its
// channel's diffused input: the allpass pair keeps the impulse's energy, and
// the left input reaches only the even lines.
TEST (Reverb, DiffusersAreAllpassAndFeedTheirOwnLines)
{
    const auto r = buildReverb (48000.0);
    // At size 2 the shortest line is 2 × 31.3 ms at 48 kHz, 3004.8 samples, so 2900 steps end
    // before any line returns.
    designReverb (*r, 2.0f, 2.0f, 0.5f); // longest lines: nothing returns for 3000 samples
    const size_t steps = 2900;
    for (size_t i = 0; i < steps; ++i)
    {
        const ReverbWet w = processReverb (*r, i == 0 ? 1.0f : 0.0f, 0.0f);
        // Until a line returns, the wet outputs are exactly zero.
        ASSERT_EQ (w.wetLeft, 0.0f);
        ASSERT_EQ (w.wetRight, 0.0f);
    }
    for (int line = 0; line < 8; ++line)
    {
        double energy = 0.0;
        for (size_t i = 0; i < steps; ++i)
            energy += 4.0 * r->lines[line].buffer[i] * r->lines[line].buffer[i];
        if (line % 2 == 0)
        {
            EXPECT_NEAR (energy, 1.0, 1e-3) << "line " << line;
            // Both allpasses answer an impulse at once with -g: (-0.6)(-0.6).
            EXPECT_NEAR (r->lines[line].buffer[0], 0.5 * 0.36, 1e-6);
        }
        else
        {
            // Odd lines carry only the right input, which is silent here, so their buffers stay
            // exactly zero.
            EXPECT_EQ (energy, 0.0) << "line " << line;
        }
    }
}

TEST (Reverb, ImpulseDecaysInItsDesignTime)
{
    struct Case
    {
        double fs;
        float size;
        float decaySeconds;
        const char* why;
    };
    const Case cases[] = {
        { 48000.0, 0.5f, 0.8f, "room 0" },
        { 48000.0, 1.02f, 1.88f, "default room" },
        { 44100.0, 1.8f, 3.5f, "room 1" },
        { 96000.0, 1.0f, 2.0f, "as built, at a high rate" },
    };
    for (const Case& c : cases)
    {
        // The interpolated reads lose a little treble, so the broadband decay
        // runs slightly short of the gains' design.
        const double rt60 = measureRt60 (c.fs, c.size, c.decaySeconds, noDamping);
        // The measured time must land between 88% and 102% of the design decay.
        EXPECT_GT (rt60, 0.88 * c.decaySeconds) << c.why;
        EXPECT_LT (rt60, 1.02 * c.decaySeconds) << c.why;
    }
}

TEST (Reverb, DampingShortensTheBroadbandTail)
{
    // Same room and decay each time; only the damping changes.
    const double undamped = measureRt60 (48000.0, 1.0f, 2.0f, noDamping);
    const double tone = measureRt60 (48000.0, 1.0f, 2.0f, 0.45f);
    const double dark = measureRt60 (48000.0, 1.0f, 2.0f, 1.0f);
    EXPECT_LT (tone, undamped);
    EXPECT_LT (dark, tone);
    // Even the darkest damping keeps more than half the undamped time.
    EXPECT_GT (dark, 0.5 * undamped) << "the lows still ring for about the design time";
}

TEST (Reverb, MonoInputGivesDifferentChannels)
{
    const auto r = buildReverb (48000.0);
    double difference = 0.0;
    double total = 0.0;
    for (int i = 0; i < 48000; ++i)
    {
        const float in = i == 0 ? 1.0f : 0.0f;
        // A mono impulse enters both channels identically.
        const ReverbWet w = processReverb (*r, in, in);
        difference += std::fabs (w.wetLeft - w.wetRight);
        total += std::fabs (w.wetLeft) + std::fabs (w.wetRight);
    }
    EXPECT_GT (total, 0.0);
    // The channels must differ by at least a fifth of the total absolute output over one second.
    EXPECT_GT (difference, 0.2 * total);
}

TEST (Reverb, SilentInputSettlesToExactZeros)
{
    const double fs = 48000.0;
    const auto r = buildReverb (fs);
    designReverb (*r, 0.5f, 0.8f, 0.45f);
    // 300 dB down is past the flush level; 6 s is well beyond that at 0.8 s per 60 dB.
    const int total = static_cast<int> (6.0 * fs);
    for (int i = 0; i < total; ++i)
    {
        // Unequal impulses on the two channels, so both inputs are exercised.
        const ReverbWet w = processReverb (*r, i == 0 ? 1.0f : 0.0f, i == 0 ? -0.5f : 0.0f);
        ASSERT_TRUE (std::isfinite (w.wetLeft) && std::isfinite (w.wetRight));
        if (i >= total - static_cast<int> (fs))
        {
            ASSERT_EQ (w.wetLeft, 0.0f) << "sample " << i;
            ASSERT_EQ (w.wetRight, 0.0f) << "sample " << i;
        }
    }
    // Once flushed, no residue may remain anywhere in the line or diffuser buffers.
    for (const ReverbLine& line : r->lines)
        for (const float v : line.buffer)
            ASSERT_EQ (v, 0.0f);
    for (const Diffuser& a : r->diffusers)
        for (const float v : a.buffer)
            ASSERT_EQ (v, 0.0f);
}

TEST (Reverb, ReleasedReverbIsSilentAndHoldsNoMemory)
{
    const auto r = buildReverb (44100.0);
    processReverb (*r, 1.0f, 1.0f);
    // After release, the line vector and the diffuser buffers must drop their allocations.
    releaseDiffusers (*r);
    releaseReverbLines (*r);
    EXPECT_EQ (r->lines.capacity(), 0u);
    for (const Diffuser& a : r->diffusers)
        EXPECT_EQ (a.buffer.capacity(), 0u);
    // A released reverb still processes, returning silence.
    const ReverbWet w = processReverb (*r, 1.0f, 1.0f);
    EXPECT_EQ (w.wetLeft, 0.0f);
    EXPECT_EQ (w.wetRight, 0.0f);
}
} // namespace corvane

namespace corvane
{
TEST (Reverb, SkippedSilenceChangesNoSample)
{
    // Once every line has flushed to zero the reverb only moves its positions
    // on; a second hit must then sound exactly as from a reverb that ran on.
    constexpr double fs = 8000.0;
    auto skipping = buildReverb (fs);
    auto running = buildReverb (fs);
    for (Reverb* r : { skipping.get(), running.get() })
        designReverb (*r, 0.7f, 0.1f, 0.5f);
    // With this bound the running reverb never skips and computes every sample in full.
    running->quietLength = INT64_MAX; // never counts as quiet

    bool skipped = false;
    const auto length = static_cast<int> (fs * 3.0);
    for (int i = 0; i < length; ++i)
    {
        // The second hit falls at sample 12017, after 1.5 s of silence.
        const float in = (i == 0 || i == length / 2 + 17) ? 1.0f : 0.0f;
        // Set only when the skipping reverb was already quiet at a silent input, that is, when the
        // skip actually ran.
        skipped = skipped || (skipping->quietSamples >= skipping->quietLength && in == 0.0f);
        const ReverbWet a = processReverb (*skipping, in, -0.5f * in);
        const ReverbWet b = processReverb (*running, in, -0.5f * in);
        ASSERT_EQ (a.wetLeft, b.wetLeft) << "sample " << i;
        ASSERT_EQ (a.wetRight, b.wetRight) << "sample " << i;
    }
    EXPECT_TRUE (skipped) << "the tail should have flushed to zero within 1.5 s";
    // A nonzero count at the end shows the counter restarted after the second hit.
    EXPECT_NE (skipping->quietSamples, 0);
}
} // namespace corvane

namespace corvane
{
namespace
{
using test::bitsOf;

bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    // Byte comparison treats 0.0 and -0.0 as different, as it does NaNs with different bits.
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

// Everything a reverb carries from one sample to the next, compared bit for bit.
void expectSameState (const Reverb& a, const Reverb& b, const std::string& where)
{
    // quietSamples is part of the state, since it decides when the skip begins.
    EXPECT_EQ (a.quietSamples, b.quietSamples) << where;
    for (size_t i = 0; i < 8; ++i)
    {
        EXPECT_EQ (a.lines[i].write, b.lines[i].write) << where << ", line " << i;
        EXPECT_TRUE (sameBits (a.lines[i].buffer, b.lines[i].buffer)) << where << ", line " << i;
        EXPECT_EQ (bitsOf (a.dampState[i]), bitsOf (b.dampState[i])) << where << ", line " << i;
    }
    for (size_t k = 0; k < 4; ++k)
    {
        EXPECT_EQ (a.diffusers[k].pos, b.diffusers[k].pos) << where << ", diffuser " << k;
        EXPECT_TRUE (sameBits (a.diffusers[k].buffer, b.diffusers[k].buffer)) << where << ", diffuser " << k;
    }
}

// Noise with silent stretches: loud bursts (some with scattered zeros, some
// on one channel only), single clicks, and silences long enough for a tail
// of 0.1 s to flush and then the whole reverb to count as quiet.
void blockTestInput (double fs, std::vector<float>& left, std::vector<float>& right)
{
    // A xorshift generator with a fixed seed, so every run feeds the same input.
    uint32_t x = 0x2545f491u;
    const auto draw = [&x] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // The top 24 bits, scaled by 2 / 2^24 and shifted down by 1, give values in [-1, 1).
        return static_cast<float> (x >> 8) * (2.0f / 16777216.0f) - 1.0f;
    };
    // Durations are truncated to whole samples.
    const auto samples = [fs] (double seconds) { return static_cast<size_t> (seconds * fs); };
    const auto silence = [&] (double seconds) {
        left.resize (left.size() + samples (seconds), 0.0f);
        right.resize (right.size() + samples (seconds), 0.0f);
    };
    const auto noise = [&] (double seconds, bool withGaps, bool leftOnly) {
        for (size_t i = 0; i < samples (seconds); ++i)
        {
            // Gaps zero samples 0 and 1 of every 5, on both channels.
            const bool gap = withGaps && i % 5 < 2;
            left.push_back (gap ? 0.0f : draw());
            // In left-only bursts the right channel stays exactly zero.
            right.push_back (gap || leftOnly ? 0.0f : draw());
        }
    };
    noise (0.03, false, false);
    // 1.5 s is long enough for a 0.1 s tail to flush and for the reverb to count as quiet.
    silence (1.5);
    left.push_back (0.9f); // a click into a quiet reverb
    right.push_back (-0.4f);
    silence (1.5);
    noise (0.01, true, false);
    // 0.3 s is too short for the tail to flush, so this silence never reaches the quiet skip.
    silence (0.3); // still ringing, never quiet
    noise (0.01, false, true);
    silence (0.9);
}
} // namespace

// The block step must store and return exactly what the one-sample step
// does, however the blocks fall: across silent stretches where the quiet skip
// begins part way into a block and ends on a click, and at rates and sizes
// where the delays are too short for long blocks, which must then fall back
// to the one-sample step.
TEST (Reverb, BlocksMatchSampleBySampleBitForBit)
{
    struct Case
    {
        double fs;
        float size;
        float damping;
        // The diffusers get a 24-sample delay in 32-sample buffers, above the 18.78-sample lines
        // of size 0.3 at 2 kHz (0.3 × 31.3 × 2).
        bool longDiffusers; // make the lines the shortest delays, so that their bound decides
        const char* why;
    };
    const Case cases[] = {
        { 48000.0, 0.3f, 0.0f, false, "smallest room, brightest" },
        { 48000.0, 0.3f, 1.0f, false, "smallest room, darkest" },
        { 48000.0, 1.0f, 0.0f, false, "middle room" },
        { 44100.0, 1.0f, 1.0f, false, "middle room, darkest" },
        { 96000.0, 2.0f, 0.0f, false, "largest room" },
        { 48000.0, 2.0f, 1.0f, false, "largest room, darkest" },
        { 8000.0, 1.0f, 0.5f, false, "diffusers of 23 to 42 samples: long blocks fall back" },
        { 2000.0, 0.3f, 0.5f, true, "lines of 18.8 samples: blocks of 18 or more fall back" },
    };
    std::vector<VectorPath> paths = lanePathsOfThisProcessor();
    // The scalar path comes first, then every lane path this processor supports.
    paths.insert (paths.begin(), VectorPath::scalar);

    for (const Case& c : cases)
        for (const VectorPath path : paths)
        {
            const std::string where = std::string (c.why) + ", path " + std::to_string (static_cast<int> (path));
            auto blocks = buildReverb (c.fs);
            auto samples = buildReverb (c.fs);
            for (Reverb* r : { blocks.get(), samples.get() })
            {
                // Decay 0.1 s in every case, so each 1.5 s silence flushes the tail.
                designReverb (*r, c.size, 0.1f, c.damping);
                for (Diffuser& a : r->diffusers)
                    if (c.longDiffusers)
                    {
                        a.delay = 24;
                        a.buffer.assign (32, 0.0f);
                    }
            }
            std::vector<float> left, right;
            blockTestInput (c.fs, left, right);

            bool skipped = false;
            bool wokeUp = false;
            // Sized for the largest block; here n is at most 32.
            float wetLeft[maxRenderBlock];
            float wetRight[maxRenderBlock];
            // 13 and 32 are coprime: the lengths run through 1 .. 32 in a scrambled order.
            for (size_t at = 0, k = 0; at < left.size(); ++k)
            {
                // For k = 0, 1, 2 and 3 this gives blocks of 1, 14, 27 and 8 samples, each cut to
                // what input remains.
                const auto n = static_cast<int32_t> (std::min<size_t> (1 + (k * 13) % 32, left.size() - at));
                processReverbBlock (path, *blocks, left.data() + at, right.data() + at, wetLeft, wetRight, n);
                for (int32_t j = 0; j < n; ++j, ++at)
                {
                    const bool silent = left[at] == 0.0f && right[at] == 0.0f;
                    // The reference reverb is asked before it processes the sample, so skipped
                    // marks a silent input met while quiet.
                    skipped = skipped || (silent && reverbIsQuiet (*samples));
                    // wokeUp marks a nonzero input arriving while quiet, the click that ends a
                    // quiet stretch.
                    wokeUp = wokeUp || (! silent && reverbIsQuiet (*samples));
                    const ReverbWet wet = processReverb (*samples, left[at], right[at]);
                    ASSERT_EQ (bitsOf (wetLeft[j]), bitsOf (wet.wetLeft)) << where << ", sample " << at;
                    ASSERT_EQ (bitsOf (wetRight[j]), bitsOf (wet.wetRight)) << where << ", sample " << at;
                }
                // The quiet counters must agree after every block, not only at the end.
                ASSERT_EQ (blocks->quietSamples, samples->quietSamples) << where << ", after sample " << at;
            }
            expectSameState (*blocks, *samples, where);
            EXPECT_TRUE (skipped) << where << ": the silences should reach the quiet skip";
            EXPECT_TRUE (wokeUp) << where << ": the click should end a quiet stretch";
        }
}

TEST (Reverb, BlockOfAReleasedReverbIsSilentAndMovesNothing)
{
    const auto r = buildReverb (44100.0);
    releaseDiffusers (*r);
    releaseReverbLines (*r);
    const float in[5] = { 1.0f, 0.0f, 0.0f, -1.0f, 0.5f };
    // The fill values show that the block overwrites every output.
    float wetLeft[5] = { 9.0f, 9.0f, 9.0f, 9.0f, 9.0f };
    float wetRight[5] = { 9.0f, 9.0f, 9.0f, 9.0f, 9.0f };
    // The path detected at run time is used; a released reverb must be silent on any path.
    processReverbBlock (detectVectorPath(), *r, in, in, wetLeft, wetRight, 5);
    for (int j = 0; j < 5; ++j)
    {
        EXPECT_EQ (wetLeft[j], 0.0f);
        EXPECT_EQ (wetRight[j], 0.0f);
    }
    // Nothing moves either: the diffuser positions stay at their built value of 0.
    for (const Diffuser& a : r->diffusers)
        EXPECT_EQ (a.pos, 0u);
}
} // namespace corvane
