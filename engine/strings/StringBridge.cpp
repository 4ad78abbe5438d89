#include "engine/strings/StringBridge.h"

#include "engine/strings/StringChain.h"

#include <emmintrin.h>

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

// Where a course's running strings take their bridge inputs for the block.
// A resonator shorter than the block is not among them: it runs after the
// bridge sum (runResonators).
struct CourseInputs
{
    float* unison[unisonCount] = {};
    float* fourth = nullptr;
    float* resonator = nullptr;
};

CourseInputs queueCourse (BridgeScratch& scratch, BridgeJobs& jobs, Course& c, int32_t index, int n)
{
    CourseInputs inputs;
    const int32_t running = c.struck ? unisonCount : 1;
    for (int32_t k = 0; k < running; ++k)
        inputs.unison[k] = jobs.add (scratch, c.unison[k], scratch.coupling[index], scratch.reflection[index]);
    if (c.struck)
    {
        inputs.fourth = jobs.add (scratch, c.fourthString, nullptr, scratch.reflection[index]);
        if (c.resonator.lineD.delay >= n)
            inputs.resonator = jobs.add (scratch, c.resonator, scratch.coupling[index], scratch.reflection[index]);
    }
    scratch.resonatorLate[index] = c.struck && inputs.resonator == nullptr;
    return inputs;
}

// Where a course's fourth string stands among its arrivals.
constexpr int fourthSlot = unisonCount;

// A position of a line that moves on by one every sample.
struct LineCursor
{
    float* buffer;
    size_t position; // 0..mask
    size_t mask;

    LineCursor (DelayLine& line, int32_t at)
        : buffer (line.buffer.data()), position (static_cast<size_t> (at & line.mask)), mask (static_cast<size_t> (line.mask)) {}

    size_t untilWrap() const { return mask + 1 - position; }
    float* here() const { return buffer + position; }
    void advance (size_t count) { position = (position + count) & mask; }
};

// One string's lines through the block, with its excitation per sample,
// recording what arrives at the bridge end before each step: the steps of
// advanceStringLines, with lineD only moving on (its samples for the block
// are written once the string's chain has run over it). They are taken in
// spans within which no read or write position wraps, so that within a
// span the positions simply count up.
void advanceLinesOverBlock (WaveguideString& s, const float* inputs, float* arrivals, int n)
{
    LineCursor fromA (s.lineA, s.lineA.write - s.lineA.delay);
    LineCursor fromB (s.lineB, s.lineB.write - s.lineB.delay);
    LineCursor fromC (s.lineC, s.lineC.write - s.lineC.delay);
    LineCursor fromD (s.lineD, s.lineD.write - s.lineD.delay);
    LineCursor toA (s.lineA, s.lineA.write);
    LineCursor toB (s.lineB, s.lineB.write);
    LineCursor toC (s.lineC, s.lineC.write);
    LineCursor* const cursors[] = { &fromA, &fromB, &fromC, &fromD, &toA, &toB, &toC };

    // Four samples at once read four values of a line before writing four:
    // the same as one at a time unless a line feeds itself within four steps.
    const auto apart = [] (const LineCursor& from, const LineCursor& to) { return (to.position - from.position) & to.mask; };
    const auto farEnough = [] (size_t distance) { return distance == 0 || distance >= 4; };
    const bool fourAtOnce = farEnough (apart (fromA, toA)) && farEnough (apart (fromB, toB)) && farEnough (apart (fromC, toC));

    for (size_t done = 0, total = static_cast<size_t> (n); done < total;)
    {
        size_t span = total - done;
        for (const LineCursor* cursor : cursors)
            span = std::min (span, cursor->untilWrap());

        const float* const a = fromA.here();
        const float* const b = fromB.here();
        const float* const c = fromC.here();
        const float* const d = fromD.here();
        float* const nextA = toA.here();
        float* const nextB = toB.here();
        float* const nextC = toC.here();
        const float* const in = inputs + done;
        float* const arrived = arrivals + done;
        size_t t = 0;
        if (fourAtOnce)
        {
            const __m128 sign = _mm_set1_ps (-0.0f);
            for (; t + 4 <= span; t += 4)
            {
                const __m128 input = _mm_loadu_ps (in + t);
                _mm_storeu_ps (arrived + t, _mm_loadu_ps (c + t));
                const __m128 fromNut = _mm_loadu_ps (b + t);
                const __m128 fromBridge = _mm_loadu_ps (d + t);
                _mm_storeu_ps (nextB + t, _mm_xor_ps (_mm_loadu_ps (a + t), sign));
                _mm_storeu_ps (nextC + t, _mm_add_ps (fromNut, input));
                _mm_storeu_ps (nextA + t, _mm_add_ps (input, fromBridge));
            }
        }
        for (; t < span; ++t)
        {
            arrived[t] = c[t];
            const float fromNut = b[t];
            const float fromBridge = d[t];
            nextB[t] = -a[t];               // nut reflection
            nextC[t] = fromNut + in[t];     // toward the bridge, with the excitation
            nextA[t] = in[t] + fromBridge;  // toward the nut, with the excitation
        }
        for (LineCursor* cursor : cursors)
            cursor->advance (span);
        done += span;
    }

    s.lineA.write = static_cast<int32_t> (toA.position);
    s.lineB.write = static_cast<int32_t> (toB.position);
    s.lineC.write = static_cast<int32_t> (toC.position);
    s.lineD.write = (s.lineD.write + n) & s.lineD.mask;
}

bool isPositiveZero (float x)
{
    return x == 0.0f && ! std::signbit (x);
}

// A course's unison and fourth strings through samples first .. first + n - 1
// of the block, each string alone: nothing couples them within the span.
// The unison strings take what their ring delays hold, fed with the
// velocities `injected` (the contact's, found ahead of the lines) or, without
// a contact, zeros; the fourth string takes half the mallet at once.
void advanceCourseStrings (Course& c, CourseArrivals& arrivals, int first, int n, const float* injected)
{
    const int32_t running = c.struck ? unisonCount : 1;
    float inputs[maxBridgeBlock];
    for (int32_t k = 0; k < running; ++k)
    {
        if (injected == nullptr && c.ringQuiet[k] >= forceRingSize)
        {
            // The ring holds only +0, and +0 is what it would take.
            std::fill (inputs, inputs + n, 0.0f * c.forceWeight[k]);
        }
        else
        {
            float* ring = c.forceRing[k];
            int32_t ringIndex = c.ringIndex;
            for (int t = 0; t < n; ++t)
            {
                ringIndex = (ringIndex + 1) & (forceRingSize - 1);
                ring[ringIndex] = injected != nullptr ? injected[t] : 0.0f;
                inputs[t] = ring[(ringIndex - c.forceDelay[k]) & (forceRingSize - 1)] * c.forceWeight[k];
                if (injected != nullptr)
                    c.ringQuiet[k] = isPositiveZero (injected[t]) ? std::min (c.ringQuiet[k] + 1, forceRingSize) : 0;
            }
            if (injected == nullptr)
                c.ringQuiet[k] = std::min (c.ringQuiet[k] + n, forceRingSize);
        }
        advanceLinesOverBlock (c.unison[k], inputs, arrivals.strings[k] + first, n);
    }
    c.ringIndex = (c.ringIndex + n) & (forceRingSize - 1);

    if (c.struck)
    {
        for (int t = 0; t < n; ++t)
            inputs[t] = injected != nullptr ? 0.5f * injected[t] : 0.0f;
        advanceLinesOverBlock (c.fourthString, inputs, arrivals.strings[fourthSlot] + first, n);
    }
}

// How many samples, up to n, a course's contact can run ahead of its
// strings' lines: every wave reaching the strike point within them left it
// before they began.
int contactReach (const Course& c, int n)
{
    int reach = n;
    while (reach > 1 && ! contactCanRunAhead (c, reach))
        --reach;
    return reach;
}

// Courses whose mallets touch their strings, through the block in spans no
// longer than `span`: in each span the contacts run first, side by side,
// each hearing its strings as they will stand that far into the span, then
// every course's lines go through the span with the velocities found.
void advanceContactCourses (SoundEngine& e, Course* const* courses, int count, int span, CourseArrivals* arrivals, int n)
{
    if (count < 1)
        return;
    for (int first = 0; first < n; first += span)
    {
        const int length = std::min (span, n - first);
        float injected[maxCourses][maxBridgeBlock];
        for (int t = 0; t < length; ++t)
        {
            float step[maxCourses];
            runMalletContacts (e.vectorPath, courses, count, step, t);
            for (int j = 0; j < count; ++j)
                injected[j][t] = step[j];
        }
        for (int j = 0; j < count; ++j)
            advanceCourseStrings (*courses[j], arrivals[j], first, length, injected[j]);
    }
}

// The hand damping's reflection through the block, and the course's share
// of the bridge sum at each sample, taken before that sample moves the
// reflection on. A reflection that has reached its target stays there.
void dampCourse (Course& c, float* coupling, float* reflection, int n)
{
    const float floor = c.couplingFloor;
    float r = c.reflection;
    if (r == c.reflectionTarget && r != 0.0f)
    {
        const float share = std::clamp ((r - floor) / (1.0f - floor), 0.0f, 1.0f);
        std::fill (coupling, coupling + n, share);
        std::fill (reflection, reflection + n, r);
        return;
    }
    for (int t = 0; t < n; ++t)
    {
        // A hand-damped course is lifted off the bridge as its reflection
        // falls toward the floor, so damping also stops its sympathy.
        coupling[t] = std::clamp ((r - floor) / (1.0f - floor), 0.0f, 1.0f);
        r += (c.reflectionTarget - r) * 0.002f;
        reflection[t] = r;
    }
    c.reflection = r;
}

// From a course's arrivals: what it brings to the bridge, its hand damping,
// and its strings' bridge inputs but for the bridge sum, which needs every
// course. The course keeps the last sample's values.
void settleCourse (SoundEngine& e, int32_t index, const CourseArrivals& arrivals, const CourseInputs& inputs,
                   int n, float resonatorDrive)
{
    Course& c = e.courses[index];
    BridgeScratch& scratch = e.bridgeScratch;
    const bool struck = c.struck != 0;
    const float running = struck ? static_cast<float> (unisonCount) : 1.0f;
    const float admittance = static_cast<float> (c.admittance);
    const float bridgeLoss = c.bridgeLoss;
    float* const mean = scratch.meanArrival[index];
    float* const force = scratch.bridgeForce[index];

    const float* const a0 = arrivals.strings[0];
    if (struck)
    {
        const float* const a1 = arrivals.strings[1];
        const float* const a2 = arrivals.strings[2];
        const float* const f = arrivals.strings[fourthSlot];
        // The rows read and written here are distinct arrays of the scratch and the jobs.
#pragma GCC ivdep
        for (int t = 0; t < n; ++t)
        {
            mean[t] = (a0[t] + a1[t] + a2[t]) / running;
            force[t] = admittance * (mean[t] * running);
            inputs.unison[0][t] = a0[t] - bridgeLoss * mean[t];
            inputs.unison[1][t] = a1[t] - bridgeLoss * mean[t];
            inputs.unison[2][t] = a2[t] - bridgeLoss * mean[t];
            // fourth string: no bridge coupling
            inputs.fourth[t] = f[t];
            scratch.fourthArrival[index][t] = f[t];
        }
        // resonator: driven by the course's own arrival
        if (inputs.resonator != nullptr)
#pragma GCC ivdep
            for (int t = 0; t < n; ++t)
                inputs.resonator[t] = scratch.resonatorArrival[index][t] - resonatorDrive * mean[t];
    }
    else
    {
#pragma GCC ivdep
        for (int t = 0; t < n; ++t)
        {
            mean[t] = a0[t] / running;
            force[t] = admittance * (mean[t] * running);
            inputs.unison[0][t] = a0[t] - bridgeLoss * mean[t];
        }
    }

    dampCourse (c, scratch.coupling[index], scratch.reflection[index], n);

    const int last = n - 1;
    for (int k = 0; k < (struck ? unisonCount : 1); ++k)
        c.arrival[k] = arrivals.strings[k][last];
    c.meanArrival = mean[last];
    c.bridgeForce = force[last];
    c.coupling = scratch.coupling[index][last];
}

// One course through the block up to its chains. A course with a mallet
// brings the arrivals of its strings, already advanced with the contact.
void advanceCourse (SoundEngine& e, int32_t index, BridgeJobs& jobs, int n, float resonatorDrive, const CourseArrivals* stepped)
{
    Course& c = e.courses[index];
    const CourseInputs inputs = queueCourse (e.bridgeScratch, jobs, c, index, n);
    if (inputs.resonator != nullptr)
    {
        const float never[maxBridgeBlock] = {}; // the resonator is never struck
        advanceLinesOverBlock (c.resonator, never, e.bridgeScratch.resonatorArrival[index], n);
    }
    CourseArrivals arrivals;
    if (stepped == nullptr)
        advanceCourseStrings (c, arrivals, 0, n, nullptr);
    settleCourse (e, index, stepped != nullptr ? *stepped : arrivals, inputs, n, resonatorDrive);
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

// Each string's chain over n samples, given the bridge sum of each, and its
// outputs reflected into lineD at the positions its advance left for them.
void runBridgeChains (SoundEngine& e, BridgeJobs& jobs, const float* bridgeSum, int n)
{
    // The loops below read and write distinct arrays: the scratch rows, the strings' lines.
    for (int j = 0; j < jobs.count; ++j)
        if (const float* coupling = jobs.coupling[j])
        {
            float* samples = jobs.chains[j].samples;
#pragma GCC ivdep
            for (int t = 0; t < n; ++t)
                samples[t] = samples[t] - coupling[t] * bridgeSum[t];
        }

    runStringChains (e.vectorPath, jobs.chains, jobs.count, n);

    for (int j = 0; j < jobs.count; ++j)
    {
        DelayLine& line = jobs.chains[j].string->lineD;
        const float* outputs = jobs.chains[j].samples;
        const float* reflection = jobs.reflection[j];
        LineCursor toD (line, line.write - n);
        for (int done = 0; done < n;)
        {
            const int span = static_cast<int> (std::min (static_cast<size_t> (n - done), toD.untilWrap()));
            float* next = toD.here();
#pragma GCC ivdep
            for (int t = 0; t < span; ++t)
                next[t] = -reflection[done + t] * outputs[done + t]; // bridge reflection
            toD.advance (static_cast<size_t> (span));
            done += span;
        }
    }
}

// For count items sorted by reach, shortest first, calls run (first, last,
// span) for each group: a group spans as far as its shortest reach and holds
// the items that reach less than twice as far, so that one item that reaches
// two samples does not cut the spans of those that reach twenty.
template <typename Reach, typename Run>
void forEachReachGroup (int count, Reach reach, Run run)
{
    for (int first = 0; first < count;)
    {
        const int span = reach (first);
        int last = first + 1;
        while (last < count && reach (last) < 2 * span)
            ++last;
        run (first, last, span);
        first = last;
    }
}

// Late resonators, each group through the block in spans of `span` samples.
void runResonatorGroup (SoundEngine& e, const int32_t* group, int count, int span, int n, float resonatorDrive)
{
    BridgeScratch& scratch = e.bridgeScratch;
    const float never[maxBridgeBlock] = {}; // a resonator is never struck
    for (int first = 0; first < n; first += span)
    {
        const int m = std::min (span, n - first);
        BridgeJobs jobs;
        for (int g = 0; g < count; ++g)
        {
            const int32_t i = group[g];
            Course& c = e.courses[i];
            float* const arrival = scratch.resonatorArrival[i] + first;
            advanceLinesOverBlock (c.resonator, never, arrival, m);
            float* const inputs = jobs.add (scratch, c.resonator, scratch.coupling[i] + first, scratch.reflection[i] + first);
            const float* const mean = scratch.meanArrival[i] + first;
            for (int t = 0; t < m; ++t)
                inputs[t] = arrival[t] - resonatorDrive * mean[t];
        }
        runBridgeChains (e, jobs, scratch.bridgeSum + first, m);
    }
}

// The resonators shorter than the block, after the bridge sum. Nothing else
// hears a resonator within the block: it takes the bridge sum and the
// course's own arrival, and only the course's output takes what arrives from
// it. So they run side by side in spans no longer than their bridge-side
// delays, each span as the block runs the other strings, grouped by delay.
void runResonators (SoundEngine& e, int32_t count, int n, float resonatorDrive)
{
    int32_t late[maxCourses];
    int lateCount = 0;
    for (int32_t i = 0; i < count; ++i)
        if (e.courses[i].active && e.bridgeScratch.resonatorLate[i])
            late[lateCount++] = i;
    const auto delayOf = [&e, n] (int32_t i) { return std::clamp (e.courses[i].resonator.lineD.delay, 1, n); };
    std::sort (late, late + lateCount, [&delayOf] (int32_t a, int32_t b) { return delayOf (a) < delayOf (b); });

    forEachReachGroup (
        lateCount, [&] (int k) { return delayOf (late[k]); },
        [&] (int first, int last, int span) { runResonatorGroup (e, late + first, last - first, span, n, resonatorDrive); });
}

// The peak after std::max (peak, |x|) of each sample in turn, four samples at
// a time: the largest of some numbers does not depend on the order they are
// compared in, and a NaN sample is passed over either way (maxps, like
// std::max here, keeps its second operand when a NaN is compared).
float runningPeak (float peak, const float* x, int n)
{
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    __m128 lanes = _mm_set1_ps (peak);
    int t = 0;
    for (; t + 4 <= n; t += 4)
        lanes = _mm_max_ps (_mm_and_ps (_mm_loadu_ps (x + t), magnitude), lanes);
    float each[4];
    _mm_storeu_ps (each, lanes);
    for (const float v : each)
        peak = std::max (peak, v);
    for (; t < n; ++t)
        peak = std::max (peak, std::fabs (x[t]));
    return peak;
}

// Every active course's output, added to left and right course by course.
void emitCourses (SoundEngine& e, int32_t count, float* left, float* right, int n)
{
    const BridgeScratch& scratch = e.bridgeScratch;
    for (int32_t i = 0; i < count; ++i)
    {
        Course& c = e.courses[i];
        if (! c.active)
            continue;
        const float admittance = static_cast<float> (c.admittance);
        const float gain = c.outputGain;
        const float leftShare = c.pan;
        const float rightShare = 1.0f - c.pan;
        const float* const force = scratch.bridgeForce[i];
        const float* const r = scratch.resonatorArrival[i];
        const float* const f = scratch.fourthArrival[i];
        float out[maxBridgeBlock];
        if (c.struck)
            for (int t = 0; t < n; ++t)
                out[t] = (force[t] + admittance * r[t] + 0.4f * admittance * f[t]) * gain;
        else
            for (int t = 0; t < n; ++t)
                out[t] = force[t] * gain;

        c.peak = runningPeak (c.peak, out, n);
        // left and right are the caller's, distinct from the scratch
#pragma GCC ivdep
        for (int t = 0; t < n; ++t)
        {
            left[t] += leftShare * out[t];
            right[t] += rightShare * out[t];
        }
    }
}

// Every active course through the block when some mallets touch strings.
// Mallets whose strings cannot answer within the block run their contacts
// for the whole block at once; the others go in spans no longer than their
// reach, grouped by reach.
void advanceCoursesWithMallets (SoundEngine& e, BridgeJobs& jobs, int32_t count, int n, float resonatorDrive)
{
    struct InContact
    {
        Course* course;
        int32_t index;
        int reach;
    };
    InContact found[maxCourses];
    int touching = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        Course& c = e.courses[i];
        if (c.active && c.contactSamples > 0)
            found[touching++] = { &c, i, contactReach (c, n) };
    }
    std::sort (found, found + touching, [] (const InContact& a, const InContact& b) { return a.reach < b.reach; });

    // The contacts are independent, so their order among the lanes does not matter.
    CourseArrivals* const arrivals = e.bridgeScratch.contactArrivals;
    Course* courses[maxCourses];
    const CourseArrivals* stepped[maxCourses] = {};
    for (int k = 0; k < touching; ++k)
    {
        courses[k] = found[k].course;
        stepped[found[k].index] = &arrivals[k];
    }
    forEachReachGroup (
        touching, [&] (int k) { return found[k].reach; },
        [&] (int first, int last, int span) { advanceContactCourses (e, courses + first, last - first, span, arrivals + first, n); });

    for (int32_t i = 0; i < count; ++i)
        if (e.courses[i].active)
            advanceCourse (e, i, jobs, n, resonatorDrive, stepped[i]);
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
            for (const WaveguideString* s : { &c.unison[1], &c.unison[2], &c.fourthString })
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
    const bool anyContact = std::any_of (e.courses, e.courses + count, [] (const Course& c) { return c.active && c.contactSamples > 0; });
    if (anyContact)
        advanceCoursesWithMallets (e, jobs, count, n, resonatorDrive);
    else
        for (int32_t i = 0; i < count; ++i)
            if (e.courses[i].active)
                advanceCourse (e, i, jobs, n, resonatorDrive, nullptr);
    sumBridge (e, count, n);
    runBridgeChains (e, jobs, e.bridgeScratch.bridgeSum, n);
    runResonators (e, count, n, resonatorDrive);
    emitCourses (e, count, left, right, n);
}

void processBridge (SoundEngine& e, float& left, float& right, float resonatorDrive)
{
    processBridge (e, &left, &right, 1, resonatorDrive);
}
} // namespace corvane
