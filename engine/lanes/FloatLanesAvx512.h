// Sixteen floats in an AVX-512 register, with the operations of SseFloats
// (engine/lanes/FloatLanes.h) that the partition sums use. Include it only after
// `#pragma GCC target("avx512f")`, in a file whose callers check the processor.
#pragma once

#include <immintrin.h>

namespace corvane
{
namespace
{
struct Avx512Floats
{
    using V = __m512;
    static constexpr int width = 16;

    static V set (float x) { return _mm512_set1_ps (x); }
    static V load (const float* p) { return _mm512_loadu_ps (p); }
    static void store (float* p, V v) { _mm512_storeu_ps (p, v); }
    static V add (V a, V b) { return _mm512_add_ps (a, b); }
    static V sub (V a, V b) { return _mm512_sub_ps (a, b); }
    static V mul (V a, V b) { return _mm512_mul_ps (a, b); }
};
} // namespace
} // namespace corvane
