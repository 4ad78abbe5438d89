// Eight doubles in an AVX-512 register: the operations of SseDoubles
// (engine/lanes/DoubleLanes.h) four times as wide, with AVX-512F alone. Masks are
// lanes of all ones or all zeros, as in the narrower records. Include it only
// after `#pragma GCC target("avx512f")`, in a file whose callers check the
// processor.
#pragma once

#include <immintrin.h>

namespace corvane
{
namespace
{
struct Avx512Doubles
{
    using V = __m512d;
    static constexpr int width = 8;

    static V set (double x) { return _mm512_set1_pd (x); }
    static V load (const double* p) { return _mm512_load_pd (p); }
    static void store (double* p, V v) { _mm512_store_pd (p, v); }
    static V add (V a, V b) { return _mm512_add_pd (a, b); }
    static V sub (V a, V b) { return _mm512_sub_pd (a, b); }
    static V mul (V a, V b) { return _mm512_mul_pd (a, b); }
    static V div (V a, V b) { return _mm512_div_pd (a, b); }
    static V sqrt (V a) { return _mm512_maskz_sqrt_pd (0xFF, a); } // the unmasked form trips a false "maybe uninitialized" in GCC 12
    static V abs (V a) { return butNot (a, set (-0.0)); }
    static V above (V a, V b) { return fromBits (_mm512_cmp_pd_mask (a, b, _CMP_GT_OQ)); }
    static V less (V a, V b) { return fromBits (_mm512_cmp_pd_mask (a, b, _CMP_LT_OQ)); }
    static V lessOrEqual (V a, V b) { return fromBits (_mm512_cmp_pd_mask (a, b, _CMP_LE_OQ)); }
    static V atLeast (V a, V b) { return fromBits (_mm512_cmp_pd_mask (a, b, _CMP_GE_OQ)); }
    static V equal (V a, V b) { return fromBits (_mm512_cmp_pd_mask (a, b, _CMP_EQ_OQ)); }
    static V both (V a, V b) { return asDoubles (_mm512_and_epi64 (asInts (a), asInts (b))); }
    static V either (V a, V b) { return asDoubles (_mm512_or_epi64 (asInts (a), asInts (b))); }
    static V butNot (V a, V b) { return asDoubles (_mm512_maskz_andnot_epi64 (0xFF, asInts (b), asInts (a))); } // as sqrt
    static V flip (V a, V b) { return asDoubles (_mm512_xor_epi64 (asInts (a), asInts (b))); }
    static bool all (V mask) { return bits (mask) == 255u; }
    static V select (V mask, V a, V b) { return _mm512_mask_blend_pd (static_cast<__mmask8> (bits (mask)), b, a); }
    static unsigned bits (V mask) { return _mm512_test_epi64_mask (asInts (mask), asInts (mask)); } // lane j in bit j
    static V mask (unsigned lanes) { return fromBits (static_cast<__mmask8> (lanes)); }

    static __m512i asInts (V a) { return _mm512_castpd_si512 (a); }
    static V asDoubles (__m512i a) { return _mm512_castsi512_pd (a); }
    static V fromBits (__mmask8 lanes) { return asDoubles (_mm512_maskz_mov_epi64 (lanes, _mm512_set1_epi64 (-1))); }
};
} // namespace
} // namespace corvane
