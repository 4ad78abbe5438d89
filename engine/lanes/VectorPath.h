// Which instruction set the engine's lane-parallel stages use. The lanes
// repeat the scalar arithmetic operation for operation (no fused
// multiply-adds, no reordered sums), so every path renders the same samples;
// the scalar path stays selectable so that tests can hold the others to it.
#pragma once

#include <vector>

namespace corvane
{
enum class VectorPath
{
    scalar, // one string at a time
    sse2,   // four lanes, the x86-64 baseline
    avx2,   // eight lanes, where the processor has them
    avx512, // where the processor has them: sixteen float or eight double lanes for the body
            // convolver and the retune, AVX2 elsewhere
};

/** True for the paths whose stages run AVX2 registers where they have no wider form. */
constexpr bool runsAvx2 (VectorPath path)
{
    return path == VectorPath::avx2 || path == VectorPath::avx512;
}

/** The widest path this processor runs. */
VectorPath detectVectorPath();

/** Every lane path from SSE2 up to the widest this processor runs, narrowest first. */
std::vector<VectorPath> lanePathsOfThisProcessor();
} // namespace corvane
