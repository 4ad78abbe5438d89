#include "engine/body/PartitionSums.h"

#include "engine/lanes/FloatLanes.h"
#include "engine/body/PartitionSumsKernel.h"

namespace corvane
{
void sumPartitions (VectorPath path, const Accumulators& acc, const PartitionGroup& group, bool paired)
{
    // Without vector units the SSE2 kernel still runs: SSE2 is the x86-64 baseline.
    if (path == VectorPath::avx512)
        sumPartitionsAvx512 (acc, group, paired);
    else if (path == VectorPath::avx2)
        sumPartitionsAvx2 (acc, group, paired);
    else
        sumPartitionsOf<SseFloats> (acc, group, paired);
}
} // namespace corvane
