// The block driver: the audio thread's way into the instrument. Each block
// takes a parameter snapshot, retunes only when a value that shapes the
// strings changed, refreshes the output stage, plays the on-screen keyboard's
// queued notes, then renders in sub-blocks of at most 32 samples up to each
// MIDI event, rolling held notes while the modulation wheel is up.
#include "processor/CorvaneKestrumProcessor.h"

#include "processor/MidiKind.h"

#include "engine/BlockRenderer.h"
#include "engine/strings/CourseTuning.h"
#include "engine/EngineBuild.h"
#include "engine/RollStep.h"
#include "engine/SoundEngine.h"
#include "engine/output/ToneStage.h"

#include <algorithm>

namespace corvane
{
namespace
{
void renderSpan (SoundEngine& e, float* left, float* right, int from, int to)
{
    for (int offset = from; offset < to;)
    {
        const int m = std::min (static_cast<int> (maxRenderBlock), to - offset);
        if (e.modWheel >= rollThreshold)
            rollStep (e, m);
        renderBlock (e, left + offset, right + offset, m);
        offset += m;
    }
}

/** A host event the instrument acts on: only these are copied into a message. */
bool isActedOn (const juce::MidiMessageMetadata& event)
{
    return actsOnInstrument (classifyMidi (event.data, event.numBytes));
}

/** Note-offs and controller moves: what must not be lost while nothing can sound. */
bool isReleaseOrController (const juce::MidiMessageMetadata& event)
{
    const MidiKind kind = classifyMidi (event.data, event.numBytes);
    return kind == MidiKind::noteOff || kind == MidiKind::controller;
}
} // namespace

void CorvaneKestrumProcessor::pushKeyboardEvent (int note, float velocity)
{
    const auto scope = keyboardFifo.write (1);
    if (scope.blockSize1 > 0)
        keyboardEvents[scope.startIndex1] = { note, velocity };
    else if (scope.blockSize2 > 0)
        keyboardEvents[scope.startIndex2] = { note, velocity };
    // A full queue drops the event.
}

void CorvaneKestrumProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    const int n = buffer.getNumSamples();
    buffer.clear();

    if (engine == nullptr)
        return;
    SoundEngine& e = *engine;

    if (buffer.getNumChannels() < 2)
    {
        // Nothing can sound, but releases and controller moves must not be
        // lost, or a note would stay held after the host restores the output.
        for (const auto event : midi)
            if (isReleaseOrController (event))
                handleMidiMessage (juce::MidiMessage (event.data, event.numBytes));
        return;
    }

    const EngineParams p = readParameters();
    const bool retune = tuningChanged (e.params, p);
    storeParams (e, p);
    updateToneControls (e.toneStage, p.eq_low, p.eq_high, p.room);
    if (retune)
        applyTuning (e, e.params);
    e.outputGain = outputGainFor (p.volume);

    // Keyboard notes act at the very start of the block, before host MIDI.
    const auto playQueued = [this] (int start, int count)
    {
        for (int i = start; i < start + count; ++i)
        {
            const KeyboardEvent& event = keyboardEvents[i];
            const int note = event.note & 0x7F;
            if (event.velocity > 0.0f)
            {
                // Above 1 (or infinite) is full velocity, never a rounding accident.
                const int velocity = juce::roundToInt (127.0f * std::min (event.velocity, 1.0f));
                handleMidiMessage (juce::MidiMessage (0x90, note, velocity));
            }
            else
            {
                handleMidiMessage (juce::MidiMessage (0x80, note, 0));
            }
        }
    };
    {
        // The slots are released when this scope ends, before rendering, so the
        // on-screen keyboard can queue again while the block renders.
        const auto scope = keyboardFifo.read (keyboardFifo.getNumReady());
        playQueued (scope.startIndex1, scope.blockSize1);
        playQueued (scope.startIndex2, scope.blockSize2);
    }

    float* left = buffer.getWritePointer (0);
    float* right = buffer.getWritePointer (1);
    int pos = 0;
    for (const auto event : midi)
    {
        const int t = std::clamp (event.samplePosition, 0, n);
        if (t > pos)
        {
            renderSpan (e, left, right, pos, t);
            pos = t;
        }
        // Everything else (system exclusive above all) is skipped before any copy is made.
        if (isActedOn (event))
            handleMidiMessage (juce::MidiMessage (event.data, event.numBytes));
    }
    renderSpan (e, left, right, pos, n);
}
} // namespace corvane
