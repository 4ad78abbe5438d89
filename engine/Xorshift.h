// The one random generator of the instrument: a 32-bit xorshift (13, 17, 5).
// Strikes, rolls, impact noise, per-note tuning and the body's modes all draw
// from it, each with a state of its own, so every sequence is reproducible.
#pragma once

#include <cstdint>

namespace corvane
{
/** Advances the state by one xorshift step and returns a value in [0, 1). */
float drawUnit (uint32_t& state);

/** One draw mapped to [-1, 1): 2u - 1. */
float drawSigned (uint32_t& state);
} // namespace corvane
