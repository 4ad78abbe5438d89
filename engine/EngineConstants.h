// Constants that several parts of the engine share.
#pragma once

#include <cstdint>

namespace corvane
{
constexpr double pi = 3.14159265358979323846;
constexpr double twoPi = 2.0 * pi;

/** The engine's sub-block: the most output samples one renderBlock call takes. Per-block
    decisions (damping, sympathy, glide, retirement) are taken at this granularity. */
constexpr int32_t maxRenderBlock = 32;

/** The most internal samples the strings and bridge advance in one step. Within such a step
    no string hears what the bridge sent it in the same step: the bridge-side delay of every
    string that takes part is at least as long as the step, which bounds the step further. */
constexpr int32_t maxBridgeBlock = 32;
} // namespace corvane
