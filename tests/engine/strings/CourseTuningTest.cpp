// Course tuning: the per-note random detuning and strike position, the
// resonator ratios, the bridge values, what a retune keeps ringing and what
// it silences, and the delay-line split and sizing of a string.
#include "engine/strings/CourseTable.h"
#include "engine/strings/CourseTuning.h"
#include "engine/SoundEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <random>

namespace corvane
{
namespace
{
// Marks an expected value that a case does not check. The tests detect it with std::isnan and skip
// that check.
constexpr double notGiven = std::numeric_limits<double>::quiet_NaN();

// An engine at 96 kHz internal rate whose strings have buffers, without the
// body and reverb that a full preparation would also build.
std::unique_ptr<SoundEngine> makeStrungEngine()
{
    // The loop lengths 2114 for the unison and fourth strings and 976 for the resonator are those
    // of course 0 and its resonator at 96 kHz, per the buffer-sizing cases at the end of this
    // suite.
    auto e = std::make_unique<SoundEngine>();
    for (auto& c : e->courses)
    {
        for (auto& s : c.unison)
            allocateStringBuffers (s, 2114);
        allocateStringBuffers (c.resonator, 976);
        allocateStringBuffers (c.fourthString, 2114);
    }
    return e;
}

// Interval in cents. A ratio of 2 gives 1200, and a ratio of 2^(1/1200) gives 1.
double centsBetween (double f, double reference)
{
    return 1200.0 * std::log2 (f / reference);
}

// Plants a recognisable value in one delay sample and in the loss filter state. A test can then
// tell whether a retune kept the string ringing or cleared it.
void markString (WaveguideString& s, float value)
{
    s.lineC.buffer[5] = value;
    s.lossState = value;
}

// Thaat 10 strings all 44 keys, and thaat 0 strings 26. An off_notes value of 0 snaps off-scale
// keys and 1 mutes them, per the held-note cases below.
EngineParams withThaat (int32_t thaat, int32_t offNotes = 0)
{
    EngineParams p;
    p.thaat = thaat;
    p.off_notes = offNotes;
    return p;
}
} // namespace

TEST (CourseTuning, TuningSequenceStartsFromTheNote)
{
    // The exact seed pins the per-note sequence, which keeps the detuning and strike values of the
    // worked cases below reproducible.
    EXPECT_EQ (tuningSequenceSeed (60), 1665364964u);
    // A zero state would stay zero for ever.
    EXPECT_EQ (tuningSequenceSeed (0), 1u);
}

TEST (CourseTuning, ResonatorRatiosFallInTheirThreeBands)
{
    EXPECT_NEAR (resonatorRatio (60), 2.23489, 1e-5);
    EXPECT_NEAR (resonatorRatio (43), 3.15305, 1e-5);
    // Every key in range, not just the two worked notes, must land in one of the three bands.
    for (int32_t n = lowestCourseNote; n <= highestCourseNote; ++n)
    {
        const double r = resonatorRatio (n);
        const bool inBand = (r >= 2.2 && r < 2.26) || (r >= 2.74 && r < 2.85) || (r >= 3.15 && r <= 3.26);
        EXPECT_TRUE (inBand) << "note " << n << " ratio " << r;
    }
}

TEST (CourseTuning, WorkedNotesGetTheirDetuningStrikeResonatorAndBridgeValues)
{
    struct Case
    {
        int32_t note;
        int32_t intonation;
        double frequency, detune0, detune2, baseStrike, ratio, admittance, couplingFloor, pan;
        const char* why;
    };
    // One case per intonation setting. The G2 case leaves its base strike unchecked.
    const Case cases[] = {
        { 60, 0, 261.6255653, -0.544603, 1.228394, 0.0883628, 2.23489, 0.1579062, 0.718818, 0.6046512,
          "C4: the sa of its octave, the same in both intonations; upper-bridge admittance factor" },
        { 43, 1, 97.99886, -0.581076, 0.971797, notGiven, 3.15305, 0.1154060, 0.414208, 1.0,
          "G2: lowest course, lower-bridge admittance factor, panned fully left" },
    };

    for (const auto& tc : cases)
    {
        SCOPED_TRACE (tc.why);
        // Each case gets a fresh engine, so the previous case's tuning cannot be mistaken for a
        // retune.
        auto e = makeStrungEngine();
        EngineParams p;
        p.intonation = tc.intonation;
        applyTuning (*e, p);

        const int32_t index = e->courseTable.noteToCourse[tc.note];
        ASSERT_GE (index, 0);
        const Course& c = e->courses[index];
        EXPECT_EQ (c.note, tc.note);
        EXPECT_NEAR (c.frequency, tc.frequency, 1e-5);

        // The middle unison string sits at the course frequency. The outer two are measured in
        // cents from it.
        const double nominal = c.unisonTuning[1].effectiveFrequency;
        EXPECT_NEAR (centsBetween (c.unisonTuning[0].effectiveFrequency, nominal), tc.detune0, 1e-5);
        EXPECT_NEAR (centsBetween (c.unisonTuning[2].effectiveFrequency, nominal), tc.detune2, 1e-5);
        EXPECT_NEAR (c.resonatorTuning.effectiveFrequency / c.frequency, tc.ratio, 1e-5);
        // The inharmonicity table starts at note 43, so it is indexed by note − 43.
        EXPECT_DOUBLE_EQ (c.inharmonicity, inharmonicityTable[tc.note - 43]);
        if (! std::isnan (tc.baseStrike))
        {
            EXPECT_NEAR (c.baseStrikePosition, tc.baseStrike, 1e-7);
        }
        if (! std::isnan (tc.admittance))
        {
            EXPECT_NEAR (c.admittance, tc.admittance, 1e-6);
        }
        if (! std::isnan (tc.couplingFloor))
        {
            EXPECT_NEAR (c.couplingFloor, tc.couplingFloor, 1e-6);
        }
        if (! std::isnan (tc.pan))
        {
            EXPECT_FLOAT_EQ (c.pan, static_cast<float> (tc.pan));
        }

        // A fresh course counts as changed: it starts at its base strike point, idle.
        EXPECT_EQ (c.strikePosition, c.baseStrikePosition);
        EXPECT_EQ (c.active, 0);
        // A nonzero pending retune is how a freshly tuned course shows it has changed.
        EXPECT_NE (c.retunePending, 0.0f);
        EXPECT_GT (c.bridgeLoss, 0.0f);
        EXPECT_LT (c.bridgeLoss, 0.01f);
    }
}

TEST (CourseTuning, SpreadScalesOnlyTheUnisonDetuning)
{
    // A spread of 0 must give exact unisons. A spread of 2 exercises the scaled ranges.
    for (float spread : { 0.0f, 2.0f })
    {
        SCOPED_TRACE (spread);
        auto e = makeStrungEngine();
        EngineParams p;
        p.spread = spread;
        applyTuning (*e, p);
        for (int32_t i = 0; i < e->courseTable.count; ++i)
        {
            const Course& c = e->courses[i];
            const double nominal = c.unisonTuning[1].effectiveFrequency;
            if (spread == 0.0f)
            {
                EXPECT_EQ (c.unisonTuning[0].effectiveFrequency, nominal);
                EXPECT_EQ (c.unisonTuning[2].effectiveFrequency, nominal);
            }
            else
            {
                // 0.495 and 1.1 cents per unit of spread, each jittered by at most 30 %.
                const double flat = centsBetween (c.unisonTuning[0].effectiveFrequency, nominal);
                const double sharp = centsBetween (c.unisonTuning[2].effectiveFrequency, nominal);
                // At spread 2, the flat string must lie between −1.287 and −0.693 cents, and the
                // sharp one between 1.54 and 2.86 cents.
                EXPECT_TRUE (flat <= -2.0 * 0.495 * 0.7 && flat >= -2.0 * 0.495 * 1.3) << flat;
                EXPECT_TRUE (sharp >= 2.0 * 1.1 * 0.7 && sharp <= 2.0 * 1.1 * 1.3) << sharp;
            }
            // The fourth string stays 0.3 cents above nominal at any spread. It reuses the nominal
            // string's dispersion count, while the resonator runs no dispersion sections.
            EXPECT_NEAR (centsBetween (c.fourthTuning.effectiveFrequency, nominal), 0.3, 1e-9);
            EXPECT_EQ (c.fourthTuning.dispersion.count, c.unisonTuning[1].dispersion.count);
            EXPECT_EQ (c.resonatorTuning.dispersion.count, 0);
        }
    }
}

// Each of a course's five strings runs its own design: the unison and fourth strings
// at the course's strike point, the resonator at its fixed 0.3 of the loop. The fourth
// string shares the dispersion sections of the course frequency.
TEST (CourseTuning, EveryStringRunsItsOwnDesignAtItsStrikePoint)
{
    auto e = makeStrungEngine();
    // The chromatic table, so all 44 courses are checked.
    applyTuning (*e, withThaat (10));
    for (int32_t i = 0; i < e->courseTable.count; ++i)
    {
        const Course& c = e->courses[i];
        SCOPED_TRACE (c.note);
        const struct
        {
            const WaveguideString& string;
            const StringTuning& tuning;
            double strikeRatio;
            const char* why;
        } strings[] = {
            { c.unison[0], c.unisonTuning[0], c.strikePosition, "unison 0, detuned flat" },
            { c.unison[1], c.unisonTuning[1], c.strikePosition, "unison 1, at the course frequency" },
            { c.unison[2], c.unisonTuning[2], c.strikePosition, "unison 2, detuned sharp" },
            { c.resonator, c.resonatorTuning, 0.3, "resonator: its own fixed strike point" },
            { c.fourthString, c.fourthTuning, c.strikePosition, "fourth string" },
        };
        for (const auto& s : strings)
        {
            SCOPED_TRACE (s.why);
            EXPECT_EQ (s.string.strikeRatio, s.strikeRatio);
            // Re-splits a copy with the tuning's delay and the expected strike ratio. Matching
            // line delays then show that the string was split at that strike point.
            WaveguideString split = s.string;
            splitDelays (split, s.tuning.delay, s.strikeRatio);
            EXPECT_EQ (s.string.lineA.delay, split.lineA.delay);
            EXPECT_EQ (s.string.lineB.delay, split.lineB.delay);
            EXPECT_EQ (s.string.lineC.delay, split.lineC.delay);
            EXPECT_EQ (s.string.lineD.delay, split.lineD.delay);
            EXPECT_EQ (s.string.allpassCoef, s.tuning.allpassCoef);
            EXPECT_EQ (s.string.sectionCount, s.tuning.dispersion.count);
            EXPECT_EQ (s.string.lossB0, s.tuning.lossGain);
            EXPECT_EQ (s.string.lossA1, s.tuning.lossPole);
        }

        const DispersionTable& nominal = c.unisonTuning[1].dispersion;
        const DispersionTable& fourth = c.fourthTuning.dispersion;
        // Compares all maxDispersionSections slots, so the fourth string holds the nominal table
        // itself, not just an equal count.
        EXPECT_TRUE (std::equal (nominal.angle, nominal.angle + maxDispersionSections, fourth.angle));
        EXPECT_TRUE (std::equal (nominal.radius, nominal.radius + maxDispersionSections, fourth.radius));
        // Only the first count slots are compared, because the test expects the sharp string's
        // active sections to differ.
        EXPECT_FALSE (std::equal (nominal.angle, nominal.angle + nominal.count, c.unisonTuning[2].dispersion.angle))
            << "a detuned unison string scales its sections to its own frequency";
    }
}

// The decay control scales every string's loss: the unison and fourth strings lose 0.9
// nepers per second per unit of 1 / decay at 1 kHz and 2 at 4 kHz, the resonator twice
// that, and decays below 0.05 act as 0.05.
TEST (CourseTuning, DecaySetsTheLossRatesOfEveryStringAndTheResonatorDecaysTwiceAsFast)
{
    // Nepers per second at hz of a loop that runs loopHz times a second.
    const auto decayRate = [] (const StringTuning& t, double hz, double loopHz) {
        // Radians per sample at the 96 kHz rate. The loss filter's gain over one trip is |lossGain
        // / (1 + lossPole·e^(−jw))|. Minus its logarithm, times trips per second, is nepers per
        // second.
        const double w = 6.283185307179586 * hz / 96000.0;
        const double magnitude = std::abs (static_cast<double> (t.lossGain)
                                           / (1.0 + static_cast<double> (t.lossPole) * std::polar (1.0, -w)));
        return -std::log (magnitude) * loopHz;
    };
    const struct
    {
        float decay;
        // After the floor, 0.01, 0 and −1 all act as 0.05, which gives 1 / 0.05 = 20.
        double perUnit; // 1 / decay after the floor
        const char* why;
    } cases[] = {
        { 1.0f, 1.0, "default: the unison strings fall 60 dB in about 7.68 s at 1 kHz" },
        { 2.0f, 0.5, "longest setting" },
        { 0.25f, 4.0, "shortest setting" },
        { 0.01f, 20.0, "below the floor" },
        { 0.0f, 20.0, "zero would be an infinite loss" },
        { -1.0f, 20.0, "negative" },
    };
    for (const auto& tc : cases)
    {
        SCOPED_TRACE (tc.why);
        auto e = makeStrungEngine();
        EngineParams p = withThaat (10);
        p.decay = tc.decay;
        applyTuning (*e, p);
        // The lowest, a middle and the highest course of the chromatic table.
        for (const int32_t i : { 0, 17, 43 })
        {
            const Course& c = e->courses[i];
            SCOPED_TRACE (c.note);
            const struct
            {
                const StringTuning& tuning;
                double loopHz, low, high;
            } strings[] = {
                { c.unisonTuning[1], c.frequency, 0.9, 2.0 },
                { c.fourthTuning, c.frequency * fourthStringRatio, 0.9, 2.0 },
                { c.resonatorTuning, c.resonatorTuning.effectiveFrequency, 1.8, 4.0 },
            };
            for (const auto& s : strings)
            {
                const double low = s.low * tc.perUnit;
                const double high = s.high * tc.perUnit;
                // Tolerance is 0.1 % of the expected rate.
                EXPECT_NEAR (decayRate (s.tuning, 1000.0, s.loopHz), low, 1e-3 * low);
                EXPECT_NEAR (decayRate (s.tuning, 4000.0, s.loopHz), high, 1e-3 * high);
            }
        }
    }
}

TEST (CourseTuning, SameParametersTwiceKeepEveryCourseRinging)
{
    auto e = makeStrungEngine();
    EngineParams p;
    applyTuning (*e, p);
    const int32_t count = e->courseTable.count;
    for (int32_t i = 0; i < count; ++i)
    {
        Course& c = e->courses[i];
        c.active = 1;
        c.struck = 1;
        // Sets a ringing state that differs from a fresh tuning, so a retune that reset the course
        // would be visible.
        c.strikePosition = 0.1; // as a strike that re-positioned the mallet leaves it
        markString (c.unison[0], 0.5f);
        markString (c.resonator, 0.5f);
    }
    // Snapshot of every course before the second tuning. It is kept in a second engine so the
    // designs can be compared field by field afterwards.
    auto before = std::make_unique<SoundEngine>();
    for (int32_t i = 0; i < count; ++i)
        before->courses[i] = e->courses[i];

    // Identical parameters. Nothing may be silenced, moved or redesigned.
    applyTuning (*e, p);

    ASSERT_EQ (e->courseTable.count, count);
    for (int32_t i = 0; i < count; ++i)
    {
        const Course& c = e->courses[i];
        const Course& old = before->courses[i];
        SCOPED_TRACE (c.note);
        EXPECT_EQ (c.active, 1);
        EXPECT_EQ (c.struck, 1);
        EXPECT_EQ (c.strikePosition, 0.1);
        EXPECT_EQ (c.unison[0].lineC.buffer[5], 0.5f);
        EXPECT_EQ (c.resonator.lossState, 0.5f);
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_EQ (c.unisonTuning[k].effectiveFrequency, old.unisonTuning[k].effectiveFrequency);
            EXPECT_EQ (c.unisonTuning[k].delay, old.unisonTuning[k].delay);
            EXPECT_EQ (c.unison[k].allpassCoef, old.unison[k].allpassCoef);
            EXPECT_EQ (c.unison[k].lossB0, old.unison[k].lossB0);
            EXPECT_EQ (c.unison[k].sections[0].a1, old.unison[k].sections[0].a1);
        }
        EXPECT_EQ (c.resonatorTuning.delay, old.resonatorTuning.delay);
        EXPECT_EQ (c.resonator.lineD.delay, old.resonator.lineD.delay);
        EXPECT_EQ (c.fourthString.allpassCoef, old.fourthString.allpassCoef);
        EXPECT_EQ (c.baseStrikePosition, old.baseStrikePosition);
        EXPECT_EQ (c.bridgeLoss, old.bridgeLoss);
        EXPECT_EQ (c.couplingFloor, old.couplingFloor);
    }
}

TEST (CourseTuning, DecayAndStrikeActOnRingingCoursesWithoutSilencingThem)
{
    auto e = makeStrungEngine();
    EngineParams p;
    applyTuning (*e, p);
    Course& c = e->courses[3];
    c.active = 1;
    markString (c.unison[1], 0.5f);
    const float lossBefore = c.unison[1].lossB0;
    const double strikeBefore = c.strikePosition;

    p.decay = 2.0f;
    p.strike = 0.2f;
    // Longer decay and a new strike setting. The pitches stay the same, so course 3 must keep
    // ringing.
    applyTuning (*e, p);

    EXPECT_EQ (c.active, 1);
    EXPECT_EQ (c.unison[1].lineC.buffer[5], 0.5f);
    EXPECT_GT (c.unison[1].lossB0, lossBefore); // longer decay, less loss per trip
    // A new strike point waits for the next retune of the course or a strike.
    EXPECT_EQ (c.strikePosition, strikeBefore);
    // The base point does follow the new setting. Only the live strike position waits.
    EXPECT_GT (c.baseStrikePosition, 0.2 * 0.88 - 1e-9);
}

TEST (CourseTuning, AShorterTableIdlesTheCoursesBeyondIt)
{
    auto e = makeStrungEngine();
    applyTuning (*e, withThaat (10));
    ASSERT_EQ (e->courseTable.count, 44);
    for (auto& c : e->courses)
    {
        c.active = 1;
        c.struck = 1;
        markString (c.unison[0], 0.5f);
    }

    // Drops from 44 courses to 26, leaving courses 26 to 43 without a note.
    applyTuning (*e, withThaat (0));
    const int32_t count = e->courseTable.count;
    ASSERT_EQ (count, 26);
    for (int32_t i = count; i < maxCourses; ++i)
    {
        const Course& c = e->courses[i];
        EXPECT_EQ (c.active, 0);
        EXPECT_EQ (c.note, 0);
        // Idle courses are not processed; their strings are left as they were.
        EXPECT_EQ (c.unison[0].lineC.buffer[5], 0.5f);
    }

    // Given a note again, such a course counts as changed and starts clean.
    applyTuning (*e, withThaat (10));
    // Back on the chromatic table, these courses take notes 69 to 86. Their strings must be
    // cleared of the marks left before, and their strike state reset.
    for (int32_t i = count; i < maxCourses; ++i)
    {
        const Course& c = e->courses[i];
        EXPECT_EQ (c.note, 43 + i);
        EXPECT_EQ (c.unison[0].lineC.buffer[5], 0.0f);
        EXPECT_EQ (c.unison[0].lossState, 0.0f);
        EXPECT_EQ (c.struck, 0);
    }
}

TEST (CourseTuning, ACourseWhosePitchChangesFallsSilentWithEmptyForceRings)
{
    auto e = makeStrungEngine();
    applyTuning (*e, EngineParams {});
    Course& c = e->courses[0];
    c.active = 1;
    c.struck = 1;
    c.contactSamples = 100;
    c.reflection = 0.3f;
    c.forceRing[1][20] = 0.8f;
    markString (c.fourthString, 0.5f);

    EngineParams sharper;
    // A new A4 moves every pitch, so course 0 counts as retuned. Every piece of per-strike state
    // must reset, with reflection returning to 1.
    sharper.a4 = 442.0f;
    applyTuning (*e, sharper);

    EXPECT_EQ (c.active, 0);
    EXPECT_EQ (c.struck, 0);
    EXPECT_EQ (c.contactSamples, 0);
    EXPECT_EQ (c.reflection, 1.0f);
    EXPECT_EQ (c.forceRing[1][20], 0.0f);
    EXPECT_EQ (c.fourthString.lineC.buffer[5], 0.0f);
    EXPECT_EQ (c.fourthString.lossState, 0.0f);
}

TEST (CourseTuning, HeldNotesAreRecountedAgainstTheNewMap)
{
    struct Case
    {
        int32_t offNotes;
        int32_t heldOnC4;
        const char* why;
    };
    const Case cases[] = {
        { 0, 2, "snap: C# falls to the C below it" },
        { 1, 1, "mute: C# plays no course" },
    };
    for (const auto& tc : cases)
    {
        SCOPED_TRACE (tc.why);
        auto e = makeStrungEngine();
        // Notes 60 and 61 are held. Course 40 starts with a stale count of 7, which the recount
        // must discard rather than add to.
        e->noteStates[60].held = 1;
        e->noteStates[61].held = 1;
        e->noteStates[30].held = 1; // below the range: no course in any setting
        e->courses[40].heldCount = 7;

        applyTuning (*e, withThaat (0, tc.offNotes));

        const int32_t course = e->courseTable.noteToCourse[60];
        int32_t total = 0;
        for (const auto& c : e->courses)
            total += c.heldCount;
        EXPECT_EQ (e->courses[course].heldCount, tc.heldOnC4);
        // Snap sends C# to the C4 course, giving 2. Mute gives it no course, giving 1. Note 30
        // adds nothing in either case.
        EXPECT_EQ (total, tc.heldOnC4);
    }
}

TEST (CourseTuning, ANaNDecayStillGivesFiniteLossFilters)
{
    auto e = makeStrungEngine();
    EngineParams p;
    // A NaN decay must not reach any loss or bridge coefficient.
    p.decay = std::numeric_limits<float>::quiet_NaN();
    applyTuning (*e, p);
    for (int32_t i = 0; i < e->courseTable.count; ++i)
    {
        EXPECT_TRUE (std::isfinite (e->courses[i].unison[0].lossB0));
        EXPECT_TRUE (std::isfinite (e->courses[i].resonator.lossA1));
        EXPECT_TRUE (std::isfinite (e->courses[i].bridgeLoss));
    }
}

TEST (CourseTuning, StringTakesADesignWithoutLosingItsState)
{
    WaveguideString s;
    allocateStringBuffers (s, 2114);
    s.allpassX1 = 0.25f;
    s.sections[0].y1 = 0.5f;
    // This value must survive, because only sectionCount sections are rewritten.
    s.sections[3].a1 = 0.7f; // beyond the new count: kept, not run
    s.lossState = 0.125f;
    s.lineA.write = 33;

    StringTuning t;
    t.delay = 217;
    t.allpassCoef = -0.05f;
    t.lossGain = 0.93f;
    t.lossPole = -0.068f;
    t.dispersion.count = 2;
    t.dispersion.radius[0] = 0.9f;
    t.dispersion.angle[0] = 0.3f;
    t.dispersion.radius[1] = 0.5f;
    t.dispersion.angle[1] = 2.0f;

    // 217 × 0.085 / 2 ≈ 9.22 rounds to 9 for lineA. Each section gets a1 = −2r·cos θ and a2 = r²,
    // for example 0.9² = 0.81. The filter states and the write index must be kept.
    applyStringTuning (s, t, 0.085);

    EXPECT_EQ (s.strikeRatio, 0.085);
    EXPECT_EQ (s.lineA.delay, 9);
    EXPECT_EQ (s.allpassCoef, -0.05f);
    EXPECT_EQ (s.sectionCount, 2);
    EXPECT_FLOAT_EQ (s.sections[0].a1, static_cast<float> (-2.0 * 0.9 * std::cos (0.3)));
    EXPECT_FLOAT_EQ (s.sections[0].a2, 0.81f);
    EXPECT_FLOAT_EQ (s.sections[1].a1, static_cast<float> (-2.0 * 0.5 * std::cos (2.0)));
    EXPECT_EQ (s.sections[3].a1, 0.7f);
    EXPECT_EQ (s.lossB0, 0.93f);
    EXPECT_EQ (s.lossA1, -0.068f);
    EXPECT_EQ (s.allpassX1, 0.25f);
    EXPECT_EQ (s.sections[0].y1, 0.5f);
    EXPECT_EQ (s.lossState, 0.125f);
    EXPECT_EQ (s.lineA.write, 33);
}

TEST (CourseTuning, SplitDelaysPlacesTheStrikePoint)
{
    struct Case
    {
        // Only sizes the buffers, and through them the masks that cap each delay.
        int loopSamples; // for the buffers
        int n;
        double ratio;
        int32_t a, b, c, d;
        const char* why;
    };
    // Traces: 217 × 0.085 = 18.445, so A = B = 9 and C and D split the remaining 199 into 99 and
    // 100. For 20 × 0.15 / 2 = 1.5, rounding gives 2, then 16 is halved. For 10 × 0.25 / 2 = 1.25,
    // below 1.5 gives 1. For 100 × 0.99 / 2 = 49.5, rounding gives 50, leaving nothing, yet C and
    // D still get 1. A 16-sample loop has masks 7 and 15.
    const Case cases[] = {
        { 2114, 217, 0.085, 9, 9, 99, 100, "a typical loop: the four lines add up to it" },
        { 2114, 4, 0.085, 1, 1, 1, 1, "a very short loop still gives every line a sample" },
        { 2114, 100, 0.99, 50, 50, 1, 1, "a strike at the far end leaves one sample each for C and D" },
        { 2114, 20, 0.15, 2, 2, 8, 8, "a half sample rounds away from zero" },
        { 2114, 10, 0.25, 1, 1, 4, 4, "below 1.5 the strike segment is one sample" },
        { 16, 100, 0.5, 7, 7, 15, 15, "delays are capped at each line's mask" },
    };
    for (const auto& tc : cases)
    {
        SCOPED_TRACE (tc.why);
        WaveguideString s;
        allocateStringBuffers (s, tc.loopSamples);
        splitDelays (s, tc.n, tc.ratio);
        EXPECT_EQ (s.lineA.delay, tc.a);
        EXPECT_EQ (s.lineB.delay, tc.b);
        EXPECT_EQ (s.lineC.delay, tc.c);
        EXPECT_EQ (s.lineD.delay, tc.d);
    }
}

TEST (CourseTuning, SplitDelaysRoundsTheStrikeSegmentAsLroundDoes)
{
    // Every loop length a course can have, at strike points on a fine grid
    // that includes exact halves (n * ratio / 2 = k + 0.5) and ratios whose
    // products land a rounding step either side of a half.
    WaveguideString s;
    // A large loop keeps the masks from capping most cases, though the expectation still applies
    // the mask.
    allocateStringBuffers (s, 1 << 15);
    for (int n = 4; n < 4400; n += 7)
        for (int step = 1; step < 400; ++step)
        {
            const double ratio = step / 400.0;
            const double halfStrike = n * ratio * 0.5;
            splitDelays (s, n, ratio);
            // Reference: half the strike segment rounded as std::lround rounds, halves away from
            // zero, with a floor of 1 below 1.5.
            const int64_t expected = halfStrike >= 1.5 ? std::lround (halfStrike) : 1;
            ASSERT_EQ (s.lineA.delay, std::min<int64_t> (s.lineA.mask, expected)) << "n " << n << ", ratio " << ratio;
        }
    for (const double halfStrike : { 1.5, 2.5, 2.4999999999999996, 2.5000000000000004, 4095.5, 8190.5 })
    {
        // With n = 2, n × ratio / 2 equals the ratio, so each value is the half strike itself. The
        // two neighbours of 2.5 sit one rounding step either side of the half.
        splitDelays (s, 2, halfStrike);
        const int64_t expected = std::min<int64_t> (s.lineA.mask, std::lround (halfStrike));
        EXPECT_EQ (s.lineA.delay, expected) << halfStrike;
    }
}

TEST (CourseTuning, StringBuffersArePowersOfTwoForTheLongestLoop)
{
    struct Case
    {
        int a;
        int32_t strikeSide, bridgeSide;
        const char* why;
    };
    const Case cases[] = {
        { 2114, 512, 2048, "course 0 at 96 kHz" },
        { 976, 256, 512, "its resonator" },
        { 191, 64, 128, "course 43 at 96 kHz" },
        { 0, 8, 8, "no loop at all still gets buffers to read from" },
    };
    for (const auto& tc : cases)
    {
        SCOPED_TRACE (tc.why);
        WaveguideString s;
        s.lineC.delay = 5;
        // The delay set before allocation must survive. Only the buffers and masks change, and
        // each mask is the buffer size minus one.
        allocateStringBuffers (s, tc.a);
        EXPECT_EQ (s.lineA.buffer.size(), static_cast<size_t> (tc.strikeSide));
        EXPECT_EQ (s.lineB.mask, tc.strikeSide - 1);
        EXPECT_EQ (s.lineC.buffer.size(), static_cast<size_t> (tc.bridgeSide));
        EXPECT_EQ (s.lineD.mask, tc.bridgeSide - 1);
        EXPECT_EQ (s.lineC.delay, 5);
        // New buffers start silent.
        for (float x : s.lineD.buffer)
            ASSERT_EQ (x, 0.0f);
    }
}
} // namespace corvane

namespace corvane
{
namespace
{
// Compares every dispersion slot, including those past the count.
void expectSameTuning (const StringTuning& a, const StringTuning& b)
{
    EXPECT_EQ (a.effectiveFrequency, b.effectiveFrequency);
    EXPECT_EQ (a.delay, b.delay);
    EXPECT_EQ (a.allpassCoef, b.allpassCoef);
    EXPECT_EQ (a.fraction, b.fraction);
    EXPECT_EQ (a.period, b.period);
    EXPECT_EQ (a.lossGain, b.lossGain);
    EXPECT_EQ (a.lossPole, b.lossPole);
    EXPECT_EQ (a.dispersion.count, b.dispersion.count);
    for (int k = 0; k < maxDispersionSections; ++k)
    {
        EXPECT_EQ (a.dispersion.radius[k], b.dispersion.radius[k]);
        EXPECT_EQ (a.dispersion.angle[k], b.dispersion.angle[k]);
    }
}

// Compares only the design: coefficients, active sections and line delays, never the filter
// states.
void expectSameString (const WaveguideString& a, const WaveguideString& b)
{
    EXPECT_EQ (a.strikeRatio, b.strikeRatio);
    EXPECT_EQ (a.allpassCoef, b.allpassCoef);
    EXPECT_EQ (a.sectionCount, b.sectionCount);
    for (int k = 0; k < a.sectionCount; ++k)
    {
        EXPECT_EQ (a.sections[k].a1, b.sections[k].a1);
        EXPECT_EQ (a.sections[k].a2, b.sections[k].a2);
    }
    EXPECT_EQ (a.lossB0, b.lossB0);
    EXPECT_EQ (a.lossA1, b.lossA1);
    for (auto line : { &WaveguideString::lineA, &WaveguideString::lineB, &WaveguideString::lineC, &WaveguideString::lineD })
        EXPECT_EQ ((a.*line).delay, (b.*line).delay);
}
} // namespace

TEST (CourseTuning, RetuningStepByStepMatchesTuningFromScratch)
{
    // A retune reuses what the moved parameter does not touch (sections,
    // their phase, whole designs); the strings must still come out exactly
    // as a first tuning with the final parameters makes them.
    struct Step
    {
        const char* what;
        void (*change) (EngineParams&);
    };
    const Step steps[] = {
        { "decay", [] (EngineParams& p) { p.decay = 1.7f; } },
        { "spread", [] (EngineParams& p) { p.spread = 0.3f; } },
        { "strike", [] (EngineParams& p) { p.strike = 0.12f; } },
        { "decay and spread", [] (EngineParams& p) { p.decay = 0.4f; p.spread = 1.9f; } },
        { "a4", [] (EngineParams& p) { p.a4 = 452.0f; } },
        { "thaat", [] (EngineParams& p) { p.thaat = 3; } },
        { "a NaN decay", [] (EngineParams& p) { p.decay = std::numeric_limits<float>::quiet_NaN(); } },
        { "back to the defaults", [] (EngineParams& p) { p = withThaat (10); } },
    };

    // A single engine is retuned step after step. Each step is compared against a fresh engine
    // tuned once with the same parameters.
    auto stepped = makeStrungEngine();
    EngineParams p = withThaat (10);
    applyTuning (*stepped, p);
    for (const Step& step : steps)
    {
        SCOPED_TRACE (step.what);
        step.change (p);
        applyTuning (*stepped, p);

        auto fresh = makeStrungEngine();
        applyTuning (*fresh, p);
        for (int i = 0; i < fresh->courseTable.count; ++i)
        {
            const Course& a = stepped->courses[i];
            const Course& b = fresh->courses[i];
            for (int k = 0; k < unisonCount; ++k)
            {
                expectSameTuning (a.unisonTuning[k], b.unisonTuning[k]);
                if (a.strikePosition == b.strikePosition) // a course that kept its pitch keeps its strike point
                    expectSameString (a.unison[k], b.unison[k]);
            }
            expectSameTuning (a.resonatorTuning, b.resonatorTuning);
            expectSameTuning (a.fourthTuning, b.fourthTuning);
            expectSameString (a.resonator, b.resonator);
            if (a.strikePosition == b.strikePosition)
                expectSameString (a.fourthString, b.fourthString);
            EXPECT_EQ (a.bridgeLoss, b.bridgeLoss);

            // and the strings designed several at a time are designed as one alone would be
            const float decay = p.decay > 0.05f ? p.decay : 0.05f;
            const double R = 1.0 / static_cast<double> (decay);
            // 0.9 R and 2 R are the low and high loss rates checked in the decay test.
            expectSameTuning (b.unisonTuning[1],
                              designStringTuning (b.frequency, b.inharmonicity, 0.9 * R, 2.0 * R, fresh->internalRate,
                                                  buildDispersionTable (b.note, b.frequency, fresh->internalRate)));
        }
    }
}
} // namespace corvane

namespace corvane
{
namespace
{
// A retune takes quick sines and arc tangents wherever their bounds cannot
// reach a rounding edge; every string must still hold the very design the
// library makes from its inputs, and every section the library's coefficients.
void expectLibraryDesigns (const Course& c, const char* where)
{
    SCOPED_TRACE (where);
    const StringTuning* tunings[5] = { &c.unisonTuning[0], &c.unisonTuning[1], &c.unisonTuning[2], &c.resonatorTuning,
                                       &c.fourthTuning };
    const WaveguideString* strings[5] = { &c.unison[0], &c.unison[1], &c.unison[2], &c.resonator, &c.fourthString };
    for (int k = 0; k < 5; ++k)
    {
        SCOPED_TRACE (k);
        const StringDesignInputs& in = c.designInputs[k];
        // Strings recorded without sections, such as the resonator, are designed against an empty
        // table.
        const DispersionTable table = in.sections ? buildDispersionTable (in.note, in.tableFrequency, in.rate) : DispersionTable {};
        expectSameTuning (*tunings[k], designStringTuning (in.frequency, in.inharmonicity, in.sigmaLow, in.sigmaHigh, in.rate, table));
        const WaveguideString& s = *strings[k];
        ASSERT_EQ (s.sectionCount, table.count);
        for (int j = 0; j < s.sectionCount; ++j)
        {
            const double radius = static_cast<double> (table.radius[j]);
            // Exact equality. The coefficient is computed in double and rounded once to float.
            EXPECT_EQ (s.sections[j].a1, static_cast<float> (-2.0 * radius * std::cos (static_cast<double> (table.angle[j]))));
            EXPECT_EQ (s.sections[j].a2, table.radius[j] * table.radius[j]);
        }
    }
}

void expectSameInputs (const StringDesignInputs& a, const StringDesignInputs& b)
{
    EXPECT_EQ (a.note, b.note);
    EXPECT_EQ (a.sections, b.sections);
    EXPECT_EQ (a.tableFrequency, b.tableFrequency);
    EXPECT_EQ (a.frequency, b.frequency);
    EXPECT_EQ (a.inharmonicity, b.inharmonicity);
    EXPECT_EQ (a.sigmaLow, b.sigmaLow);
    EXPECT_EQ (a.sigmaHigh, b.sigmaHigh);
    EXPECT_EQ (a.rate, b.rate);
}
} // namespace

TEST (CourseTuning, RetunesHandOverTheLibrarysDesignsAtEveryRate)
{
    // Each step moves what a host automates (alone and together), then goes back;
    // at every rate and step each string of the stepped engine must equal both a
    // first tuning with the same parameters and the library's design of its inputs.
    struct Step
    {
        const char* what;
        void (*change) (EngineParams&);
    };
    const Step steps[] = {
        { "decay up", [] (EngineParams& p) { p.decay = 1.93f; } },
        { "decay ramp", [] (EngineParams& p) { p.decay -= 0.0037f; } },
        { "spread", [] (EngineParams& p) { p.spread = 1.61f; } },
        { "spread ramp", [] (EngineParams& p) { p.spread += 0.0049f; } },
        { "strike", [] (EngineParams& p) { p.strike = 0.17f; } },
        { "decay and spread", [] (EngineParams& p) { p.decay = 0.31f; p.spread = 0.02f; } },
        { "no spread", [] (EngineParams& p) { p.spread = 0.0f; } },
        { "a4", [] (EngineParams& p) { p.a4 = 431.5f; } },
        { "decay below its floor", [] (EngineParams& p) { p.decay = 0.0f; } },
        { "back to the first", [] (EngineParams& p) { p = withThaat (10); } },
    };
    // From 8 kHz to 768 kHz, so sample-rate scaling cannot hide behind a single rate.
    for (double rate : { 8000.0, 88200.0, 96000.0, 192000.0, 768000.0 })
    {
        SCOPED_TRACE (rate);
        auto stepped = makeStrungEngine();
        // The rate is set before the first tuning, so every design is made at that rate.
        stepped->internalRate = rate;
        EngineParams p = withThaat (10);
        applyTuning (*stepped, p);
        for (const Step& step : steps)
        {
            step.change (p);
            applyTuning (*stepped, p);
            auto fresh = makeStrungEngine();
            fresh->internalRate = rate;
            applyTuning (*fresh, p);
            for (int i = 0; i < fresh->courseTable.count; ++i)
            {
                const Course& a = stepped->courses[i];
                const Course& b = fresh->courses[i];
                expectLibraryDesigns (a, step.what);
                // Besides matching designs, the inputs recorded for each string must match a first
                // tuning.
                for (int k = 0; k < 5; ++k)
                    expectSameInputs (a.designInputs[k], b.designInputs[k]);
                EXPECT_EQ (a.bridgeLoss, b.bridgeLoss);
                EXPECT_EQ (a.admittance, b.admittance);
                EXPECT_EQ (a.pan, b.pan);
                EXPECT_EQ (a.couplingFloor, b.couplingFloor);
                EXPECT_EQ (a.inharmonicity, b.inharmonicity);
            }
        }
    }
}

TEST (CourseTuning, AutomatedRetunesKeepTheLibrarysDesigns)
{
    // A long random walk of the automated parameters, as host ramps make them:
    // thousands of designs whose quick values land anywhere between rounding edges.
    auto e = makeStrungEngine();
    EngineParams p = withThaat (10);
    // A fixed seed makes the walk the same on every run.
    std::mt19937 random (11);
    std::uniform_real_distribution<float> step (-0.02f, 0.02f);
    for (int i = 0; i < 60; ++i)
    {
        p.decay = std::clamp (p.decay + step (random), 0.25f, 2.0f);
        // Spread moves on every third step only, so decay-only and strike-only retunes also occur.
        p.spread = std::clamp (p.spread + (i % 3 == 0 ? step (random) : 0.0f), 0.0f, 2.0f);
        p.strike = std::clamp (p.strike + 0.1f * step (random), 0.04f, 0.2f);
        applyTuning (*e, p);
        for (int c = 0; c < e->courseTable.count; ++c)
            expectLibraryDesigns (e->courses[c], "walk");
        // Stops at the first failing step rather than repeating the same failures for the rest of
        // the walk.
        if (HasFailure())
            break;
    }
}
} // namespace corvane
