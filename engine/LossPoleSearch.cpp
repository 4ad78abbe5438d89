// The loss pole of every redesigned string, found by bisection. A retune
// while Decay moves redesigns every string of the instrument, and the 50
// halvings with two square roots and a division each are most of its cost.
// The strings bisect in step, sixteen at a time: in double-precision lanes
// (two per SSE2 register, four per AVX2 register) the square roots,
// divisions and comparisons are the very IEEE operations of the scalar
// search, so every lane ends on the scalar pole bit for bit.
#include "engine/StringDesign.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>

namespace corvane
{
namespace
{
constexpr int poleGroup = 16; // strings bisecting in step: enough to keep the square roots and divisions busy
constexpr int poleSteps = 50;
constexpr double poleLow = -0.999;

// Chosen once at load time, so the audio thread's first retune takes no guard.
const VectorPath hostPath = detectVectorPath();

// Targets of one group, padded with a harmless value past the last string.
void loadGroup (const double* targets, int first, int count, double* group)
{
    for (int j = 0; j < poleGroup; ++j)
        group[j] = first + j < count ? targets[first + j] : 0.5;
}

void storeGroup (const double* group, int first, int count, double* poles)
{
    for (int j = 0; j < poleGroup && first + j < count; ++j)
        poles[first + j] = group[j];
}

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

void bisectSse2 (const double* targets, double* poles, int count, const LossBand& band)
{
    const __m128d one = _mm_set1_pd (1.0), two = _mm_set1_pd (2.0), half = _mm_set1_pd (0.5);
    const __m128d cosW1 = _mm_set1_pd (band.cosW1), cosW2 = _mm_set1_pd (band.cosW2);
    constexpr int registers = poleGroup / 2;
    for (int first = 0; first < count; first += poleGroup)
    {
        alignas (16) double group[poleGroup];
        loadGroup (targets, first, count, group);
        __m128d target[registers], lo[registers], hi[registers];
        for (int r = 0; r < registers; ++r)
        {
            target[r] = _mm_load_pd (group + 2 * r);
            lo[r] = _mm_set1_pd (poleLow);
            hi[r] = _mm_setzero_pd();
        }
        // registers holding no string sit out (the last group is often short)
        const int used = std::min (registers, (count - first + 1) / 2);
        for (int i = 0; i < poleSteps; ++i)
            for (int r = 0; r < used; ++r)
            {
                const __m128d mid = _mm_mul_pd (half, _mm_add_pd (lo[r], hi[r]));
                const __m128d twoMid = _mm_mul_pd (two, mid);
                const __m128d square = _mm_mul_pd (mid, mid);
                const __m128d low = _mm_sqrt_pd (_mm_add_pd (_mm_add_pd (one, _mm_mul_pd (twoMid, cosW1)), square));
                const __m128d high = _mm_sqrt_pd (_mm_add_pd (_mm_add_pd (one, _mm_mul_pd (twoMid, cosW2)), square));
                const __m128d above = _mm_cmpgt_pd (_mm_div_pd (low, high), target[r]); // false for NaN
                hi[r] = _mm_or_pd (_mm_and_pd (above, mid), _mm_andnot_pd (above, hi[r]));
                lo[r] = _mm_or_pd (_mm_and_pd (above, lo[r]), _mm_andnot_pd (above, mid));
            }
        for (int r = 0; r < registers; ++r)
            _mm_store_pd (group + 2 * r, _mm_mul_pd (half, _mm_add_pd (lo[r], hi[r])));
        storeGroup (group, first, count, poles);
    }
}

// No FMA: products and sums stay separate, as in the scalar search.
__attribute__ ((target ("avx2"))) void bisectAvx2 (const double* targets, double* poles, int count, const LossBand& band)
{
    const __m256d one = _mm256_set1_pd (1.0), two = _mm256_set1_pd (2.0), half = _mm256_set1_pd (0.5);
    const __m256d cosW1 = _mm256_set1_pd (band.cosW1), cosW2 = _mm256_set1_pd (band.cosW2);
    constexpr int registers = poleGroup / 4;
    for (int first = 0; first < count; first += poleGroup)
    {
        alignas (32) double group[poleGroup];
        loadGroup (targets, first, count, group);
        __m256d target[registers], lo[registers], hi[registers];
        for (int r = 0; r < registers; ++r)
        {
            target[r] = _mm256_load_pd (group + 4 * r);
            lo[r] = _mm256_set1_pd (poleLow);
            hi[r] = _mm256_setzero_pd();
        }
        // registers holding no string sit out (the last group is often short)
        const int used = std::min (registers, (count - first + 3) / 4);
        for (int i = 0; i < poleSteps; ++i)
            for (int r = 0; r < used; ++r)
            {
                const __m256d mid = _mm256_mul_pd (half, _mm256_add_pd (lo[r], hi[r]));
                const __m256d twoMid = _mm256_mul_pd (two, mid);
                const __m256d square = _mm256_mul_pd (mid, mid);
                const __m256d low = _mm256_sqrt_pd (_mm256_add_pd (_mm256_add_pd (one, _mm256_mul_pd (twoMid, cosW1)), square));
                const __m256d high = _mm256_sqrt_pd (_mm256_add_pd (_mm256_add_pd (one, _mm256_mul_pd (twoMid, cosW2)), square));
                const __m256d above = _mm256_cmp_pd (_mm256_div_pd (low, high), target[r], _CMP_GT_OQ); // false for NaN
                hi[r] = _mm256_blendv_pd (hi[r], mid, above);
                lo[r] = _mm256_blendv_pd (mid, lo[r], above);
            }
        for (int r = 0; r < registers; ++r)
            _mm256_store_pd (group + 4 * r, _mm256_mul_pd (half, _mm256_add_pd (lo[r], hi[r])));
        storeGroup (group, first, count, poles);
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
            bisectAvx2 (targets, poles, count, band);
            return;
        case VectorPath::sse2:
            bisectSse2 (targets, poles, count, band);
            return;
        case VectorPath::scalar:
            break;
    }
    bisectScalar (targets, poles, count, band);
}
} // namespace corvane
