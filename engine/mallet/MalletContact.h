// The mallet against the strings: a mass on a stiff power-law spring
// (F = K * compression^1.5) integrated sample by sample against the strings'
// wave impedance. Each sample's force is solved implicitly by Newton's method
// inside a bisection bracket, so hard strikes stay stable at any stiffness.
#pragma once

#include "engine/SoundEngine.h"
#include "engine/lanes/VectorPath.h"

namespace corvane
{
/** Solves F = K * (delta0 - E * F)^p for the contact force in 0 .. delta0 / E (delta0 > 0, E > 0). */
double solveContactForce (double delta0, double E, double K, double p, double lastForce);

/** Advances a course's mallet contact by one sample; returns the velocity its force injects into the strings. */
float runMalletContact (Course& c);

/** True when the course's contact can hear its strings `samples` - 1 steps past where their lines stand: every wave
    reaching its strike point by then has already left it (see runMalletContacts). */
bool contactCanRunAhead (const Course& c, int samples);

/** As runMalletContact on each listed active course whose contact runs, the courses side by side on the given path;
    injected[j] gets courses[j]'s velocity, 0 where its contact did not run. count is at most maxCourses. With ahead
    > 0 the contacts hear the strings as they will be `ahead` steps on, for courses where contactCanRunAhead (c,
    ahead + 1): a bridge can so run a block's contacts first, sample by sample, and the strings' lines after. */
void runMalletContacts (VectorPath path, Course* const* courses, int count, float* injected, int ahead = 0);
} // namespace corvane
