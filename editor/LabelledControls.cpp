/*
 * Builds the settings page's labelled controls. Each factory looks up a parameter by id and sets
 * up a rotary slider or a combo box. It binds the control to the parameter through an attachment
 * kept in the returned struct, gives it a label with the parameter's upper-case name in the
 * semi-bold face, and adds both control and label to the page. The caller owns the struct; the
 * page only hosts its children.
 */
#include "editor/LabelledControls.h"

#include "editor/Faces.h"

namespace corvane
{
namespace
{
// Parameter names are at most this long where the editor shows them.
constexpr int nameLength = 32;
constexpr int valueBoxWidth = 70;
constexpr int valueBoxHeight = 15;

void setUpLabel (juce::Label& label, const juce::RangedAudioParameter& parameter, juce::Justification justification,
                 float points)
{
    // The name is cut to at most 32 characters before it is upper-cased.
    label.setText (parameter.getName (nameLength).toUpperCase(), juce::dontSendNotification);
    label.setJustificationType (justification);
    label.setFont (gui::Faces::font (points, gui::semiBoldFace));
}
} // namespace

std::unique_ptr<LabelledKnob> makeLabelledKnob (juce::AudioProcessorValueTreeState& state,
                                                const juce::String& parameterId, juce::Component& page)
{
    auto* parameter = state.getParameter (parameterId);
    jassert (parameter != nullptr);

    auto knob = std::make_unique<LabelledKnob>();
    knob->slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob->slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, valueBoxWidth, valueBoxHeight);
    // Zero alpha, so the value box below the knob draws no border.
    knob->slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000));
    knob->attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, parameterId, knob->slider);
    // The guard is attached after the attachment; the struct's member order decides which of them
    // goes first.
    knob->guard.attach (knob->slider, parameter);
    setUpLabel (knob->label, *parameter, juce::Justification::centred, 9.5f);
    page.addAndMakeVisible (knob->slider);
    page.addAndMakeVisible (knob->label);
    return knob;
}

std::unique_ptr<LabelledCombo> makeLabelledCombo (juce::AudioProcessorValueTreeState& state,
                                                  const juce::String& parameterId, juce::Component& page)
{
    // The combo needs the choice list, so the id must name a choice parameter; any other kind, or
    // a missing id, gives null here.
    auto* choice = dynamic_cast<juce::AudioParameterChoice*> (state.getParameter (parameterId));
    jassert (choice != nullptr);

    auto combo = std::make_unique<LabelledCombo>();
    // Item ids start at 1: the framework reserves 0 for "nothing selected".
    combo->combo.addItemList (choice->choices, 1);
    combo->attachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (state, parameterId, combo->combo);
    // Combo labels sit left-aligned at 11 points; knob labels are centred at 9.5.
    setUpLabel (combo->label, *choice, juce::Justification::centredLeft, 11.0f);
    page.addAndMakeVisible (combo->combo);
    page.addAndMakeVisible (combo->label);
    return combo;
}
} // namespace corvane
