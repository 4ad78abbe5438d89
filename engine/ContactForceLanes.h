// The contact force of many courses at once. Within one bridge step the
// courses' contacts are independent, and a lone contact is one long chain of
// square roots and divisions that the processor mostly waits on; solved side
// by side (two courses in the lanes of an SSE2 register, every pair advanced
// one Newton step in turn) those waits overlap. Each lane performs exactly
// the operations of solveContactForce in its order, with the exponent 1.5,
// so each force is bit for bit the one the scalar solver finds.
#pragma once

namespace corvane
{
/** The largest number of contacts one call solves. */
constexpr int maxContactLanes = 64;

/** One contact to solve: solveContactForce's inputs with p = 1.5, and its result. */
struct ContactProblem
{
    double delta0;
    double E;
    double K;
    double lastForce;
    double force; // written by solveContactForces
};

/** Solves up to maxContactLanes contacts (more are ignored) as solveContactForce (delta0, E, K, 1.5, lastForce) would. */
void solveContactForces (ContactProblem* problems, int count);
} // namespace corvane
