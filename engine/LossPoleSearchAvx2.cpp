// The four-lane loss-pole search. Only the kernel is compiled for AVX2 (the
// headers above the pragma keep the baseline), and it is called only where
// the processor reports AVX2. No FMA: products and sums stay separate, as in
// the scalar search.
#include "engine/StringDesign.h"

#include <immintrin.h>

#include <algorithm>

#pragma GCC push_options
#pragma GCC target("avx2")
#include "engine/LossPoleLanes.h"

namespace corvane
{
namespace
{
struct AvxDoubles
{
    using V = __m256d;
    static constexpr int width = 4;

    static V set (double x) { return _mm256_set1_pd (x); }
    static V load (const double* p) { return _mm256_load_pd (p); }
    static void store (double* p, V v) { _mm256_store_pd (p, v); }
    static V add (V a, V b) { return _mm256_add_pd (a, b); }
    static V sub (V a, V b) { return _mm256_sub_pd (a, b); }
    static V mul (V a, V b) { return _mm256_mul_pd (a, b); }
    static V div (V a, V b) { return _mm256_div_pd (a, b); }
    static V sqrt (V a) { return _mm256_sqrt_pd (a); }
    static V above (V a, V b) { return _mm256_cmp_pd (a, b, _CMP_GT_OQ); }
    static V select (V mask, V a, V b) { return _mm256_blendv_pd (b, a, mask); }
    static V both (V a, V b) { return _mm256_and_pd (a, b); }
    static V either (V a, V b) { return _mm256_or_pd (a, b); }
    static V butNot (V a, V b) { return _mm256_andnot_pd (b, a); }
    static bool all (V mask) { return _mm256_movemask_pd (mask) == 15; }
};
} // namespace

void bisectLossPolesAvx2 (const double* targets, double* poles, int count, const LossBand& band)
{
    bisectInLanes<AvxDoubles> (targets, poles, count, band);
}
} // namespace corvane
#pragma GCC pop_options
