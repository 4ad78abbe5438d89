// The waveguide string, the bridge and the mallet contact: a pulse's path
// around the loop, the contact force against an independent solution, the
// feel of the mallet (harder and faster strikes are shorter and stronger),
// the strings a sympathetic course runs, the lag of the unison strings, and
// the bridge's blocks against single samples and against the plain equations.
#include "tests/engine/BitsOf.h"
#include "tests/engine/VoiceTestSupport.h"
#include "tests/engine/strings/PlainBridge.h"

#include "engine/strings/StringBridge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace corvane
{
namespace
{
using namespace corvane::test;

void giveLine (DelayLine& line, int32_t delay)
{
    line.buffer.assign (16, 0.0f);
    line.mask = 15;
    line.write = 0;
    line.delay = delay;
}

// The root of F = K (delta0 - E F)^p by plain bisection: the residual rises
// monotonically from -K delta0^p at 0 to Fmax at Fmax.
double bisectContactForce (double delta0, double E, double K, double p)
{
    double low = 0.0;
    double high = delta0 / E;
    for (int i = 0; i < 200; ++i)
    {
        const double mid = 0.5 * (low + high);
        (mid - K * std::pow (delta0 - E * mid, p) < 0.0 ? low : high) = mid;
    }
    return 0.5 * (low + high);
}

bool allZero (const WaveguideString& s)
{
    for (const DelayLine* line : { &s.lineA, &s.lineB, &s.lineC, &s.lineD })
        for (float x : line->buffer)
            if (x != 0.0f)
                return false;
    return s.lossState == 0.0f && s.allpassY1 == 0.0f;
}
} // namespace

// A closed loop of A = 2, B = 2, C = 3 and D = 4 samples with a pure
// one-sample fractional allpass (coefficient 0) is 12 samples long. A pulse
// struck into it reaches the bridge first directly (+) and then by way of
// the nut (-), and every trip multiplies it by the bridge reflection and the
// loss gain.
TEST (StringBridge, PulseTravelsTheLoopWithInvertingEndsAndLosesPerTrip)
{
    WaveguideString s;
    giveLine (s.lineA, 2);
    giveLine (s.lineB, 2);
    giveLine (s.lineC, 3);
    giveLine (s.lineD, 4);
    s.lossB0 = 0.8f;
    const float reflection = 0.9f;
    const int loop = 2 + 2 + 3 + 4 + 1;

    for (int t = 0; t < 6 * loop; ++t)
    {
        const float arrival = readDelay (s.lineC);
        const int trip = t / loop;
        const float perTrip = std::pow (0.9f * 0.8f, static_cast<float> (trip));
        float expected = 0.0f;
        if (t % loop == 3)
            expected = perTrip; // straight to the bridge
        else if (t % loop == 7)
            expected = -perTrip; // by way of the nut
        ASSERT_NEAR (arrival, expected, 1e-6f) << "sample " << t;
        processString (s, t == 0 ? 1.0f : 0.0f, arrival, reflection);
    }
}

TEST (StringBridge, ContactForceSolvesTheContactLawWithinItsBracket)
{
    const double dt = 1.0 / 96000.0;
    const double typicalE = dt / (2.0 * 3.0 * 0.1) + dt * dt / 0.001;
    struct Case
    {
        double delta0, E, K, p, lastForce;
        const char* reason;
    };
    const Case cases[] = {
        { 1e-5, typicalE, 2.3e6, 1.5, 0.0, "first contact sample: cold start at 0" },
        { 1e-5, typicalE, 2.3e6, 1.5, 0.004, "warm start near the answer" },
        { 1e-5, typicalE, 2.3e6, 1.5, 1e9, "previous force above Fmax starts at Fmax" },
        { 1e-4, typicalE, 1e13, 1.5, 0.0, "very stiff: Newton steps leave the bracket" },
        { 1e-12, typicalE, 2.3e6, 1.5, 0.0, "a graze" },
        { 2e-3, 1e-7, 2.0e6, 1.5, 5.0, "deep compression, force near Fmax" },
        { 3e-5, typicalE, 8e6, 1.0, 0.0, "Newton lands on the root; the next step is below rounding" },
        { 1e-5, typicalE, 2.3e6, 1.5, -1.0, "warm start at the root itself (filled in below)" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.reason);
        const double reference = bisectContactForce (c.delta0, c.E, c.K, c.p);
        const double force = solveContactForce (c.delta0, c.E, c.K, c.p, c.lastForce < 0.0 ? reference : c.lastForce);
        EXPECT_GE (force, 0.0);
        EXPECT_LE (force, c.delta0 / c.E);
        EXPECT_NEAR (force, reference, 1e-7 * reference + 1e-300);
    }
}

// Physics of the strike a player feels: the mallet lands one step after the
// strike, bounces off before the 4 ms limit, and a faster or harder mallet
// hits harder for a shorter time (a brighter sound).
TEST (StringBridge, FasterAndHarderMalletsHitHarderForShorterTimes)
{
    ScopedFlushDenormals ftz;
    struct Strike
    {
        float tone;
        float velocity;
    };
    struct Result
    {
        double peakForce;
        int contactSamples;
    };
    auto strike = [] (Strike s) {
        EngineParams p;
        p.variation = 0.0f;
        p.tone = s.tone;
        p.resonance = 0.0f;
        auto e = makeEngine (48000.0, p);
        const int course = courseOf (*e, 60);
        strikeCourse (*e, course, s.velocity);
        Course& c = e->courses[course];
        const int limit = c.contactSamples;

        float left = 0.0f, right = 0.0f;
        processBridge (*e, left, right, 0.0f);
        EXPECT_EQ (c.contactCount, 0) << "the mallet starts one step short of the strings";
        EXPECT_EQ (c.lastForce, 0.0);

        Result r { 0.0, 1 };
        while (c.contactSamples > 0)
        {
            processBridge (*e, left, right, 0.0f);
            r.peakForce = std::max (r.peakForce, c.lastForce);
            ++r.contactSamples;
        }
        EXPECT_LT (r.contactSamples, limit) << "contact ran into the 4 ms limit";
        EXPECT_LT (c.malletVelocity, 0.0) << "the mallet did not bounce off";
        EXPECT_GT (c.contactCount, 0);
        return r;
    };

    const Result soft = strike ({ 0.0f, 0.3f });
    const Result loud = strike ({ 0.0f, 1.0f });
    const Result hardMallet = strike ({ 1.0f, 0.3f });
    const Result softMallet = strike ({ -1.0f, 0.3f });

    EXPECT_GT (loud.peakForce, 2.0 * soft.peakForce);
    EXPECT_LT (loud.contactSamples, soft.contactSamples);
    EXPECT_GT (hardMallet.peakForce, soft.peakForce);
    EXPECT_LT (hardMallet.contactSamples, soft.contactSamples);
    EXPECT_LT (soft.contactSamples, softMallet.contactSamples);
}

// Strings 1 and 2 take the same injected velocity as string 0, later by
// their ring delay: with equal tunings and weights, string 1 repeats string
// 0's arrivals exactly that much later until the bridge's echo comes back.
TEST (StringBridge, UnisonStringsHearTheMalletAfterTheirRingDelay)
{
    ScopedFlushDenormals ftz;
    EngineParams p;
    p.variation = 0.0f; // equal weights, no jitter
    p.spread = 0.0f;    // equal tunings
    p.resonance = 0.0f;
    auto e = makeEngine (48000.0, p);
    const int course = courseOf (*e, 72);
    strikeCourse (*e, course, 0.9f);
    Course& c = e->courses[course];
    const int lag = 37;
    c.forceDelay[1] = lag;

    const WaveguideString& s = c.unison[0];
    const int untilEcho = s.lineA.delay + s.lineB.delay + 2 * s.lineC.delay + s.lineD.delay;
    std::vector<float> first, second;
    float left = 0.0f, right = 0.0f;
    for (int t = 0; t < untilEcho; ++t)
    {
        processBridge (*e, left, right, 0.0f);
        first.push_back (c.arrival[0]);
        second.push_back (c.arrival[1]);
    }
    float loudest = 0.0f;
    for (int t = 0; t < untilEcho; ++t)
    {
        const float expected = t >= lag ? first[static_cast<size_t> (t - lag)] : 0.0f;
        ASSERT_EQ (second[static_cast<size_t> (t)], expected) << "sample " << t;
        loudest = std::max (loudest, std::fabs (expected));
    }
    EXPECT_GT (loudest, 0.0f) << "the mallet's wave never reached the bridge in the window";
}

// A course woken in sympathy runs its first unison string alone: it is heard
// only through the bridge force of that one string, and the other four
// strings are neither run nor written.
TEST (StringBridge, SympatheticCourseRunsItsFirstUnisonStringAlone)
{
    ScopedFlushDenormals ftz;
    EngineParams p;
    p.resonance = 1.0f;
    auto e = makeEngine (48000.0, p);
    strikeCourse (*e, courseOf (*e, 79), 1.0f);
    render (*e, 32, 32); // wakes every other course in sympathy
    Course& c = e->courses[0];
    ASSERT_TRUE (c.active);
    ASSERT_FALSE (c.struck);

    float heard = 0.0f;
    for (int t = 0; t < 4000; ++t)
    {
        float left = 0.0f, right = 0.0f;
        processBridge (*e, left, right, 0.4f);
        ASSERT_EQ (c.bridgeForce, static_cast<float> (c.admittance) * c.arrival[0]);
        heard = std::max (heard, std::fabs (c.bridgeForce));
    }
    EXPECT_GT (heard, 0.0f) << "the bridge never reached the sympathetic string";
    EXPECT_FALSE (allZero (c.unison[0]));
    EXPECT_TRUE (allZero (c.unison[1]));
    EXPECT_TRUE (allZero (c.unison[2]));
    EXPECT_TRUE (allZero (c.resonator));
    EXPECT_TRUE (allZero (c.fourthString));
}

// A course's share in the bridge falls with its reflection and is gone at the
// reflection of the strongest hand damping: a damped course is lifted off the
// bridge and hears nothing of the others, however far below the floor it is.
TEST (StringBridge, CourseDampedToItsCouplingFloorHearsNothingOfTheBridge)
{
    ScopedFlushDenormals ftz;
    struct Case
    {
        float aboveFloor; // reflection as a share of the way from couplingFloor to 1
        float coupling;
        bool hears;
        const char* reason;
    };
    const Case cases[] = {
        { 1.0f, 1.0f, true, "undamped: full share" },
        { 0.5f, 0.5f, true, "half way down: half the share" },
        { 0.0f, 0.0f, false, "at the floor: off the bridge" },
        { -0.5f, 0.0f, false, "below the floor: still off, not coupled inverted" },
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE (k.reason);
        EngineParams p;
        p.resonance = 1.0f;
        auto e = makeEngine (48000.0, p);
        strikeCourse (*e, courseOf (*e, 72), 1.0f);
        float unused[1];
        renderBlock (*e, unused, unused, 0); // wakes the others and sets the coupling weight
        ASSERT_GT (e->bridgeCouplingWeight, 0.0f);

        Course& listener = e->courses[courseOf (*e, 67)];
        ASSERT_TRUE (listener.active);
        ASSERT_FALSE (listener.struck);
        const float floor = listener.couplingFloor;
        listener.reflection = floor + k.aboveFloor * (1.0f - floor);
        listener.reflectionTarget = listener.reflection; // hold it there

        for (int t = 0; t < 2000; ++t)
        {
            float left = 0.0f, right = 0.0f;
            processBridge (*e, left, right, 0.4f);
        }
        EXPECT_NEAR (listener.coupling, k.coupling, 1e-6f);
        EXPECT_EQ (! allZero (listener.unison[0]), k.hears);
    }
}

// The bridge advances in blocks as long as the shortest bridge-side delay of
// a running string allows: within such a block nothing a string sends to the
// bridge comes back, so a block must give exactly what one sample at a time
// gives, whatever the tuning, strike point and sympathy. A high strike point
// on the top courses at 44.1 kHz may shorten the bridge-side delays below the
// longest block, so the blocks there stop early.
TEST (StringBridge, BlocksRenderExactlyWhatSingleSamplesRender)
{
    ScopedFlushDenormals ftz;
    struct Case
    {
        double rate;
        float strikePoint;
        const char* reason;
    };
    const Case cases[] = {
        { 48000.0, 0.085f, "ordinary strike point" },
        { 44100.0, 0.2f, "strike point furthest from the bridge: short bridge-side delays" },
        { 192000.0, 0.085f, "long loops" },
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE (k.reason);
        EngineParams p;
        p.thaat = 10;
        p.resonance = 1.0f;
        p.damping = 0.5f;
        p.strike = k.strikePoint;
        auto one = makeEngine (k.rate, p);
        auto blocks = makeEngine (k.rate, p);
        for (SoundEngine* e : { one.get(), blocks.get() })
        {
            for (int course = 0; course < e->courseTable.count; course += 5)
                strikeCourse (*e, course, 0.8f);
            float unused[1];
            renderBlock (*e, unused, unused, 0); // wakes the others and sets the coupling weight
        }

        int shortest = maxBridgeBlock;
        for (int t = 0; t < 3000;)
        {
            const int n = bridgeBlockLimit (*blocks);
            shortest = std::min (shortest, n);
            float blockLeft[maxBridgeBlock] = {}, blockRight[maxBridgeBlock] = {};
            processBridge (*blocks, blockLeft, blockRight, n, 0.3f);
            for (int i = 0; i < n; ++i, ++t)
            {
                float left = 0.0f, right = 0.0f;
                processBridge (*one, left, right, 0.3f);
                ASSERT_EQ (std::memcmp (&left, &blockLeft[i], sizeof (float)), 0) << "sample " << t;
                ASSERT_EQ (std::memcmp (&right, &blockRight[i], sizeof (float)), 0) << "sample " << t;
            }
        }
        for (int i = 0; i < one->courseTable.count; ++i)
        {
            const Course& a = one->courses[i];
            const Course& b = blocks->courses[i];
            EXPECT_EQ (a.lastForce, b.lastForce) << "course " << i;
            EXPECT_EQ (a.reflection, b.reflection) << "course " << i;
            EXPECT_EQ (a.unison[0].lineD.buffer, b.unison[0].lineD.buffer) << "course " << i;
            EXPECT_EQ (a.fourthString.lineD.buffer, b.fourthString.lineD.buffer) << "course " << i;
        }
        if (k.strikePoint > 0.1f)
        {
            EXPECT_LT (shortest, maxBridgeBlock) << "the blocks never stopped early";
        }
    }
}

// The engine's bridge blocks against the strings, bridge and contact written
// plainly, one internal sample at a time (PlainBridge.h), on the scalar path
// and on the processor's own. The engine is driven as the renderer drives it:
// each block's decisions (renderBlock with no samples), then the block's
// internal samples in bridge blocks as long as bridgeBlockLimit allows.
TEST (StringBridge, BlocksRenderWhatThePlainEquationsRenderOneSampleAtATime)
{
    ScopedFlushDenormals ftz;
    struct Case
    {
        double rate;
        EngineParams params;
        int firstStruck, strikeEvery;
        const char* reason;
    };
    EngineParams shortBlocks;
    shortBlocks.thaat = 10;
    shortBlocks.strike = 0.2f;
    EngineParams damped;
    damped.damping = 0.6f;
    EngineParams fast;
    fast.thaat = 10;
    fast.resonance = 0.7f;
    const Case cases[] = {
        { 44100.0, shortBlocks, 1, 6, "strike point 0.2: short bridge-side delays cut the blocks short" },
        { 48000.0, damped, 2, 4, "defaults with hand damping and sympathy" },
        { 192000.0, fast, 0, 5, "no oversampling, long loops" },
    };
    for (const Case& k : cases)
        for (VectorPath path : { VectorPath::scalar, detectVectorPath() })
        {
            SCOPED_TRACE (testing::Message() << k.reason << ", path " << static_cast<int> (path));
            auto e = makeEngine (k.rate, k.params);
            ASSERT_NE (e, nullptr);
            e->vectorPath = path;
            for (int course = k.firstStruck; course < e->courseTable.count; course += k.strikeEvery)
                strikeCourse (*e, course, 0.5f + 0.1f * static_cast<float> (course % 5));
            float unused[1];
            renderBlock (*e, unused, unused, 0); // wakes the others in sympathy
            PlainBridge plain (*e);

            const float resonatorDrive = 0.4f * k.params.resonance;
            const int internal = (e->oversampling == 2 ? 2 : 1) * maxRenderBlock;
            int shortest = maxBridgeBlock;
            float loudest = 0.0f;
            int touched = 0; // course-blocks in contact
            for (int64_t sample = 0; sample < samplesFor (*e, 0.06) * e->oversampling; sample += internal)
            {
                renderBlock (*e, unused, unused, 0); // the block's decisions
                plain.takeBlockDecisions (*e);
                float left[2 * maxRenderBlock] = {};
                float right[2 * maxRenderBlock] = {};
                const int limit = bridgeBlockLimit (*e);
                shortest = std::min (shortest, limit);
                for (int done = 0; done < internal; done += limit)
                    processBridge (*e, left + done, right + done, std::min (limit, internal - done), resonatorDrive);

                for (int t = 0; t < internal; ++t)
                {
                    float plainLeft = 0.0f, plainRight = 0.0f;
                    plain.step (resonatorDrive, plainLeft, plainRight);
                    ASSERT_EQ (bitsOf (left[t]), bitsOf (plainLeft)) << "internal sample " << sample + t << ": " << left[t] << ", plainly " << plainLeft;
                    ASSERT_EQ (bitsOf (right[t]), bitsOf (plainRight)) << "internal sample " << sample + t;
                    loudest = std::max (loudest, std::fabs (plainLeft));
                }
                // The contacts too, to the last bit of their doubles, which a float sample rarely shows.
                for (size_t i = 0; i < plain.courses.size(); ++i)
                {
                    const Course& c = e->courses[i];
                    const PlainCourse& q = plain.courses[i];
                    const auto where = testing::Message() << "course " << i << " after internal sample " << sample + internal;
                    ASSERT_EQ (c.contactSamples, q.contactSamples) << where;
                    ASSERT_EQ (c.contactCount, q.contactCount) << where;
                    ASSERT_EQ (bitsOf (c.lastForce), bitsOf (q.lastForce)) << where;
                    ASSERT_EQ (bitsOf (c.malletVelocity), bitsOf (q.velocity)) << where;
                    ASSERT_EQ (bitsOf (c.malletPosition), bitsOf (q.position)) << where;
                    ASSERT_EQ (bitsOf (c.contactPoint), bitsOf (q.contactPoint)) << where;
                    ASSERT_EQ (bitsOf (c.reflection), bitsOf (q.reflection)) << where;
                    touched += q.contactCount > 0 && c.contactSamples > 0;
                }
            }
            int sympathetic = 0;
            int damped = 0;
            for (const PlainCourse& q : plain.courses)
            {
                sympathetic += q.active && ! q.struck;
                damped += q.active && q.reflection < 0.999f;
            }
            EXPECT_GT (loudest, 1e-3f) << "the strings must sound";
            EXPECT_GT (touched, 10) << "the mallets must be on the strings for some blocks";
            EXPECT_GT (sympathetic, 0) << "courses must ring in sympathy";
            if (k.params.damping > 0.0f)
            {
                EXPECT_GT (damped, 0) << "hand damping must take hold";
            }
            if (k.params.strike > 0.1f)
            {
                EXPECT_LT (shortest, maxBridgeBlock) << "the blocks never stopped early";
            }
        }
}
} // namespace corvane
