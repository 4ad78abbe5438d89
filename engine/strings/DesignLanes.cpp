/*
 * Sends each retune array function to a kernel table for one vector path. The plain forms use the
 * path detected once at load, and the On forms take a path from the caller. kernelsFor tries
 * AVX-512, then AVX2, and otherwise falls back to the SSE2 table built here from the shared lane
 * templates. Each table is a constant of function pointers, so no setup call is needed.
 */
#include "engine/strings/DesignLanes.h"

#include "engine/strings/DesignLanesKernel.h"
#include "engine/lanes/DoubleLanes.h"

namespace corvane
{
namespace
{
// Chosen once at load time, so the audio thread takes no guard.
const VectorPath hostPath = detectVectorPath();

// Without vector units the two-lane kernels still run: SSE2 is the x86-64 baseline.
const DesignLaneKernels& kernelsFor (VectorPath path)
{
    // Checked widest first. Any other path value, including an unrecognised one, gets the SSE2
    // kernels.
    if (path == VectorPath::avx512)
        return designLanesAvx512();
    if (path == VectorPath::avx2)
        return designLanesAvx2();
    return designLanesSse2();
}
} // namespace

const DesignLaneKernels& designLanesSse2()
{
    // Constant-initialised, so the first call takes no guard or allocation.
    static constexpr DesignLaneKernels kernels {
        atan2sIn<SseDoubles>,
        poleAnglesIn<SseDoubles>,
        feedbacksIn<SseDoubles>,
    };
    return kernels;
}

void quickAtan2sOn (VectorPath path, const double* y, const double* x, double* angles, int count)
{
    // The kernel steps in whole registers past count, so y, x and angles must be padded to
    // designLanePadding.
    kernelsFor (path).atan2s (y, x, angles, count);
}

void quickAtan2s (const double* y, const double* x, double* angles, int count)
{
    quickAtan2sOn (hostPath, y, x, angles, count);
}

void sectionPoleAnglesOn (VectorPath path, double w0, const DispersionTable& table, double* angles, double* moves)
{
    kernelsFor (path).poleAngles (w0, table, angles, moves);
}

void sectionPoleAngles (double w0, const DispersionTable& table, double* angles, double* moves)
{
    sectionPoleAnglesOn (hostPath, w0, table, angles, moves);
}

void sectionFeedbacksOn (VectorPath path, const DispersionTable& table, double* a1, double* bounds)
{
    kernelsFor (path).feedbacks (table, a1, bounds);
}

void sectionFeedbacks (const DispersionTable& table, double* a1, double* bounds)
{
    sectionFeedbacksOn (hostPath, table, a1, bounds);
}
} // namespace corvane
