#include "engine/Xorshift.h"

namespace corvane
{
float drawUnit (uint32_t& state)
{
    uint32_t x = state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    state = x;
    // The top 24 bits fit a float's mantissa exactly.
    return static_cast<float> (x >> 8) * (1.0f / 16777216.0f);
}

float drawSigned (uint32_t& state)
{
    return 2.0f * drawUnit (state) - 1.0f;
}
} // namespace corvane
