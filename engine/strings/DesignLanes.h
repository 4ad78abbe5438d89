// The quick functions of a retune over whole arrays, in the widest lanes the
// processor has: the arc tangents of the allpass refinement, both poles of
// every dispersion section at a loop frequency, and the sections' first
// feedback coefficients. Every path gives the two-lane results bit for bit
// (engine/strings/DesignMathLanes.h); the `On` forms take the path, for the tests.
#pragma once

#include "engine/strings/StringDesign.h"
#include "engine/lanes/VectorPath.h"

namespace corvane
{
/** Arrays handed to the kernels are aligned to this many bytes and padded to a multiple of this many values. */
constexpr int designLaneAlign = 64;
constexpr int designLanePadding = 8;

/** quickAtan2 of y[i], x[i] for i below count, rounded up to whole registers (the padding is computed too). */
void quickAtan2s (const double* y, const double* x, double* angles, int count);
void quickAtan2sOn (VectorPath path, const double* y, const double* x, double* angles, int count);

/** For every section k of the table: angles[2k] and angles[2k + 1], the quick arc tangents of
    r sin (w0 -/+ theta) over 1 - r cos (w0 -/+ theta), and moves[2k], moves[2k + 1], how far each
    may lie from the library's. Arrays of 2 * maxDispersionSections. */
void sectionPoleAngles (double w0, const DispersionTable& table, double* angles, double* moves);
void sectionPoleAnglesOn (VectorPath path, double w0, const DispersionTable& table, double* angles, double* moves);

/** For every section k of the table: a1[k] = -2 r cos theta with the quick cosine, and bounds[k],
    how far it may lie from the library's. Arrays of maxDispersionSections. */
void sectionFeedbacks (const DispersionTable& table, double* a1, double* bounds);
void sectionFeedbacksOn (VectorPath path, const DispersionTable& table, double* a1, double* bounds);

/** The kernels of one instruction set. */
struct DesignLaneKernels
{
    void (*atan2s) (const double* y, const double* x, double* angles, int count);
    void (*poleAngles) (double w0, const DispersionTable& table, double* angles, double* moves);
    void (*feedbacks) (const DispersionTable& table, double* a1, double* bounds);
};
const DesignLaneKernels& designLanesSse2();
const DesignLaneKernels& designLanesAvx2();   // only where the processor has AVX2
const DesignLaneKernels& designLanesAvx512(); // only where the processor has AVX-512
} // namespace corvane
