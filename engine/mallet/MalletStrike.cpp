#include "engine/mallet/MalletStrike.h"

#include "engine/strings/CourseTuning.h"
#include "engine/EngineConstants.h"
#include "engine/Xorshift.h"

#include <algorithm>
#include <cmath>

namespace corvane
{
namespace
{
struct Mallet
{
    double mass;     // kg
    double hardness; // factor on the contact stiffness
};

// Bit 0 of the strike counter picks the mallet, so strikes alternate hands.
constexpr Mallet mallets[2] = { { 0.0011, 1.15 }, { 0.00092, 0.9 } };


// The candidate starts at voice 0 and moves to any later voice that is free
// or quieter than it, so the last free or quietest voice wins the slot. The
// candidate's level travels with it: reading it back through the index would
// make each step wait for the previous one's load.
int32_t chooseImpactVoice (const SoundEngine& e)
{
    int32_t candidate = 0;
    float candidateLevel = e.impactVoices[0].level;
    for (int32_t k = 1; k < impactVoiceCount; ++k)
    {
        const ImpactVoice& v = e.impactVoices[k];
        if (v.samplesLeft < 1 || v.level < candidateLevel)
        {
            candidate = k;
            candidateLevel = v.level;
        }
    }
    return candidate;
}

void startImpactVoice (SoundEngine& e, const Course& c, double speed, float q9)
{
    const double fs = e.impactSampleRate;
    ImpactVoice& v = e.impactVoices[chooseImpactVoice (e)];

    const float centreHz = 900.0f * (1.0f + 0.2f * (2.0f * q9 - 1.0f));
    const double f = std::min (0.45 * fs, static_cast<double> (centreHz));
    const double w = twoPi * f / fs;
    // A pole radius that shrinks with frequency keeps the resonance's Q fixed.
    const double r = std::exp (-w / static_cast<double> (1.4f));
    v.a1 = static_cast<float> (-2.0 * r * std::cos (w));
    v.a2 = static_cast<float> (r * r);
    v.b0 = static_cast<float> (0.8366600275039673 * (1.0 - r * r) / 2.0);
    v.y1 = 0.0f;
    v.y2 = 0.0f;

    const float speedSquared = static_cast<float> (speed * speed);
    v.level = speedSquared * e.params.stroke * 0.7f * e.impactLevel;
    v.levelDecay = static_cast<float> (std::exp (-6.91 / (0.07 * fs)));
    v.envDecay = static_cast<float> (std::exp (-1.0 / (0.005 * fs)));
    v.env = 1.0f;
    v.pan = c.pan;
    v.samplesLeft = static_cast<int32_t> (0.07 * fs);
}
} // namespace

void strikeCourse (SoundEngine& e, int course, float velocity)
{
    if (course < 0 || course >= maxCourses)
        return;
    Course& c = e.courses[course];
    const EngineParams& p = e.params;
    const double variation = p.variation;

    // Velocity curve: vel_curve bends the key velocity by a power of 2^(+-1.2);
    // the speed factor then spans 1 to 14, steepest at soft velocities.
    const float clampedVelocity = velocity > 0.0f ? std::min (velocity, 1.0f) : 0.0f; // NaN counts as 0
    const double curve = std::pow (2.0, -1.2 * static_cast<double> (p.vel_curve));
    const double b = std::pow (static_cast<double> (clampedVelocity), curve);
    const double speedFactor = std::pow (14.0, 1.0 - (1.0 - b) * (1.0 - b));

    // The order of the draws is part of the behaviour: rolls, note-ons and
    // strikes share this generator, so one draw more or less here changes
    // every later strike and roll interval.
    const float q1 = drawUnit (e.mainRng);
    const uint32_t counter = e.strikeCounter;
    e.strikeCounter = counter + 1;
    const float q2 = drawUnit (e.mainRng);
    const float q3 = drawUnit (e.mainRng);
    const float q4 = drawUnit (e.mainRng);
    const float q5 = drawUnit (e.mainRng);
    const float q6 = drawUnit (e.mainRng);
    const float q7 = drawUnit (e.mainRng);

    // Uneven force over the three unison strings.
    const float q345[unisonCount] = { q3, q4, q5 };
    for (int k = 0; k < unisonCount; ++k)
        c.forceWeight[k] = 1.0f - 0.4f * p.variation * q345[k];
    c.weightSum = c.forceWeight[0] + c.forceWeight[1] + c.forceWeight[2];

    // Strings 1 and 2 are hit up to 0.6 ms after string 0.
    const double spreadSamples = e.internalRate * 0.0006 * variation;
    // Capped before the conversion, so no variation can overflow the integer.
    const double longestLag = forceRingSize - 1;
    c.forceDelay[1] = static_cast<int32_t> (std::min (spreadSamples * q6, longestLag));
    c.forceDelay[2] = static_cast<int32_t> (std::min (spreadSamples * q7, longestLag));

    // Moving the strike point of a ringing course would tear its waves, so
    // only a silent course gets a new one.
    if (c.peak < 1e-7f && c.previousPeak < 1e-7f)
    {
        const float q8 = drawUnit (e.mainRng);
        c.strikePosition = c.baseStrikePosition * (1.0 + 0.15 * variation * (2.0 * q8 - 1.0));
        for (int k = 0; k < unisonCount; ++k)
        {
            c.unison[k].strikeRatio = c.strikePosition;
            splitDelays (c.unison[k], c.unisonTuning[k].delay, c.strikePosition);
        }
        c.retunePending = 1.0e9f; // the next block restores the fractional delays
    }

    const Mallet& mallet = mallets[counter & 1u];
    c.malletMass = mallet.mass;
    c.malletStiffness = std::pow (10.0, 0.6 * static_cast<double> (p.tone)) * 2000000.0 * mallet.hardness
                        * (1.0 + 0.2 * variation * (2.0 * q2 - 1.0));
    c.contactExponent = 1.5;
    const double speed = 0.25 * speedFactor * (1.0 + 0.08 * variation * (2.0 * q1 - 1.0));

    // One integration step short of the strings: the first contact sample
    // sees zero penetration and the mallet lands on the next.
    c.contactPoint = 0.0;
    c.malletPosition = -speed * c.timeStep;
    c.malletVelocity = speed;
    c.contactCount = 0;
    c.contactSamples = static_cast<int32_t> (0.004 / c.timeStep);
    c.lastForce = 0.0;

    // Pitch glide: hard strikes stretch the strings; repeated ones add up to 6 cents.
    const float speedRatio = static_cast<float> (speed) / 3.5f;
    c.glide = std::min (c.glide + 6.0f * (speedRatio * speedRatio), 6.0f);

    const float q9 = drawUnit (e.mainRng);
    startImpactVoice (e, c, speed, q9);

    c.active = 1;
    c.struck = 1;
    c.silentSamples = 0;
    c.reflectionTarget = 1.0f; // hand damping decides again at the next block
}

void processImpactVoice (ImpactVoice& v, uint32_t& noise, float& left, float& right)
{
    if (v.samplesLeft <= 0)
        return;
    v.samplesLeft -= 1;

    const float n = drawSigned (noise);
    const float x = (1.0f - v.env) * n * v.level; // swells in as env decays
    v.level = v.level * v.levelDecay;
    v.env = v.env * v.envDecay;

    const float y = v.b0 * x - v.a1 * v.y1 - v.a2 * v.y2;
    v.y2 = v.y1;
    v.y1 = y;

    left += v.pan * y;
    right += (1.0f - v.pan) * y;
}
} // namespace corvane
