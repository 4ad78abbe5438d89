#include "engine/ContactForceLanes.h"

#include <emmintrin.h>

namespace corvane
{
namespace
{
// A pair of contacts: Newton's state and the bracket, per lane.
struct LanePair
{
    __m128d delta0, E, K, Ep;
    __m128d force, low, high, next;
    __m128d result;
    int done; // lane bits whose result is final
};

__m128d select (__m128d mask, __m128d a, __m128d b)
{
    return _mm_or_pd (_mm_and_pd (mask, a), _mm_andnot_pd (mask, b));
}

void startPair (LanePair& s, const ContactProblem& a, const ContactProblem& b)
{
    s.delta0 = _mm_set_pd (b.delta0, a.delta0);
    s.E = _mm_set_pd (b.E, a.E);
    s.K = _mm_set_pd (b.K, a.K);
    s.Ep = _mm_mul_pd (s.E, _mm_set1_pd (1.5));
    const __m128d last = _mm_set_pd (b.lastForce, a.lastForce);
    const __m128d zero = _mm_setzero_pd();
    const __m128d forceMax = _mm_div_pd (s.delta0, s.E);
    // lastForce > forceMax ? forceMax : std::max (0.0, lastForce), whose NaN gives 0
    const __m128d clampedLow = select (_mm_cmplt_pd (zero, last), last, zero);
    s.force = select (_mm_cmpgt_pd (last, forceMax), forceMax, clampedLow);
    s.low = zero;
    s.high = forceMax;
    s.next = s.force;
    s.result = zero;
    s.done = 0;
}

// One Newton step of both lanes; a lane that converges keeps its result.
void stepPair (LanePair& s)
{
    const __m128d one = _mm_set1_pd (1.0);
    const __m128d compression = _mm_sub_pd (s.delta0, _mm_mul_pd (s.E, s.force));
    const __m128d spring = _mm_mul_pd (s.K, _mm_mul_pd (compression, _mm_sqrt_pd (compression)));
    const __m128d residual = _mm_sub_pd (s.force, spring);
    const __m128d below = _mm_cmplt_pd (residual, _mm_setzero_pd());
    s.low = select (below, s.force, s.low);
    s.high = select (below, s.high, s.force);

    const __m128d slope = _mm_add_pd (one, _mm_div_pd (_mm_mul_pd (s.Ep, spring), compression));
    s.next = _mm_sub_pd (s.force, _mm_div_pd (residual, slope));

    const __m128d magnitude = _mm_andnot_pd (_mm_set1_pd (-0.0), residual);
    const __m128d converged = _mm_cmplt_pd (magnitude, _mm_mul_pd (_mm_add_pd (spring, one), _mm_set1_pd (1e-9)));
    const int convergedBits = _mm_movemask_pd (converged) & ~s.done;
    if (convergedBits != 0)
    {
        const __m128d inClosed = _mm_and_pd (_mm_cmpge_pd (s.next, s.low), _mm_cmple_pd (s.next, s.high));
        const __m128d final = select (inClosed, s.next, s.force);
        const __m128d fresh = convergedBits == 3 ? _mm_castsi128_pd (_mm_set1_epi32 (-1))
                                                 : _mm_castsi128_pd (_mm_set_epi64x (convergedBits & 2 ? -1 : 0, convergedBits & 1 ? -1 : 0));
        s.result = select (fresh, final, s.result);
        s.done |= convergedBits;
    }
    const __m128d inOpen = _mm_and_pd (_mm_cmpgt_pd (s.next, s.low), _mm_cmplt_pd (s.next, s.high));
    s.next = select (inOpen, s.next, _mm_mul_pd (_mm_set1_pd (0.5), _mm_add_pd (s.low, s.high)));
    s.force = s.next;
}
} // namespace

void solveContactForces (ContactProblem* problems, int count)
{
    count = count < maxContactLanes ? count : maxContactLanes;
    if (count <= 0)
        return;
    constexpr int maxPairs = maxContactLanes / 2;
    LanePair pairs[maxPairs];
    const int pairCount = (count + 1) / 2;
    for (int j = 0; j < pairCount; ++j)
    {
        // An odd last contact shares its pair with a copy of itself.
        const int second = 2 * j + 1 < count ? 2 * j + 1 : 2 * j;
        startPair (pairs[j], problems[2 * j], problems[second]);
    }

    // Every unfinished pair takes one step in turn, so the pairs' square
    // roots and divisions are in flight together.
    int unfinished = pairCount;
    for (int iteration = 0; iteration < 30 && unfinished > 0; ++iteration)
    {
        unfinished = 0;
        for (int j = 0; j < pairCount; ++j)
        {
            if (pairs[j].done == 3)
                continue;
            stepPair (pairs[j]);
            unfinished += pairs[j].done != 3;
        }
    }

    for (int j = 0; j < pairCount; ++j)
    {
        // A lane that never converged ends, as the scalar loop does, on its last candidate.
        const LanePair& s = pairs[j];
        const __m128d open = _mm_castsi128_pd (_mm_set_epi64x (s.done & 2 ? 0 : -1, s.done & 1 ? 0 : -1));
        alignas (16) double out[2];
        _mm_store_pd (out, select (open, s.next, s.result));
        problems[2 * j].force = out[0];
        if (2 * j + 1 < count)
            problems[2 * j + 1].force = out[1];
    }
}
} // namespace corvane
