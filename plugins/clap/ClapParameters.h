// The processor's parameters as a CLAP host sees them. Each parameter gets a
// host id that hosts store in projects and automation, so it must never change:
// it is the 32-bit FNV-1a hash of the parameter's string id, which survives any
// reordering or addition of parameters. Values cross in plain units (the
// parameter's own range); texts go through the parameter's own text functions.
#pragma once

#include "plugins/clap/ClapExtensions.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <vector>

namespace corvane::clap
{
/** The host id of the parameter with this string id. */
Id hostParamId (const juce::String& parameterId);

class ParameterTable
{
public:
    /** Indexes the processor's ranged parameters in their layout order; the tree holds them,
        and its listener (the processor's own) hears of host changes as the tree's listeners would. */
    ParameterTable (juce::AudioProcessor& processor, juce::AudioProcessorValueTreeState& tree,
                    juce::AudioProcessorValueTreeState::Listener& treeListener);

    /** Number of parameters the host sees. */
    uint32_t count() const { return static_cast<uint32_t> (entries.size()); }
    /** Fills the host's description of the parameter at index; false past the end. */
    bool getInfo (uint32_t index, ParamInfo& info) const;
    /** The current plain value; false for an unknown id. */
    bool getValue (Id id, double& value) const;
    /** The parameter's text for a plain value, cut to fit the buffer; false if it cannot be given. */
    bool valueToText (Id id, double value, char* buffer, uint32_t capacity) const;
    /** The plain value the parameter reads from text; false for unknown ids and unreadable text. */
    bool textToValue (Id id, const char* text, double& value) const;
    /** Sets a parameter from a host's plain value, clamped to its range, where the processor
        reads it at its next block: without a lock or a heap call, so the audio thread may call
        it. Its listeners hear of it later, from deliverHostChanges. NaN and unknown ids change
        nothing and return false. */
    bool setFromHost (Id id, double value);
    /** Main thread: tells the listeners (and the state tree) of every value set from the host
        since the last call. */
    void deliverHostChanges();
    /** The host id and plain value of the parameter at the processor's parameter index. */
    bool describeEdit (int processorIndex, float normalised, Id& id, double& value) const;

private:
    struct Entry
    {
        Id id;
        juce::RangedAudioParameter* parameter;
        std::atomic<float>* plainValue; // the tree's copy, which the processor reads every block
    };

    const Entry* find (Id id) const;

    juce::AudioProcessorValueTreeState& tree;
    juce::AudioProcessorValueTreeState::Listener& treeListener;
    std::vector<Entry> entries;             // layout order
    std::vector<int> entryOfProcessorIndex; // processor parameter index -> entry, -1 if not ranged
    std::unique_ptr<std::atomic<bool>[]> undelivered; // per entry: set from the host, listeners not yet told
};
} // namespace corvane::clap
