#include "engine/StringBridge.h"

#include "engine/StringChain.h"

#include <algorithm>
#include <cmath>

namespace corvane
{
namespace
{
// The loop's delay lines for one sample: everything of the string step but
// the bridge-end chain and its push into lineD. All three outputs are taken
// before any push, so the loop's length is exactly the sum of the four line delays.
void advanceStringLines (WaveguideString& s, float input)
{
    const float a = readDelay (s.lineA);
    const float b = readDelay (s.lineB);
    const float d = readDelay (s.lineD);

    pushDelay (s.lineB, -a);        // nut reflection
    pushDelay (s.lineC, b + input); // toward the bridge, with the excitation
    pushDelay (s.lineA, input + d); // toward the nut, with the excitation
}

// The strings of one bridge step whose chains wait to run together.
struct ChainQueue
{
    ChainJob jobs[maxCourses * 5];
    float reflections[maxCourses * 5];
    int count = 0;

    void add (WaveguideString& s, float bridgeInput, float reflection)
    {
        jobs[count] = { &s, bridgeInput, 0.0f };
        reflections[count] = reflection;
        ++count;
    }
};
} // namespace

void processString (WaveguideString& s, float input, float bridgeInput, float reflection)
{
    advanceStringLines (s, input);
    const float lossOut = runStringChain (s, bridgeInput);
    pushDelay (s.lineD, -reflection * lossOut); // bridge reflection
}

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

    // Pass 2: mallet, strings and output of every active course. The strings'
    // chains wait in a queue: the four struck strings that share a course's
    // section count first, so that they fill neighbouring lanes, then the
    // resonators, which have no sections, then the strings ringing in sympathy.
    ChainQueue struck;
    ChainQueue resonators;
    ChainQueue sympathetic;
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
            advanceStringLines (c.unison[k], input);
            (c.struck ? struck : sympathetic)
                .add (c.unison[k], c.arrival[k] - c.bridgeLoss * c.meanArrival - c.coupling * bridgeSum, c.reflection);
        }

        float out = c.bridgeForce;
        if (c.struck)
        {
            const float admittance = static_cast<float> (c.admittance);

            // resonator: heard, never struck, driven by the course's own arrival
            const float r = readDelay (c.resonator.lineC);
            advanceStringLines (c.resonator, 0.0f);
            resonators.add (c.resonator, r - resonatorDrive * c.meanArrival - c.coupling * bridgeSum, c.reflection);

            // fourth string: half the mallet, no bridge coupling
            const float f = readDelay (c.fourthString.lineC);
            advanceStringLines (c.fourthString, 0.5f * injected);
            struck.add (c.fourthString, f, c.reflection);

            out = c.bridgeForce + admittance * r + 0.4f * admittance * f;
        }

        out = out * c.outputGain;
        c.peak = std::max (c.peak, std::fabs (out));
        left += c.pan * out;
        right += (1.0f - c.pan) * out;
    }

    // bridge-end chains, then the bridge reflection into each string's lineD
    for (ChainQueue* queue : { &struck, &resonators, &sympathetic })
    {
        runStringChains (e.vectorPath, queue->jobs, queue->count);
        for (int j = 0; j < queue->count; ++j)
            pushDelay (queue->jobs[j].string->lineD, -queue->reflections[j] * queue->jobs[j].output);
    }
}
} // namespace corvane
