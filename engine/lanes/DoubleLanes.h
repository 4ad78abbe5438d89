// Two doubles in an SSE2 register, as the lane kernels over doubles (the
// loss-pole search, the mallet contact) use them: every operation is the
// scalar operation per lane, so a kernel computes what its scalar twin does.
// Internal linkage, so that no other instruction set's copy can stand in.
#pragma once

#include <emmintrin.h>

namespace corvane
{
namespace
{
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
    static V abs (V a) { return _mm_andnot_pd (_mm_set1_pd (-0.0), a); }
    static V above (V a, V b) { return _mm_cmpgt_pd (a, b); }
    static V less (V a, V b) { return _mm_cmplt_pd (a, b); }
    static V lessOrEqual (V a, V b) { return _mm_cmple_pd (a, b); }
    static V atLeast (V a, V b) { return _mm_cmpge_pd (a, b); }
    static V equal (V a, V b) { return _mm_cmpeq_pd (a, b); }
    static V both (V a, V b) { return _mm_and_pd (a, b); }
    static V either (V a, V b) { return _mm_or_pd (a, b); }
    static V butNot (V a, V b) { return _mm_andnot_pd (b, a); }
    static V flip (V a, V b) { return _mm_xor_pd (a, b); } // a with the bits set in b flipped
    static bool all (V mask) { return _mm_movemask_pd (mask) == 3; }
    static V select (V mask, V a, V b) { return _mm_or_pd (_mm_and_pd (mask, a), _mm_andnot_pd (mask, b)); }
    static unsigned bits (V mask) { return static_cast<unsigned> (_mm_movemask_pd (mask)); } // lane j in bit j
    static V mask (unsigned lanes) { return _mm_castsi128_pd (_mm_set_epi64x (lanes & 2u ? -1 : 0, lanes & 1u ? -1 : 0)); }
};
} // namespace
} // namespace corvane
