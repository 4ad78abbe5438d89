// Four doubles in an AVX register: the operations of SseDoubles
// (engine/lanes/DoubleLanes.h) twice as wide. Include it only after
// `#pragma GCC target("avx2")`, in a file whose callers check the processor.
#pragma once

#include <immintrin.h>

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
    static V abs (V a) { return _mm256_andnot_pd (_mm256_set1_pd (-0.0), a); }
    static V above (V a, V b) { return _mm256_cmp_pd (a, b, _CMP_GT_OQ); }
    static V less (V a, V b) { return _mm256_cmp_pd (a, b, _CMP_LT_OQ); }
    static V lessOrEqual (V a, V b) { return _mm256_cmp_pd (a, b, _CMP_LE_OQ); }
    static V atLeast (V a, V b) { return _mm256_cmp_pd (a, b, _CMP_GE_OQ); }
    static V equal (V a, V b) { return _mm256_cmp_pd (a, b, _CMP_EQ_OQ); }
    static V both (V a, V b) { return _mm256_and_pd (a, b); }
    static V either (V a, V b) { return _mm256_or_pd (a, b); }
    static V butNot (V a, V b) { return _mm256_andnot_pd (b, a); }
    static V flip (V a, V b) { return _mm256_xor_pd (a, b); }
    static bool all (V mask) { return _mm256_movemask_pd (mask) == 15; }
    static V select (V mask, V a, V b) { return _mm256_blendv_pd (b, a, mask); }
    static unsigned bits (V mask) { return static_cast<unsigned> (_mm256_movemask_pd (mask)); } // lane j in bit j
    static V mask (unsigned lanes)
    {
        const __m256i bit = _mm256_set_epi64x (8, 4, 2, 1);
        return _mm256_castsi256_pd (_mm256_cmpeq_epi64 (_mm256_and_si256 (_mm256_set1_epi64x (lanes), bit), bit));
    }
};
} // namespace
} // namespace corvane
