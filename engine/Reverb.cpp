#include "engine/Reverb.h"

#include "engine/EngineConstants.h"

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
constexpr float diffuserCoef = 0.6f;
// Below this the tail is inaudible; flushing keeps it out of denormals.
constexpr float flushLevel = 1e-15f;

float flushTiny (float v)
{
    return std::fabs (v) < flushLevel ? 0.0f : v;
}

// One allpass step: v = x + g r is stored, r - g v leaves (v before the flush).
float runDiffuser (Diffuser& a, float x)
{
    const uint64_t n = a.buffer.size();
    uint64_t delay = static_cast<uint64_t> (a.delay);
    if (delay >= n)
        delay %= n;
    // pos < n and delay < n: the read position lies in [1, 2n) before wrapping.
    const uint64_t back = a.pos + n - delay;
    const float r = a.buffer[back >= n ? back - n : back];
    const float v = x + diffuserCoef * r;
    a.buffer[a.pos] = flushTiny (v);
    a.pos = a.pos + 1 == n ? 0 : a.pos + 1;
    return r - diffuserCoef * v;
}

// The value the diffuser's last step stored.
float lastStored (const Diffuser& a)
{
    return a.buffer[(a.pos == 0 ? a.buffer.size() : a.pos) - 1];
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

    // Clamped so that all four points are samples already written and none is
    // the one the next push will overwrite; a NaN delay reads at 2.
    const float maxDelay = static_cast<float> (n - 3);
    const float d = delay > maxDelay ? maxDelay : std::fmax (2.0f, delay);
    const uint64_t i = std::min<uint64_t> (static_cast<uint64_t> (d), n - 3);
    const float t = d - static_cast<float> (i);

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
