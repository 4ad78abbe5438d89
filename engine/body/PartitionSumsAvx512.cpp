// The partition sums in AVX-512 registers. Only the kernel is compiled for
// AVX-512 (the headers above the pragma keep the baseline), and it is called
// only where the processor reports it. No FMA: the products and sums stay
// separate, as in the SSE2 kernel.
#include "engine/body/PartitionSums.h"

#include <immintrin.h>

#pragma GCC push_options
#pragma GCC target("avx512f")
#include "engine/lanes/FloatLanesAvx512.h"
#include "engine/body/PartitionSumsKernel.h"

namespace corvane
{
void sumPartitionsAvx512 (const Accumulators& acc, const PartitionGroup& group, bool paired)
{
    sumPartitionsOf<Avx512Floats> (acc, group, paired);
}
} // namespace corvane
#pragma GCC pop_options
