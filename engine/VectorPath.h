// Which instruction set the engine's lane-parallel stages use. The lanes
// repeat the scalar arithmetic operation for operation (no fused
// multiply-adds, no reordered sums), so every path renders the same samples;
// the scalar path stays selectable so that tests can hold the others to it.
#pragma once

namespace corvane
{
enum class VectorPath
{
    scalar, // one string at a time
    sse2,   // four lanes, the x86-64 baseline
    avx2,   // eight lanes, where the processor has them
};

/** The widest path this processor runs. */
VectorPath detectVectorPath();
} // namespace corvane
