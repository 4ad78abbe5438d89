#include "engine/mallet/ContactLanes.h"

#include "engine/mallet/ContactLanesKernel.h"
#include "engine/lanes/DoubleLanes.h"

namespace corvane
{
void stepContactsSse2 (ContactBatch& b, int count)
{
    stepContactLanes<SseDoubles> (b, count);
}

void stepContacts (VectorPath path, ContactBatch& b, int count)
{
    // Without vector units the two-lane kernel still runs: SSE2 is the
    // x86-64 baseline, and the lanes compute what one course would.
    if (runsAvx2 (path))
        stepContactsAvx2 (b, count);
    else
        stepContactsSse2 (b, count);
}
} // namespace corvane
