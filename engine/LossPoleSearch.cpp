// The loss pole of every redesigned string, found by bisection. A retune
// while Decay moves redesigns every string of the instrument, and the 50
// halvings with two square roots and a division each would be much of its
// cost, so the strings bisect in step, sixteen at a time, in double-precision
// lanes: two per SSE2 register here, four per AVX2 register where the
// processor has them; and the halvings far from the pole are decided by a
// comparison that cannot differ from the test (engine/LossPoleLanes.h). The
// scalar search here takes the test at every halving: the reference.
#include "engine/StringDesign.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>

#include "engine/LossPoleLanes.h"

namespace corvane
{
namespace
{
// Chosen once at load time, so the audio thread's first retune takes no guard.
const VectorPath hostPath = detectVectorPath();

struct SseDoubles
{
    using V = __m128d;
    static constexpr int width = 2;

    static V set (double x) { return _mm_set1_pd (x); }
    static V load (const double* p) { return _mm_load_pd (p); }
    static void store (double* p, V v) { _mm_store_pd (p, v); }
    static V add (V a, V b) { return _mm_add_pd (a, b); }
    static V sub (V a, V b) { return _mm_sub_pd (a, b); }
    static V mul (V a, V b) { return _mm_mul_pd (a, b); }
    static V div (V a, V b) { return _mm_div_pd (a, b); }
    static V sqrt (V a) { return _mm_sqrt_pd (a); }
    static V above (V a, V b) { return _mm_cmpgt_pd (a, b); }
    static V select (V mask, V a, V b) { return _mm_or_pd (_mm_and_pd (mask, a), _mm_andnot_pd (mask, b)); }
    static V both (V a, V b) { return _mm_and_pd (a, b); }
    static V either (V a, V b) { return _mm_or_pd (a, b); }
    static V butNot (V a, V b) { return _mm_andnot_pd (b, a); }
    static bool all (V mask) { return _mm_movemask_pd (mask) == 3; }
};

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
