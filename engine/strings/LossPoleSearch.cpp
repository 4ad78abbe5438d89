// The loss pole of every redesigned string, found by bisection. A retune
// while Decay moves redesigns every string of the instrument, and the 50
// halvings with two square roots and a division each would be much of its
// cost, so the strings bisect in step, thirty-two at a time (enough registers
// for each halving's latency to hide behind the others'), in double-precision
// lanes: two per SSE2 register here, four per AVX2 register and eight per
// AVX-512 register where the processor has them; and the halvings far from
// the pole are decided by a comparison that cannot differ from the test
// (engine/strings/LossPoleLanes.h). The scalar search here takes the test at every
// halving: the reference.
#include "engine/strings/StringDesign.h"

#include <algorithm>
#include <cmath>

#include "engine/lanes/DoubleLanes.h"
#include "engine/strings/LossPoleLanes.h"

namespace corvane
{
namespace
{
// Chosen once at load time, so the audio thread's first retune takes no guard.
const VectorPath hostPath = detectVectorPath();

void bisectScalar (const double* targets, double* poles, int count, const LossBand& band)
{
    // |H(w2)| / |H(w1)| falls monotonically as the pole moves from 0 toward -1.
    for (int first = 0; first < count; first += poleGroup)
    {
        const int n = std::min (poleGroup, count - first);
        double lo[poleGroup], hi[poleGroup];
        for (int j = 0; j < n; ++j)
        {
            lo[j] = poleLow;
            hi[j] = 0.0;
        }
        for (int i = 0; i < poleSteps; ++i)
            for (int j = 0; j < n; ++j)
            {
                const double mid = 0.5 * (lo[j] + hi[j]);
                const double ratio = std::sqrt (1.0 + 2.0 * mid * band.cosW1 + mid * mid)
                                     / std::sqrt (1.0 + 2.0 * mid * band.cosW2 + mid * mid);
                const bool above = ratio > targets[first + j];
                hi[j] = above ? mid : hi[j];
                lo[j] = above ? lo[j] : mid;
            }
        for (int j = 0; j < n; ++j)
            poles[first + j] = 0.5 * (lo[j] + hi[j]);
    }
}
} // namespace

void bisectLossPoles (const double* targets, double* poles, int count, const LossBand& band)
{
    bisectLossPolesOn (hostPath, targets, poles, count, band);
}

void bisectLossPolesOn (VectorPath path, const double* targets, double* poles, int count, const LossBand& band)
{
    switch (path)
    {
        case VectorPath::avx512:
            bisectLossPolesAvx512 (targets, poles, count, band);
            return;
        case VectorPath::avx2:
            bisectLossPolesAvx2 (targets, poles, count, band);
            return;
        case VectorPath::sse2:
            bisectInLanes<SseDoubles> (targets, poles, count, band);
            return;
        case VectorPath::scalar:
            break;
    }
    bisectScalar (targets, poles, count, band);
}
} // namespace corvane
