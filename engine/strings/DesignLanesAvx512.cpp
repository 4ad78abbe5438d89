// The retune's quick functions in Avx512Doubles' lanes. Only the kernels are
// compiled for avx512f (the headers above the pragma keep the baseline), and
// they are called only where the processor reports it. No FMA: the products
// and sums stay separate, as in the two-lane functions.
#include "engine/strings/DesignLanes.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>

#pragma GCC push_options
#pragma GCC target("avx512f")
#include "engine/strings/DesignLanesKernel.h"
#include "engine/lanes/DoubleLanesAvx512.h"

namespace corvane
{
const DesignLaneKernels& designLanesAvx512()
{
    static constexpr DesignLaneKernels kernels {
        atan2sIn<Avx512Doubles>,
        poleAnglesIn<Avx512Doubles>,
        feedbacksIn<Avx512Doubles>,
    };
    return kernels;
}
} // namespace corvane
#pragma GCC pop_options
