// The whole instrument as a listener meets it: struck notes in tune and
// bending up just after a hard strike, hand damping and what holds it off,
// sympathy that rings at every host rate and block size and silent courses
// that still stop, stereo width, the limiter, bad values that must never
// reach the output, and renders that repeat exactly.
#include "VoiceTestSupport.h"

#include "engine/body/BodyConvolver.h"
#include "engine/RollStep.h"
#include "engine/Xorshift.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

namespace corvane
{
namespace
{
using namespace corvane::test;

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// Replaces the body by a unit impulse, so the output is the strings' own sum
// (after the DC blocker and flat shelves): pitch and decay are measured on
// the strings, not smeared by the body's 0.4 s response.
void useTransparentBody (SoundEngine& e)
{
    const float one = 1.0f;
    const float zero = 0.0f;
    buildBodyConvolver (e.bodyA, &one, 1, &zero, 1);
    buildBodyConvolver (e.bodyB, &zero, 1, &one, 1);
}

std::vector<float> mono (const Stereo& s)
{
    std::vector<float> m (s.left.size());
    for (size_t i = 0; i < m.size(); ++i)
        m[i] = s.left[i] + s.right[i];
    return m;
}

// Level in dB of the partial at f in a Hann window starting at t.
double partialDb (const std::vector<float>& x, double fs, double f, double t, double windowSeconds)
{
    return 20.0 * std::log10 (std::abs (dftBin (x, fs, f, static_cast<int64_t> (t * fs),
                                                static_cast<int64_t> (windowSeconds * fs))));
}

bool allFiniteWithinFullScale (const Stereo& s, std::string& where)
{
    for (size_t i = 0; i < s.left.size(); ++i)
        for (float x : { s.left[i], s.right[i] })
            if (! (std::fabs (x) <= 1.0f))
            {
                where = "sample " + std::to_string (i) + " is " + std::to_string (x);
                return false;
            }
    return true;
}

float peakOf (const Stereo& s, size_t from = 0)
{
    float peak = 0.0f;
    for (size_t i = from; i < s.left.size(); ++i)
        peak = std::max ({ peak, std::fabs (s.left[i]), std::fabs (s.right[i]) });
    return peak;
}

bool holdsOnlyZeros (const WaveguideString& s)
{
    for (const DelayLine* line : { &s.lineA, &s.lineB, &s.lineC, &s.lineD })
        for (float v : line->buffer)
            if (v != 0.0f)
                return false;
    for (const auto& q : s.sections)
        if (q.x1 != 0.0f || q.x2 != 0.0f || q.y1 != 0.0f || q.y2 != 0.0f)
            return false;
    return s.allpassX1 == 0.0f && s.allpassY1 == 0.0f && s.lossState == 0.0f;
}
} // namespace

TEST (BlockRenderer, StruckNoteIsInTuneOnceTheGlideHasDecayedAndSharpJustAfterAHardStrike)
{
    ScopedFlushDenormals ftz;
    struct Case
    {
        double rate;
        int note;
        const char* reason;
    };
    const Case cases[] = {
        { 48000.0, 43, "lowest course: 16 dispersion sections to compensate" },
        { 48000.0, 60, "C4: the inharmonicity table steps up here" },
        { 48000.0, 74, "few sections, short loop" },
        { 48000.0, 86, "highest course: shortest loop, fraction matters most" },
        { 96000.0, 55, "no oversampling: strings at the host rate" },
        { 44100.0, 79, "a rate that is no multiple of the tables' 48 kHz" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.note) + " at " + std::to_string (c.rate) + ": " + c.reason);
        EngineParams p;
        p.thaat = 10; // every note strung
        p.reverb = 0.0f;
        p.stroke = 0.0f; // no knock in the first window
        auto e = makeEngine (c.rate, p);
        useTransparentBody (*e);
        const int course = courseOf (*e, c.note);
        ASSERT_GE (course, 0);
        const double f = e->courses[course].frequency;

        strikeCourse (*e, course, 1.0f);
        Stereo out;
        render (*e, samplesFor (*e, 4.75), 32, &out);
        const std::vector<float> x = mono (out);

        // Two windows 4 s apart average out the beating of the unison strings
        // (2 s apart left up to half a cent of it at note 74).
        const double settled = measureFrequency (x, c.rate, f, 0.5, 4.5, 0.2);
        EXPECT_LT (std::fabs (cents (settled, f)), 1.0) << "settled at " << settled << " Hz for " << f;

        // The glide starts at up to 6 cents and falls with an 80 ms time constant.
        const double early = measureFrequency (x, c.rate, f, 0.01, 0.03, 0.04);
        EXPECT_GT (cents (early, settled), 2.5) << "no glide after a hard strike";
        EXPECT_LT (cents (early, settled), 6.5);
    }
}

TEST (BlockRenderer, HandDampingEndsAReleasedNoteInTheTimeTheControlAsks)
{
    ScopedFlushDenormals ftz;
    struct Case
    {
        int note;
        float damping;
        double lowRatio, highRatio; // measured 60 dB time over 3 * (1 - damping) + 0.08 s
        const char* reason;
    };
    const Case cases[] = {
        { 60, 1.0f, 0.85, 1.1, "full damping: 80 ms, the hand alone sets the decay" },
        { 43, 1.0f, 0.85, 1.1, "lowest course: the fewest trips per second to damp with" },
        { 79, 0.9f, 0.85, 1.1, "strong damping on a high course" },
        { 60, 0.5f, 0.6, 1.0, "light damping: the strings' own losses shorten it further" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.note) + ", damping " + std::to_string (c.damping) + ": " + c.reason);
        EngineParams p;
        p.reverb = 0.0f;
        p.stroke = 0.0f;
        p.resonance = 0.0f; // only the struck course sounds
        p.damping = c.damping;
        auto e = makeEngine (48000.0, p);
        useTransparentBody (*e);
        const int course = courseOf (*e, c.note);
        ASSERT_GE (course, 0);
        ASSERT_EQ (e->courses[course].heldCount, 0);
        const double f = e->courses[course].frequency;
        const double expected = 3.0 * (1.0 - c.damping) + 0.08;

        strikeCourse (*e, course, 0.8f);
        Stereo out;
        render (*e, samplesFor (*e, 0.05 + 0.7 * expected + 0.05), 32, &out);
        const std::vector<float> x = mono (out);

        // Slope of the fundamental between two windows, after the attack.
        const double window = std::min (0.1, 0.25 * expected);
        const double t1 = 0.03 + 0.1 * expected;
        const double t2 = t1 + 0.4 * expected;
        const double dropDb = partialDb (x, 48000.0, f, t1, window) - partialDb (x, 48000.0, f, t2, window);
        const double sixtyDbSeconds = 60.0 * (t2 - t1) / dropDb;
        EXPECT_GT (sixtyDbSeconds, c.lowRatio * expected);
        EXPECT_LT (sixtyDbSeconds, c.highRatio * expected);
    }
}

TEST (BlockRenderer, SustainPedalOrAHeldKeyKeepsFullDampingOff)
{
    ScopedFlushDenormals ftz;
    struct Case
    {
        float sustain;
        int32_t held;
        bool damped;
        const char* reason;
    };
    const Case cases[] = {
        { 0.0f, 0, true, "released, no pedal: the hand stops the string" },
        { 0.496f, 0, true, "pedal value 63 is still up" },
        { 0.504f, 0, false, "pedal value 64 holds the damper off" },
        { 0.0f, 1, false, "a held key keeps its course ringing" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.reason);
        EngineParams p;
        p.damping = 1.0f;
        p.resonance = 0.0f;
        auto e = makeEngine (48000.0, p);
        const int course = courseOf (*e, 60);
        e->sustain = c.sustain;
        e->courses[course].heldCount = c.held;
        strikeCourse (*e, course, 0.8f);

        float loudest = 0.0f;
        for (int block = 0; block < 60; ++block) // the first 40 ms
        {
            render (*e, 32, 32);
            loudest = std::max (loudest, e->courses[course].previousPeak);
        }
        render (*e, samplesFor (*e, 0.5), 32);
        const double dropDb = 20.0 * std::log10 (loudest / std::max (e->courses[course].previousPeak, 1e-12f));
        if (c.damped)
            EXPECT_GT (dropDb, 60.0);
        else
            EXPECT_LT (dropDb, 20.0);
    }
}

TEST (BlockRenderer, AfterFullDampingEveryCourseFallsIdle)
{
    ScopedFlushDenormals ftz;
    EngineParams p;
    p.damping = 1.0f;
    p.resonance = 1.0f; // every course is woken in sympathy while the note sounds
    auto e = makeEngine (48000.0, p);
    strikeCourse (*e, courseOf (*e, 72), 1.0f);
    render (*e, samplesFor (*e, 0.05), 32);
    EXPECT_TRUE (e->courses[0].active) << "sympathy never woke the lowest course";

    render (*e, samplesFor (*e, 1.0), 32);
    for (int i = 0; i < e->courseTable.count; ++i)
        EXPECT_FALSE (e->courses[i].active) << "course " << i << " still costs time";
}

// A course woken in sympathy hears the bridge only at the far end of its
// loop, a whole period later; the lowest course's period is 20 ms. It must
// not be retired for that silence at any host rate or block size.
TEST (BlockRenderer, LowestCourseRingsInSympathyAtEveryRateAndBlockSize)
{
    ScopedFlushDenormals ftz;
    struct Case
    {
        double rate;
        int block;
        float resonance;
        bool rings;
        const char* reason;
    };
    const Case cases[] = {
        { 48000.0, 32, 1.0f, true, "the block driver's full sub-blocks" },
        { 48000.0, 8, 1.0f, true, "small host blocks" },
        { 96000.0, 32, 1.0f, true, "no oversampling: twice the samples per loop" },
        { 96000.0, 8, 1.0f, true, "both at once" },
        { 48000.0, 32, 0.0f, false, "resonance 0 turns sympathy off" },
        { 96000.0, 8, 0.0f, false, "and at every rate" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.rate) + " Hz, blocks of " + std::to_string (c.block) + ": " + c.reason);
        EngineParams p;
        p.resonance = c.resonance;
        auto e = makeEngine (c.rate, p);
        // G5 is the lowest course's eighth harmonic (G2) in just intonation.
        strikeCourse (*e, courseOf (*e, 79), 0.8f);
        const Course& lowest = e->courses[0];
        ASSERT_EQ (lowest.note, 43);

        int wakes = 0;
        bool wasActive = false;
        float loudest = 0.0f;
        const int64_t total = samplesFor (*e, 1.0);
        for (int64_t done = 0; done < total; done += c.block)
        {
            render (*e, c.block, c.block);
            wakes += (lowest.active && ! wasActive) ? 1 : 0;
            wasActive = lowest.active;
            loudest = std::max (loudest, lowest.previousPeak);
        }

        if (c.rings)
        {
            EXPECT_EQ (wakes, 1) << "retired and woken again";
            EXPECT_TRUE (lowest.active);
            EXPECT_GT (loudest, 1e-4f); // about -60 dB against the struck note's 0.9
        }
        else
        {
            EXPECT_EQ (wakes, 0);
            EXPECT_EQ (e->bridgeCouplingWeight, 0.0f);
            for (int i = 0; i < e->courseTable.count; ++i)
                EXPECT_EQ (e->courses[i].active, i == courseOf (*e, 79) ? 1 : 0) << "course " << i;
        }
    }
}

TEST (BlockRenderer, TrulySilentCourseIsRetiredSoonAfterOneTripAroundItsLoop)
{
    ScopedFlushDenormals ftz;
    struct Case
    {
        double rate;
        int block;
    };
    for (const Case& c : { Case { 48000.0, 32 }, Case { 48000.0, 8 }, Case { 96000.0, 32 }, Case { 96000.0, 8 } })
    {
        SCOPED_TRACE (std::to_string (c.rate) + " Hz, blocks of " + std::to_string (c.block));
        auto e = makeEngine (c.rate);
        for (int course : { 0, e->courseTable.count - 1 })
        {
            Course& quiet = e->courses[course];
            quiet.active = 1; // woken in sympathy with nothing on the bridge
            quiet.struck = 0;
            quiet.silentSamples = 0;
            const double loopSamples = quiet.unisonTuning[0].period / e->oversampling;

            int64_t rendered = 0;
            while (quiet.active && rendered < samplesFor (*e, 0.2))
            {
                render (*e, c.block, c.block);
                rendered += c.block;
            }
            EXPECT_FALSE (quiet.active) << "course " << course << " never retired";
            EXPECT_GE (rendered, loopSamples) << "retired before the bridge could reach it";
            EXPECT_LE (rendered, loopSamples + retireSilentSamples + 2 * c.block) << "course " << course;
        }
    }
}

// A retired course holds only zeros, whether it was struck or woke in
// sympathy; the latter runs unison 0 alone and so clears only that string.
TEST (BlockRenderer, RetiredCourseHoldsOnlyZerosAfterAStrikeAndAfterSympathy)
{
    ScopedFlushDenormals ftz;
    for (double rate : { 48000.0, 96000.0 })
    {
        SCOPED_TRACE (std::to_string (rate) + " Hz");
        EngineParams p;
        p.damping = 1.0f; // a course not held rings out in a fraction of a second
        auto e = makeEngine (rate, p);
        Course& c = e->courses[courseOf (*e, 62)];
        const std::vector<const WaveguideString*> others { &c.unison[1], &c.unison[2], &c.fourthString, &c.resonator };
        const auto renderUntilRetired = [&]
        {
            for (int64_t done = 0; c.active && done < samplesFor (*e, 3.0); done += 32)
                render (*e, 32, 32);
            return ! c.active;
        };

        strikeCourse (*e, courseOf (*e, 62), 1.0f);
        render (*e, samplesFor (*e, 0.05), 32);
        for (const WaveguideString* s : others)
            ASSERT_FALSE (holdsOnlyZeros (*s)) << "the strike ran every string";
        ASSERT_TRUE (renderUntilRetired());
        EXPECT_TRUE (holdsOnlyZeros (c.unison[0]));
        for (const WaveguideString* s : others)
            EXPECT_TRUE (holdsOnlyZeros (*s)) << "struck strings cleared";

        // Woken in sympathy, undamped: unison 0 hears the bridge, the rest stay silent.
        e->params.damping = 0.0f;
        strikeCourse (*e, courseOf (*e, 67), 1.0f);
        render (*e, samplesFor (*e, 0.3), 32);
        ASSERT_TRUE (c.active && ! c.struck);
        EXPECT_FALSE (holdsOnlyZeros (c.unison[0]));
        for (const WaveguideString* s : others)
            EXPECT_TRUE (holdsOnlyZeros (*s)) << "a string that sympathy never runs";

        e->params.damping = 1.0f;
        silenceCourse (e->courses[courseOf (*e, 67)]);
        ASSERT_TRUE (renderUntilRetired());
        EXPECT_TRUE (holdsOnlyZeros (c.unison[0]));
        for (const WaveguideString* s : others)
            EXPECT_TRUE (holdsOnlyZeros (*s));
    }
}

TEST (BlockRenderer, WidthZeroGivesIdenticalChannels)
{
    ScopedFlushDenormals ftz;
    EngineParams p;
    p.width = 0.0f;
    p.reverb = 0.0f; // the room itself is stereo even from a mono input
    p.thaat = 10;
    auto e = makeEngine (48000.0, p);
    for (int note : { 43, 62, 86 }) // panned left, centre, right
        strikeCourse (*e, courseOf (*e, note), 0.9f);
    Stereo out;
    render (*e, samplesFor (*e, 0.3), 32, &out);
    ASSERT_GT (peakOf (out), 1e-3f);
    for (size_t i = 0; i < out.left.size(); ++i)
        ASSERT_EQ (out.left[i], out.right[i]) << "sample " << i;
}

TEST (BlockRenderer, SoftLimiterPassesQuietSamplesAndBoundsLoudOnes)
{
    struct Case
    {
        float in;
        float out;
        float tolerance;
        const char* reason;
    };
    const Case cases[] = {
        { 0.5f, 0.5f, 0.0f, "below the knee: bit for bit" },
        { 0.8f, 0.8f, 0.0f, "the knee itself passes" },
        { -0.8f, -0.8f, 0.0f, "and its mirror" },
        { 1.0f, 0.9f, 1e-6f, "0.2 over the knee comes out half as much" },
        { 1000.0f, 0.99996f, 1e-5f, "approaches full scale" },
        { -1000.0f, -0.99996f, 1e-5f, "symmetric" },
        { FLT_MAX, 1.0f, 0.0f, "overflowing on the way: still full scale" },
        { inf, 1.0f, 0.0f, "infinite: full scale, not inf / inf" },
        { -inf, -1.0f, 0.0f, "negative infinite" },
        { nan, 0.0f, 0.0f, "not a number: silence" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.reason);
        const float out = softLimit (c.in);
        EXPECT_NEAR (out, c.out, c.tolerance);
        EXPECT_LE (std::fabs (out), 1.0f);
    }
    for (float x = 0.8f; x < 50.0f; x *= 1.01f) // monotonic above the knee
        ASSERT_LT (softLimit (x), softLimit (x * 1.01f)) << x;
}

// With the send at 0 the room is not run at all, so turning the send up again
// brings back the tail it held, not a room that went on listening unheard.
TEST (BlockRenderer, ReverbSendAtZeroFreezesTheRoomUntilItIsRaisedAgain)
{
    ScopedFlushDenormals ftz;
    EngineParams p;
    p.reverb = 0.5f;
    auto e = makeEngine (48000.0, p);
    strikeCourse (*e, courseOf (*e, 60), 1.0f);
    render (*e, samplesFor (*e, 0.1), 32);

    const Reverb& room = *e->toneStage.reverb;
    auto snapshot = [&room] {
        std::vector<float> s;
        for (const ReverbLine& line : room.lines)
        {
            s.insert (s.end(), line.buffer.begin(), line.buffer.end());
            s.push_back (static_cast<float> (line.write));
        }
        for (const Diffuser& d : room.diffusers)
            s.insert (s.end(), d.buffer.begin(), d.buffer.end());
        s.insert (s.end(), std::begin (room.dampState), std::end (room.dampState));
        return s;
    };
    const std::vector<float> held = snapshot();

    e->params.reverb = 0.0f;
    strikeCourse (*e, courseOf (*e, 64), 1.0f); // the strings keep playing meanwhile
    Stereo dry;
    render (*e, samplesFor (*e, 0.1), 32, &dry);
    ASSERT_GT (peakOf (dry), 1e-3f);
    EXPECT_TRUE (snapshot() == held) << "the room moved while its send was 0";

    e->params.reverb = 0.5f;
    render (*e, 32, 32);
    EXPECT_FALSE (snapshot() == held) << "raising the send did not start the room again";
}

// An empty stringing runs no course, but what was already sounding behind the
// strings (the mallet's knock, the body, the room) still rings out.
TEST (BlockRenderer, EmptyStringingStillRingsOutTheKnockBodyAndRoom)
{
    ScopedFlushDenormals ftz;
    EngineParams p;
    p.stroke = 1.0f;
    auto e = makeEngine (48000.0, p);
    const int course = courseOf (*e, 60);
    strikeCourse (*e, course, 1.0f);
    render (*e, 64, 32);

    e->courseTable.count = 0;
    const Course& c = e->courses[course];
    const std::vector<float> stringBefore = c.unison[0].lineC.buffer;
    Stereo out;
    render (*e, samplesFor (*e, 0.05), 32, &out);

    EXPECT_GT (peakOf (out), 1e-3f) << "the tails were cut off";
    EXPECT_TRUE (c.unison[0].lineC.buffer == stringBefore) << "a course ran beyond the stringing";
    EXPECT_EQ (c.peak, 0.0f);
}

// Bad values injected where a fault would leave them: the output must stay
// finite and within full scale throughout, and the instrument must play
// again afterwards.
TEST (BlockRenderer, NonFiniteStateNeverReachesTheOutputAndTheEngineRecovers)
{
    ScopedFlushDenormals ftz;
    struct Case
    {
        const char* where;
        void (*inject) (SoundEngine&, int course);
    };
    const Case cases[] = {
        { "a sounding string's delay line",
          [] (SoundEngine& e, int c) {
              auto& b = e.courses[c].unison[1].lineD.buffer;
              std::fill (b.begin(), b.end(), nan);
          } },
        { "the mallet of a strike in contact",
          [] (SoundEngine& e, int c) {
              strikeCourse (e, c, 1.0f);
              e.courses[c].malletVelocity = inf;
          } },
        { "an impact voice", [] (SoundEngine& e, int c) {
              strikeCourse (e, c, 1.0f);
              for (ImpactVoice& v : e.impactVoices)
                  v.y1 = nan;
          } },
        { "the body convolver's history",
          [] (SoundEngine& e, int) { std::fill (e.bodyA.inputHistory.begin(), e.bodyA.inputHistory.end(), 3e38f); } },
        { "the DC blocker", [] (SoundEngine& e, int) { e.dcBlocker[1] = inf; } },
        { "the bass shelf", [] (SoundEngine& e, int) { e.toneStage.lowState[1].y1 = nan; } },
        { "the reverb's lines",
          [] (SoundEngine& e, int) {
              for (ReverbLine& line : e.toneStage.reverb->lines)
                  std::fill (line.buffer.begin(), line.buffer.end(), -inf);
          } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.where);
        EngineParams p;
        p.resonance = 1.0f; // a bad value on the bridge reaches every course
        p.reverb = 1.0f;
        auto e = makeEngine (48000.0, p);
        const int course = courseOf (*e, 67);
        strikeCourse (*e, course, 0.8f);
        Stereo out;
        render (*e, samplesFor (*e, 0.1), 32, &out);
        EXPECT_EQ (e->runawayRepairs, 0u) << "before the fault";

        c.inject (*e, course);
        render (*e, samplesFor (*e, 0.5), 32, &out);
        std::string where;
        EXPECT_TRUE (allFiniteWithinFullScale (out, where)) << where;
        EXPECT_GE (e->runawayRepairs, 1u) << "the repair is counted";

        const size_t restrike = out.left.size();
        strikeCourse (*e, courseOf (*e, 72), 0.8f);
        render (*e, samplesFor (*e, 0.3), 32, &out);
        EXPECT_TRUE (allFiniteWithinFullScale (out, where)) << where;
        EXPECT_GT (peakOf (out, restrike), 1e-2f) << "the instrument did not play again";
    }
}

TEST (BlockRenderer, SameInputAndBlockSplitRenderIdentically)
{
    ScopedFlushDenormals ftz;
    EngineParams p;
    p.resonance = 0.6f;
    p.damping = 0.3f;
    auto play = [&p] {
        auto e = makeEngine (44100.0, p);
        Stereo out;
        const int blocks[] = { 32, 7, 1, 32, 19, 0, 32 }; // a host that splits unevenly
        for (int step = 0; step < 700; ++step)
        {
            if (step % 100 == 0)
                strikeCourse (*e, courseOf (*e, 48 + step / 50), 0.3f + 0.1f * static_cast<float> (step / 100));
            render (*e, blocks[step % 7], 32, &out);
        }
        return out;
    };
    const Stereo first = play();
    const Stereo second = play();
    ASSERT_GT (peakOf (first), 1e-3f);
    ASSERT_EQ (first.left.size(), second.left.size());
    for (size_t i = 0; i < first.left.size(); ++i)
    {
        ASSERT_EQ (first.left[i], second.left[i]) << "sample " << i;
        ASSERT_EQ (first.right[i], second.right[i]) << "sample " << i;
    }
}

TEST (BlockRenderer, CallLongerThanABlockRendersAsConsecutiveBlocks)
{
    ScopedFlushDenormals ftz;
    auto whole = makeEngine (48000.0);
    auto split = makeEngine (48000.0);
    for (SoundEngine* e : { whole.get(), split.get() })
        strikeCourse (*e, courseOf (*e, 62), 0.7f);
    std::vector<float> left (100, nan), right (100, nan);
    renderBlock (*whole, left.data(), right.data(), 100);
    Stereo expected;
    render (*split, 100, 32, &expected);
    for (size_t i = 0; i < 100; ++i)
    {
        ASSERT_EQ (left[i], expected.left[i]) << "sample " << i;
        ASSERT_EQ (right[i], expected.right[i]) << "sample " << i;
    }
}

// The heaviest playing there is: every course of the chromatic stringing
// struck and rolled at the fastest roll, all controls that add level at
// their top, for a minute.
TEST (BlockRenderer, MinuteOfEveryCourseRolledStaysFiniteAndWithinFullScale)
{
    ScopedFlushDenormals ftz;
    EngineParams p;
    p.thaat = 10;
    p.resonance = 1.0f;
    p.reverb = 1.0f;
    p.room = 1.0f;
    p.volume = 12.0f;
    p.eq_low = 12.0f;
    p.eq_high = 12.0f;
    p.tone = 1.0f;
    p.stroke = 1.0f;
    p.decay = 2.0f;
    p.roll_speed = 1.5f;
    auto e = makeEngine (48000.0, p);
    ASSERT_EQ (e->courseTable.count, 44);

    // Every key held with the wheel at full: the block driver's roll re-strikes
    // each course 24 times a second, each interval jittered.
    e->modWheel = 1.0f;
    for (int course = 0; course < 44; ++course)
    {
        NoteState& key = e->noteStates[e->courseTable.entries[course].note];
        key.held = 1;
        key.velocity = 1.0f;
        key.rollCountdown = rollInterval (*e, drawSigned (e->mainRng));
        e->courses[course].heldCount = 1;
        strikeCourse (*e, course, 1.0f);
    }
    float left[32];
    float right[32];
    float loudest = 0.0f;
    const int64_t total = samplesFor (*e, 60.0);
    for (int64_t pos = 0; pos < total; pos += 32)
    {
        rollStep (*e, 32);
        renderBlock (*e, left, right, 32);
        for (int i = 0; i < 32; ++i)
        {
            ASSERT_LE (std::fabs (left[i]), 1.0f) << "at sample " << pos + i;
            ASSERT_LE (std::fabs (right[i]), 1.0f) << "at sample " << pos + i;
            loudest = std::max ({ loudest, std::fabs (left[i]), std::fabs (right[i]) });
        }
    }
    EXPECT_GT (loudest, 0.8f) << "the load never reached the limiter";
    // The limiter bounds every sample and the runaway guard would silence a blow-up, so
    // neither the bound above nor finite output proves the voice stayed stable; this does.
    EXPECT_EQ (e->runawayRepairs, 0u);
}
} // namespace corvane
