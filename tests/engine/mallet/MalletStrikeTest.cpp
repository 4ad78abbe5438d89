// The strike: its random draws against a generator written here from the
// xorshift definition (order and count are shared with rolls and note-ons),
// the velocity curve, the two mallets, the pitch glide, which knock voice a
// strike takes, and the knock itself.
#include "tests/engine/VoiceTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvane
{
namespace
{
using namespace corvane::test;

// The generator, independently: 13, 17, 5 shifts, top 24 bits as [0, 1).
struct IndependentXorshift
{
    uint32_t x;
    // Advances the state with the 13, 17, 5 shifts and keeps the top 24 of its 32 bits; x >> 8 is
    // at most 16777215, so the result is at most 1 - 2^-24 and never reaches 1.
    double next()
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return static_cast<double> (x >> 8) / 16777216.0;
    }
};

// Frequency of an impact voice's resonance from its pole radius r = exp(-w / 1.4).
double impactHz (const ImpactVoice& v, double fs)
{
    // a2 is taken as the square of the pole radius, so the square root gives r back and -1.4 *
    // log(r) undoes the exponential to give w in radians per sample.
    const double w = -1.4 * std::log (std::sqrt (static_cast<double> (v.a2)));
    // Radians per sample to Hz: at 48000 Hz a w of 0.1178 gives about 900 Hz.
    return w * fs / (2.0 * 3.141592653589793);
}

// A knock the strike has just started has its envelope at exactly 1.0f; the first such voice is
// returned, or null if there is none.
const ImpactVoice* startedVoice (const SoundEngine& e)
{
    for (const ImpactVoice& v : e.impactVoices)
        if (v.env == 1.0f)
            return &v;
    return nullptr;
}
} // namespace

TEST (MalletStrike, DrawsNineNumbersOnASilentCourseAndEightOnARingingOne)
{
    ScopedFlushDenormals ftz;
    struct Case
    {
        double rate;
        float variation;
        const char* reason;
    };
    const Case cases[] = {
        { 48000.0, 0.7f, "default variation, oversampled strings" },
        { 96000.0, 1.0f, "full variation at the internal rate" },
        { 48000.0, 0.0f, "no variation still draws every number" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.reason);
        EngineParams p;
        p.variation = c.variation;
        auto e = makeEngine (c.rate, p);
        const int course = courseOf (*e, 64);
        Course& k = e->courses[course];
        const double v = c.variation;

        // Starts from the engine's own state, so each draw here predicts the engine's next draw.
        IndependentXorshift rng { e->mainRng };
        // Index 0 is unused, so q[1]..q[9] match the q1..q9 labels below.
        double q[10];
        for (int i = 1; i <= 9; ++i)
            q[i] = rng.next();

        strikeCourse (*e, course, 1.0f);
        // Equal states after the strike show that it took exactly nine draws, no more and no
        // fewer.
        EXPECT_EQ (e->mainRng, rng.x) << "a silent course takes nine draws";
        EXPECT_EQ (e->strikeCounter, 1u);

        // q1: speed; q2: hardness; q3..q5: weights; q6, q7: lags; q8: strike point; q9: knock.
        EXPECT_NEAR (k.malletVelocity, 3.5 * (1.0 + 0.08 * v * (2.0 * q[1] - 1.0)), 1e-9);
        // The first strike uses the 1.15 stiffness factor and the heavier mass; the second strike,
        // below, uses 0.9 and 0.00092.
        EXPECT_NEAR (k.malletStiffness, 2.0e6 * 1.15 * (1.0 + 0.2 * v * (2.0 * q[2] - 1.0)), 1e-3);
        EXPECT_EQ (k.malletMass, 0.0011);
        for (int s = 0; s < 3; ++s)
            EXPECT_NEAR (k.forceWeight[s], 1.0 - 0.4 * v * q[3 + s], 1e-6) << "string " << s;
        EXPECT_NEAR (k.weightSum, k.forceWeight[0] + k.forceWeight[1] + k.forceWeight[2], 1e-6);
        // For example, an internal rate of 96000 with variation 1 gives 57.6 samples, and q6 = 0.5
        // then gives a delay of 28; the cap at 127 binds only for larger products.
        const double lagSamples = e->internalRate * 0.0006 * v;
        EXPECT_EQ (k.forceDelay[0], 0);
        EXPECT_EQ (k.forceDelay[1], std::min (static_cast<int> (lagSamples * q[6]), 127));
        EXPECT_EQ (k.forceDelay[2], std::min (static_cast<int> (lagSamples * q[7]), 127));
        // The strike point stays within 15 percent times v of the base, so variation 0 leaves it
        // exactly at the base.
        const double strikePoint = k.baseStrikePosition * (1.0 + 0.15 * v * (2.0 * q[8] - 1.0));
        EXPECT_NEAR (k.strikePosition, strikePoint, 1e-12);
        for (const WaveguideString& s : k.unison)
            EXPECT_EQ (s.strikeRatio, k.strikePosition);
        const ImpactVoice* knock = startedVoice (*e);
        ASSERT_NE (knock, nullptr);
        // The knock varies by up to 20 percent around 900 Hz whatever the variation, because no v
        // appears here.
        EXPECT_NEAR (impactHz (*knock, c.rate), 900.0 * (1.0 + 0.2 * (2.0 * q[9] - 1.0)), 0.05);

        // Once it sounds, the course keeps its strike point and skips that draw.
        render (*e, samplesFor (*e, 0.02), 32);
        // The course must count as ringing, or the second strike would still draw a strike point.
        ASSERT_GE (k.previousPeak, 1e-7f);
        const double keptPoint = k.strikePosition;
        // The strike-point draw is skipped, so the eighth draw now belongs to the knock, which is
        // why q[8] is used for its pitch below.
        for (int i = 1; i <= 8; ++i)
            q[i] = rng.next();
        strikeCourse (*e, course, 1.0f);
        EXPECT_EQ (e->mainRng, rng.x) << "a ringing course takes eight draws";
        EXPECT_EQ (k.strikePosition, keptPoint);
        EXPECT_EQ (k.malletMass, 0.00092) << "the other hand strikes second";
        EXPECT_NEAR (k.malletStiffness, 2.0e6 * 0.9 * (1.0 + 0.2 * v * (2.0 * q[2] - 1.0)), 1e-3);
        EXPECT_NEAR (impactHz (*startedVoice (*e), c.rate), 900.0 * (1.0 + 0.2 * (2.0 * q[8] - 1.0)), 0.05);
    }
}

TEST (MalletStrike, VelocityCurveSetsTheMalletSpeed)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float velCurve;
        float velocity;
        double speed; // m/s, without variation
        const char* reason;
    };
    // Speeds run from 0.25 to 3.5 m/s, a ratio of 14. Velocity is clamped to [0, 1] first, so 2.0
    // acts as 1, and -0.5 and NaN act as 0.
    const Case cases[] = {
        { 0.0f, 0.0f, 0.25, "velocity 0 still strikes, as softly as there is" },
        { 0.0f, 0.5f, 1.8094060, "linear curve: 14^(3/4) / 4" },
        { 0.0f, 1.0f, 3.5, "full velocity: 14 times the softest" },
        { 1.0f, 0.5f, 2.9263275, "curve +1 lifts soft playing" },
        { -1.0f, 0.5f, 0.6558768, "curve -1 holds it back" },
        { -1.0f, 1.0f, 3.5, "every curve ends at full speed" },
        { 0.0f, 2.0f, 3.5, "above 1 counts as 1" },
        { 0.0f, -0.5f, 0.25, "below 0 counts as 0" },
        { 0.0f, nan, 0.25, "not a number counts as 0" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.reason);
        EngineParams p;
        p.variation = 0.0f;
        p.vel_curve = c.velCurve;
        auto e = makeEngine (48000.0, p);
        const int course = courseOf (*e, 60);
        strikeCourse (*e, course, c.velocity);
        EXPECT_NEAR (e->courses[course].malletVelocity, c.speed, 1e-6);
        // The mallet starts one sample of travel short of the strings: for example, 3.5 m/s at
        // 96000 Hz gives about -3.6e-5.
        EXPECT_NEAR (e->courses[course].malletPosition, -c.speed / e->internalRate, 1e-12);
        // The contact window lasts 4 ms, which is 384 samples at 96000 Hz.
        EXPECT_EQ (e->courses[course].contactSamples, static_cast<int32_t> (0.004 * e->internalRate));
    }
}

TEST (MalletStrike, HardStrikesRaiseThePitchByAtMostSixCents)
{
    EngineParams p;
    p.variation = 0.0f;
    auto e = makeEngine (48000.0, p);
    const int course = courseOf (*e, 60);
    const Course& c = e->courses[course];

    strikeCourse (*e, course, 0.0f);
    // Glide is 6 * (speed / 3.5)^2 cents: 0.25 m/s gives 0.0306.
    EXPECT_NEAR (c.glide, 6.0 * std::pow (0.25 / 3.5, 2), 1e-6) << "a soft strike barely bends";
    strikeCourse (*e, course, 0.5f);
    // The 0.5-velocity strike adds 6 * (1.8094060 / 3.5)^2 = 1.6036 to what is already there.
    EXPECT_NEAR (c.glide, 0.0306122 + 1.6035675, 1e-5) << "strikes add up";
    for (int i = 0; i < 5; ++i)
    {
        strikeCourse (*e, course, 1.0f);
        // Full strikes would add 6 each, but the sum is held at exactly 6, however many there are.
        EXPECT_EQ (c.glide, 6.0f);
    }
}

TEST (MalletStrike, KnockTakesTheLastFreeOrQuietestVoice)
{
    struct Case
    {
        // Captureless lambdas convert to this plain function pointer.
        void (*setUp) (ImpactVoice (&voices)[impactVoiceCount]);
        int expected;
        const char* reason;
    };
    const Case cases[] = {
        { [] (ImpactVoice (&v)[impactVoiceCount]) {}, 23, "all free: every later free voice takes over" },
        { [] (ImpactVoice (&v)[impactVoiceCount]) {
              // k % 7 == 6 gives the lowest value, 0.94, at k = 6, 13 and 20, and the tie goes to
              // the first of these.
              for (int k = 0; k < impactVoiceCount; ++k)
                  v[k] = { 0, 0, 0, 0, 0, 1.0f - 0.01f * static_cast<float> (k % 7), 0, 0, 0, 0, 100 };
          },
          6, "all busy: the quietest, the first of equal ones" },
        { [] (ImpactVoice (&v)[impactVoiceCount]) {
              for (int k = 0; k < impactVoiceCount; ++k)
                  v[k] = { 0, 0, 0, 0, 0, 0.9f, 0, 0, 0, 0, 100 };
              // Voice 3 is free, but 0.5 is higher than voice 10's 0.1, so the later busy voice
              // wins.
              v[3].samplesLeft = 0; // free, but its decayed level is still 0.5
              v[3].level = 0.5f;
              v[10].level = 0.1f;
          },
          10, "a free voice loses to a later busy voice that is quieter than its remains" },
        { [] (ImpactVoice (&v)[impactVoiceCount]) {
              for (int k = 0; k < impactVoiceCount; ++k)
                  v[k] = { 0, 0, 0, 0, 0, 0.9f, 0, 0, 0, 0, 100 };
              v[0].samplesLeft = 0;
              // The only free voice is 0, and it is picked because 0 is the lowest level, not
              // because it is free.
              v[0].level = 0.0f;
          },
          0, "voice 0 is never tested for being free, only compared" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.reason);
        auto e = makeEngine (48000.0);
        // Replaces the engine's voices before the strike picks one of them.
        c.setUp (e->impactVoices);
        strikeCourse (*e, courseOf (*e, 60), 0.5f);
        const ImpactVoice* started = startedVoice (*e);
        ASSERT_NE (started, nullptr);
        // The pointer difference gives the chosen voice's index.
        EXPECT_EQ (started - e->impactVoices, c.expected);
    }
}

TEST (MalletStrike, KnockSwellsInDiesAwayIn70MsAndThenDrawsNoMoreNoise)
{
    auto e = makeEngine (44100.0);
    const int course = courseOf (*e, 43); // panned hard left
    strikeCourse (*e, course, 1.0f);
    ImpactVoice voice = *startedVoice (*e);
    EXPECT_EQ (voice.pan, e->courses[course].pan);
    // 0.07 * 44100 = 3087 samples.
    const int length = static_cast<int> (0.07 * 44100.0);
    ASSERT_EQ (voice.samplesLeft, length);

    IndependentXorshift noise { 31249 };
    // processImpactVoice advances this state in place, and the loop checks it against the model
    // after every sample.
    uint32_t state = noise.x;
    std::vector<float> out;
    float right = 0.0f;
    for (int i = 0; i < length + 100; ++i)
    {
        float left = 0.0f;
        processImpactVoice (voice, state, left, right);
        out.push_back (left);
        // The model draws only while the voice runs, so after 3087 samples both states must stay
        // frozen.
        if (i < length)
            noise.next();
        ASSERT_EQ (state, noise.x) << "one draw per running sample, none when free";
    }
    EXPECT_EQ (right, 0.0f) << "a hard-left course knocks on the left only";
    EXPECT_EQ (out[0], 0.0f) << "the swell starts from nothing";
    EXPECT_LE (voice.samplesLeft, 0);

    auto rms = [&out] (int from, int to) {
        double sum = 0.0;
        for (int i = from; i < to; ++i)
            sum += static_cast<double> (out[static_cast<size_t> (i)]) * out[static_cast<size_t> (i)];
        return std::sqrt (sum / (to - from));
    };
    // About 1 ms at 44100 Hz (44.1 samples, truncated).
    const int ms = 44;
    EXPECT_GT (rms (5 * ms, 15 * ms), 3.0 * rms (0, ms)) << "no swell over the first 5 ms";
    // The level between 60 and 70 ms must be more than 40 dB below the level between 5 and 15 ms.
    EXPECT_LT (20.0 * std::log10 (rms (60 * ms, 70 * ms) / rms (5 * ms, 15 * ms)), -40.0) << "not dying away";
    // Once the voice is done, the output must be exactly zero, not merely small.
    for (int i = length; i < length + 100; ++i)
        EXPECT_EQ (out[static_cast<size_t> (i)], 0.0f);
}

TEST (MalletStrike, CourseOutsideTheInstrumentIsIgnored)
{
    auto e = makeEngine (48000.0);
    const uint32_t before = e->mainRng;
    // -1 and 44 are just outside the 44 courses, and 1000 is far outside; none of them may draw a
    // number, count a strike or start a knock.
    for (int course : { -1, 44, 1000 })
        strikeCourse (*e, course, 1.0f);
    EXPECT_EQ (e->mainRng, before);
    EXPECT_EQ (e->strikeCounter, 0u);
    for (const ImpactVoice& v : e->impactVoices)
        EXPECT_EQ (v.samplesLeft, 0);
}
} // namespace corvane
