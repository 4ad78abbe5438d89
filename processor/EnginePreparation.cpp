// The processor's side of engine preparation: a new engine for every call,
// built completely from the current parameters before it replaces the old one.
#include "processor/CorvaneKestrumProcessor.h"

#include "engine/EngineBuild.h"
#include "engine/SoundEngine.h"

namespace corvane
{
void CorvaneKestrumProcessor::prepareToPlay (double sampleRate, int)
{
    // Installing only a finished engine means a rate no engine is built for, or a
    // build that ran out of memory, leaves the current engine (or none) in place:
    // the audio thread never meets a half-built one. The old engine is freed here,
    // after the pointer has moved on.
    if (auto fresh = buildEngine (sampleRate, readParameters()))
    {
        engine = std::move (fresh);
        clearSoundingNotes();
    }
}

bool CorvaneKestrumProcessor::isPreparedFor (double sampleRate) const
{
    return engine != nullptr && engine->sampleRate == sampleRate;
}
} // namespace corvane
