// Building a playable engine for one host sample rate. Every buffer the
// engine will ever use is sized here, once: the body response and its two
// convolvers, the reverb, and the delay lines of all 44 courses, each long
// enough for the lowest A4 setting. Below 80 kHz the strings run at twice the
// host rate so that their upper partials stay clear of the Nyquist limit.
// The build either returns a complete engine or nothing; a half-built engine
// never leaves this function.
#pragma once

#include "engine/EngineParams.h"

#include <cstdint>
#include <memory>

namespace corvane
{
struct SoundEngine;

/** Host rates an engine is built for, Hz. Outside them no audio interface runs, and the
    designs lose their meaning (the reverb's gains divide by a rate rounded to zero) or the
    buffer sizes outgrow their integers. */
constexpr double minHostRate = 1000.0;
constexpr double maxHostRate = 768000.0;

/** Oversampling of the strings at a host rate: 2 below 80000 Hz, otherwise 1. */
int32_t oversamplingFor (double hostRate);

/** Longest loop, in samples at the internal rate, that course c's unison and fourth strings hold. */
int32_t longestLoopSamples (double internalRate, int32_t course);

/** True when one of the values that shape the strings differs; a NaN always differs. */
bool tuningChanged (const EngineParams& stored, const EngineParams& snapshot);

/** Stores a snapshot as the engine's parameter block, with the thaat brought into 0..10. */
void storeParams (SoundEngine& e, const EngineParams& snapshot);

/** The engine's linear output gain for a volume in dB: 0 dB gives 0.53. */
float outputGainFor (float volumeDb);

/** A complete engine for the host rate and parameters; null for a rate outside
    minHostRate..maxHostRate (NaN included) or when memory runs out. */
std::unique_ptr<SoundEngine> buildEngine (double hostRate, const EngineParams& snapshot);
} // namespace corvane
