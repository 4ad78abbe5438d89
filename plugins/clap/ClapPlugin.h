// One instance of the instrument inside a CLAP host: the processor made by the
// same factory as the other deliverables, behind the plug-in table and the
// audio-ports, note-ports, params, state, timer-support, gui and posix-fd-support
// extensions.
// The host's main thread is JUCE's message thread: the instance keeps JUCE
// initialised while it lives and, where the host offers timers, dispatches
// JUCE's pending messages from a host timer so the processor's timers and
// asynchronous updates run. Each block's note and MIDI events become a
// sample-accurate MidiBuffer; host parameter values apply at block start, without
// a lock, and reach the parameters' listeners from that main-thread timer; edits
// made inside the plug-in go back to the host as output events.
#pragma once

#include "plugins/clap/ClapGui.h"
#include "plugins/clap/ClapParameters.h"
#include "plugins/clap/EventTranslation.h"
#include "plugins/clap/ParamEditQueue.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace corvane
{
class CorvaneKestrumProcessor;
} // namespace corvane

namespace corvane::clap
{
class ClapPlugin : private juce::AudioProcessorListener
{
public:
    /** Main thread, from the factory. The processor is made later, by init. */
    ClapPlugin (const PluginDescriptor& descriptor, const Host& host);
    ~ClapPlugin() override;

    /** The table handed to the host; its pluginData points back here. */
    const Plugin* table() const { return &plugin; }
    /** The processor once init has made it; an editor will be made from it. */
    juce::AudioProcessor* audioProcessor() const { return processor.get(); }

    bool init();
    bool activate (double sampleRate, uint32_t minFrames, uint32_t maxFrames);
    void deactivate();
    bool startProcessing();
    void reset();
    ProcessStatus process (const Process& block);
    const void* getExtension (const char* id) const;

    uint32_t audioPortCount (bool isInput) const;
    bool audioPortInfo (uint32_t index, bool isInput, AudioPortInfo& info) const;
    uint32_t notePortCount (bool isInput) const;
    bool notePortInfo (uint32_t index, bool isInput, NotePortInfo& info) const;

    const ParameterTable* params() const { return parameters.get(); }
    void flushParams (const InputEvents* in, const OutputEvents* out);

    bool saveState (const OutputStream* stream);
    bool loadState (const InputStream* stream);

    void onTimer (Id id);

    /** The editor window, once init has made the processor. */
    ClapGui* gui() const { return editorWindow.get(); }
    /** MIDI events dropped from blocks that brought more than the buffers hold. */
    uint64_t droppedMidi() const { return droppedMidiEvents; }

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;

    void queueEdit (const ParamEdit& edit);
    void deliverHostChanges();
    void applyHostEvents (const InputEvents* in, uint32_t frameCount);
    void sendEdits (const OutputEvents* out);
    void renderDiscarded (uint32_t frameCount);
    template <typename HostExtension>
    const HostExtension* hostExtension (const char* id) const;

    // JUCE stays initialised while any instance lives; declared first so it goes last.
    juce::SharedResourcePointer<juce::ScopedJuceInitialiser_GUI> juceLifetime;
    const Host& host;
    Plugin plugin;
    const HostParams* hostParams = nullptr;
    const HostTimerSupport* hostTimers = nullptr;
    Id dispatchTimer = invalidId;
    std::unique_ptr<juce::AudioProcessor> processor;
    CorvaneKestrumProcessor* kestrum = nullptr; // the same processor, for its own calls
    std::unique_ptr<ParameterTable> parameters;
    std::unique_ptr<ClapGui> editorWindow; // the editor goes before the processor it shows
    ParamEditQueue edits;
    HeldKeys heldKeys;
    juce::MidiBuffer midi;
    juce::MidiBuffer pieceMidi;       // one piece's share of midi, when a block is rendered in pieces
    juce::AudioBuffer<float> scratch; // stands in for host outputs we cannot use
    bool active = false;
    // Main thread: set while host values reach the listeners, so they are not echoed as edits.
    bool applyingHostChange = false;
    uint64_t droppedMidiEvents = 0; // audio thread
};
} // namespace corvane::clap
