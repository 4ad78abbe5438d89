// The bits of a float or double, for tests that hold two computations to the same result bit for bit.
#pragma once

#include <cstdint>
#include <cstring>

namespace corvane::test
{
inline uint32_t bitsOf (float x)
{
    uint32_t bits = 0;
    std::memcpy (&bits, &x, sizeof bits);
    return bits;
}

inline uint64_t bitsOf (double x)
{
    uint64_t bits = 0;
    std::memcpy (&bits, &x, sizeof bits);
    return bits;
}
} // namespace corvane::test
