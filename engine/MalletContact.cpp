#include "engine/MalletContact.h"

#include "engine/ContactForceLanes.h"
#include "engine/StringBridge.h"

#include <algorithm>
#include <cmath>

namespace corvane
{
namespace
{
// One contact sample between reading the strings and applying the force.
struct ContactStep
{
    double stringVelocity;
    double impedance;
    double delta0;
    double E;
    bool tuned;    // false: the course cannot take a force this sample
    bool touching; // true: a force is to be solved
};

// Counts the sample down and finds the penetration the force must answer.
ContactStep beginContact (Course& c)
{
    c.contactSamples -= 1;

    // The strings' velocity at the strike point is the sum of the two waves
    // arriving there, weighted as the mallet's force is shared.
    float weighted = c.forceWeight[0] * (readDelay (c.unison[0].lineB) + readDelay (c.unison[0].lineD));
    if (c.struck)
        for (int k = 1; k < unisonCount; ++k)
            weighted += c.forceWeight[k] * (readDelay (c.unison[k].lineB) + readDelay (c.unison[k].lineD));

    ContactStep s {};
    s.stringVelocity = weighted / c.weightSum;
    const double dt = c.timeStep;
    const double mass = c.malletMass;
    s.impedance = 2.0 * c.weightSum * c.admittance;
    if (! (s.impedance > 0.0 && dt > 0.0 && mass > 0.0))
    {
        // Only a course that was never tuned gets here; it cannot take a force.
        c.contactSamples = 0;
        return s;
    }
    s.tuned = true;

    s.delta0 = (c.malletPosition + c.malletVelocity * dt) - (c.contactPoint + s.stringVelocity * dt);
    if (s.delta0 > 0.0)
    {
        // Per unit of force the penetration shrinks by the mallet's recoil
        // (dt^2 / m) and by the strings giving way (dt / Z).
        s.E = dt / s.impedance + dt * dt / mass;
        s.touching = true;
    }
    return s;
}

// Moves the mallet and the strings' contact point by the solved force.
float finishContact (Course& c, const ContactStep& s, double force)
{
    if (! s.tuned)
        return 0.0f;
    if (s.touching)
        c.contactCount += 1;
    else if (c.contactCount > 0 && c.malletVelocity < 0.0)
        c.contactSamples = 0; // the mallet has touched and now flies off

    const double dt = c.timeStep;
    const double mass = c.malletMass;
    c.lastForce = force;
    c.malletVelocity -= dt * force / mass;
    c.malletPosition += dt * c.malletVelocity;
    c.contactPoint += dt * (s.stringVelocity + force / s.impedance);
    return static_cast<float> (force) / (2.0f * static_cast<float> (c.admittance) * c.weightSum);
}
} // namespace

double solveContactForce (double delta0, double E, double K, double p, double lastForce)
{
    // The root lies in [0, Fmax]: at Fmax the compression is gone. Newton
    // from the previous sample's force converges in two or three steps while
    // the contact evolves smoothly; the bracket catches the first sample of
    // a contact and any candidate the curvature throws out of range.
    const double forceMax = delta0 / E;
    double force = lastForce > forceMax ? forceMax : std::max (0.0, lastForce);
    double low = 0.0;
    double high = forceMax;
    double next = force;

    for (int iteration = 0; iteration < 30; ++iteration)
    {
        const double compression = delta0 - E * force;
        // The mallets' exponent is always 1.5, and x sqrt(x) costs a fraction
        // of pow: with every course struck at once this loop is the block's peak.
        const double spring = K * (p == 1.5 ? compression * std::sqrt (compression) : std::pow (compression, p));
        const double residual = force - spring;
        if (residual < 0.0)
            low = force;
        else
            high = force;

        next = force - residual / (1.0 + E * p * spring / compression);
        if (std::fabs (residual) < (spring + 1.0) * 1e-9)
        {
            // Converged. The last step is below rounding and may land on the
            // bracket end that this very point just became; the bracket's
            // midpoint would throw the converged force away.
            if (! (next >= low && next <= high))
                next = force;
            break;
        }
        if (! (next > low && next < high)) // also catches NaN
            next = 0.5 * (low + high);
        force = next;
    }
    return next;
}

float runMalletContact (Course& c)
{
    const ContactStep s = beginContact (c);
    const double force = s.touching ? solveContactForce (s.delta0, s.E, c.malletStiffness, c.contactExponent, c.lastForce) : 0.0;
    return finishContact (c, s, force);
}

void runMalletContacts (Course* courses, int32_t count, float* injected)
{
    // Most samples have no contact at all; then this is one pass of flag tests.
    count = std::clamp (count, 0, maxCourses);
    int32_t running[maxCourses];
    int32_t runningCount = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        injected[i] = 0.0f;
        if (courses[i].active && courses[i].contactSamples > 0)
            running[runningCount++] = i;
    }
    if (runningCount == 0)
        return;

    static_assert (maxCourses <= maxContactLanes, "every course's contact fits one call");
    ContactStep steps[maxCourses];
    ContactProblem problems[maxCourses];
    int32_t problemCount = 0;
    for (int32_t j = 0; j < runningCount; ++j)
    {
        Course& c = courses[running[j]];
        steps[j] = beginContact (c);
        if (steps[j].touching && c.contactExponent == 1.5)
            problems[problemCount++] = { steps[j].delta0, steps[j].E, c.malletStiffness, c.lastForce, 0.0 };
    }
    solveContactForces (problems, problemCount);

    // The solved forces come back in the order of the running courses that touch.
    int32_t solved = 0;
    for (int32_t j = 0; j < runningCount; ++j)
    {
        Course& c = courses[running[j]];
        double force = 0.0;
        if (steps[j].touching)
            force = c.contactExponent == 1.5 ? problems[solved++].force
                                              : solveContactForce (steps[j].delta0, steps[j].E, c.malletStiffness,
                                                                   c.contactExponent, c.lastForce);
        injected[running[j]] = finishContact (c, steps[j], force);
    }
}
} // namespace corvane
