// Window sizes the host may give the editor: a host's proposed size is brought
// inside the editor's limits and onto its fixed aspect ratio, and that ratio is
// told to the host as a pair of whole numbers. Framework-free, so it is tested
// on its own.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace corvane::clap
{
/** What the editor accepts, in its own units; aspect is width / height, 0 when free. */
struct SizeLimits
{
    double minWidth = 0.0;
    double minHeight = 0.0;
    double maxWidth = 1.0e9;
    double maxHeight = 1.0e9;
    double aspect = 0.0;
};

struct Size
{
    double width;
    double height;
};

/** The usable size closest to the proposed one: inside the limits, on the aspect ratio, and
    no larger than proposed where the limits allow. */
inline Size fitSize (Size proposed, const SizeLimits& limits)
{
    double w = std::clamp (proposed.width, limits.minWidth, std::max (limits.minWidth, limits.maxWidth));
    double h = std::clamp (proposed.height, limits.minHeight, std::max (limits.minHeight, limits.maxHeight));
    if (! (limits.aspect > 0.0) || ! std::isfinite (limits.aspect))
        return { w, h };

    // Shrink the side that is too long for the ratio, so the result fits the proposal; a side
    // pushed below its minimum that way grows both back along the ratio.
    if (w > h * limits.aspect)
        w = h * limits.aspect;
    else
        h = w / limits.aspect;
    if (w < limits.minWidth)
    {
        w = limits.minWidth;
        h = w / limits.aspect;
    }
    if (h < limits.minHeight)
    {
        h = limits.minHeight;
        w = h * limits.aspect;
    }
    return { w, h };
}

struct Ratio
{
    uint32_t width;
    uint32_t height;
};

/** The aspect ratio as the simplest whole-number pair within a part in a million
    (1000 / 760 gives 25 : 19); {0, 0} for a ratio that is not positive and finite. */
inline Ratio wholeNumberRatio (double aspect)
{
    if (! (aspect > 0.0) || ! std::isfinite (aspect) || aspect > 1.0e6 || aspect < 1.0e-6)
        return { 0, 0 };
    // Continued fraction convergents p/q of the ratio, until one is close enough.
    double p0 = 0.0, q0 = 1.0, p1 = 1.0, q1 = 0.0;
    double x = aspect;
    for (int step = 0; step < 32; ++step)
    {
        const double a = std::floor (x);
        const double p2 = a * p1 + p0;
        const double q2 = a * q1 + q0;
        if (p2 > 1.0e7 || q2 > 1.0e7)
            break;
        p0 = p1;
        q0 = q1;
        p1 = p2;
        q1 = q2;
        if (std::abs (p1 / q1 - aspect) <= 1.0e-6 * aspect || x - a < 1.0e-12)
            break;
        x = 1.0 / (x - a);
    }
    return { static_cast<uint32_t> (p1), static_cast<uint32_t> (q1) };
}
} // namespace corvane::clap
