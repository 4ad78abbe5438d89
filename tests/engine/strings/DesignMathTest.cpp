// The quick sine, cosine and arc tangent of the string design stay within a
// third of their stated bounds of the C library over dense sweeps of the
// arguments a retune hands them (and beyond), and the float-settling test
// says "settled" only where every value within the bound rounds alike.
#include "tests/engine/BitsOf.h"

#include "engine/strings/DesignLanes.h"
#include "engine/strings/DesignMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace corvane
{
using test::bitsOf;

TEST (DesignMath, SineAndCosineStayWithinAThirdOfTheirBound)
{
    // Every argument of |x| <= 4 on a fine grid, and random ones between.
    double worst = 0.0;
    std::mt19937_64 random (3);
    std::uniform_real_distribution<double> anywhere (-4.0, 4.0);
    for (int i = 0; i <= 2000000; ++i)
    {
        const double x = i % 2 == 0 ? -4.0 + 8.0 * (i / 2) / 1000000.0 : anywhere (random);
        double s = 0.0, c = 0.0;
        quickSinCos (x, s, c);
        worst = std::max ({ worst, std::fabs (s - std::sin (x)), std::fabs (c - std::cos (x)) });
    }
    EXPECT_LE (worst, sinCosBound / 3.0);

    // the quadrant edges, where sine and cosine swap
    for (int n = -2; n <= 2; ++n)
        for (double nudge : { -1.0e-12, 0.0, 1.0e-12 })
        {
            const double x = n * 1.5707963267948966 + nudge;
            double s = 0.0, c = 0.0;
            quickSinCos (x, s, c);
            EXPECT_LE (std::fabs (s - std::sin (x)), sinCosBound / 3.0) << x;
            EXPECT_LE (std::fabs (c - std::cos (x)), sinCosBound / 3.0) << x;
        }
}

TEST (DesignMath, ArcTangentStaysWithinAThirdOfItsBound)
{
    // Ratios y / x over 24 decades and both signs, with x > 0 over 12 decades.
    double worst = 0.0;
    std::mt19937_64 random (5);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    for (int i = 0; i < 4000000; ++i)
    {
        const double y = (unit (random) < 0.5 ? -1.0 : 1.0) * std::pow (10.0, 24.0 * unit (random) - 12.0);
        const double x = std::pow (10.0, 12.0 * unit (random) - 6.0);
        const double library = std::atan2 (y, x);
        worst = std::max (worst, std::fabs (quickAtan2 (y, x) - library) / std::fabs (library));
    }
    EXPECT_LE (worst, atanBound / 3.0);

    // the edges of the reduction, a zero and a signed zero
    for (double t : { 0.198912367379658, 0.6681786379192989, 1.0 })
        for (double nudge : { 1.0 - 1.0e-15, 1.0, 1.0 + 1.0e-15 })
            for (double sign : { -1.0, 1.0 })
            {
                const double library = std::atan2 (sign * t * nudge, 1.0);
                EXPECT_LE (std::fabs (quickAtan2 (sign * t * nudge, 1.0) - library), atanBound / 3.0 * std::fabs (library));
            }
    EXPECT_EQ (quickAtan2 (0.0, 2.0), 0.0);
    EXPECT_TRUE (std::signbit (quickAtan2 (-0.0, 2.0)));
}

TEST (DesignMath, ArcTangentsOnEveryPathMatchOneAtATime)
{
    // Whole registers and a part of one, signed zeros, and x <= 0 or NaN, which give NaN.
    std::mt19937_64 random (9);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    constexpr int count = 37;
    alignas (designLaneAlign) double y[40] = {}, x[40] = {};
    for (int i = 0; i < count; ++i)
    {
        y[i] = (unit (random) < 0.5 ? -1.0 : 1.0) * std::pow (10.0, 8.0 * unit (random) - 4.0);
        x[i] = std::pow (10.0, 4.0 * unit (random) - 2.0);
    }
    y[3] = -0.0;
    x[5] = 0.0;
    x[6] = -1.0;
    x[7] = std::numeric_limits<double>::quiet_NaN();
    for (int i = count; i < 40; ++i)
        x[i] = 1.0;

    for (VectorPath path : lanePathsOfThisProcessor())
    {
        SCOPED_TRACE ("path " + std::to_string (static_cast<int> (path)));
        alignas (designLaneAlign) double angles[40] = {};
        quickAtan2sOn (path, y, x, angles, count);
        for (int i = 0; i < count; ++i)
            EXPECT_EQ (bitsOf (angles[i]), bitsOf (quickAtan2 (y[i], x[i]))) << i;
    }
}

namespace
{
// Dispersion tables as the designs build them, over the range of notes and rates.
std::vector<DispersionTable> someTables()
{
    std::vector<DispersionTable> tables;
    for (double rate : { 88200.0, 96000.0, 192000.0 })
        for (int note = 48; note <= 91; note += 3)
            tables.push_back (buildDispersionTable (note, 440.0 * std::exp2 ((note - 69) / 12.0), rate));
    DispersionTable odd = tables.back();
    odd.count = 5; // a part of a register
    tables.push_back (odd);
    return tables;
}
} // namespace

TEST (DesignMath, SectionPoleAnglesHoldTheLibraryWithinTheirMovesOnEveryPath)
{
    for (const DispersionTable& table : someTables())
        for (double w0 : { 0.003, 0.05, 0.4, 0.97 })
        {
            alignas (designLaneAlign) double angles[2 * maxDispersionSections], moves[2 * maxDispersionSections];
            sectionPoleAnglesOn (VectorPath::sse2, w0, table, angles, moves);
            for (int k = 0; k < table.count; ++k)
                for (int side : { 0, 1 })
                {
                    const double theta = table.angle[k], r = table.radius[k];
                    const double argument = side == 0 ? w0 - theta : w0 + theta;
                    const double library = std::atan2 (r * std::sin (argument), 1.0 - r * std::cos (argument));
                    ASSERT_LE (std::fabs (angles[2 * k + side] - library), moves[2 * k + side]) << k << " " << side;
                }

            for (VectorPath path : lanePathsOfThisProcessor())
            {
                SCOPED_TRACE ("path " + std::to_string (static_cast<int> (path)));
                alignas (designLaneAlign) double wideAngles[2 * maxDispersionSections], wideMoves[2 * maxDispersionSections];
                sectionPoleAnglesOn (path, w0, table, wideAngles, wideMoves);
                for (int i = 0; i < 2 * table.count; ++i)
                {
                    ASSERT_EQ (bitsOf (wideAngles[i]), bitsOf (angles[i])) << i;
                    ASSERT_EQ (bitsOf (wideMoves[i]), bitsOf (moves[i])) << i;
                }
            }
        }
}

TEST (DesignMath, SectionFeedbacksHoldTheLibraryWithinTheirBoundsOnEveryPath)
{
    for (const DispersionTable& table : someTables())
    {
        alignas (designLaneAlign) double a1[maxDispersionSections], bounds[maxDispersionSections];
        sectionFeedbacksOn (VectorPath::sse2, table, a1, bounds);
        for (int k = 0; k < table.count; ++k)
        {
            const double library = -2.0 * static_cast<double> (table.radius[k]) * std::cos (static_cast<double> (table.angle[k]));
            ASSERT_LE (std::fabs (a1[k] - library), bounds[k]) << k;
        }
        for (VectorPath path : lanePathsOfThisProcessor())
        {
            SCOPED_TRACE ("path " + std::to_string (static_cast<int> (path)));
            alignas (designLaneAlign) double wideA1[maxDispersionSections], wideBounds[maxDispersionSections];
            sectionFeedbacksOn (path, table, wideA1, wideBounds);
            for (int k = 0; k < table.count; ++k)
            {
                ASSERT_EQ (bitsOf (wideA1[k]), bitsOf (a1[k])) << k;
                ASSERT_EQ (bitsOf (wideBounds[k]), bitsOf (bounds[k])) << k;
            }
        }
    }
}

TEST (DesignMath, ArcTangentIsNaNWhereItsBoundDoesNotHold)
{
    // The callers fall back to the library on NaN; x <= 0 lies outside the bound.
    for (double x : { 0.0, -1.0, std::numeric_limits<double>::quiet_NaN() })
        EXPECT_TRUE (std::isnan (quickAtan2 (0.5, x))) << x;
    EXPECT_TRUE (std::isnan (quickAtan2 (std::numeric_limits<double>::quiet_NaN(), 1.0)));
}

TEST (DesignMath, FloatSettledOnlyWhereTheWholeBoundRoundsAlike)
{
    // Halfway between 1 and the next float up (2^-24 above 1) is a rounding edge.
    const double edge = 1.0 + 0x1p-24;
    struct Case
    {
        double v, bound;
        bool settled;
    };
    const Case cases[] = {
        { 1.0, 1.0e-12, true },
        { edge, 0.0, false },               // on the edge itself: its own rounding decides
        { edge - 1.0e-12, 1.0e-13, true },  // clear of the edge
        { edge - 1.0e-12, 2.0e-12, false }, // the bound reaches across it
        { edge + 1.0e-12, 2.0e-12, false },
        { std::numeric_limits<double>::quiet_NaN(), 0.0, false },
        { 1.0, std::numeric_limits<double>::quiet_NaN(), false },
    };
    for (const Case& c : cases)
        EXPECT_EQ (floatSettled (c.v, c.bound), c.settled) << c.v << " within " << c.bound;
}
} // namespace corvane
