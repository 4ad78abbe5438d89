// The four-lane contact step. Only the kernel is compiled for AVX2 (the
// headers above the pragma keep the baseline), and it is called only where
// the processor reports AVX2. No FMA: the products and sums stay separate,
// as in the one-course step.
#include "engine/ContactLanes.h"

#include <immintrin.h>

#pragma GCC push_options
#pragma GCC target("avx2")
#include "engine/ContactLanesKernel.h"

namespace corvane
{
namespace
{
// Four contacts in the quarters of an AVX register.
struct AvxLanes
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
    static V abs (V a) { return _mm256_andnot_pd (_mm256_set1_pd (-0.0), a); }
    static V less (V a, V b) { return _mm256_cmp_pd (a, b, _CMP_LT_OQ); }
    static V lessOrEqual (V a, V b) { return _mm256_cmp_pd (a, b, _CMP_LE_OQ); }
    static V both (V a, V b) { return _mm256_and_pd (a, b); }
    static unsigned bits (V m) { return static_cast<unsigned> (_mm256_movemask_pd (m)); }
    static V mask (unsigned lanes)
    {
        const __m256i bit = _mm256_set_epi64x (8, 4, 2, 1);
        const __m256i set = _mm256_cmpeq_epi64 (_mm256_and_si256 (_mm256_set1_epi64x (lanes), bit), bit);
        return _mm256_castsi256_pd (set);
    }
    static V select (V m, V a, V b) { return _mm256_blendv_pd (b, a, m); }
};
} // namespace

void stepContactsAvx2 (ContactBatch& b, int count)
{
    stepContactLanes<AvxLanes> (b, count);
}
} // namespace corvane
#pragma GCC pop_options
