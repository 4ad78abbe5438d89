// The roll: while the modulation wheel is up, every held note is re-struck at
// a rate of (6 + 10 * wheel) * roll speed per second, each interval and each
// velocity jittered by the variation. Countdowns run in host samples.
#pragma once

#include <cstdint>

namespace corvane
{
struct SoundEngine;

/** Lowest modulation level at which held notes roll. */
constexpr float rollThreshold = 0.02f;

/** Samples until the next re-strike for the signed draw r, at least 1. */
int32_t rollInterval (const SoundEngine& e, float r);

/** Counts the held notes' countdowns down by samples and re-strikes those that ran out. */
void rollStep (SoundEngine& e, int samples);
} // namespace corvane
