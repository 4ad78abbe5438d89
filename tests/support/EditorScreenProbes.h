// Where the instrument's editor paints its header's colours, and a check of a
// screen capture against them: the header band's gradient, the background
// between the knobs and the title's gold, at the scale the editor is shown at.
// Shared by the tests that show the editor in a host's window.
#pragma once

#include "tests/support/X11Session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace corvane::testing
{
/** The editor opens at its stored scale, 0.8 of its 1000 x 760 content units: 800 x 608. */
constexpr double openingScale = 0.8;

inline int channel (uint32_t rgb, int shift) { return static_cast<int> ((rgb >> shift) & 0xff); }

/** The colour a vertical gradient from top (at 0) to bottom (at span) has at y. */
inline uint32_t gradientAt (uint32_t top, uint32_t bottom, double y, double span)
{
    uint32_t rgb = 0;
    for (const int shift : { 16, 8, 0 })
    {
        const double value = channel (top, shift) + (channel (bottom, shift) - channel (top, shift)) * y / span;
        rgb |= static_cast<uint32_t> (std::lround (value)) << shift;
    }
    return rgb;
}

/** Largest difference of one colour channel. */
inline int colourDistance (uint32_t a, uint32_t b)
{
    int worst = 0;
    for (const int shift : { 16, 8, 0 })
        worst = std::max (worst, std::abs (channel (a, shift) - channel (b, shift)));
    return worst;
}

/** Where the editor's painting puts its header colours, in content units, and what the
    screen must show there. */
struct Probe
{
    double x;
    double y;
    uint32_t colour;
    const char* what;
};

inline std::vector<Probe> headerProbes()
{
    constexpr uint32_t headerTop = 0x221a14, headerBottom = 0x15100c, background = 0x17110d;
    return {
        { 700, 3, gradientAt (headerTop, headerBottom, 3, 60), "header gradient near its top" },
        { 700, 58, gradientAt (headerTop, headerBottom, 58, 60), "header gradient near its bottom" },
        { 225, 480, background, "background between the first knob and the first separator" },
        { 475, 480, background, "background between the second and third knobs" },
    };
}

// Channel tolerances: probes sit inside flat or slowly graded areas; the title's thin strokes
// reach the gold only in their cores.
constexpr int probeTolerance = 3;
constexpr int titleTolerance = 8;

/** How close the title area of (34, 0, 300, 60) comes to the gold of "K E S T R U M". */
inline int titleGoldDistance (const Capture& shot, double scale)
{
    constexpr uint32_t titleGold = 0xd8a660;
    int closest = 255;
    for (int y = 0; y < static_cast<int> (60 * scale); ++y)
        for (int x = static_cast<int> (34 * scale); x < static_cast<int> (334 * scale); ++x)
            closest = std::min (closest, colourDistance (titleGold, shot.at (x, y)));
    return closest;
}

inline uint32_t seenAt (const Capture& shot, const Probe& probe, double scale)
{
    return shot.at (static_cast<int> (probe.x * scale), static_cast<int> (probe.y * scale));
}

/** Whether the capture of an editor at scale shows every probe's colour and the title's gold
    (for waiting until the editor has painted). */
inline bool headerColoursMatch (const Capture& shot, double scale)
{
    for (const auto& probe : headerProbes())
        if (colourDistance (probe.colour, seenAt (shot, probe, scale)) > probeTolerance)
            return false;
    return titleGoldDistance (shot, scale) <= titleTolerance;
}

/** Checks the probes, and that the title's gold is drawn, on a capture of an editor at scale. */
inline void expectHeaderColours (const Capture& shot, double scale)
{
    for (const auto& probe : headerProbes())
    {
        const uint32_t seen = seenAt (shot, probe, scale);
        EXPECT_LE (colourDistance (probe.colour, seen), probeTolerance)
            << probe.what << " at (" << probe.x << ", " << probe.y << ") x " << scale << ": 0x" << std::hex << seen << " for 0x" << probe.colour;
    }
    EXPECT_LE (titleGoldDistance (shot, scale), titleTolerance) << "the title's gold";
}

/** Whether the settings page covers the artwork band, in a capture of an editor at scale: in
    the gap between two of its knobs at (490, 190) the page's near-opaque background shows, where
    the artwork's sound board shows otherwise. */
inline bool settingsPageShown (const Capture& shot, double scale)
{
    constexpr uint32_t background = 0x17110d;
    long redAbove = 0, count = 0;
    for (int y = static_cast<int> (190 * scale); y < static_cast<int> (210 * scale); ++y)
        for (int x = static_cast<int> (490 * scale); x < static_cast<int> (510 * scale); ++x)
        {
            redAbove += channel (shot.at (x, y), 16) - channel (background, 16);
            ++count;
        }
    return count > 0 && redAbove < 15 * count;
}
} // namespace corvane::testing
