// The strings, the bridge and the mallet contact written plainly, one internal
// sample at a time: each string's four delay lines and its bridge-end chain,
// the bridge sum over every course, the contact's implicit force and the
// course mix, in the order and arithmetic their equations give. It shares no
// signal code with the engine; it starts from a copy of an engine's courses
// (the designs, the strike and the state they stand in) and takes the
// renderer's slow decisions, made once per block, from the engine as it goes.
// The engine's blocks must then render exactly what it renders.
#pragma once

#include "engine/SoundEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace corvane::test
{
/** A delay line: its output is the sample pushed `delay` pushes ago. */
struct PlainLine
{
    std::vector<float> buffer;
    int32_t mask = 0;
    int32_t write = 0;
    int32_t delay = 1;

    explicit PlainLine (const DelayLine& line) : buffer (line.buffer), mask (line.mask), write (line.write), delay (line.delay) {}

    float output() const { return buffer[static_cast<size_t> ((write - delay) & mask)]; }

    void push (float v)
    {
        buffer[static_cast<size_t> (write)] = v;
        write = (write + 1) & mask;
    }
};

/** A closed waveguide loop with its bridge-end chain: fractional allpass, dispersion allpasses, loss filter. */
struct PlainString
{
    PlainLine a, b, c, d; // strike point to nut, nut back, strike point to bridge, bridge back
    float allpassCoef, allpassX1, allpassY1;
    std::vector<AllpassSection> sections; // the running ones
    float lossB0, lossA1, lossState;

    explicit PlainString (const WaveguideString& s)
        : a (s.lineA), b (s.lineB), c (s.lineC), d (s.lineD),
          allpassCoef (s.allpassCoef), allpassX1 (s.allpassX1), allpassY1 (s.allpassY1),
          sections (s.sections, s.sections + std::clamp (s.sectionCount, 0, maxDispersionSections)),
          lossB0 (s.lossB0), lossA1 (s.lossA1), lossState (s.lossState)
    {
    }

    /** The wave arriving at the bridge end now. */
    float arrival() const { return c.output(); }

    /** The two waves meeting at the strike point now. */
    float strikeWaves() const { return b.output() + d.output(); }

    /** One sample: the excitation enters at the strike point both ways, bridgeInput is reflected at the bridge. */
    void step (float input, float bridgeInput, float reflection)
    {
        const float fromA = a.output();
        const float fromB = b.output();
        const float fromD = d.output();
        b.push (-fromA);
        c.push (fromB + input);
        a.push (input + fromD);

        float x = allpassCoef * (bridgeInput - allpassY1) + allpassX1;
        allpassX1 = bridgeInput;
        allpassY1 = x;
        for (AllpassSection& q : sections)
        {
            const float y = q.a2 * (x - q.y2) + q.a1 * (q.x1 - q.y1) + q.x2;
            q.x2 = q.x1;
            q.x1 = x;
            q.y2 = q.y1;
            q.y1 = y;
            x = y;
        }
        const float y = lossB0 * x - lossA1 * lossState;
        lossState = y;
        d.push (-reflection * y);
    }
};

/** A course: three unison strings, a resonator and a fourth string, with the mallet that strikes them. */
struct PlainCourse
{
    bool active, struck;
    PlainString unison[unisonCount];
    PlainString resonator, fourth;
    float forceWeight[unisonCount];
    float weightSum;
    float forceRing[unisonCount][forceRingSize];
    int32_t forceDelay[unisonCount];
    int32_t ringIndex;
    double admittance;
    float bridgeLoss, couplingFloor, reflection, reflectionTarget, outputGain, pan;
    double mass, stiffness, exponent, dt, position, velocity, contactPoint, lastForce;
    int32_t contactSamples, contactCount;

    // this sample's
    float arrival[unisonCount] = {};
    float meanArrival = 0.0f;
    float bridgeForce = 0.0f;
    float coupling = 0.0f;

    explicit PlainCourse (const Course& k)
        : active (k.active != 0), struck (k.struck != 0),
          unison { PlainString (k.unison[0]), PlainString (k.unison[1]), PlainString (k.unison[2]) },
          resonator (k.resonator), fourth (k.fourthString),
          forceWeight { k.forceWeight[0], k.forceWeight[1], k.forceWeight[2] }, weightSum (k.weightSum),
          forceDelay { k.forceDelay[0], k.forceDelay[1], k.forceDelay[2] }, ringIndex (k.ringIndex),
          admittance (k.admittance), bridgeLoss (k.bridgeLoss), couplingFloor (k.couplingFloor),
          reflection (k.reflection), reflectionTarget (k.reflectionTarget), outputGain (k.outputGain), pan (k.pan),
          mass (k.malletMass), stiffness (k.malletStiffness), exponent (k.contactExponent), dt (k.timeStep),
          position (k.malletPosition), velocity (k.malletVelocity), contactPoint (k.contactPoint),
          lastForce (k.lastForce), contactSamples (k.contactSamples), contactCount (k.contactCount)
    {
        std::copy (&k.forceRing[0][0], &k.forceRing[0][0] + unisonCount * forceRingSize, &forceRing[0][0]);
    }

    int running() const { return struck ? unisonCount : 1; }

    /** The force F = K (delta0 - E F)^p by Newton's method inside the bracket [0, delta0 / E]. */
    double contactForce (double delta0, double E) const
    {
        const double forceMax = delta0 / E;
        double force = lastForce > forceMax ? forceMax : std::max (0.0, lastForce);
        double low = 0.0;
        double high = forceMax;
        double next = force;
        for (int iteration = 0; iteration < 30; ++iteration)
        {
            const double compression = delta0 - E * force;
            // x^1.5 as x sqrt(x), as the engine takes the mallets' exponent:
            // both are within a rounding of the power, but only the same
            // evaluation lets the contacts be held to the last bit.
            const double power = exponent == 1.5 ? compression * std::sqrt (compression) : std::pow (compression, exponent);
            const double spring = stiffness * power;
            const double residual = force - spring;
            (residual < 0.0 ? low : high) = force;
            next = force - residual / (1.0 + E * exponent * spring / compression);
            if (std::fabs (residual) < (spring + 1.0) * 1e-9)
            {
                // Converged: a last step below rounding may land on the very
                // end of the bracket the force just became; it keeps the force.
                return next >= low && next <= high ? next : force;
            }
            if (! (next > low && next < high))
                next = 0.5 * (low + high);
            force = next;
        }
        return next;
    }

    /** One sample of the mallet against the strings; the velocity its force injects. */
    float contact()
    {
        if (contactSamples <= 0)
            return 0.0f;
        contactSamples -= 1;

        float weighted = forceWeight[0] * unison[0].strikeWaves();
        for (int k = 1; k < running(); ++k)
            weighted = weighted + forceWeight[k] * unison[k].strikeWaves();
        const double v = weighted / weightSum;

        const double Z = 2.0 * weightSum * admittance;
        const double delta0 = (position + velocity * dt) - (contactPoint + v * dt);
        double force = 0.0;
        if (delta0 > 0.0)
        {
            force = contactForce (delta0, dt / Z + dt * dt / mass);
            contactCount += 1;
        }
        else if (contactCount > 0 && velocity < 0.0)
        {
            contactSamples = 0; // the mallet has touched and flies off
        }
        lastForce = force;
        velocity -= dt * force / mass;
        position += dt * velocity;
        contactPoint += dt * (v + force / Z);
        return static_cast<float> (force) / (2.0f * static_cast<float> (admittance) * weightSum);
    }
};

/** Every course of an engine, one internal sample at a time. */
struct PlainBridge
{
    std::vector<PlainCourse> courses;
    float couplingWeight = 0.0f;

    explicit PlainBridge (const SoundEngine& e)
    {
        for (int32_t i = 0; i < std::clamp (e.courseTable.count, 0, maxCourses); ++i)
            courses.emplace_back (e.courses[i]);
        takeBlockDecisions (e);
    }

    /** What the renderer decides once per block: hand damping's targets, the coupling weight, the delays under the glide. */
    void takeBlockDecisions (const SoundEngine& e)
    {
        couplingWeight = e.bridgeCouplingWeight;
        for (size_t i = 0; i < courses.size(); ++i)
        {
            PlainCourse& c = courses[i];
            const Course& k = e.courses[i];
            c.reflectionTarget = k.reflectionTarget;
            PlainString* strings[] = { &c.unison[0], &c.unison[1], &c.unison[2], &c.fourth, &c.resonator };
            const WaveguideString* designs[] = { &k.unison[0], &k.unison[1], &k.unison[2], &k.fourthString, &k.resonator };
            for (int s = 0; s < 5; ++s)
            {
                strings[s]->a.delay = designs[s]->lineA.delay;
                strings[s]->b.delay = designs[s]->lineB.delay;
                strings[s]->c.delay = designs[s]->lineC.delay;
                strings[s]->d.delay = designs[s]->lineD.delay;
                strings[s]->allpassCoef = designs[s]->allpassCoef;
            }
        }
    }

    /** One internal sample of every active course, added to left and right. */
    void step (float resonatorDrive, float& left, float& right)
    {
        // what arrives at the bridge, and the bridge sum
        float bridgeSum = 0.0f;
        for (PlainCourse& c : courses)
        {
            if (! c.active)
                continue;
            c.arrival[0] = c.unison[0].arrival();
            float sum = c.arrival[0];
            for (int k = 1; k < c.running(); ++k)
            {
                c.arrival[k] = c.unison[k].arrival();
                sum = sum + c.arrival[k];
            }
            const auto n = static_cast<float> (c.running());
            c.meanArrival = sum / n;
            c.bridgeForce = static_cast<float> (c.admittance) * (c.meanArrival * n);
            c.coupling = std::clamp ((c.reflection - c.couplingFloor) / (1.0f - c.couplingFloor), 0.0f, 1.0f);
            bridgeSum += c.coupling * c.bridgeForce;
        }
        bridgeSum = bridgeSum * couplingWeight;

        // every string, the contact and the course's output
        for (PlainCourse& c : courses)
        {
            if (! c.active)
                continue;
            c.reflection += (c.reflectionTarget - c.reflection) * 0.002f;
            const float g = c.contact();
            const float heard = c.coupling * bridgeSum;

            c.ringIndex = (c.ringIndex + 1) & (forceRingSize - 1);
            for (int k = 0; k < c.running(); ++k)
            {
                c.forceRing[k][c.ringIndex] = g;
                const float input = c.forceRing[k][(c.ringIndex - c.forceDelay[k]) & (forceRingSize - 1)] * c.forceWeight[k];
                c.unison[k].step (input, c.arrival[k] - c.bridgeLoss * c.meanArrival - heard, c.reflection);
            }

            float out = c.bridgeForce;
            if (c.struck)
            {
                const auto Y = static_cast<float> (c.admittance);
                const float r = c.resonator.arrival();
                c.resonator.step (0.0f, r - resonatorDrive * c.meanArrival - heard, c.reflection);
                const float f = c.fourth.arrival();
                c.fourth.step (0.5f * g, f, c.reflection);
                out = c.bridgeForce + Y * r + 0.4f * Y * f;
            }
            out = out * c.outputGain;
            left += c.pan * out;
            right += (1.0f - c.pan) * out;
        }
    }
};
} // namespace corvane::test
