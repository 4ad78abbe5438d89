// The four-lane contact step. Only the kernel is compiled for AVX2 (the
// headers above the pragma keep the baseline), and it is called only where
// the processor reports AVX2. No FMA: the products and sums stay separate,
// as in the one-course step.
#include "engine/mallet/ContactLanes.h"

#include <immintrin.h>

#pragma GCC push_options
#pragma GCC target("avx2")
#include "engine/mallet/ContactLanesKernel.h"
#include "engine/lanes/DoubleLanesAvx2.h"

namespace corvane
{
void stepContactsAvx2 (ContactBatch& b, int count)
{
    stepContactLanes<AvxDoubles> (b, count);
}
} // namespace corvane
#pragma GCC pop_options
