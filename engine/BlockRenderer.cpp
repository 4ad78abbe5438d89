#include "engine/BlockRenderer.h"

#include "engine/strings/CourseTuning.h"
#include "engine/mallet/MalletStrike.h"
#include "engine/strings/StringBridge.h"

#include <algorithm>
#include <cmath>

namespace corvane
{
namespace
{
// A course whose block peak stays below this is silent (-120 dB).
constexpr float silenceLevel = 1e-6f;

// No playing comes within 80 dB of this; a sample beyond it (or not a
// number) means some state has run away and must be cleared.
constexpr float runawayLevel = 1.0e4f;

bool isRunaway (float x)
{
    return ! (std::fabs (x) <= runawayLevel); // true for NaN too
}

// Output samples one trip around the course's longest unison loop takes. A
// course activated in sympathy hears the bridge at the far end of its loop,
// so it is silent for that long whatever the bridge carries.
int32_t loopOutputSamples (const SoundEngine& e, const Course& c)
{
    float period = 0.0f;
    for (const StringTuning& t : c.unisonTuning)
        period = std::max (period, t.period);
    const int32_t oversampling = std::max (e.oversampling, 1);
    return static_cast<int32_t> (std::ceil (period / static_cast<float> (oversampling)));
}

// Retirement keeps the reflection, so a damped course stays off the bridge
// if sympathy wakes it again. Only a strike sets struck, and only retiring
// or silencing a course, which clears its strings, takes it away. So a course
// that is not struck has run unison 0 alone since its last clear, and its
// other four strings still hold zeros. While a note rings, silent courses
// are retired and woken again over and over: clearing those four strings
// would be most of the cost.
void retireCourse (Course& c)
{
    if (c.struck)
        clearCourseStrings (c);
    else
        clearStringState (c.unison[0]);
    c.active = 0;
    c.struck = 0;
    c.bridgeForce = 0.0f;
}

// After a runaway in the voices: a bad value that reached the bridge has
// already entered every coupled course's loop, where it can hide in a delay
// line for a whole period before it shows, so every course is silenced, not
// just the one it showed in. The knocks and decimators start clean too.
void repairVoices (SoundEngine& e)
{
    for (Course& c : e.courses)
    {
        silenceCourse (c);
        std::fill (std::begin (c.arrival), std::end (c.arrival), 0.0f);
        c.meanArrival = 0.0f;
        c.bridgeForce = 0.0f;
        c.peak = 0.0f;
        c.previousPeak = 0.0f;
    }
    for (ImpactVoice& v : e.impactVoices)
    {
        v.samplesLeft = 0;
        v.y1 = v.y2 = v.level = 0.0f;
    }
    clearDecimatorHistory (e.decimatorLeft);
    clearDecimatorHistory (e.decimatorRight);
}

// After a runaway past the strings: everything between them and the output
// starts again from silence (designs and positions stay).
void clearOutputStage (SoundEngine& e)
{
    clearBodyConvolver (e.bodyA);
    clearBodyConvolver (e.bodyB);
    std::fill (std::begin (e.dcBlocker), std::end (e.dcBlocker), 0.0f);
    clearToneStage (e.toneStage);
}

// True when every stage behind the strings holds only zeros, so that a
// block without string or knock output would come out as zeros.
bool outputStagesQuiet (const SoundEngine& e, const Reverb* reverb)
{
    const bool knocksFree = std::all_of (std::begin (e.impactVoices), std::end (e.impactVoices),
                                         [] (const ImpactVoice& v) { return v.samplesLeft <= 0; });
    const bool bodyQuiet = (e.bodyA.inputHistory.empty() || convolverIsQuiet (e.bodyA))
                           && (e.bodyB.inputHistory.empty() || convolverIsQuiet (e.bodyB));
    const bool dcQuiet = std::all_of (std::begin (e.dcBlocker), std::end (e.dcBlocker), [] (float x) { return x == 0.0f; });
    return knocksFree && bodyQuiet && dcQuiet && toneStageIsQuiet (e.toneStage)
           && (reverb == nullptr || reverbIsQuiet (*reverb));
}

// A block of silence through quiet stages: outputs zero, and only the
// positions of the stages that keep time move on.
void renderQuietBlock (SoundEngine& e, Reverb* reverb, float* outLeft, float* outRight, int n)
{
    const float zeros[maxRenderBlock] = {};
    float unused[maxRenderBlock];
    if (! e.bodyA.inputHistory.empty() && ! e.bodyB.inputHistory.empty())
    {
        convolveBlockOn (e.vectorPath, e.bodyA, zeros, unused, unused, n);
        convolveBlockOn (e.vectorPath, e.bodyB, zeros, unused, unused, n);
    }
    if (reverb != nullptr)
        skipQuietReverb (*reverb, n);
    std::fill (outLeft, outLeft + n, 0.0f);
    std::fill (outRight, outRight + n, 0.0f);
}

// Advances the strings and bridge by n internal samples in bridge blocks,
// adding their outputs to left and right.
void renderStrings (SoundEngine& e, float* left, float* right, int n, float resonatorDrive)
{
    const int limit = bridgeBlockLimit (e);
    for (int done = 0; done < n;)
    {
        const int step = std::min (limit, n - done);
        processBridge (e, left + done, right + done, step, resonatorDrive);
        done += step;
    }
}

// Clears whatever ran away in this block: the voices, the stages behind them, or both.
void repairRunaway (SoundEngine& e, bool voices, bool outputStages)
{
    if (voices)
        repairVoices (e);
    if (outputStages)
        clearOutputStage (e);
    if (voices || outputStages)
        e.runawayRepairs += 1;
}

// Hand damping, sympathetic activation and the bridge coupling weight.
void decideCourses (SoundEngine& e, int32_t count)
{
    const EngineParams& p = e.params;
    const bool damping = p.damping > 0.0f && e.sustain < 0.5f;
    // Ring time to -60 dB: 3.08 s at the lightest damping, 0.08 s at full.
    const float ringSeconds = 3.0f * (1.0f - p.damping) + 0.08f;

    bool anyStruck = false;
    for (int32_t i = 0; i < count; ++i)
    {
        Course& c = e.courses[i];
        if (damping && c.heldCount == 0 && c.contactSamples <= 0)
            c.reflectionTarget = static_cast<float> (std::exp (-6.91 / (c.frequency * ringSeconds)));
        else
            c.reflectionTarget = 1.0f;
        anyStruck = anyStruck || (c.active && c.struck);
    }

    if (anyStruck && p.resonance > 0.0f)
        for (int32_t i = 0; i < count; ++i)
        {
            Course& c = e.courses[i];
            if (! c.active)
            {
                c.active = 1;
                c.struck = 0;
                c.silentSamples = 0;
            }
        }

    // Normalised so that the bridge's total load stays bounded however many
    // courses are sounding.
    double admittanceSum = 0.0;
    for (int32_t i = 0; i < count; ++i)
    {
        const Course& c = e.courses[i];
        if (c.active)
            admittanceSum += (c.struck ? 3.0 : 1.0) * c.admittance;
    }
    const float k = 0.006f * p.resonance;
    e.bridgeCouplingWeight = static_cast<float> (2.0 * k / (k * admittanceSum + 1.0));
}

// Shortens the struck strings' loops by the strike glide, restoring the
// nominal delays once it has died away.
void applyGlide (SoundEngine& e, int32_t count, int n)
{
    const float glideDecay = static_cast<float> (std::exp (-n / (0.08 * e.sampleRate)));
    for (int32_t i = 0; i < count; ++i)
    {
        Course& c = e.courses[i];
        if (! c.active || ! (c.glide > 0.01f || c.retunePending != 0.0f))
            continue;
        c.glide = c.struck ? c.glide * glideDecay : 0.0f;
        const float cents = c.glide > 0.01f ? c.glide : 0.0f;
        const double shrink = std::pow (2.0, -static_cast<double> (cents) / 1200.0);

        WaveguideString* strings[5] = { &c.unison[0], &c.unison[1], &c.unison[2], &c.fourthString, &c.resonator };
        const StringTuning* tunings[5] = { &c.unisonTuning[0], &c.unisonTuning[1], &c.unisonTuning[2],
                                           &c.fourthTuning, &c.resonatorTuning };
        for (int k = 0; k < 5; ++k)
        {
            const double s = k < 4 ? shrink : 1.0; // the resonator takes no glide
            const StringTuning& t = *tunings[k];
            const double loop = t.delay + static_cast<double> (t.fraction) - (1.0 - s) * t.period;
            int delay = static_cast<int> (std::floor (loop - 0.5));
            if (delay < 5)
                delay = 4;
            splitDelays (*strings[k], delay, strings[k]->strikeRatio);
            const double fraction = std::clamp (loop - delay, 0.3, 1.7);
            strings[k]->allpassCoef = static_cast<float> ((1.0 - fraction) / (1.0 + fraction));
        }
        c.retunePending = 0.0f;
    }
}

// Counts each course's silence in output samples and retires the courses
// that have been silent long enough; then starts the next block's peaks.
void retireSilentCourses (SoundEngine& e, int32_t count, int n)
{
    for (int32_t i = 0; i < count; ++i)
    {
        Course& c = e.courses[i];
        if (c.active && c.contactSamples <= 0 && c.peak < silenceLevel)
        {
            // A course has not been heard from before its first trip around
            // its loop, so that trip does not count toward the silence that
            // retires it; the count is in samples so that the host's block
            // size does not change how long a course may rest.
            c.silentSamples += n;
            if (c.silentSamples >= loopOutputSamples (e, c) + retireSilentSamples)
                retireCourse (c);
        }
        c.previousPeak = c.peak;
        c.peak = 0.0f;
    }
}
} // namespace

float softLimit (float x)
{
    const float magnitude = std::fabs (x);
    if (magnitude <= 0.8f)
        return x;
    constexpr float knee = 1.0f - 0.8f;
    const float v = (magnitude - 0.8f) / knee;
    float limited = 0.8f + knee * v / (v + 1.0f);
    if (! (limited <= 1.0f))
        limited = v > 0.0f ? 1.0f : 0.0f; // infinite or overflowing input: full scale; NaN: silence
    return std::copysign (limited, x);
}

void renderBlock (SoundEngine& e, float* outLeft, float* outRight, int n)
{
    // The per-block decisions assume at most 32 samples; a longer call is
    // rendered as consecutive blocks rather than left partly unwritten.
    for (; n > maxRenderBlock; n -= maxRenderBlock, outLeft += maxRenderBlock, outRight += maxRenderBlock)
        renderBlock (e, outLeft, outRight, maxRenderBlock);
    n = std::max (n, 0);
    const int32_t count = std::clamp (e.courseTable.count, 0, maxCourses);
    const EngineParams& p = e.params;

    decideCourses (e, count);
    applyGlide (e, count, n);

    const float resonatorDrive = 0.4f * p.resonance;
    const bool oversampled = e.oversampling == 2;
    const bool bodyReady = ! e.bodyA.inputHistory.empty() && ! e.bodyB.inputHistory.empty();
    Reverb* reverb = p.reverb > 0.0f ? e.toneStage.reverb.get() : nullptr;
    bool voiceRunaway = false;
    bool outputRunaway = false;

    // With no course sounding the bridge adds nothing, and a decimator that
    // holds only zeros turns those zeros into zeros: both are skipped.
    const bool stringsSilent = std::none_of (e.courses, e.courses + count, [] (const Course& c) { return c.active != 0; });
    const bool skipStrings = stringsSilent
                             && (! oversampled || (decimatorIsQuiet (e.decimatorLeft) && decimatorIsQuiet (e.decimatorRight)));
    if (skipStrings && oversampled)
    {
        skipQuietSamples (e.decimatorLeft, n);
        skipQuietSamples (e.decimatorRight, n);
    }
    if (skipStrings && outputStagesQuiet (e, reverb))
    {
        renderQuietBlock (e, reverb, outLeft, outRight, n);
        retireSilentCourses (e, count, n);
        return;
    }

    // Strings and bridge at the internal rate for the whole block.
    float stringsLeft[2 * maxRenderBlock] = {};
    float stringsRight[2 * maxRenderBlock] = {};
    float decimatedLeft[maxRenderBlock];
    float decimatedRight[maxRenderBlock];
    if (! skipStrings)
        renderStrings (e, stringsLeft, stringsRight, oversampled ? 2 * n : n, resonatorDrive);
    if (! skipStrings && oversampled)
    {
        decimateBlock (e.decimatorLeft, stringsLeft, decimatedLeft, n);
        decimateBlock (e.decimatorRight, stringsRight, decimatedRight, n);
    }

    // Then the knocks (only voices sounding at the block's start can sound
    // in it): the body then convolves the block at once, several samples side by side.
    ImpactVoice* knocks[impactVoiceCount];
    int knockCount = 0;
    for (ImpactVoice& v : e.impactVoices)
        if (v.samplesLeft > 0)
            knocks[knockCount++] = &v;
    float voiceLeft[maxRenderBlock];
    float voiceRight[maxRenderBlock];
    for (int i = 0; i < n; ++i)
    {
        float left = 0.0f;
        float right = 0.0f;
        if (! skipStrings && oversampled)
        {
            left = decimatedLeft[i];
            right = decimatedRight[i];
        }
        else if (! skipStrings)
        {
            left = stringsLeft[i];
            right = stringsRight[i];
        }

        // mallet knocks
        for (int k = 0; k < knockCount; ++k)
            processImpactVoice (*knocks[k], e.impactNoise, left, right);

        // Keep a runaway voice out of the filters behind it.
        if (isRunaway (left) || isRunaway (right))
        {
            voiceRunaway = true;
            left = 0.0f;
            right = 0.0f;
        }
        voiceLeft[i] = left;
        voiceRight[i] = right;
    }

    // body
    float bodyLL[maxRenderBlock], bodyLR[maxRenderBlock], bodyRL[maxRenderBlock], bodyRR[maxRenderBlock];
    if (bodyReady)
    {
        convolveBlockOn (e.vectorPath, e.bodyA, voiceLeft, bodyLL, bodyLR, n);
        convolveBlockOn (e.vectorPath, e.bodyB, voiceRight, bodyRL, bodyRR, n);
    }

    float dryLeft[maxRenderBlock];
    float dryRight[maxRenderBlock];
    for (int i = 0; i < n; ++i)
    {
        float left = voiceLeft[i];
        float right = voiceRight[i];
        if (bodyReady)
        {
            left = bodyLL[i] + bodyRL[i];
            right = bodyLR[i] + bodyRR[i];
        }

        // stereo width
        const float mid = (left + right) * 0.5f;
        const float side = (left - right) * 0.5f * p.width;
        left = mid + side;
        right = mid - side;

        // DC blocker
        float* dc = e.dcBlocker;
        const float dcLeft = left - dc[0] + 0.9995f * dc[1];
        dc[0] = left;
        dc[1] = dcLeft;
        const float dcRight = right - dc[2] + 0.9995f * dc[3];
        dc[2] = right;
        dc[3] = dcRight;

        // output gain and tone shelves
        left = dcLeft * e.outputGain;
        right = dcRight * e.outputGain;
        processToneStage (e.toneStage, left, right);
        dryLeft[i] = left;
        dryRight[i] = right;
    }

    // reverb: it hears only the dry samples, so it takes the block at once
    float wetLeft[maxRenderBlock];
    float wetRight[maxRenderBlock];
    if (reverb != nullptr)
        processReverbBlock (e.vectorPath, *reverb, dryLeft, dryRight, wetLeft, wetRight, n);

    for (int i = 0; i < n; ++i)
    {
        float left = dryLeft[i];
        float right = dryRight[i];
        if (reverb != nullptr)
        {
            left += p.reverb * wetLeft[i];
            right += p.reverb * wetRight[i];
        }

        // soft limiter
        if (isRunaway (left) || isRunaway (right))
        {
            outputRunaway = true;
            left = 0.0f;
            right = 0.0f;
        }
        outLeft[i] = softLimit (left);
        outRight[i] = softLimit (right);
    }

    repairRunaway (e, voiceRunaway, outputRunaway);
    retireSilentCourses (e, count, n);
}
} // namespace corvane
