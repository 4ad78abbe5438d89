// The retune's quick functions in AvxDoubles' lanes. Only the kernels are
// compiled for avx2 (the headers above the pragma keep the baseline), and
// they are called only where the processor reports it. No FMA: the products
// and sums stay separate, as in the two-lane functions.
#include "engine/strings/DesignLanes.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>

#pragma GCC push_options
#pragma GCC target("avx2")
#include "engine/strings/DesignLanesKernel.h"
#include "engine/lanes/DoubleLanesAvx2.h"

namespace corvane
{
const DesignLaneKernels& designLanesAvx2()
{
    static constexpr DesignLaneKernels kernels {
        atan2sIn<AvxDoubles>,
        poleAnglesIn<AvxDoubles>,
        feedbacksIn<AvxDoubles>,
    };
    return kernels;
}
} // namespace corvane
#pragma GCC pop_options
