// The processor's side of engine preparation: a new engine for every call,
// built completely from the current parameters before it replaces the old one,
// or none when it cannot be built.
#include "processor/CorvaneKestrumProcessor.h"

#include "engine/EngineBuild.h"
#include "engine/SoundEngine.h"

namespace corvane
{
void CorvaneKestrumProcessor::prepareToPlay (double sampleRate, int)
{
    // Installing only a finished engine means the audio thread never meets a
    // half-built one. When no engine can be built for the rate (or memory runs
    // out), the old one goes too: built for another rate, it would play out of
    // tune, so the blocks stay silent until a preparation succeeds. The old
    // engine is freed here, after the pointer has moved on.
    engine = buildEngine (sampleRate, readParameters());
    clearSoundingNotes();
}

bool CorvaneKestrumProcessor::isPreparedFor (double sampleRate) const
{
    return engine != nullptr && engine->sampleRate == sampleRate;
}
} // namespace corvane
