// The lane kernel of the contact step, written once over the lane records of
// engine/lanes/DoubleLanes.h and compiled per instruction set (ContactLanes.cpp for
// SSE2, ContactLanesAvx2.cpp for AVX2). Everything here has internal linkage, so
// an AVX2 copy can never stand in for the baseline one.
#pragma once

#include "engine/mallet/ContactLanes.h"

namespace corvane
{
namespace
{
// One lane group's Newton solve, as solveContactForce with p = 1.5.
template <typename Lanes>
struct ContactSolve
{
    using V = typename Lanes::V;
    V delta0, E, K, Ep;
    V force, low, high, next;
    V result;
    unsigned done; // lanes whose result is final

    void start (V d, V e, V k, V lastForce, unsigned skip)
    {
        delta0 = d;
        E = e;
        K = k;
        Ep = Lanes::mul (E, Lanes::set (1.5));
        const V zero = Lanes::set (0.0);
        const V forceMax = Lanes::div (delta0, E);
        // lastForce > forceMax ? forceMax : std::max (0.0, lastForce), whose NaN gives 0
        const V nonNegative = Lanes::select (Lanes::less (zero, lastForce), lastForce, zero);
        force = Lanes::select (Lanes::less (forceMax, lastForce), forceMax, nonNegative);
        low = zero;
        high = forceMax;
        next = force;
        result = zero;
        done = skip;
    }

    void step()
    {
        const V one = Lanes::set (1.0);
        const V compression = Lanes::sub (delta0, Lanes::mul (E, force));
        const V spring = Lanes::mul (K, Lanes::mul (compression, Lanes::sqrt (compression)));
        const V residual = Lanes::sub (force, spring);
        const V below = Lanes::less (residual, Lanes::set (0.0));
        low = Lanes::select (below, force, low);
        high = Lanes::select (below, high, force);

        const V slope = Lanes::add (one, Lanes::div (Lanes::mul (Ep, spring), compression));
        next = Lanes::sub (force, Lanes::div (residual, slope));

        const V converged = Lanes::less (Lanes::abs (residual), Lanes::mul (Lanes::add (spring, one), Lanes::set (1e-9)));
        const unsigned fresh = Lanes::bits (converged) & ~done;
        if (fresh != 0)
        {
            // The last step is below rounding and may land on the bracket end
            // that this very point just became: then the point itself stands.
            const V inClosed = Lanes::both (Lanes::lessOrEqual (low, next), Lanes::lessOrEqual (next, high));
            result = Lanes::select (Lanes::mask (fresh), Lanes::select (inClosed, next, force), result);
            done |= fresh;
        }
        const V inOpen = Lanes::both (Lanes::less (low, next), Lanes::less (next, high));
        next = Lanes::select (inOpen, next, Lanes::mul (Lanes::set (0.5), Lanes::add (low, high)));
        force = next;
    }

    // A lane that never converged ends, as the scalar loop does, on its last candidate.
    V finalForce() const { return Lanes::select (Lanes::mask (done), result, next); }
};

template <typename Lanes>
void stepContactLanes (ContactBatch& b, int count)
{
    using V = typename Lanes::V;
    constexpr int width = Lanes::width;
    constexpr int maxGroups = maxContactLanes / width;
    const unsigned everyLane = (1u << width) - 1u;
    count = count < maxContactLanes ? count : maxContactLanes;
    if (count <= 0)
        return;

    // Lanes past the count repeat the last contact and are never stored.
    double* const fields[] = { b.stringVelocity, b.weightSum, b.admittance, b.timeStep, b.mass,
                               b.stiffness, b.position, b.velocity, b.contactPoint, b.lastForce };
    for (int j = count; j % width != 0; ++j)
        for (double* field : fields)
            field[j] = field[count - 1];
    const int groups = (count + width - 1) / width;

    ContactSolve<Lanes> solves[maxGroups];
    V impedance[maxGroups];
    unsigned tuned[maxGroups];
    unsigned touching[maxGroups];
    for (int g = 0; g < groups; ++g)
    {
        const int j = g * width;
        const V dt = Lanes::load (b.timeStep + j);
        const V mass = Lanes::load (b.mass + j);
        impedance[g] = Lanes::mul (Lanes::mul (Lanes::set (2.0), Lanes::load (b.weightSum + j)), Lanes::load (b.admittance + j));
        const V zero = Lanes::set (0.0);
        tuned[g] = Lanes::bits (Lanes::both (Lanes::less (zero, impedance[g]), Lanes::both (Lanes::less (zero, dt), Lanes::less (zero, mass))));

        const V mallet = Lanes::add (Lanes::load (b.position + j), Lanes::mul (Lanes::load (b.velocity + j), dt));
        const V strings = Lanes::add (Lanes::load (b.contactPoint + j), Lanes::mul (Lanes::load (b.stringVelocity + j), dt));
        const V delta0 = Lanes::sub (mallet, strings);
        touching[g] = tuned[g] & Lanes::bits (Lanes::less (zero, delta0));

        // Per unit of force the penetration shrinks by the mallet's recoil
        // (dt^2 / m) and by the strings giving way (dt / Z).
        const V E = Lanes::add (Lanes::div (dt, impedance[g]), Lanes::div (Lanes::mul (dt, dt), mass));
        solves[g].start (delta0, E, Lanes::load (b.stiffness + j), Lanes::load (b.lastForce + j), ~touching[g] & everyLane);
    }

    // Every unfinished group takes one step in turn, so that the groups'
    // divisions and square roots are in flight together.
    int unfinished = groups;
    for (int iteration = 0; iteration < 30 && unfinished > 0; ++iteration)
    {
        unfinished = 0;
        for (int g = 0; g < groups; ++g)
        {
            if (solves[g].done == everyLane)
                continue;
            solves[g].step();
            unfinished += solves[g].done != everyLane;
        }
    }

    for (int g = 0; g < groups; ++g)
    {
        const int j = g * width;
        const V dt = Lanes::load (b.timeStep + j);
        const V force = Lanes::select (Lanes::mask (touching[g]), solves[g].finalForce(), Lanes::set (0.0));
        const V keep = Lanes::mask (~tuned[g] & everyLane);
        const V velocity = Lanes::load (b.velocity + j);
        const V newVelocity = Lanes::sub (velocity, Lanes::div (Lanes::mul (dt, force), Lanes::load (b.mass + j)));
        const V position = Lanes::load (b.position + j);
        const V newPosition = Lanes::add (position, Lanes::mul (dt, newVelocity));
        const V contactPoint = Lanes::load (b.contactPoint + j);
        const V newContactPoint = Lanes::add (
            contactPoint, Lanes::mul (dt, Lanes::add (Lanes::load (b.stringVelocity + j), Lanes::div (force, impedance[g]))));

        Lanes::store (b.force + j, force);
        Lanes::store (b.velocity + j, Lanes::select (keep, velocity, newVelocity));
        Lanes::store (b.position + j, Lanes::select (keep, position, newPosition));
        Lanes::store (b.contactPoint + j, Lanes::select (keep, contactPoint, newContactPoint));
        Lanes::store (b.lastForce + j, Lanes::select (keep, Lanes::load (b.lastForce + j), force));
        for (int k = 0; k < width; ++k)
        {
            b.tuned[j + k] = (tuned[g] >> k) & 1u;
            b.touching[j + k] = (touching[g] >> k) & 1u;
        }
    }
}
} // namespace
} // namespace corvane
