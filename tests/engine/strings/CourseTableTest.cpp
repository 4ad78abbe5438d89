// Course table: which keys are strung, at what frequency, and where off-scale
// keys snap.
#include "engine/strings/CourseTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace corvane
{
namespace
{
// Tonics as semitones above C. C4 (note 60) is the sa when sa is C, and A3 (note 57) is the sa
// when sa is A, as the just-intonation test below shows.
constexpr int32_t C = 0, Fsharp = 6, A = 9;
// Thaat indices. Indices 0 to 9 are the seven-note scales that the consistency test loops over.
// Index 10 strings every key in range.
constexpr int32_t bilawal = 0, kafi = 6, chromatic = 10;

// Wraps buildCourseTable into a fresh table. Without arguments it uses just intonation, snap on
// and A4 at 440 Hz, so most tests name only tonic and thaat.
CourseTable build (int32_t sa, int32_t thaat, bool just = true, bool snap = true, double a4 = 440.0)
{
    CourseTable t;
    buildCourseTable (t, sa, thaat, just, snap, a4);
    return t;
}

// Compares every entry slot up to maxCourses, not just up to count, and all 128 note mappings.
// Stale entries left behind past the count are therefore caught.
void expectSameTable (const CourseTable& a, const CourseTable& b, const char* why)
{
    SCOPED_TRACE (why);
    ASSERT_EQ (a.count, b.count);
    for (int32_t i = 0; i < maxCourses; ++i)
    {
        EXPECT_EQ (a.entries[i].note, b.entries[i].note) << "entry " << i;
        EXPECT_EQ (a.entries[i].frequency, b.entries[i].frequency) << "entry " << i;
    }
    for (int32_t n = 0; n < 128; ++n)
        EXPECT_EQ (a.noteToCourse[n], b.noteToCourse[n]) << "note " << n;
}

// Equal temperament around MIDI note 69. For example, note 57 gives 440 × 2^(-12/12) = 220 Hz.
double equalTempered (int32_t note, double a4 = 440.0)
{
    return a4 * std::pow (2.0, (note - 69) / 12.0);
}
} // namespace

// In the chromatic table every key in range is strung. So snap has nowhere to move a key, and the
// snapped and muted maps must agree note for note.
TEST (CourseTable, ChromaticStringsEveryNoteAndSnapChangesNothing)
{
    // Equal temperament is requested (just = false) so that each entry can be compared with
    // equalTempered.
    const CourseTable snapped = build (C, chromatic, false, true);
    const CourseTable muted = build (C, chromatic, false, false);

    ASSERT_EQ (snapped.count, maxCourses);
    for (int32_t k = 0; k < maxCourses; ++k)
    {
        EXPECT_EQ (snapped.entries[k].note, lowestCourseNote + k);
        EXPECT_NEAR (snapped.entries[k].frequency, equalTempered (lowestCourseNote + k), 1e-9);
        EXPECT_EQ (snapped.noteToCourse[lowestCourseNote + k], k);
    }
    for (int32_t n = 0; n < 128; ++n)
        EXPECT_EQ (snapped.noteToCourse[n], muted.noteToCourse[n]) << "note " << n;
}

// On C, Bilawal strings only the white keys. The first eight start at G2 (43), skipping 44, 46, 49
// and 51, and the 26th course is note 86.
TEST (CourseTable, BilawalOnCStringsTheWhiteKeys)
{
    const CourseTable t = build (C, bilawal);
    ASSERT_EQ (t.count, 26);
    const int32_t firstNotes[] = { 43, 45, 47, 48, 50, 52, 53, 55 };
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_EQ (t.entries[i].note, firstNotes[i]);
    EXPECT_EQ (t.entries[25].note, 86);
}

// Every tonic and seven-note thaat: a consistent table, and with snap every key in
// range lands on the nearest strung note, the lower one on a tie.
TEST (CourseTable, EverySettingGivesAConsistentTableAndNearestSnap)
{
    // Covers 12 tonics × 10 seven-note thaats = 120 settings.
    for (int32_t sa = 0; sa < 12; ++sa)
        for (int32_t thaat = 0; thaat < chromatic; ++thaat)
        {
            SCOPED_TRACE (::testing::Message() << "sa " << sa << " thaat " << thaat);
            const CourseTable snapped = build (sa, thaat, true, true);
            const CourseTable muted = build (sa, thaat, true, false);

            // Seven of twelve pitch classes over the 44 keys in range average 44 × 7 / 12 ≈ 25.7
            // courses. Depending on where the octave boundaries fall, a setting strings 25 to 27
            // of them.
            EXPECT_GE (snapped.count, 25);
            EXPECT_LE (snapped.count, 27);
            for (int32_t i = 0; i < maxCourses; ++i)
            {
                // Slots past the count must be zeroed, not left over from some other scale.
                if (i >= snapped.count)
                {
                    EXPECT_EQ (snapped.entries[i].note, 0);
                    EXPECT_EQ (snapped.entries[i].frequency, 0.0);
                    continue;
                }
                const CourseEntry& e = snapped.entries[i];
                // The pitch class relative to sa must be in the thaat's mask. Adding 12 keeps the
                // operand of % non-negative: with sa 5 and note 43, (43 − 5 + 12) % 12 = 2.
                EXPECT_EQ (thaatMasks[thaat][(e.note - sa + 12) % 12], 1) << "note " << e.note;
                // With snap off, a strung note maps exactly to its own course index.
                EXPECT_EQ (muted.noteToCourse[e.note], i);
                if (i > 0)
                {
                    EXPECT_GT (e.note, snapped.entries[i - 1].note);
                    EXPECT_GT (e.frequency, snapped.entries[i - 1].frequency);
                }
            }

            for (int32_t n = lowestCourseNote; n <= highestCourseNote; ++n)
            {
                // Brute-force reference. The strict < keeps the first course found at the smallest
                // distance, which is the lower one because entries ascend.
                int32_t nearest = -1;
                for (int32_t i = 0; i < snapped.count; ++i)
                    if (nearest < 0 || std::abs (snapped.entries[i].note - n) < std::abs (snapped.entries[nearest].note - n))
                        nearest = i; // ascending order: the first at a distance is the lower one
                EXPECT_EQ (snapped.noteToCourse[n], nearest) << "note " << n;

                // The muted map keeps only keys that are themselves strung. All other keys must
                // read -1.
                const bool strung = snapped.entries[nearest].note == n;
                EXPECT_EQ (muted.noteToCourse[n], strung ? nearest : -1) << "note " << n;
            }
        }
}

// Outside the range, neither snap nor the chromatic scale gives a key a course.
TEST (CourseTable, KeysOutsideTheRangePlayNothing)
{
    for (const bool snap : { true, false })
        for (const int32_t thaat : { bilawal, chromatic })
        {
            const CourseTable t = build (C, thaat, true, snap);
            for (int32_t n = 0; n < 128; ++n)
            {
                if (n >= lowestCourseNote && n <= highestCourseNote)
                    continue;
                EXPECT_EQ (t.noteToCourse[n], -1) << "note " << n << " snap " << snap;
            }
        }
}

// On C Bilawal, 44, 46 and 49 each sit one semitone between two strung notes. Each takes the lower
// neighbour: 43, 45 and 48.
TEST (CourseTable, SnapPrefersTheLowerNeighbourAndLooksUpAtTheBottom)
{
    const CourseTable c = build (C, bilawal);
    EXPECT_EQ (c.noteToCourse[44], c.noteToCourse[43]);
    EXPECT_EQ (c.noteToCourse[46], c.noteToCourse[45]);
    EXPECT_EQ (c.noteToCourse[49], c.noteToCourse[48]);

    // On F#, note 43 (G) is the minor second above sa: off the scale, nothing below it.
    const CourseTable fs = build (Fsharp, bilawal, true, true);
    // With no strung note below 44, key 43 can only snap upward to course 0.
    ASSERT_EQ (fs.entries[0].note, 44);
    EXPECT_EQ (fs.noteToCourse[43], 0);
    // Without snap, the same key plays nothing.
    EXPECT_EQ (build (Fsharp, bilawal, true, false).noteToCourse[43], -1);
}

// A tonic folds modulo 12 into 0..11. A thaat outside 0..10 becomes Bilawal.
TEST (CourseTable, OutOfRangeTonicAndThaatFoldIntoRange)
{
    const struct
    {
        // sameSa and sameThaat name the in-range setting whose table the case must reproduce.
        int32_t sa, thaat, sameSa, sameThaat;
        const char* why;
    } cases[] = {
        { 12, kafi, 0, kafi, "sa wraps by octaves" },
        { -1, kafi, 11, kafi, "a negative sa wraps upward" },
        { -13, kafi, 11, kafi, "more than an octave below" },
        { std::numeric_limits<int32_t>::min(), kafi, 4, kafi, "the most negative sa has no overflow" },
        { 5, 11, 5, bilawal, "thaat past the last choice is Bilawal" },
        { 5, -1, 5, bilawal, "a negative thaat is Bilawal" },
        { 5, std::numeric_limits<int32_t>::min(), 5, bilawal, "the most negative thaat is Bilawal" },
    };
    // Each case is checked with snap on and with snap off.
    for (const auto& c : cases)
        for (const bool snap : { true, false })
            expectSameTable (build (c.sa, c.thaat, true, snap), build (c.sameSa, c.sameThaat, true, snap), c.why);
}

TEST (CourseTable, JustIntonationKeepsSaOnTheGridAndPureIntervalsAbove)
{
    // Gives −1 unless the note is strung exactly. A key that only snaps, or plays nothing, then
    // fails the nearness check.
    const auto frequencyOf = [] (const CourseTable& t, int32_t note) {
        const int32_t i = t.noteToCourse[note];
        return i >= 0 && t.entries[i].note == note ? t.entries[i].frequency : -1.0;
    };

    // Just intonation leaves sa on the equal-tempered grid: 440 × 2^(−9/12) ≈ 261.6256 Hz. Note 48
    // is half of that. Note 57 is the pure major sixth above C3: 130.8127827 × 5/3 ≈ 218.0213 Hz,
    // against 220 Hz equal-tempered.
    const CourseTable justC = build (C, bilawal, true);
    const CourseTable equalC = build (C, bilawal, false);
    EXPECT_NEAR (frequencyOf (justC, 60), 261.6255653, 1e-6);
    EXPECT_EQ (frequencyOf (justC, 60), frequencyOf (equalC, 60)); // sa identical in both
    EXPECT_NEAR (frequencyOf (justC, 48), 130.8127827, 1e-6);
    EXPECT_NEAR (frequencyOf (justC, 57), 218.0213044, 1e-6);
    EXPECT_NEAR (frequencyOf (equalC, 57), 220.0, 1e-9);

    const struct
    {
        int32_t note;
        double hz;
    } onA[] = { { 57, 220.0 }, { 59, 247.5 }, { 61, 275.0 }, { 62, 880.0 / 3.0 },
                { 64, 330.0 }, { 66, 1100.0 / 3.0 }, { 68, 412.5 }, { 69, 440.0 } };
    // With sa on A3 at 220 Hz, the scale takes the ratios 9/8, 5/4, 4/3, 3/2, 5/3, 15/8 and 2. For
    // example, 220 × 15/8 = 412.5 Hz.
    const CourseTable justA = build (A, bilawal, true);
    for (const auto& c : onA)
        EXPECT_NEAR (frequencyOf (justA, c.note), c.hz, 1e-9) << "note " << c.note;
}

TEST (CourseTable, ReferencePitchScalesFrequenciesAndLeavesTheMapAlone)
{
    for (const bool just : { true, false })
    {
        // base and doubled differ only in A4, so every frequency must double exactly. other
        // changes both intonation and A4, yet must leave the map untouched.
        const CourseTable base = build (3, 8, just, true, 440.0);
        const CourseTable doubled = build (3, 8, just, true, 880.0);
        const CourseTable other = build (3, 8, ! just, true, 415.0);
        ASSERT_EQ (base.count, doubled.count);
        for (int32_t i = 0; i < base.count; ++i)
            EXPECT_NEAR (doubled.entries[i].frequency, 2.0 * base.entries[i].frequency, 1e-9);
        for (int32_t n = 0; n < 128; ++n)
            EXPECT_EQ (base.noteToCourse[n], other.noteToCourse[n]) << "note " << n;
    }
}

// A reference pitch that is not a positive number would reach every string as NaN or
// zero; it tunes to 440 Hz instead.
TEST (CourseTable, UnusableReferencePitchTunesToConcertPitch)
{
    // NaN, infinity, zero and a negative pitch each must give the same table as 440 Hz.
    const double bad[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           0.0, -440.0 };
    const CourseTable concert = build (C, chromatic, true, true, 440.0);
    for (const double a4 : bad)
        expectSameTable (build (C, chromatic, true, true, a4), concert, "unusable a4");
}

TEST (CourseTable, RebuildingOverwritesEverythingOfTheOldTable)
{
    // Starts from the 44-entry chromatic table and rebuilds it as 26-entry Bilawal with snap off.
    // Entries 26 to 43 must be cleared, and the unstrung keys must turn to −1.
    CourseTable t = build (C, chromatic);
    buildCourseTable (t, C, bilawal, true, false, 440.0);
    expectSameTable (t, build (C, bilawal, true, false), "chromatic table rebuilt as Bilawal");
}
} // namespace corvane
