// The per-sample core of the instrument: digital-waveguide strings meeting at
// one shared bridge, and the mallet that strikes them.
// A string is a closed loop of four delay lines (strike point to nut and
// back, strike point to bridge and back) with a reflection of -1 at the nut
// and, at the bridge, a fractional-delay allpass, dispersion allpasses and a
// one-pole loss filter. Every course's unison strings push what arrives at
// the bridge into one weighted bridge sum, which each course hears back in
// proportion to its coupling; that shared sum is how undamped courses ring
// in sympathy. The mallet contact (engine/MalletContact.h) drives the
// strings at the strike point. Within one bridge step the strings' filter
// chains depend on nothing but their own bridge input, so they run together
// after every course has been visited (engine/StringChain.h).
#pragma once

#include "engine/MalletContact.h"
#include "engine/SoundEngine.h"

namespace corvane
{
/** Output of a delay line: the sample written `delay` pushes ago. */
inline float readDelay (const DelayLine& line)
{
    return line.buffer[static_cast<size_t> ((line.write - line.delay) & line.mask)];
}

/** Writes one sample into a delay line and advances it. */
inline void pushDelay (DelayLine& line, float value)
{
    line.buffer[static_cast<size_t> (line.write)] = value;
    line.write = (line.write + 1) & line.mask;
}

/** Advances one string by one sample: excitation at the strike point, bridgeInput reflected at the bridge end. */
void processString (WaveguideString& s, float input, float bridgeInput, float reflection);

/** Advances every active course by one internal sample and adds its output to left and right. */
void processBridge (SoundEngine& e, float& left, float& right, float resonatorDrive);
} // namespace corvane
