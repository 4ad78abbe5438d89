// Per-note dispersion data of the strings, MIDI notes 43..86 (row k = note - 43):
// how many second-order allpass sections a note's strings carry, and where their
// pole pairs sit, both in multiples of the string's own frequency so that the
// same row serves the slightly detuned unison strings.
#pragma once

#include <cstdint>

#include "engine/strings/CourseTable.h"
#include "engine/strings/StringDesign.h"

namespace corvane
{
/** Number of dispersion sections of each note. */
extern const int32_t sectionCounts[maxCourses];

/** Pole-pair frequency of each section, in multiples of the string frequency; 0 past the count. */
extern const float poleFrequencies[maxCourses][maxDispersionSections];

/** Pole-pair bandwidth of each section, in multiples of the string frequency; 0 past the count. */
extern const float poleBandwidths[maxCourses][maxDispersionSections];
} // namespace corvane
