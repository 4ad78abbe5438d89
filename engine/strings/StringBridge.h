// The per-sample core of the instrument: digital-waveguide strings meeting at
// one shared bridge, and the mallet that strikes them.
// A string is a closed loop of four delay lines (strike point to nut and
// back, strike point to bridge and back) with a reflection of -1 at the nut
// and, at the bridge, a fractional-delay allpass, dispersion allpasses and a
// one-pole loss filter. Every course's unison strings push what arrives at
// the bridge into one weighted bridge sum, which each course hears back in
// proportion to its coupling; that shared sum is how undamped courses ring
// in sympathy. The mallet contact (engine/mallet/MalletContact.h) drives the
// strings at the strike point.
// The bridge advances in blocks of a few samples. What a string sends toward
// the bridge reaches it only after the string's bridge-side delay, so as long
// as the block is no longer than that delay, every course's arrivals for the
// whole block are known before any chain runs: the courses' delay lines are
// advanced through the block first, then the bridge sum is formed for each
// sample, then every string's chain runs over the block at once
// (engine/strings/StringChain.h), and its outputs are written into the bridge-side
// delay. A resonator shorter than the block runs after the bridge sum, in
// spans no longer than its own bridge-side delay: only its own course hears
// it. A mallet's contact hears its
// strings at the strike point, so courses in contact go through the block in
// spans no longer than a wave takes to leave the strike point and return,
// their contacts solved first, side by side. Every sample sees exactly the
// values it would see one sample at a time, in the same order of operations.
#pragma once

#include "engine/mallet/MalletContact.h"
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

/** The most internal samples one processBridge call may take now: maxBridgeBlock, or the
    shortest bridge-side delay of a running unison or fourth string. Strikes and retunes change it. */
int bridgeBlockLimit (const SoundEngine& e);

/** Advances every active course by n internal samples (1..bridgeBlockLimit) and adds
    their outputs to left[0..n) and right[0..n). */
void processBridge (SoundEngine& e, float* left, float* right, int n, float resonatorDrive);

/** Advances every active course by one internal sample and adds its output to left and right. */
void processBridge (SoundEngine& e, float& left, float& right, float resonatorDrive);
} // namespace corvane
