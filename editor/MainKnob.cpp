#include "editor/MainKnob.h"

#include "processor/CorvaneKestrumProcessor.h"

namespace corvane
{
namespace
{
// How long the value bubble stays after the pointer stops hovering, in milliseconds.
constexpr int bubbleTimeoutMs = 2000;
// Parameter names are at most this long where the editor shows them.
constexpr int nameLength = 32;
} // namespace

std::unique_ptr<MainKnob> makeMainKnob (CorvaneKestrumProcessor& processor, const MainKnobEntry& entry,
                                        juce::Component& parent)
{
    auto& state = processor.valueTreeState;
    auto* parameter = state.getParameter (entry.parameterId);
    jassert (parameter != nullptr);

    auto knob = std::make_unique<MainKnob>();
    knob->slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob->slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    knob->slider.setPopupDisplayEnabled (true, true, &parent, bubbleTimeoutMs);
    knob->attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, entry.parameterId, knob->slider);
    knob->guard.attach (knob->slider, parameter);
    knob->caption = parameter->getName (nameLength).toUpperCase();
    knob->leftLabel = entry.leftLabel;
    knob->rightLabel = entry.rightLabel;
    parent.addAndMakeVisible (knob->slider);
    return knob;
}
} // namespace corvane
