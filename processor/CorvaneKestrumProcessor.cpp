// The audio processor as a class: construction and destruction order, the bus
// layout (stereo out, MIDI in, no audio in), the simple overrides and the
// preset-modified notification. Block processing, MIDI, state, presets and
// engine preparation live in their own files beside this one.
#include "processor/CorvaneKestrumProcessor.h"

#include "editor/CorvaneKestrumEditor.h"
#include "engine/SoundEngine.h"

namespace corvane
{
namespace
{
// How soon after the first edit the editor hears that the preset was modified.
constexpr int presetNotificationPeriodMs = 20;
} // namespace

CorvaneKestrumProcessor::CorvaneKestrumProcessor (juce::File dataFolder)
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      valueTreeState (*this, nullptr, "CorvaneKestrum", createLayout()),
      presetLibrary (std::move (dataFolder))
{
    presetLibrary.loadFactoryPresets();
    presetLibrary.loadFavourites();
    presetLibrary.loadUserPresets();

    for (auto* parameter : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            valueTreeState.addParameterListener (ranged->getParameterID(), this);

    // Only the factory preset counts: a user preset named "Concert" must not take over start-up.
    // The editor does not exist yet, so applying notifies nobody.
    if (const Preset* startPreset = presetLibrary.findByKey ("factory/Concert"))
        applyPreset (*startPreset);

    presetNotifier.callback = [this]
    {
        if (presetNotificationPending.exchange (false))
            handleAsyncUpdate();
    };
    presetNotifier.startTimer (presetNotificationPeriodMs);
}

CorvaneKestrumProcessor::~CorvaneKestrumProcessor()
{
    // A pending notification must not reach a half-destroyed processor.
    presetNotifier.stopTimer();
    cancelPendingUpdate();
    for (auto* parameter : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            valueTreeState.removeParameterListener (ranged->getParameterID(), this);
    // The members then go in reverse declaration order, the engine first.
}

const juce::String CorvaneKestrumProcessor::getName() const { return "Quillmere Kestrum"; }

void CorvaneKestrumProcessor::releaseResources() {}

double CorvaneKestrumProcessor::getTailLengthSeconds() const { return 10.0; }

bool CorvaneKestrumProcessor::acceptsMidi() const { return true; }

bool CorvaneKestrumProcessor::producesMidi() const { return false; }

void CorvaneKestrumProcessor::reset()
{
    if (engine != nullptr)
    {
        resetEngine (*engine);
        clearSoundingNotes();
    }
}

void CorvaneKestrumProcessor::clearSoundingNotes()
{
    // The engine no longer holds any note, so no key may stay lit as sounding.
    activeNotes[0] = 0;
    activeNotes[1] = 0;
}

juce::AudioProcessorEditor* CorvaneKestrumProcessor::createEditor()
{
    return new CorvaneKestrumEditor (*this);
}

bool CorvaneKestrumProcessor::hasEditor() const { return true; }

// Presets are not host programs: hosts see one nameless program.
int CorvaneKestrumProcessor::getNumPrograms() { return 1; }

int CorvaneKestrumProcessor::getCurrentProgram() { return 0; }

void CorvaneKestrumProcessor::setCurrentProgram (int) {}

const juce::String CorvaneKestrumProcessor::getProgramName (int) { return {}; }

void CorvaneKestrumProcessor::changeProgramName (int, const juce::String&) {}

bool CorvaneKestrumProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // Missing buses read as empty sets.
    if (layouts.getMainInputChannelSet().size() > 0)
        return false;
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

void CorvaneKestrumProcessor::parameterChanged (const juce::String&, float)
{
    if (loadingPreset.load())
        return;
    // Only the clean-to-dirty change notifies; further edits find the flag already raised.
    if (presetDirty.exchange (true))
        return;
    // Neither locks nor allocates: this runs on the audio thread under host automation.
    presetNotificationPending.store (true);
}

void CorvaneKestrumProcessor::handleAsyncUpdate()
{
    if (onPresetStateChanged)
        onPresetStateChanged();
}
} // namespace corvane

// The factory every client calls: standalone holder, VST3 factory and CLAP entry.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    const auto dataFolder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                                .getChildFile ("Quillmere Audio")
                                .getChildFile ("Quillmere Kestrum");
    return new corvane::CorvaneKestrumProcessor (dataFolder);
}
