// Floats in an SSE2 register, for the lane kernels over floats (the reverb's
// block step, the body convolver's partition sums): every operation is the
// scalar operation per lane, so a kernel computes what its scalar twin does.
// SseFloats works on four lanes; SingleFloat loads and stores the first lane
// alone (the others hold zeros), for the samples past the last full register.
// Internal linkage, so that no other instruction set's copy can stand in.
#pragma once

#include <emmintrin.h>

namespace corvane
{
namespace
{
struct SseFloats
{
    using V = __m128;
    static constexpr int width = 4;

    static V set (float x) { return _mm_set1_ps (x); }
    static V load (const float* p) { return _mm_loadu_ps (p); }
    static void store (float* p, V v) { _mm_storeu_ps (p, v); }
    static V add (V a, V b) { return _mm_add_ps (a, b); }
    static V sub (V a, V b) { return _mm_sub_ps (a, b); }
    static V mul (V a, V b) { return _mm_mul_ps (a, b); }
    static V abs (V a) { return _mm_andnot_ps (_mm_set1_ps (-0.0f), a); }
    static V less (V a, V b) { return _mm_cmplt_ps (a, b); }
    static V notEqual (V a, V b) { return _mm_cmpneq_ps (a, b); } // true for a NaN, as !(a == b)
    static V either (V a, V b) { return _mm_or_ps (a, b); }
    static V butNot (V a, V b) { return _mm_andnot_ps (b, a); }
    static unsigned bits (V mask) { return static_cast<unsigned> (_mm_movemask_ps (mask)); } // lane j in bit j
};

struct SingleFloat : SseFloats
{
    static constexpr int width = 1;

    static V load (const float* p) { return _mm_load_ss (p); }
    static void store (float* p, V v) { _mm_store_ss (p, v); }
    static unsigned bits (V mask) { return SseFloats::bits (mask) & 1u; }
};
} // namespace
} // namespace corvane
