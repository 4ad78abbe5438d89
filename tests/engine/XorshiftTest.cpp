#include "engine/Xorshift.h"

#include <gtest/gtest.h>

namespace corvane
{
// The first states of seed 1 by hand: 1 -> 270369 -> 67634689 (x ^= x<<13, x>>17, x<<5).
TEST (Xorshift, FollowsTheThirteenSeventeenFiveSteps)
{
    uint32_t state = 1;
    drawUnit (state);
    EXPECT_EQ (state, 270369u);
    drawUnit (state);
    EXPECT_EQ (state, 67634689u);
}

TEST (Xorshift, DrawsStayInRange)
{
    uint32_t state = 5908224;
    for (int i = 0; i < 100000; ++i)
    {
        const float u = drawUnit (state);
        ASSERT_GE (u, 0.0f);
        ASSERT_LT (u, 1.0f);
        const float s = drawSigned (state);
        ASSERT_GE (s, -1.0f);
        ASSERT_LT (s, 1.0f);
    }
}
} // namespace corvane
