// The partition sums in AVX2 registers. Only the kernel is compiled for
// AVX2 (the headers above the pragma keep the baseline), and it is called
// only where the processor reports it. No FMA: the products and sums stay
// separate, as in the SSE2 kernel.
#include "engine/body/PartitionSums.h"

#include <immintrin.h>

#pragma GCC push_options
#pragma GCC target("avx2")
#include "engine/lanes/FloatLanesAvx2.h"
#include "engine/body/PartitionSumsKernel.h"

namespace corvane
{
void sumPartitionsAvx2 (const Accumulators& acc, const PartitionGroup& group, bool paired)
{
    sumPartitionsOf<AvxFloats> (acc, group, paired);
}
} // namespace corvane
#pragma GCC pop_options
