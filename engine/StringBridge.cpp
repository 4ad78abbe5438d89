#include "engine/StringBridge.h"

#include <algorithm>
#include <cmath>

namespace corvane
{
void processString (WaveguideString& s, float input, float bridgeInput, float reflection)
{
    // All three outputs are taken before any push, so the loop's length is
    // exactly the sum of the four line delays.
    const float a = readDelay (s.lineA);
    const float b = readDelay (s.lineB);
    const float d = readDelay (s.lineD);

    pushDelay (s.lineB, -a);        // nut reflection
    pushDelay (s.lineC, b + input); // toward the bridge, with the excitation
    pushDelay (s.lineA, input + d); // toward the nut, with the excitation

    // fractional-delay allpass
    float x = bridgeInput;
    const float y = s.allpassCoef * (x - s.allpassY1) + s.allpassX1;
    s.allpassX1 = x;
    s.allpassY1 = y;
    x = y;

    // dispersion allpasses
    const int32_t sectionCount = std::min (s.sectionCount, maxDispersionSections);
    for (int32_t k = 0; k < sectionCount; ++k)
    {
        AllpassSection& q = s.sections[k];
        const float out = q.a2 * (x - q.y2) + q.a1 * (q.x1 - q.y1) + q.x2;
        q.x2 = q.x1;
        q.x1 = x;
        q.y2 = q.y1;
        q.y1 = out;
        x = out;
    }

    // loss filter
    const float lossOut = s.lossB0 * x - s.lossA1 * s.lossState;
    s.lossState = lossOut;

    // bridge reflection
    pushDelay (s.lineD, -reflection * lossOut);
}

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

namespace
{
// One sample of the mallet contact: returns the velocity the force injects
// into the strings (0 when the contact is over).
float runMalletContact (Course& c)
{
    c.contactSamples -= 1;

    // The strings' velocity at the strike point is the sum of the two waves
    // arriving there, weighted as the mallet's force is shared.
    float weighted = c.forceWeight[0] * (readDelay (c.unison[0].lineB) + readDelay (c.unison[0].lineD));
    if (c.struck)
        for (int k = 1; k < unisonCount; ++k)
            weighted += c.forceWeight[k] * (readDelay (c.unison[k].lineB) + readDelay (c.unison[k].lineD));
    const double stringVelocity = weighted / c.weightSum;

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
        c.contactCount += 1;
    }
    else if (c.contactCount > 0 && c.malletVelocity < 0.0)
    {
        c.contactSamples = 0; // the mallet has touched and now flies off
    }

    c.lastForce = force;
    c.malletVelocity -= dt * force / mass;
    c.malletPosition += dt * c.malletVelocity;
    c.contactPoint += dt * (stringVelocity + force / impedance);
    return static_cast<float> (force) / (2.0f * static_cast<float> (c.admittance) * c.weightSum);
}
} // namespace

void processBridge (SoundEngine& e, float& left, float& right, float resonatorDrive)
{
    const int32_t count = std::min (e.courseTable.count, maxCourses);
    if (count < 1)
        return;

    // Pass 1: what every active course brings to the bridge.
    float bridgeSum = 0.0f;
    for (int32_t i = 0; i < count; ++i)
    {
        Course& c = e.courses[i];
        if (! c.active)
            continue;
        c.arrival[0] = readDelay (c.unison[0].lineC);
        float sum = c.arrival[0];
        int32_t running = 1;
        if (c.struck)
        {
            c.arrival[1] = readDelay (c.unison[1].lineC);
            c.arrival[2] = readDelay (c.unison[2].lineC);
            sum = sum + c.arrival[1] + c.arrival[2];
            running = 3;
        }
        c.meanArrival = sum / static_cast<float> (running);
        c.bridgeForce = static_cast<float> (c.admittance) * (c.meanArrival * static_cast<float> (running));
        // A hand-damped course is lifted off the bridge as its reflection
        // falls toward the floor, so damping also stops its sympathy.
        c.coupling = std::clamp ((c.reflection - c.couplingFloor) / (1.0f - c.couplingFloor), 0.0f, 1.0f);
        bridgeSum += c.coupling * c.bridgeForce;
    }
    bridgeSum = bridgeSum * e.bridgeCouplingWeight;

    // Pass 2: mallet, strings and output of every active course.
    for (int32_t i = 0; i < count; ++i)
    {
        Course& c = e.courses[i];
        if (! c.active)
            continue;

        c.reflection += (c.reflectionTarget - c.reflection) * 0.002f;

        const float injected = c.contactSamples > 0 ? runMalletContact (c) : 0.0f;

        // Unison strings, each hit through its own ring delay.
        c.ringIndex = (c.ringIndex + 1) & (forceRingSize - 1);
        const int32_t running = c.struck ? unisonCount : 1;
        for (int32_t k = 0; k < running; ++k)
        {
            float* ring = c.forceRing[k];
            ring[c.ringIndex] = injected;
            const float input = ring[(c.ringIndex - c.forceDelay[k]) & (forceRingSize - 1)] * c.forceWeight[k];
            processString (c.unison[k], input, c.arrival[k] - c.bridgeLoss * c.meanArrival - c.coupling * bridgeSum,
                           c.reflection);
        }

        float out = c.bridgeForce;
        if (c.struck)
        {
            const float admittance = static_cast<float> (c.admittance);

            // resonator: heard, never struck, driven by the course's own arrival
            const float r = readDelay (c.resonator.lineC);
            processString (c.resonator, 0.0f, r - resonatorDrive * c.meanArrival - c.coupling * bridgeSum,
                           c.reflection);

            // fourth string: half the mallet, no bridge coupling
            const float f = readDelay (c.fourthString.lineC);
            processString (c.fourthString, 0.5f * injected, f, c.reflection);

            out = c.bridgeForce + admittance * r + 0.4f * admittance * f;
        }

        out = out * c.outputGain;
        c.peak = std::max (c.peak, std::fabs (out));
        left += c.pan * out;
        right += (1.0f - c.pan) * out;
    }
}
} // namespace corvane
