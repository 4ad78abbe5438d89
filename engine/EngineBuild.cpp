// Building an engine: rates, body, reverb, string buffers, tuning and the
// first parameter snapshot, in an order that matters: the strings are tuned
// once with the defaults so that every course has a design before the reset
// marks them for re-splitting, and the snapshot's tuning is applied on top
// only when it differs, exactly as the block driver would on its first block.
#include "engine/EngineBuild.h"

#include "engine/body/BodyResponse.h"
#include "engine/strings/CourseTuning.h"
#include "engine/output/Reverb.h"
#include "engine/SoundEngine.h"

#include <algorithm>
#include <cmath>

namespace corvane
{
namespace
{
constexpr double lowestA4 = 415.0; // Hz, the lowest A4 setting

void buildBody (SoundEngine& e, double hostRate)
{
    // The response is a temporary: the convolvers copy what they need.
    const BodyResponse body = buildBodyResponse (hostRate);
    const auto& [ll, lr, rl, rr] = body.channels;
    buildBodyConvolver (e.bodyA, ll.data(), static_cast<int32_t> (ll.size()), lr.data(), static_cast<int32_t> (lr.size()));
    buildBodyConvolver (e.bodyB, rl.data(), static_cast<int32_t> (rl.size()), rr.data(), static_cast<int32_t> (rr.size()));
}

void allocateCourseStrings (SoundEngine& e)
{
    const double fsInt = e.internalRate;
    for (int32_t c = 0; c < maxCourses; ++c)
    {
        Course& course = e.courses[c];
        const int32_t a = longestLoopSamples (fsInt, c);
        for (auto& s : course.unison)
            allocateStringBuffers (s, a);
        allocateStringBuffers (course.fourthString, a);
        // The resonator sits at least 2.2 times higher.
        allocateStringBuffers (course.resonator, static_cast<int32_t> (a / 2.2) + 16);
        course.timeStep = 1.0 / fsInt;
    }
}
} // namespace

int32_t oversamplingFor (double hostRate)
{
    return hostRate < 80000.0 ? 2 : 1;
}

int32_t longestLoopSamples (double internalRate, int32_t course)
{
    // An octave below course c's chromatic note at the lowest A4, less 1 %: room
    // for every stringing, detuning and glide, plus 16 samples for the filters.
    const double lowestFrequency = lowestA4 * std::exp2 ((course - 26) / 12.0) * 0.5 * 0.99;
    return static_cast<int32_t> (internalRate / lowestFrequency) + 16;
}

bool tuningChanged (const EngineParams& stored, const EngineParams& snapshot)
{
    // Written as "not equal" so that a NaN on either side counts as a change.
    return ! (stored.a4 == snapshot.a4) || stored.sa != snapshot.sa || stored.thaat != snapshot.thaat
        || stored.intonation != snapshot.intonation || stored.off_notes != snapshot.off_notes
        || ! (stored.spread == snapshot.spread) || ! (stored.decay == snapshot.decay)
        || ! (stored.strike == snapshot.strike);
}

void storeParams (SoundEngine& e, const EngineParams& snapshot)
{
    e.params = snapshot;
    e.params.thaat = std::clamp (e.params.thaat, 0, 10);
}

float outputGainFor (float volumeDb)
{
    return std::pow (10.0f, volumeDb * 0.05f) * 0.53f;
}

std::unique_ptr<SoundEngine> buildEngine (double hostRate, const EngineParams& snapshot)
{
    if (! (hostRate >= minHostRate && hostRate <= maxHostRate))
        return nullptr;

    // Nothing may escape into the host: any failure simply yields no engine.
    try
    {
        auto e = std::make_unique<SoundEngine>();
        SoundEngine& engine = *e;

        engine.sampleRate = hostRate;
        engine.oversampling = oversamplingFor (hostRate);
        engine.internalRate = hostRate * engine.oversampling;

        // The body works at the host rate, after decimation.
        buildBody (engine, hostRate);

        ToneStage& tone = engine.toneStage;
        tone.sampleRate = hostRate;
        tone.reverb = buildReverb (hostRate);
        // Values no control can take, so the first update designs both shelves and the room.
        tone.lastRoom = -1.0f;
        tone.lastEqLow = -100.0f;
        tone.lastEqHigh = -100.0f;

        engine.impactSampleRate = hostRate;
        for (auto& voice : engine.impactVoices)
            voice.samplesLeft = 0;

        allocateCourseStrings (engine);

        applyTuning (engine, engine.params);
        resetEngine (engine);

        const bool retune = tuningChanged (engine.params, snapshot);
        storeParams (engine, snapshot);
        updateToneControls (tone, snapshot.eq_low, snapshot.eq_high, snapshot.room);
        if (retune)
            applyTuning (engine, engine.params);

        engine.outputGain = outputGainFor (engine.params.volume);
        return e;
    }
    catch (...)
    {
        return nullptr;
    }
}
} // namespace corvane
