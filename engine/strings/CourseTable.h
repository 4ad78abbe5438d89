// The stringing of the instrument: which MIDI notes of the fixed range 43..86
// carry a course, and at what frequency. Only the notes of the chosen thaat
// (a seven-note parent scale above the tonic sa, or all twelve) are strung.
// In just intonation each octave's sa sits on the equal-tempered grid of A4
// and the other notes are pure ratios above it. Off-scale keys either snap to
// the nearest strung note or stay mute.
#pragma once

#include <cstdint>

namespace corvane
{
constexpr int32_t lowestCourseNote = 43;
constexpr int32_t highestCourseNote = 86;
constexpr int32_t maxCourses = highestCourseNote - lowestCourseNote + 1; // 44

/** Number of thaats, in the order of the thaat parameter's choices. */
constexpr int32_t thaatCount = 11;

/** Row t, column d: 1 when the semitone d above sa belongs to thaat t. */
extern const uint8_t thaatMasks[thaatCount][12];

/** Frequency ratio of the semitone d above sa in just intonation. */
extern const double justRatios[12];

/** One strung note. */
struct CourseEntry
{
    int32_t note = 0;        // MIDI note number
    double frequency = 0.0;  // Hz
};

/** The courses in ascending note order and the key-to-course map. */
struct CourseTable
{
    CourseEntry entries[maxCourses] {}; // first `count` valid, the rest zero
    int32_t count = 0;                  // 0..44
    int32_t noteToCourse[128] {};       // course index per MIDI note, -1 for none
};

/** Fills out with the courses and map for a tonic, thaat, intonation, off-note mode and A4. */
void buildCourseTable (CourseTable& out, int32_t sa, int32_t thaat, bool just, bool snap, double a4);
} // namespace corvane
