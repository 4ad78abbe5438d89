// Sizes a host proposes for the editor window, fitted to the editor's limits and
// aspect ratio, and the ratio told to hosts as whole numbers.
#include "plugins/clap/GuiSizing.h"

#include <gtest/gtest.h>

#include <cmath>

namespace cc = corvane::clap;

namespace
{
// The editor with its keyboard at scale 1: 750..2000 wide, 570..1520 high, 1000 : 760.
const cc::SizeLimits withKeyboard { 750.0, 570.0, 2000.0, 1520.0, 1000.0 / 760.0 };
} // namespace

TEST (GuiSizing, ProposedSizesLandInsideTheLimitsOnTheRatio)
{
    struct Case
    {
        cc::Size proposed;
        cc::Size expected;
        const char* why;
    };
    const Case cases[] {
        { { 1000, 760 }, { 1000, 760 }, "already usable" },
        { { 1000, 1000 }, { 1000, 760 }, "too tall: the height gives way" },
        { { 2000, 600 }, { 600 * 1000.0 / 760.0, 600 }, "too wide: the width gives way" },
        { { 100, 100 }, { 750, 570 }, "below the minimum" },
        { { 0, 0 }, { 750, 570 }, "nothing at all" },
        { { 5000, 5000 }, { 2000, 1520 }, "beyond the maximum" },
        { { 760, 2000 }, { 760, 577.6 }, "narrow and tall: the width decides" },
        { { 2000, 570 }, { 750, 570 }, "wide at the minimum height: the width follows the height" },
    };
    for (const auto& c : cases)
    {
        const auto fitted = cc::fitSize (c.proposed, withKeyboard);
        EXPECT_NEAR (c.expected.width, fitted.width, 1.0e-9) << c.why;
        EXPECT_NEAR (c.expected.height, fitted.height, 1.0e-9) << c.why;
    }
}

TEST (GuiSizing, WithoutARatioOnlyTheLimitsApply)
{
    const cc::SizeLimits free { 100.0, 50.0, 400.0, 300.0, 0.0 };
    const auto fitted = cc::fitSize ({ 500.0, 20.0 }, free);
    EXPECT_EQ (400.0, fitted.width);
    EXPECT_EQ (50.0, fitted.height);
}

TEST (GuiSizing, RatiosBecomeTheSimplestWholeNumbers)
{
    struct Case
    {
        double aspect;
        uint32_t width;
        uint32_t height;
    };
    const Case cases[] {
        { 1000.0 / 760.0, 25, 19 },  // the editor with its keyboard
        { 1000.0 / 664.0, 125, 83 }, // and without
        { 4.0 / 3.0, 4, 3 },
        { 2.0, 2, 1 },
        { 0.5, 1, 2 },
        { 0.0, 0, 0 }, // no ratio to keep
        { -1.0, 0, 0 },
        { std::nan (""), 0, 0 },
    };
    for (const auto& c : cases)
    {
        const auto ratio = cc::wholeNumberRatio (c.aspect);
        EXPECT_EQ (c.width, ratio.width) << c.aspect;
        EXPECT_EQ (c.height, ratio.height) << c.aspect;
    }
}
