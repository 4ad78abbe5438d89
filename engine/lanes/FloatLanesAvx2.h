// Eight floats in an AVX register: the operations of SseFloats
// (engine/lanes/FloatLanes.h) twice as wide. Include it only after
// `#pragma GCC target("avx2")`, in a file whose callers check the processor.
#pragma once

#include <immintrin.h>

namespace corvane
{
namespace
{
struct AvxFloats
{
    using V = __m256;
    static constexpr int width = 8;

    static V set (float x) { return _mm256_set1_ps (x); }
    static V load (const float* p) { return _mm256_loadu_ps (p); }
    static void store (float* p, V v) { _mm256_storeu_ps (p, v); }
    static V add (V a, V b) { return _mm256_add_ps (a, b); }
    static V sub (V a, V b) { return _mm256_sub_ps (a, b); }
    static V mul (V a, V b) { return _mm256_mul_ps (a, b); }
    static V abs (V a) { return _mm256_andnot_ps (_mm256_set1_ps (-0.0f), a); }
    static V less (V a, V b) { return _mm256_cmp_ps (a, b, _CMP_LT_OQ); }
    static V notEqual (V a, V b) { return _mm256_cmp_ps (a, b, _CMP_NEQ_UQ); } // true for a NaN, as !(a == b)
    static V either (V a, V b) { return _mm256_or_ps (a, b); }
    static V butNot (V a, V b) { return _mm256_andnot_ps (b, a); }
    static unsigned bits (V mask) { return static_cast<unsigned> (_mm256_movemask_ps (mask)); } // lane j in bit j
};
} // namespace
} // namespace corvane
