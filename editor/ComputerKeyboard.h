// The computer keyboard as a small instrument keyboard: eighteen keys in two rows
// (white keys on the home row, black keys above them) play eighteen semitones
// from C of the current octave. Here are its fixed tables, the help text, and the
// one call that asks the system whether a key is held.
#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstddef>

namespace corvane::computerKeyboard
{
// Position i plays semitone i above C.
inline constexpr char playingKeys[] = "awsedftgyhujkolp;'";
inline constexpr std::size_t numPlayingKeys = sizeof (playingKeys) - 1;

// Note-on velocities the c and v keys step through (divided by 127).
inline constexpr std::array<int, 7> keyVelocities { 1, 20, 40, 60, 80, 100, 127 };

// The semitone a character plays, or -1 when it is not a playing key.
int semitoneOf (juce::juce_wchar character);

// Whether the key that types this (lower-case) character is held down right now.
bool isKeyDown (char character);

// The help line for an octave and a velocity value.
juce::String helpLine (int octave, int velocity);
} // namespace corvane::computerKeyboard
