// Stringing from the five tuning settings. A pure function of its arguments:
// the audio thread and the editor's keyboard each build tables of their own.
#include "engine/strings/CourseTable.h"

#include <cmath>

namespace corvane
{
const uint8_t thaatMasks[thaatCount][12] = {
    { 1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0, 1 }, // Bilawal
    { 1, 0, 1, 0, 1, 0, 1, 1, 0, 1, 0, 1 }, // Kalyan
    { 1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 1, 0 }, // Khamaj
    { 1, 1, 0, 0, 1, 1, 0, 1, 1, 0, 0, 1 }, // Bhairav
    { 1, 1, 0, 0, 1, 0, 1, 1, 1, 0, 0, 1 }, // Poorvi
    { 1, 1, 0, 0, 1, 0, 1, 1, 0, 1, 0, 1 }, // Marwa
    { 1, 0, 1, 1, 0, 1, 0, 1, 0, 1, 1, 0 }, // Kafi
    { 1, 0, 1, 1, 0, 1, 0, 1, 1, 0, 1, 0 }, // Asavari
    { 1, 1, 0, 1, 0, 1, 0, 1, 1, 0, 1, 0 }, // Bhairavi
    { 1, 1, 0, 1, 0, 0, 1, 1, 1, 0, 0, 1 }, // Todi
    { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 }, // Chromatic
};

const double justRatios[12] = {
    1.0, 16.0 / 15.0, 9.0 / 8.0, 6.0 / 5.0, 5.0 / 4.0, 4.0 / 3.0,
    45.0 / 32.0, 3.0 / 2.0, 8.0 / 5.0, 5.0 / 3.0, 9.0 / 5.0, 15.0 / 8.0,
};

void buildCourseTable (CourseTable& out, int32_t sa, int32_t thaat, bool just, bool snap, double a4)
{
    int32_t s = sa % 12;
    if (s < 0)
        s += 12;

    // Unsigned comparison folds negative thaats into the same fallback as too-large ones.
    if (static_cast<uint32_t> (thaat) >= static_cast<uint32_t> (thaatCount))
        thaat = 0;

    // A reference that is not a positive finite frequency would put NaN or silence into
    // every string; tune to concert pitch instead.
    if (! (std::isfinite (a4) && a4 > 0.0))
        a4 = 440.0;

    out = CourseTable {};

    int32_t own[maxCourses];
    for (int32_t k = 0; k < maxCourses; ++k)
    {
        const int32_t n = lowestCourseNote + k;
        own[k] = -1;
        const int32_t d = (n - s) % 12; // n >= 43 and s <= 11, so never negative

        if (thaatMasks[thaat][d] != 1)
            continue;

        // Just intonation: the octave's sa stays on the equal-tempered grid, the rest are
        // pure intervals above it. The product order is kept so both intonations give
        // bit-identical tonics.
        const double f = just ? std::exp2 ((n - d - 69) / 12.0) * a4 * justRatios[d]
                              : std::exp2 ((n - 69) / 12.0) * a4;

        own[k] = out.count;
        out.entries[out.count] = { n, f };
        ++out.count;
    }

    for (int32_t n = 0; n < 128; ++n)
    {
        out.noteToCourse[n] = -1;
        if (n < lowestCourseNote || n > highestCourseNote)
            continue;

        int32_t course = own[n - lowestCourseNote];

        // Snap: nearest strung note within an octave, the lower one winning a tie.
        for (int32_t j = 1; snap && course < 0 && j <= 11; ++j)
        {
            if (n - j >= lowestCourseNote && own[n - j - lowestCourseNote] >= 0)
                course = own[n - j - lowestCourseNote];
            else if (n + j <= highestCourseNote && own[n + j - lowestCourseNote] >= 0)
                course = own[n + j - lowestCourseNote];
        }

        out.noteToCourse[n] = course;
    }
}
} // namespace corvane
