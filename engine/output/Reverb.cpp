#include "engine/output/Reverb.h"

#include "engine/EngineConstants.h"
#include "engine/output/ReverbLanes.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace corvane
{
namespace
{
// Incommensurate delays keep the echoes from piling up on common multiples;
// the left and right diffusers differ so that a mono input leaves decorrelated.
constexpr float diffuserMs[4] = { 4.77f, 3.59f, 5.31f, 2.93f };
constexpr float lineMs[8] = { 31.3f, 37.9f, 41.5f, 47.3f, 53.1f, 59.7f, 67.9f, 73.1f };

// The diffuser's delay as it reads: below the buffer's length (which is not 0).
uint64_t diffuserDelay (const Diffuser& a)
{
    const uint64_t n = a.buffer.size();
    const uint64_t delay = static_cast<uint64_t> (a.delay);
    return delay >= n ? delay % n : delay;
}

// Where the diffuser reads in the step that writes at `pos`.
uint64_t diffuserReadPosition (const Diffuser& a, uint64_t delay)
{
    // pos < n and delay < n: the read position lies in [1, 2n) before wrapping.
    const uint64_t n = a.buffer.size();
    const uint64_t back = a.pos + n - delay;
    return back >= n ? back - n : back;
}

// One allpass step: v = x + g r is stored, r - g v leaves (v before the flush).
float runDiffuser (Diffuser& a, float x)
{
    const uint64_t n = a.buffer.size();
    const float r = a.buffer[diffuserReadPosition (a, diffuserDelay (a))];
    const float v = x + reverbDiffuserCoef * r;
    a.buffer[a.pos] = flushTiny (v);
    a.pos = a.pos + 1 == n ? 0 : a.pos + 1;
    return r - reverbDiffuserCoef * v;
}

// The value the diffuser's last step stored.
float lastStored (const Diffuser& a)
{
    return a.buffer[(a.pos == 0 ? a.buffer.size() : a.pos) - 1];
}

// Where a line read of `delay` samples lands in a buffer of n (at least 5):
// y0 was written `whole` steps ago, and the read lies the fraction t of the
// way from it toward y1, written one step earlier. The delay is clamped to
// 2 .. n - 3, so that all four points are samples already written and none is
// the one the next push will overwrite; a NaN delay reads at 2.
struct CubicPoint
{
    uint64_t whole;
    float t;
};

CubicPoint cubicPoint (uint64_t n, float delay)
{
    const float maxDelay = static_cast<float> (n - 3);
    const float d = delay > maxDelay ? maxDelay : std::fmax (2.0f, delay);
    const uint64_t i = std::min<uint64_t> (static_cast<uint64_t> (d), n - 3);
    return { i, d - static_cast<float> (i) };
}

void push (ReverbLine& line, float value)
{
    line.buffer[line.write] = value;
    line.write = line.write + 1 == line.buffer.size() ? 0 : line.write + 1;
}

// One sample of a reverb that holds only zeros and hears zeros: the
// positions move on exactly as a run would move them, and nothing else changes.
void skipQuietSample (Reverb& r)
{
    for (ReverbLine& line : r.lines)
        line.write = line.write + 1 == line.buffer.size() ? 0 : line.write + 1;
    for (Diffuser& a : r.diffusers)
        a.pos = a.pos + 1 == a.buffer.size() ? 0 : a.pos + 1;
}

// A position moved on by count steps (position and count below the length n).
uint64_t advance (uint64_t position, int32_t count, uint64_t n)
{
    const uint64_t moved = position + static_cast<uint64_t> (count);
    return moved >= n ? moved - n : moved;
}

// Finds where each line reads, and tells whether n samples can run as one
// block: every diffuser delay is at least n and every line reads its newest
// point (one newer than y0) at least n samples back, so the block reads
// nothing it stores itself; and the quiet count cannot reach its length
// before the last sample, so no sample after the first would have been
// skipped (a quiet reverb that is not skipping hears a sound at the first
// sample, which restarts the count).
bool planBlock (const Reverb& r, int32_t n, CubicPoint (&points)[8])
{
    for (const Diffuser& a : r.diffusers)
        if (a.buffer.empty() || diffuserDelay (a) < static_cast<uint64_t> (n))
            return false;
    for (int i = 0; i < 8; ++i)
    {
        const uint64_t size = r.lines[static_cast<size_t> (i)].buffer.size();
        if (size < 5)
            return false;
        points[i] = cubicPoint (size, r.length[i]);
        if (points[i].whole < static_cast<uint64_t> (n) + 1)
            return false;
    }
    const int64_t counted = reverbIsQuiet (r) ? 0 : r.quietSamples;
    return counted <= r.quietLength - n;
}

// Room for the spans of a block that wrap around their ring's end: the block
// reads and stores a span in place where it does not.
struct WrappedSpans
{
    float diffuserRead[4][maxRenderBlock];
    float diffuserStore[4][maxRenderBlock];
    float lineWindow[8][maxRenderBlock + 3];
    float linePush[8][maxRenderBlock];
};

bool wraps (const std::vector<float>& ring, uint64_t start, int32_t count)
{
    return start + static_cast<uint64_t> (count) > ring.size();
}

// count values of a ring from position start on (start below the length,
// count at most the length): in place, or copied into `wrapped`.
const float* readSpan (const std::vector<float>& ring, uint64_t start, int32_t count, float* wrapped)
{
    if (! wraps (ring, start, count))
        return ring.data() + start;
    const auto first = static_cast<int32_t> (ring.size() - start);
    std::copy_n (ring.data() + start, first, wrapped);
    std::copy_n (ring.data(), count - first, wrapped + first);
    return wrapped;
}

// Where count values to be stored from position start on go: in place, or
// into `wrapped` until storeWrapped.
float* storeSpan (std::vector<float>& ring, uint64_t start, int32_t count, float* wrapped)
{
    return wraps (ring, start, count) ? wrapped : ring.data() + start;
}

void storeWrapped (std::vector<float>& ring, uint64_t start, int32_t count, const float* wrapped)
{
    if (! wraps (ring, start, count))
        return;
    const auto first = static_cast<int32_t> (ring.size() - start);
    std::copy_n (wrapped, first, ring.data() + start);
    std::copy_n (wrapped + first, count - first, ring.data());
}

// Runs n samples (as planBlock allows) as one block on a vector path.
void runBlock (VectorPath path, Reverb& r, const CubicPoint (&points)[8], const float* inLeft, const float* inRight,
               float* wetLeft, float* wetRight, int32_t n)
{
    WrappedSpans wrapped;
    ReverbBlock b;
    b.n = n;
    b.inLeft = inLeft;
    b.inRight = inRight;
    b.wetLeft = wetLeft;
    b.wetRight = wetRight;
    for (int k = 0; k < 4; ++k)
    {
        Diffuser& a = r.diffusers[k];
        b.diffuserRead[k] = readSpan (a.buffer, diffuserReadPosition (a, diffuserDelay (a)), n, wrapped.diffuserRead[k]);
        b.diffuserStore[k] = storeSpan (a.buffer, a.pos, n, wrapped.diffuserStore[k]);
    }
    for (int i = 0; i < 8; ++i)
    {
        ReverbLine& line = r.lines[static_cast<size_t> (i)];
        const uint64_t size = line.buffer.size();
        // The first sample's y2: whole + 2 back from the write position, in [1, 2 size).
        const uint64_t oldest = line.write + size - points[i].whole - 2;
        b.lineWindow[i] = readSpan (line.buffer, oldest >= size ? oldest - size : oldest, n + 3, wrapped.lineWindow[i]);
        b.linePush[i] = storeSpan (line.buffer, line.write, n, wrapped.linePush[i]);
        b.fraction[i] = points[i].t;
        b.gain[i] = r.gain[i];
        b.dampState[i] = r.dampState[i];
    }
    b.dampCoef = r.dampCoef;

    runReverbBlock (path, b);

    for (int k = 0; k < 4; ++k)
    {
        Diffuser& a = r.diffusers[k];
        storeWrapped (a.buffer, a.pos, n, wrapped.diffuserStore[k]);
        a.pos = advance (a.pos, n, a.buffer.size());
    }
    for (int i = 0; i < 8; ++i)
    {
        ReverbLine& line = r.lines[static_cast<size_t> (i)];
        storeWrapped (line.buffer, line.write, n, wrapped.linePush[i]);
        line.write = advance (line.write, n, line.buffer.size());
        r.dampState[i] = b.dampState[i];
    }
    // The count restarts after the last loud sample and goes on through the rest.
    if (b.loud == 0)
        r.quietSamples += n;
    else
        r.quietSamples = n - 1 - (31 - __builtin_clz (b.loud));
}
} // namespace

std::unique_ptr<Reverb> buildReverb (double fs)
{
    const float fsf = static_cast<float> (fs);
    const float k = fsf * 0.001f;

    auto r = std::make_unique<Reverb>();
    r->sampleRate = fsf;

    for (int i = 0; i < 4; ++i)
    {
        const int32_t d = static_cast<int32_t> (diffuserMs[i] * fsf * 0.001f);
        Diffuser& a = r->diffusers[i];
        a.delay = d;
        a.pos = 0;
        a.buffer.assign (static_cast<size_t> (std::max (4, d + 2) + 4), 0.0f);
    }

    // Twice the nominal delay plus margin: room size goes up to 2 and the cubic
    // read needs two samples beyond its position.
    r->lines.resize (8);
    for (int i = 0; i < 8; ++i)
    {
        const int32_t h = static_cast<int32_t> (2.0f * lineMs[i] * k) + 8;
        r->lines[static_cast<size_t> (i)].buffer.assign (static_cast<size_t> (std::max (4, h) + 4), 0.0f);
        r->lines[static_cast<size_t> (i)].write = 0;
    }

    r->quietLength = 0;
    for (const ReverbLine& line : r->lines)
        r->quietLength = std::max (r->quietLength, static_cast<int64_t> (line.buffer.size()));
    for (const Diffuser& a : r->diffusers)
        r->quietLength = std::max (r->quietLength, static_cast<int64_t> (a.buffer.size()));
    r->quietSamples = r->quietLength; // every buffer starts at zero

    designReverb (*r, 1.0f, 2.0f, 0.5f);
    return r;
}

void designReverb (Reverb& r, float size, float decaySeconds, float damping)
{
    const float fs = r.sampleRate;
    // fmax/fmin put a NaN control on a bound instead of into the gains.
    const float s = std::fmin (std::fmax (size, 0.3f), 2.0f);
    const float decay = std::fmax (0.1f, decaySeconds);
    const float k = 0.001f * fs;

    for (int i = 0; i < 8; ++i)
    {
        r.length[i] = lineMs[i] * s * k;
        // A signal circulating through this line alone loses 60 dB in `decay`.
        r.gain[i] = std::pow (10.0f, -3.0f * r.length[i] / (fs * decay));
    }

    // Damping 0 leaves the highs to 18 kHz, 1 darkens the tail down to 1.5 kHz.
    const float d = std::fmin (1.0f, damping);
    const float cutoffHz = (1.0f - d) * 18000.0f + d * 1500.0f;
    r.dampCoef = 1.0f - std::exp (-static_cast<float> (twoPi) * cutoffHz / fs);
}

float readCubic (const ReverbLine& line, float delay)
{
    const uint64_t n = line.buffer.size();
    if (n < 5)
        return 0.0f; // no room for the four-point window at a delay of 2

    const auto [i, t] = cubicPoint (n, delay);

    // write < n and 2 <= i <= n - 3 put the four positions within [1, 2n),
    // so one subtraction of n wraps each; a division per point would cost
    // more than the rest of the reverb.
    const uint64_t base = line.write + n - i; // position of y0, before wrapping
    const auto wrap = [n] (uint64_t position) { return position >= n ? position - n : position; };
    const float yPrev = line.buffer[wrap (base + 1)];
    const float y0 = line.buffer[wrap (base)];
    const float y1 = line.buffer[wrap (base - 1)];
    const float y2 = line.buffer[wrap (base - 2)];

    const float c1 = 0.5f * (y1 - yPrev);
    const float c2 = yPrev - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
    const float c3 = 0.5f * (y2 - yPrev) + 1.5f * (y0 - y1);
    return ((c3 * t + c2) * t + c1) * t + y0;
}

ReverbWet processReverb (Reverb& r, float inLeft, float inRight)
{
    if (r.lines.size() != 8 || r.diffusers[0].buffer.empty())
        return {}; // released: nothing to run

    const bool silentInput = inLeft == 0.0f && inRight == 0.0f;
    if (silentInput && reverbIsQuiet (r))
    {
        skipQuietSample (r);
        return {};
    }

    // Diffusion: two allpasses in series per channel.
    const float diffL = runDiffuser (r.diffusers[1], runDiffuser (r.diffusers[0], inLeft));
    const float diffR = runDiffuser (r.diffusers[3], runDiffuser (r.diffusers[2], inRight));

    // Line outputs through their damping lowpass.
    float d[8];
    for (int i = 0; i < 8; ++i)
    {
        const float tap = readCubic (r.lines[static_cast<size_t> (i)], r.length[i]);
        const float s = flushTiny (r.dampState[i] + r.dampCoef * (tap - r.dampState[i]));
        r.dampState[i] = s;
        d[i] = s;
    }

    // Householder feedback I - (2/8) ones on the gained outputs: each line gets
    // its own output back plus a quarter of the negated sum.
    float f = 0.0f;
    for (int i = 0; i < 8; ++i)
        f += r.gain[i] * d[i];
    const float p = -0.25f * f;

    bool quiet = silentInput;
    for (const Diffuser& a : r.diffusers)
        quiet = quiet && lastStored (a) == 0.0f;
    for (int i = 0; i < 8; ++i)
    {
        const float in = (i % 2 == 0) ? diffL : diffR;
        const float value = 0.5f * in + r.gain[i] * d[i] + p;
        push (r.lines[static_cast<size_t> (i)], value);
        quiet = quiet && value == 0.0f && d[i] == 0.0f;
    }
    r.quietSamples = quiet ? r.quietSamples + 1 : 0;

    // Alternating signs keep the two outputs decorrelated from the shared sum.
    return { 0.5f * (d[0] - d[2] + d[4] - d[6]), 0.5f * (d[1] - d[3] + d[5] - d[7]) };
}

bool reverbIsQuiet (const Reverb& r)
{
    return r.quietSamples >= r.quietLength;
}

void skipQuietReverb (Reverb& r, int32_t n)
{
    for (int32_t i = 0; i < n; ++i)
        skipQuietSample (r);
}

void processReverbBlock (VectorPath path, Reverb& r, const float* inLeft, const float* inRight, float* wetLeft,
                         float* wetRight, int32_t n)
{
    for (; n > maxRenderBlock; n -= maxRenderBlock)
    {
        processReverbBlock (path, r, inLeft, inRight, wetLeft, wetRight, maxRenderBlock);
        inLeft += maxRenderBlock;
        inRight += maxRenderBlock;
        wetLeft += maxRenderBlock;
        wetRight += maxRenderBlock;
    }

    // Silence reaching a quiet reverb only moves the positions on.
    const bool released = r.lines.size() != 8 || r.diffusers[0].buffer.empty();
    int32_t i = 0;
    for (; ! released && i < n && inLeft[i] == 0.0f && inRight[i] == 0.0f && reverbIsQuiet (r); ++i)
    {
        skipQuietSample (r);
        wetLeft[i] = 0.0f;
        wetRight[i] = 0.0f;
    }

    const int32_t rest = n - i;
    if (rest <= 0)
        return;
    CubicPoint points[8];
    if (released || path == VectorPath::scalar || ! planBlock (r, rest, points))
    {
        for (; i < n; ++i)
        {
            const ReverbWet wet = processReverb (r, inLeft[i], inRight[i]);
            wetLeft[i] = wet.wetLeft;
            wetRight[i] = wet.wetRight;
        }
        return;
    }
    runBlock (path, r, points, inLeft + i, inRight + i, wetLeft + i, wetRight + i, rest);
}

void releaseDiffusers (Reverb& r)
{
    for (Diffuser& a : r.diffusers)
        std::vector<float>().swap (a.buffer);
}

void releaseReverbLines (Reverb& r)
{
    std::vector<ReverbLine>().swap (r.lines);
}
void clearReverb (Reverb& r)
{
    for (ReverbLine& line : r.lines)
        std::fill (line.buffer.begin(), line.buffer.end(), 0.0f);
    for (Diffuser& d : r.diffusers)
        std::fill (d.buffer.begin(), d.buffer.end(), 0.0f);
    std::fill (std::begin (r.dampState), std::end (r.dampState), 0.0f);
    r.quietSamples = r.quietLength;
}
} // namespace corvane
