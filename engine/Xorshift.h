// The one random generator of the instrument: a 32-bit xorshift (13, 17, 5).
// Strikes, rolls, impact noise, per-note tuning and the body's modes all draw
// from it, each with a state of its own, so every sequence is reproducible.
// The draws are inline: the impact noise takes one per sample and voice.
#pragma once

#include <cstdint>

namespace corvane
{
/** Advances the state by one xorshift step and returns a value in [0, 1). */
inline float drawUnit (uint32_t& state)
{
    uint32_t x = state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    state = x;
    // The top 24 bits fit a float's mantissa exactly.
    return static_cast<float> (x >> 8) * (1.0f / 16777216.0f);
}

/** One draw mapped to [-1, 1): 2u - 1. */
inline float drawSigned (uint32_t& state)
{
    return 2.0f * drawUnit (state) - 1.0f;
}
} // namespace corvane
