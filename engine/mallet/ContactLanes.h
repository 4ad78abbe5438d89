// The mallet contacts of many courses advanced side by side. Within one
// bridge step the courses' contacts are independent, and a lone contact is
// one long chain of divisions and square roots that the processor mostly
// waits on; in the lanes of a register (two courses in SSE2, four in AVX2)
// and with every lane group taking its Newton step in turn, those waits
// overlap. Each lane performs exactly the operations of one course's contact
// step (runMalletContact, exponent 1.5) in their order, so every state and
// every force is bit for bit what the one-course step computes.
#pragma once

#include "engine/lanes/VectorPath.h"

namespace corvane
{
/** The largest number of contacts one batch holds (a multiple of every lane width). */
constexpr int maxContactLanes = 64;

/** One sample's contacts, one field per array, a contact per index. */
struct ContactBatch
{
    // what the step reads
    alignas (32) double stringVelocity[maxContactLanes];
    alignas (32) double weightSum[maxContactLanes];
    alignas (32) double admittance[maxContactLanes];
    alignas (32) double timeStep[maxContactLanes];
    alignas (32) double mass[maxContactLanes];
    alignas (32) double stiffness[maxContactLanes];
    // the mallet's state, read and advanced (kept where the course is untuned)
    alignas (32) double position[maxContactLanes];
    alignas (32) double velocity[maxContactLanes];
    alignas (32) double contactPoint[maxContactLanes];
    alignas (32) double lastForce[maxContactLanes];
    // what the step finds: the force (0 unless touching), and per contact
    // whether it could take a force and whether the mallet touched
    alignas (32) double force[maxContactLanes];
    bool tuned[maxContactLanes];
    bool touching[maxContactLanes];
};

/** Advances the first count contacts (at most maxContactLanes) of the batch by one sample on the given path. */
void stepContacts (VectorPath path, ContactBatch& b, int count);

/** The two- and four-lane kernels behind stepContacts. */
void stepContactsSse2 (ContactBatch& b, int count);
void stepContactsAvx2 (ContactBatch& b, int count);
} // namespace corvane
