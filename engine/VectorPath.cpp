/*
 * Picks the instruction path at run time: AVX2 where the processor supports it, otherwise SSE2 on
 * x86, scalar elsewhere.
 */
#include "engine/VectorPath.h"

namespace corvane
{
VectorPath detectVectorPath()
{
#if defined(__x86_64__) || defined(__i386__)
    // Needed before __builtin_cpu_supports when this runs during static initialisation.
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") ? VectorPath::avx2 : VectorPath::sse2;
#else
    return VectorPath::scalar;
#endif
}
} // namespace corvane
