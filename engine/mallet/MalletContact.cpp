#include "engine/mallet/MalletContact.h"

#include "engine/mallet/ContactLanes.h"
#include "engine/strings/StringBridge.h"

#include <algorithm>
#include <cmath>

namespace corvane
{
namespace
{
// The two waves meeting at a string's strike point `ahead` samples after
// its lines' present step. A wave reaching it through lineB then left the
// strike point toward the nut (lineA) before that step, as long as ahead is
// below the round trip A + B (contactCanRunAhead), so the lines' buffers
// already hold it: no step in between needs to run.
float strikeWaves (const WaveguideString& s, int ahead)
{
    if (ahead == 0)
        return readDelay (s.lineB) + readDelay (s.lineD);
    const DelayLine& a = s.lineA;
    const DelayLine& b = s.lineB;
    const DelayLine& d = s.lineD;
    const float fromB = ahead < b.delay ? b.buffer[static_cast<size_t> ((b.write + ahead - b.delay) & b.mask)]
                                        : -a.buffer[static_cast<size_t> ((a.write + ahead - b.delay - a.delay) & a.mask)];
    return fromB + d.buffer[static_cast<size_t> ((d.write + ahead - d.delay) & d.mask)];
}

// The strings' velocity at the strike point is the sum of the two waves
// arriving there, weighted as the mallet's force is shared.
double strikePointVelocity (const Course& c, int ahead)
{
    float weighted = c.forceWeight[0] * strikeWaves (c.unison[0], ahead);
    if (c.struck)
        for (int k = 1; k < unisonCount; ++k)
            weighted += c.forceWeight[k] * strikeWaves (c.unison[k], ahead);
    return weighted / c.weightSum;
}

// Counts a sample of touch, or ends the contact once the mallet has touched
// and flies off; called before the force moves the mallet.
void countTouch (Course& c, bool touching)
{
    if (touching)
        c.contactCount += 1;
    else if (c.contactCount > 0 && c.malletVelocity < 0.0)
        c.contactSamples = 0;
}

// The velocity a force injects into the strings.
float injectedVelocity (const Course& c, double force)
{
    return static_cast<float> (force) / (2.0f * static_cast<float> (c.admittance) * c.weightSum);
}

// One course's contact step, hearing its strings `ahead` samples on.
float stepContact (Course& c, int ahead)
{
    c.contactSamples -= 1;
    const double stringVelocity = strikePointVelocity (c, ahead);

    const double dt = c.timeStep;
    const double mass = c.malletMass;
    const double impedance = 2.0 * c.weightSum * c.admittance;
    if (! (impedance > 0.0 && dt > 0.0 && mass > 0.0))
    {
        // Only a course that was never tuned gets here; it cannot take a force.
        c.contactSamples = 0;
        return 0.0f;
    }

    const double delta0 = (c.malletPosition + c.malletVelocity * dt) - (c.contactPoint + stringVelocity * dt);
    double force = 0.0;
    if (delta0 > 0.0)
    {
        // Per unit of force the penetration shrinks by the mallet's recoil
        // (dt^2 / m) and by the strings giving way (dt / Z).
        const double E = dt / impedance + dt * dt / mass;
        force = solveContactForce (delta0, E, c.malletStiffness, c.contactExponent, c.lastForce);
    }
    countTouch (c, delta0 > 0.0);

    c.lastForce = force;
    c.malletVelocity -= dt * force / mass;
    c.malletPosition += dt * c.malletVelocity;
    c.contactPoint += dt * (stringVelocity + force / impedance);
    return injectedVelocity (c, force);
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
    return stepContact (c, 0);
}

bool contactCanRunAhead (const Course& c, int samples)
{
    for (int k = 0; k < (c.struck ? unisonCount : 1); ++k)
    {
        const WaveguideString& s = c.unison[k];
        if (s.lineA.delay + s.lineB.delay < samples || s.lineD.delay < samples)
            return false;
    }
    return true;
}

void runMalletContacts (VectorPath path, Course* const* courses, int count, float* injected, int ahead)
{
    count = std::clamp (count, 0, static_cast<int> (maxCourses));
    static_assert (maxCourses <= maxContactLanes, "every course's contact fits one batch");
    int running[maxCourses];
    int runningCount = 0;
    for (int i = 0; i < count; ++i)
    {
        injected[i] = 0.0f;
        const Course& c = *courses[i];
        if (c.active && c.contactSamples > 0)
            running[runningCount++] = i;
    }

    // A lone contact or two gain nothing from the lanes, whose gathering
    // then costs more than it saves; the lanes know only the mallets' own exponent.
    constexpr int fewestForLanes = 3;
    ContactBatch b;
    int batched[maxCourses];
    int n = 0;
    for (int r = 0; r < runningCount; ++r)
    {
        const int i = running[r];
        Course& c = *courses[i];
        if (path == VectorPath::scalar || runningCount < fewestForLanes || c.contactExponent != 1.5)
        {
            injected[i] = stepContact (c, ahead);
            continue;
        }
        c.contactSamples -= 1;
        b.stringVelocity[n] = strikePointVelocity (c, ahead);
        b.weightSum[n] = c.weightSum;
        b.admittance[n] = c.admittance;
        b.timeStep[n] = c.timeStep;
        b.mass[n] = c.malletMass;
        b.stiffness[n] = c.malletStiffness;
        b.position[n] = c.malletPosition;
        b.velocity[n] = c.malletVelocity;
        b.contactPoint[n] = c.contactPoint;
        b.lastForce[n] = c.lastForce;
        batched[n++] = i;
    }
    if (n == 0)
        return;

    stepContacts (path, b, n);

    for (int j = 0; j < n; ++j)
    {
        Course& c = *courses[batched[j]];
        if (! b.tuned[j])
        {
            c.contactSamples = 0;
            continue;
        }
        countTouch (c, b.touching[j]);
        c.lastForce = b.lastForce[j];
        c.malletVelocity = b.velocity[j];
        c.malletPosition = b.position[j];
        c.contactPoint = b.contactPoint[j];
        injected[batched[j]] = injectedVelocity (c, b.force[j]);
    }
}
} // namespace corvane
