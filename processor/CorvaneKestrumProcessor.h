// The plug-in's audio processor: the root of the program's own objects in every
// deliverable. It owns the parameters, the preset library and the sound engine,
// and the small state the editor shares with the audio thread.
#pragma once

#include "editor/TimedCallback.h"
#include "engine/EngineParams.h"
#include "processor/PresetLibrary.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace corvane
{
struct SoundEngine;

/** One note queued by the on-screen keyboard; velocity 0 releases. */
struct KeyboardEvent
{
    int32_t note = 0;
    float velocity = 0.0f;
};

class CorvaneKestrumProcessor : public juce::AudioProcessor,
                                public juce::AudioProcessorValueTreeState::Listener,
                                public juce::AsyncUpdater
{
public:
    explicit CorvaneKestrumProcessor (juce::File dataFolder);
    ~CorvaneKestrumProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    void reset() override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    /** Restores a block written by getStateInformation, as setStateInformation does; false, with
        nothing changed, when the block is not one of ours or is not safe to read. */
    bool restoreState (const void* data, int sizeInBytes);
    /** True when an engine built for this sample rate is in place: prepareToPlay leaves
        none when it cannot build one for the rate asked for. */
    bool isPreparedFor (double sampleRate) const;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void handleAsyncUpdate() override;

    /** The 21 parameter values as the engine reads them. */
    EngineParams readParameters() const;
    /** Queues an on-screen keyboard note for the audio thread; velocity 0 releases. */
    void pushKeyboardEvent (int note, float velocity);
    /** Handles one MIDI message on the audio thread; requires an engine. */
    void handleMidiMessage (const juce::MidiMessage& message);
    /** Gives every parameter the preset's value (or its default) and makes it current. */
    void applyPreset (const Preset& preset);
    /** Applies the preset delta places away in the full list, wrapping around. */
    void stepPreset (int delta);

    std::function<void()> onPresetStateChanged;
    juce::AudioProcessorValueTreeState valueTreeState;
    PresetLibrary presetLibrary;
    std::atomic<float> uiScale { 0.8f };
    std::atomic<bool> showKeys { true };
    std::atomic<uint64_t> activeNotes[2] {};
    std::atomic<int> midiActivity { 0 };
    juce::AbstractFifo keyboardFifo { 64 };
    KeyboardEvent keyboardEvents[64] {};
    std::string currentPresetKey;
    std::atomic<bool> presetDirty { false };
    std::atomic<bool> loadingPreset { false };
    std::unique_ptr<SoundEngine> engine;

private:
    // A parameter may change on the audio thread (host automation), where posting a
    // message would lock the message queue; it only raises this flag, and a timer on
    // the message thread turns the flag into the notification.
    std::atomic<bool> presetNotificationPending { false };
    TimedCallback presetNotifier;

    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();
    /** Empties the sounding-note set when a reset or a new engine ends every note. */
    void clearSoundingNotes();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CorvaneKestrumProcessor)
};
} // namespace corvane
