#include "engine/ContactLanes.h"

#include <emmintrin.h>

#include "engine/ContactLanesKernel.h"

namespace corvane
{
namespace
{
// Two contacts in the halves of an SSE2 register.
struct SseLanes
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
    static V less (V a, V b) { return _mm_cmplt_pd (a, b); }
    static V lessOrEqual (V a, V b) { return _mm_cmple_pd (a, b); }
    static V both (V a, V b) { return _mm_and_pd (a, b); }
    static unsigned bits (V m) { return static_cast<unsigned> (_mm_movemask_pd (m)); }
    static V mask (unsigned lanes)
    {
        return _mm_castsi128_pd (_mm_set_epi64x (lanes & 2u ? -1 : 0, lanes & 1u ? -1 : 0));
    }
    static V select (V m, V a, V b) { return _mm_or_pd (_mm_and_pd (m, a), _mm_andnot_pd (m, b)); }
};
} // namespace

void stepContactsSse2 (ContactBatch& b, int count)
{
    stepContactLanes<SseLanes> (b, count);
}

void stepContacts (VectorPath path, ContactBatch& b, int count)
{
    // Without vector units the two-lane kernel still runs: SSE2 is the
    // x86-64 baseline, and the lanes compute what one course would.
    if (path == VectorPath::avx2)
        stepContactsAvx2 (b, count);
    else
        stepContactsSse2 (b, count);
}
} // namespace corvane
