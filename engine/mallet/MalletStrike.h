// The mallet strike and its knock.
// A strike arms the contact that the bridge step then simulates: the key
// velocity, bent by the velocity curve, sets the mallet speed (0.25 to 3.5
// m/s over a 14:1 range); two mallets alternate, a heavier harder one and a
// lighter softer one, as the player's two hands do; and with the variation
// control each strike shares its force unevenly over the three unison
// strings, hits them up to 0.6 ms apart, jitters speed and hardness and, on
// a silent course, moves the strike point. A hard strike raises the pitch
// for a moment (a few cents, tension modulation). The knock of the wood is a
// short noise burst through a two-pole resonance near 900 Hz, one of 24
// voices, that swells in over 5 ms and dies 60 dB in 70 ms.
#pragma once

#include "engine/SoundEngine.h"

#include <cstdint>

namespace corvane
{
/** Arms a mallet strike on course index `course` (0..43) with a velocity in 0..1 (clamped). */
void strikeCourse (SoundEngine& e, int course, float velocity);

/** One output sample of one impact voice, added into left and right; a free voice adds nothing. */
void processImpactVoice (ImpactVoice& v, uint32_t& noise, float& left, float& right);
} // namespace corvane
