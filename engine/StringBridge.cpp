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

// Within a bridge block: the lines advance as in advanceStringLines and
// lineD moves on, its sample for this step left to be written once the
// string's chain has run over the block.
void advanceStringLinesInBlock (WaveguideString& s, float input)
{
    advanceStringLines (s, input);
    s.lineD.write = (s.lineD.write + 1) & s.lineD.mask;
}

// The strings of one bridge block whose chains run together.
struct BridgeJobs
{
    ChainJob chains[maxChainJobs];
    const float* coupling[maxChainJobs];   // the course's coupling per sample; null: off the bridge sum
    const float* reflection[maxChainJobs]; // the course's bridge reflection per sample
    int count = 0;

    // Queues a string and returns where its bridge inputs for the block go.
    float* add (BridgeScratch& scratch, WaveguideString& s, const float* courseCoupling, const float* courseReflection)
    {
        float* samples = scratch.samples[count];
        chains[count] = { &s, samples };
        coupling[count] = courseCoupling;
        reflection[count] = courseReflection;
        ++count;
        return samples;
    }
};

// One course through the block up to its chains: what it brings to the
// bridge, the mallet, its delay lines, its output, and every running
// string's bridge input but for the bridge sum, which needs every course.
void advanceCourse (SoundEngine& e, int32_t index, BridgeJobs& jobs, float* left, float* right, int n, float resonatorDrive)
{
    Course& c = e.courses[index];
    BridgeScratch& scratch = e.bridgeScratch;
    float* coupling = scratch.coupling[index];
    float* force = scratch.bridgeForce[index];
    float* reflection = scratch.reflection[index];

    const int32_t running = c.struck ? unisonCount : 1;
    float* unisonInputs[unisonCount] = {};
    for (int32_t k = 0; k < running; ++k)
        unisonInputs[k] = jobs.add (scratch, c.unison[k], coupling, reflection);
    float* resonatorInputs = c.struck ? jobs.add (scratch, c.resonator, coupling, reflection) : nullptr;
    float* fourthInputs = c.struck ? jobs.add (scratch, c.fourthString, nullptr, reflection) : nullptr;
    const float admittance = static_cast<float> (c.admittance);

    for (int t = 0; t < n; ++t)
    {
        // what the course brings to the bridge
        c.arrival[0] = readDelay (c.unison[0].lineC);
        float sum = c.arrival[0];
        if (c.struck)
        {
            c.arrival[1] = readDelay (c.unison[1].lineC);
            c.arrival[2] = readDelay (c.unison[2].lineC);
            sum = sum + c.arrival[1] + c.arrival[2];
        }
        c.meanArrival = sum / static_cast<float> (running);
        c.bridgeForce = admittance * (c.meanArrival * static_cast<float> (running));
        // A hand-damped course is lifted off the bridge as its reflection
        // falls toward the floor, so damping also stops its sympathy.
        c.coupling = std::clamp ((c.reflection - c.couplingFloor) / (1.0f - c.couplingFloor), 0.0f, 1.0f);
        coupling[t] = c.coupling;
        force[t] = c.bridgeForce;

        c.reflection += (c.reflectionTarget - c.reflection) * 0.002f;
        reflection[t] = c.reflection;

        const float injected = c.contactSamples > 0 ? runMalletContact (c) : 0.0f;

        // Unison strings, each hit through its own ring delay.
        c.ringIndex = (c.ringIndex + 1) & (forceRingSize - 1);
        for (int32_t k = 0; k < running; ++k)
        {
            float* ring = c.forceRing[k];
            ring[c.ringIndex] = injected;
            const float input = ring[(c.ringIndex - c.forceDelay[k]) & (forceRingSize - 1)] * c.forceWeight[k];
            advanceStringLinesInBlock (c.unison[k], input);
            unisonInputs[k][t] = c.arrival[k] - c.bridgeLoss * c.meanArrival;
        }

        float out = c.bridgeForce;
        if (c.struck)
        {
            // resonator: heard, never struck, driven by the course's own arrival
            const float r = readDelay (c.resonator.lineC);
            advanceStringLinesInBlock (c.resonator, 0.0f);
            resonatorInputs[t] = r - resonatorDrive * c.meanArrival;

            // fourth string: half the mallet, no bridge coupling
            const float f = readDelay (c.fourthString.lineC);
            advanceStringLinesInBlock (c.fourthString, 0.5f * injected);
            fourthInputs[t] = f;

            out = c.bridgeForce + admittance * r + 0.4f * admittance * f;
        }

        out = out * c.outputGain;
        c.peak = std::max (c.peak, std::fabs (out));
        left[t] += c.pan * out;
        right[t] += (1.0f - c.pan) * out;
    }
}

// The weighted bridge sum of every sample of the block, the courses added in order.
void sumBridge (SoundEngine& e, int32_t count, int n)
{
    BridgeScratch& scratch = e.bridgeScratch;
    std::fill (scratch.bridgeSum, scratch.bridgeSum + n, 0.0f);
    for (int32_t i = 0; i < count; ++i)
        if (e.courses[i].active)
            for (int t = 0; t < n; ++t)
                scratch.bridgeSum[t] += scratch.coupling[i][t] * scratch.bridgeForce[i][t];
    for (int t = 0; t < n; ++t)
        scratch.bridgeSum[t] = scratch.bridgeSum[t] * e.bridgeCouplingWeight;
}

// Each string's chain over the block, and its outputs reflected into lineD
// at the positions its advance left for them.
void runBridgeChains (SoundEngine& e, BridgeJobs& jobs, int n)
{
    const float* bridgeSum = e.bridgeScratch.bridgeSum;
    for (int j = 0; j < jobs.count; ++j)
        if (const float* coupling = jobs.coupling[j])
            for (int t = 0; t < n; ++t)
                jobs.chains[j].samples[t] = jobs.chains[j].samples[t] - coupling[t] * bridgeSum[t];

    runStringChains (e.vectorPath, jobs.chains, jobs.count, n);

    for (int j = 0; j < jobs.count; ++j)
    {
        DelayLine& line = jobs.chains[j].string->lineD;
        const float* outputs = jobs.chains[j].samples;
        const float* reflection = jobs.reflection[j];
        const int32_t first = line.write - n;
        for (int t = 0; t < n; ++t)
            line.buffer[static_cast<size_t> ((first + t) & line.mask)] = -reflection[t] * outputs[t]; // bridge reflection
    }
}
} // namespace

void processString (WaveguideString& s, float input, float bridgeInput, float reflection)
{
    advanceStringLines (s, input);
    const float lossOut = runStringChain (s, bridgeInput);
    pushDelay (s.lineD, -reflection * lossOut); // bridge reflection
}

int bridgeBlockLimit (const SoundEngine& e)
{
    int limit = maxBridgeBlock;
    const int32_t count = std::clamp (e.courseTable.count, 0, maxCourses);
    for (int32_t i = 0; i < count; ++i)
    {
        const Course& c = e.courses[i];
        if (! c.active)
            continue;
        limit = std::min (limit, c.unison[0].lineD.delay);
        if (c.struck)
            for (const WaveguideString* s : { &c.unison[1], &c.unison[2], &c.resonator, &c.fourthString })
                limit = std::min (limit, s->lineD.delay);
    }
    return std::max (limit, 1);
}

void processBridge (SoundEngine& e, float* left, float* right, int n, float resonatorDrive)
{
    const int32_t count = std::min (e.courseTable.count, maxCourses);
    if (count < 1 || n < 1)
        return;
    n = std::min (n, maxBridgeBlock);

    BridgeJobs jobs;
    for (int32_t i = 0; i < count; ++i)
        if (e.courses[i].active)
            advanceCourse (e, i, jobs, left, right, n, resonatorDrive);
    sumBridge (e, count, n);
    runBridgeChains (e, jobs, n);
}

void processBridge (SoundEngine& e, float& left, float& right, float resonatorDrive)
{
    processBridge (e, &left, &right, 1, resonatorDrive);
}
} // namespace corvane
