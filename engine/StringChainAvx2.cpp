// The eight-lane string chain. Only the kernel is compiled for AVX2 (the
// headers above the pragma keep the baseline), and it is called only where
// the processor reports AVX2. No FMA: the products and sums stay separate,
// as in the scalar chain.
#include "engine/StringChain.h"

#pragma GCC push_options
#pragma GCC target("avx2")
#include "engine/StringChainLanes.h"

namespace corvane
{
typedef float EightLanes __attribute__ ((vector_size (32)));

void runStringChainsAvx2 (ChainJob* jobs, int count)
{
    runChainLanes<EightLanes> (jobs, count);
}
} // namespace corvane
#pragma GCC pop_options
