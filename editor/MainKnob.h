// The four large knobs of the main surface, each bound to one parameter. The
// content draws their captions and end labels; the look draws the knobs.
#pragma once

#include "editor/DragGuard.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

namespace corvane
{
class CorvaneKestrumProcessor;

// Members in this order: the guard ends a drag's gesture before the attachment and the slider go.
struct MainKnob
{
    juce::Slider slider;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    DragGuard guard;
    juce::String caption;
    juce::String leftLabel;
    juce::String rightLabel;
};

/** Which parameter a main knob drives and what its ends are called. */
struct MainKnobEntry
{
    const char* parameterId;
    const char* leftLabel;
    const char* rightLabel;
};

/** The main knobs from left to right. */
inline constexpr std::array<MainKnobEntry, 4> mainKnobTable { {
    { "tone", "DARK", "BRIGHT" },
    { "resonance", "", "" },
    { "decay", "SHORT", "LONG" },
    { "reverb", "DRY", "WET" },
} };

/** A main knob bound to its parameter, shown in parent (which also hosts its value bubble);
    the caller places it and keeps it. */
std::unique_ptr<MainKnob> makeMainKnob (CorvaneKestrumProcessor& processor, const MainKnobEntry& entry,
                                        juce::Component& parent);
} // namespace corvane
