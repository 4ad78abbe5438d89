/*
 * Asks the processor at run time for its widest lane instruction set and lists every lane path up
 * to it; off x86 the path is scalar and the list is empty.
 */
#include "engine/lanes/VectorPath.h"

namespace corvane
{
VectorPath detectVectorPath()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports ("avx512f"))
        return VectorPath::avx512;
    return __builtin_cpu_supports ("avx2") ? VectorPath::avx2 : VectorPath::sse2;
#else
    return VectorPath::scalar;
#endif
}

std::vector<VectorPath> lanePathsOfThisProcessor()
{
    std::vector<VectorPath> paths;
    const VectorPath widest = detectVectorPath();
    // Relies on the enumerators' order, sse2 before avx2 before avx512, for the comparison with
    // the widest path.
    for (VectorPath path : { VectorPath::sse2, VectorPath::avx2, VectorPath::avx512 })
        if (widest != VectorPath::scalar && path <= widest)
            paths.push_back (path);
    return paths;
}
} // namespace corvane
