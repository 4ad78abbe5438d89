#include "engine/output/ReverbLanes.h"

#include "engine/output/ReverbLanesKernel.h"

namespace corvane
{
void runReverbBlockSse2 (ReverbBlock& b)
{
    runReverbLanes<SseFloats> (b);
}

void runReverbBlock (VectorPath path, ReverbBlock& b)
{
    // SSE2 is the x86-64 baseline: without wider units its lanes still run.
    if (runsAvx2 (path))
        runReverbBlockAvx2 (b);
    else
        runReverbBlockSse2 (b);
}
} // namespace corvane
