// The settings page's controls: a knob or a combo box bound to one parameter,
// with a label that reads the parameter's name in upper case.
#pragma once

#include "editor/DragGuard.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace corvane
{
// Members in this order: the guard ends a drag's gesture before the attachment and the slider go.
struct LabelledKnob
{
    juce::Slider slider;
    juce::Label label;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    DragGuard guard;
};

struct LabelledCombo
{
    juce::ComboBox combo;
    juce::Label label;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> attachment;
};

/** A knob with its value box below, bound to a parameter and added with its label to page. */
std::unique_ptr<LabelledKnob> makeLabelledKnob (juce::AudioProcessorValueTreeState& state,
                                                const juce::String& parameterId, juce::Component& page);

/** A combo box listing a choice parameter's choices (item id = index + 1), bound to it and
    added with its label to page. */
std::unique_ptr<LabelledCombo> makeLabelledCombo (juce::AudioProcessorValueTreeState& state,
                                                  const juce::String& parameterId, juce::Component& page);
} // namespace corvane
