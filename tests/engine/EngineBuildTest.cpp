// Building an engine: rates and oversampling, the string buffer sizes per
// course, how the parameter snapshot reaches the tuning and the output stage,
// and the rates for which no engine is built.
#include "engine/strings/CourseTable.h"
#include "engine/strings/CourseTuning.h"
#include "engine/EngineBuild.h"
#include "engine/SoundEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvane
{
namespace
{
// A string sized the way preparation should size it, to compare buffers with.
WaveguideString referenceString (int loopSamples)
{
    WaveguideString s;
    allocateStringBuffers (s, loopSamples);
    return s;
}

// Compares lines A to C by buffer size but line D by its mask, so line D's buffer length itself is
// not checked here.
void expectSameBuffers (const WaveguideString& s, const WaveguideString& reference)
{
    EXPECT_EQ (s.lineA.buffer.size(), reference.lineA.buffer.size());
    EXPECT_EQ (s.lineB.buffer.size(), reference.lineB.buffer.size());
    EXPECT_EQ (s.lineC.buffer.size(), reference.lineC.buffer.size());
    EXPECT_EQ (s.lineD.mask, reference.lineD.mask);
}
} // namespace

// Host rates below 80000 Hz run at twice the rate inside the engine, and rates of 80000 Hz and
// above run at the host rate, so 79999 becomes 159998 and 80000 stays 80000.
TEST (EngineBuild, OversamplesBelow80kHz)
{
    struct Case
    {
        double hostRate;
        int32_t oversampling;
        double internalRate;
        const char* why;
    };
    const Case cases[] = {
        { 79999.0, 2, 159998.0, "just below the threshold" },
        { 80000.0, 1, 80000.0, "the threshold itself runs at the host rate" },
        { 44100.0, 2, 88200.0, "a common rate" },
        { 192000.0, 1, 192000.0, "high rates need no oversampling" },
    };
    for (const auto& tc : cases)
    {
        SCOPED_TRACE (tc.why);
        EXPECT_EQ (oversamplingFor (tc.hostRate), tc.oversampling);
    }
    // Only the first two cases, the two sides of the threshold, are built into whole engines.
    for (int i = 0; i < 2; ++i)
    {
        const auto& tc = cases[i];
        SCOPED_TRACE (tc.why);
        auto e = buildEngine (tc.hostRate, EngineParams {});
        ASSERT_NE (e, nullptr);
        EXPECT_EQ (e->oversampling, tc.oversampling);
        EXPECT_DOUBLE_EQ (e->internalRate, tc.internalRate);
        // The host-facing parts (the engine's own rate, the impact rate and the tone stage) keep
        // the host rate, while the strings step at the internal rate, e.g. 1/159998 s per sample
        // when the host runs at 79999 Hz.
        EXPECT_DOUBLE_EQ (e->sampleRate, tc.hostRate);
        EXPECT_DOUBLE_EQ (e->impactSampleRate, tc.hostRate);
        EXPECT_DOUBLE_EQ (e->toneStage.sampleRate, tc.hostRate);
        EXPECT_DOUBLE_EQ (e->courses[7].timeStep, 1.0 / tc.internalRate);
    }
}

TEST (EngineBuild, LongestLoopFollowsTheLowestA4)
{
    struct Case
    {
        double internalRate;
        int32_t course, a, resonator;
        const char* why;
    };
    const Case cases[] = {
        { 88200.0, 0, 1943, 899, "44.1 kHz oversampled (or 88.2 kHz): lowest course" },
        { 88200.0, 26, 445, 218, "44.1 kHz oversampled: the course an octave above A" },
        { 88200.0, 43, 176, 96, "44.1 kHz oversampled: highest course" },
        { 96000.0, 0, 2114, 976, "48 kHz oversampled (or 96 kHz): lowest course" },
        { 96000.0, 26, 483, 235, "48 kHz oversampled: middle" },
        { 96000.0, 43, 191, 102, "48 kHz oversampled: highest course" },
    };
    for (const auto& tc : cases)
    {
        SCOPED_TRACE (tc.why);
        const int32_t a = longestLoopSamples (tc.internalRate, tc.course);
        EXPECT_EQ (a, tc.a);
        // The resonator length is the longest loop divided by 2.2, truncated, plus 16: course 0 at
        // 88200 gives 1943 / 2.2 = 883.18, so 883 + 16 = 899, and at 96000 gives 2114 / 2.2 =
        // 960.9, so 960 + 16 = 976.
        EXPECT_EQ (static_cast<int32_t> (a / 2.2) + 16, tc.resonator);
    }
}

TEST (EngineBuild, SizesEveryCourseStringForItsLongestLoop)
{
    // A 48 kHz host is oversampled to 96000 Hz, which is why the loop lengths below are asked for
    // at 96000.
    auto e = buildEngine (48000.0, EngineParams {});
    ASSERT_NE (e, nullptr);
    for (int32_t c = 0; c < maxCourses; ++c)
    {
        SCOPED_TRACE (c);
        const int32_t a = longestLoopSamples (96000.0, c);
        const WaveguideString full = referenceString (a);
        const Course& course = e->courses[c];
        // Every unison string and the fourth string get buffers for the full longest loop, and
        // only the resonator gets the shorter size from the 2.2 rule.
        for (const auto& s : course.unison)
            expectSameBuffers (s, full);
        expectSameBuffers (course.fourthString, full);
        expectSameBuffers (course.resonator, referenceString (static_cast<int32_t> (a / 2.2) + 16));
    }
    // Course 0 at 48 kHz: a = 2114 gives 512 and 2048 samples, its resonator 256 and 512.
    EXPECT_EQ (e->courses[0].unison[0].lineA.buffer.size(), 512u);
    EXPECT_EQ (e->courses[0].unison[0].lineC.buffer.size(), 2048u);
    // The resonator's sizes come from its loop of 976 samples, found by the same 2.2 rule.
    EXPECT_EQ (e->courses[0].resonator.lineA.buffer.size(), 256u);
    EXPECT_EQ (e->courses[0].resonator.lineD.buffer.size(), 512u);
}

TEST (EngineBuild, BuildsAFreshIdleEngineWithBodyAndReverb)
{
    auto e = buildEngine (44100.0, EngineParams {});
    ASSERT_NE (e, nullptr);

    ASSERT_NE (e->toneStage.reverb, nullptr);
    // The reverb is set to the 44100 Hz host rate, not the 88200 Hz internal rate.
    EXPECT_FLOAT_EQ (e->toneStage.reverb->sampleRate, 44100.0f);
    EXPECT_EQ (e->bodyA.fft.size, 512);
    EXPECT_EQ (e->bodyA.partitionCount, 69); // 0.4 s at 44.1 kHz in 256-sample partitions
    EXPECT_EQ (e->bodyB.partitionCount, 69);

    // Every new engine starts its generators from their seeds.
    EXPECT_EQ (e->mainRng, 5908224u);
    EXPECT_EQ (e->impactNoise, 31249u);

    // Default parameters give a table of 26 courses, the same count the thaat test below gets for
    // Bilawal.
    EXPECT_EQ (e->courseTable.count, 26);
    for (int32_t i = 0; i < maxCourses; ++i)
    {
        const Course& c = e->courses[i];
        // All maxCourses slots are checked, including those past the table's count, and none
        // starts active.
        EXPECT_EQ (c.active, 0);
        // Each slot starts with a nonzero retunePending.
        EXPECT_NE (c.retunePending, 0.0f);
        // Slots past the table's count keep note 0, and the others copy the table's note in order.
        EXPECT_EQ (c.note, i < e->courseTable.count ? e->courseTable.entries[i].note : 0);
    }
}

TEST (EngineBuild, TheSnapshotTunesTheStringsAndSetsTheOutputStage)
{
    EngineParams p;
    p.sa = 2;
    p.intonation = 1;
    p.eq_low = 6.0f;
    p.eq_high = -3.0f;
    p.room = 0.9f;
    p.volume = -6.0f;
    auto e = buildEngine (48000.0, p);
    ASSERT_NE (e, nullptr);

    CourseTable expected;
    // The table is built directly with buildCourseTable, and the engine's courses, frequencies and
    // note map must match it entry by entry.
    buildCourseTable (expected, 2, 0, false, true, 440.0);
    ASSERT_EQ (e->courseTable.count, expected.count);
    for (int32_t i = 0; i < expected.count; ++i)
    {
        EXPECT_EQ (e->courses[i].note, expected.entries[i].note);
        EXPECT_DOUBLE_EQ (e->courses[i].frequency, expected.entries[i].frequency);
    }
    // All 128 entries of the note-to-course map are compared, not just those of the notes in use.
    for (int n = 0; n < 128; ++n)
        EXPECT_EQ (e->courseTable.noteToCourse[n], expected.noteToCourse[n]);

    EXPECT_EQ (e->params.sa, 2);
    EXPECT_EQ (e->params.intonation, 1);
    EXPECT_EQ (e->toneStage.lastEqLow, 6.0f);
    EXPECT_EQ (e->toneStage.lastEqHigh, -3.0f);
    EXPECT_EQ (e->toneStage.lastRoom, 0.9f);
    // With a 6 dB low shelf, the shelf's b0 coefficient is expected to differ from 1.
    EXPECT_NE (e->toneStage.lowShelf.b0, 1.0f);
    // At -6 dB the gain is 0.53 times 10 to the power -6/20, about 0.53 × 0.50119 = 0.2656.
    EXPECT_NEAR (e->outputGain, 0.53f * std::pow (10.0f, -0.3f), 1e-6f);

    // The stored block is what the first audio block compares against: nothing left to retune.
    EXPECT_FALSE (tuningChanged (e->params, p));
}

// The thaat is clamped to the range 0 to 10: 14 is stored as 10 and strings 44 courses, and -3 is
// stored as 0 and strings 26.
TEST (EngineBuild, AThaatOutsideItsRangeIsStoredClamped)
{
    struct Case
    {
        int32_t thaat, stored, courses;
        const char* why;
    };
    const Case cases[] = {
        { 14, 10, 44, "above the list: the chromatic stringing" },
        { -3, 0, 26, "below the list: Bilawal" },
    };
    for (const auto& tc : cases)
    {
        SCOPED_TRACE (tc.why);
        EngineParams p;
        p.thaat = tc.thaat;
        auto e = buildEngine (48000.0, p);
        ASSERT_NE (e, nullptr);
        EXPECT_EQ (e->params.thaat, tc.stored);
        EXPECT_EQ (e->courseTable.count, tc.courses);
    }
}

// Only a4, sa, thaat, intonation, off_notes, spread, decay and strike take part in the comparison,
// and a change to any one of them alone is reported.
TEST (EngineBuild, TuningChangeTestLooksAtTheEightStringValuesOnly)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        void (*change) (EngineParams&);
        bool changed;
        const char* why;
    };
    const Case cases[] = {
        { [] (EngineParams&) {}, false, "identical blocks" },
        { [] (EngineParams& p) { p.a4 = 441.0f; }, true, "a4" },
        { [] (EngineParams& p) { p.sa = 1; }, true, "sa" },
        { [] (EngineParams& p) { p.thaat = 3; }, true, "thaat" },
        { [] (EngineParams& p) { p.intonation = 1; }, true, "intonation" },
        { [] (EngineParams& p) { p.off_notes = 1; }, true, "off_notes" },
        { [] (EngineParams& p) { p.spread = 0.5f; }, true, "spread" },
        { [] (EngineParams& p) { p.decay = 1.5f; }, true, "decay" },
        { [] (EngineParams& p) { p.strike = 0.1f; }, true, "strike" },
        { [] (EngineParams& p) { p.decay = std::numeric_limits<float>::quiet_NaN(); }, true, "a NaN never equals" },
        { [] (EngineParams& p) {
              // All the sound and output controls are changed at once here, and the comparison
              // must still report no change.
              p.tone = 1.0f;
              p.resonance = 1.0f;
              p.reverb = 1.0f;
              p.room = 1.0f;
              p.variation = 0.0f;
              p.roll_speed = 1.5f;
              p.damping = 1.0f;
              p.stroke = 1.0f;
              p.vel_curve = 1.0f;
              p.volume = 12.0f;
              p.width = 0.0f;
              p.eq_low = 12.0f;
              p.eq_high = -12.0f;
          },
          false, "sound and output controls never retune" },
    };
    for (const auto& tc : cases)
    {
        SCOPED_TRACE (tc.why);
        EngineParams changed;
        tc.change (changed);
        EXPECT_EQ (tuningChanged (EngineParams {}, changed), tc.changed);
    }
    // A block compared with itself still counts as changed when a tuning value is NaN, because the
    // values are compared and NaN never equals itself; a stored NaN therefore reports a change on
    // every comparison.
    EngineParams stored;
    stored.strike = nan;
    EXPECT_TRUE (tuningChanged (stored, stored));
}

// The gain is 0.53 times 10 to the power volume/20, so -24 dB gives 0.53 × 0.063096 = 0.03344 and
// +12 dB gives 0.53 × 3.981 = 2.110.
TEST (EngineBuild, OutputGainFollowsTheVolumeInDecibels)
{
    struct Case
    {
        float volumeDb, gain, tolerance;
        const char* why;
    };
    const Case cases[] = {
        { 0.0f, 0.53f, 1e-6f, "unity volume leaves headroom for many courses" },
        { -24.0f, 0.03344f, 1e-5f, "quietest setting" },
        { 12.0f, 2.1100f, 1e-4f, "loudest setting" },
    };
    for (const auto& tc : cases)
    {
        SCOPED_TRACE (tc.why);
        EXPECT_NEAR (outputGainFor (tc.volumeDb), tc.gain, tc.tolerance);
    }
    EngineParams p;
    p.volume = -24.0f;
    // buildEngine applies the same formula to the snapshot's volume when it sets the engine's
    // output gain.
    auto e = buildEngine (48000.0, p);
    ASSERT_NE (e, nullptr);
    EXPECT_NEAR (e->outputGain, 0.03344f, 1e-5f);
}

TEST (EngineBuild, RatesNoInterfaceRunsBuildNoEngine)
{
    // No engine is built for NaN, infinite, zero or negative rates, for tiny or huge values, or
    // for rates just outside the range from minHostRate to maxHostRate.
    const double rejected[] = {
        std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(),
        0.0,
        -48000.0,
        1.0e-300, // would round the reverb's rate to zero and its gains to NaN
        minHostRate * 0.999,
        maxHostRate * 1.001,
        1.0e12, // buffer sizes would overflow
    };
    for (double rate : rejected)
    {
        SCOPED_TRACE (rate);
        EXPECT_EQ (buildEngine (rate, EngineParams {}), nullptr);
    }

    // The lowest accepted rate is itself valid and falls below the 80 kHz threshold, so it is
    // oversampled twice.
    auto lowest = buildEngine (minHostRate, EngineParams {});
    ASSERT_NE (lowest, nullptr);
    EXPECT_EQ (lowest->oversampling, 2);
    // At this lowest rate, each of the reverb's gains must still come out as a finite number.
    for (float g : lowest->toneStage.reverb->gain)
        EXPECT_TRUE (std::isfinite (g));
}
} // namespace corvane
