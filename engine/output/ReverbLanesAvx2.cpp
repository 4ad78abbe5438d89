// The eight-lane reverb block. Only the kernel is compiled for AVX2 (the
// headers above the pragma keep the baseline), and it is called only where
// the processor reports AVX2. No FMA: the products and sums stay separate, as
// in the one-sample step.
#include "engine/output/ReverbLanes.h"

#include <immintrin.h>

#include <cmath>
#include <cstdint>

#pragma GCC push_options
#pragma GCC target("avx2")
#include "engine/lanes/FloatLanes.h"
#include "engine/lanes/FloatLanesAvx2.h"
#include "engine/output/ReverbLanesKernel.h"

namespace corvane
{
void runReverbBlockAvx2 (ReverbBlock& b)
{
    runReverbLanes<AvxFloats> (b);
}
} // namespace corvane
#pragma GCC pop_options
