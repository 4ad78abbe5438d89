// The eight-lane loss-pole search. Only the kernel is compiled for AVX-512 (the
// headers above the pragma keep the baseline), and it is called only where
// the processor reports AVX-512. No FMA: products and sums stay separate, as in
// the scalar search.
#include "engine/strings/StringDesign.h"

#include <immintrin.h>

#include <algorithm>

#pragma GCC push_options
#pragma GCC target("avx512f")
#include "engine/lanes/DoubleLanesAvx512.h"
#include "engine/strings/LossPoleLanes.h"

namespace corvane
{
void bisectLossPolesAvx512 (const double* targets, double* poles, int count, const LossBand& band)
{
    bisectInLanes<Avx512Doubles> (targets, poles, count, band);
}
} // namespace corvane
#pragma GCC pop_options
