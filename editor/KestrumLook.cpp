// Knob drawing, back to front: track arc, value arc, eleven tick dots, drop
// shadow, body, cap, cap rim and pointer. Every size follows the smaller side S
// of the area, so a knob scales as a whole and stays centred in a longer area.
// Angles run clockwise from 12 o'clock, as Path::addCentredArc measures them.
#include "editor/KestrumLook.h"

#include "editor/Faces.h"

#include <algorithm>
#include <cmath>

namespace corvane
{
namespace
{
constexpr juce::uint32 trackColour = 0xff5b5450;
constexpr juce::uint32 tickColour = 0x739c8a74;
constexpr juce::uint32 shadowColour = 0x8c000000;
constexpr juce::uint32 bodyLight = 0xff5a4a3a;
constexpr juce::uint32 bodyDark = 0xff120d0a;
constexpr juce::uint32 capCentre = 0xff3a2f26;
constexpr juce::uint32 capMiddle = 0xff261e18;
constexpr juce::uint32 capEdge = 0xff15100c;
constexpr juce::uint32 capRim = 0x0fffffff;

juce::Point<float> pointAt (juce::Point<float> centre, float radius, float angle)
{
    return { centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle) };
}

void strokeArc (juce::Graphics& g, juce::Point<float> centre, float radius, float from, float to,
                float thickness, juce::uint32 colour)
{
    juce::Path arc;
    arc.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, from, to, true);
    g.setColour (juce::Colour (colour));
    g.strokePath (arc, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace

KestrumLook::KestrumLook()
{
    setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (palette::accent));
    setColour (juce::Slider::textBoxTextColourId, juce::Colour (palette::lightText));
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000));
    setColour (juce::BubbleComponent::backgroundColourId, juce::Colour (0xff362d28));
    setColour (juce::BubbleComponent::outlineColourId, juce::Colour (0x80d8a660));
    setColour (juce::Label::textColourId, juce::Colour (palette::mutedText));
    setColour (juce::Label::outlineColourId, juce::Colour (0x00000000));
    setColour (juce::TextEditor::outlineColourId, juce::Colour (0x00000000));
    setColour (juce::ComboBox::backgroundColourId, juce::Colour (palette::panel));
    setColour (juce::ComboBox::textColourId, juce::Colour (palette::lightText));
    setColour (juce::ComboBox::outlineColourId, juce::Colour (0x59d8a660));
    setColour (juce::ComboBox::arrowColourId, juce::Colour (palette::accent));
    setColour (juce::ComboBox::focusedOutlineColourId, juce::Colour (palette::accent));
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (palette::panel));
    setColour (juce::PopupMenu::textColourId, juce::Colour (palette::lightText));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0x59d8a660));
    // Text buttons show their state by text colour alone.
    setColour (juce::TextButton::buttonColourId, juce::Colour (0x00000000));
    setColour (juce::TextButton::buttonOnColourId, juce::Colour (0x00000000));
    setColour (juce::TextButton::textColourOffId, juce::Colour (palette::lightText));
    setColour (juce::TextButton::textColourOnId, juce::Colour (palette::accent));
    // A value box typed into keeps the palette: light text, the menus' highlight behind the
    // selection, the panel's fill and the gold rim a focused combo box has, not the dark scheme's
    // white, teal and blue-greys. The box's background is clear; the framework makes it opaque
    // while the box is edited.
    setColour (juce::Slider::textBoxHighlightColourId, juce::Colour (0x59d8a660));
    setColour (juce::Slider::textBoxBackgroundColourId, juce::Colour (palette::panel).withAlpha ((juce::uint8) 0));
    setColour (juce::Label::textWhenEditingColourId, juce::Colour (palette::lightText));
    setColour (juce::TextEditor::highlightedTextColourId, juce::Colour (palette::lightText));
    setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (palette::accent));
}

KestrumLook::~KestrumLook() = default;

void KestrumLook::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                    float rotaryStartAngle, float rotaryEndAngle, juce::Slider&)
{
    // Area and derived sizes.
    const auto area = juce::Rectangle<float> ((float) x, (float) y, (float) width, (float) height).reduced (2.0f);
    const float side = std::min (area.getWidth(), area.getHeight());
    const auto centre = area.getCentre();
    const float arcRadius = 0.44f * side;
    const float arcThickness = std::max (0.03f * side, 2.0f);
    const float span = rotaryEndAngle - rotaryStartAngle;
    const float angle = rotaryStartAngle + sliderPos * span;

    // Track, then the value arc over it.
    strokeArc (g, centre, arcRadius, rotaryStartAngle, rotaryEndAngle, 0.6f * arcThickness, trackColour);
    strokeArc (g, centre, arcRadius, rotaryStartAngle, angle, arcThickness, palette::accent);

    // Tick dots just outside the arc; the product i * span is divided by 10 so the last dot lands on the end.
    g.setColour (juce::Colour (tickColour));
    const float dotDiameter = 0.55f * arcThickness;
    const float dotRadius = arcRadius + 1.9f * arcThickness;
    for (int i = 0; i <= 10; ++i)
    {
        const float theta = rotaryStartAngle + (float) i * span / 10.0f;
        const auto dot = pointAt (centre, dotRadius, theta);
        g.fillEllipse (dot.x - 0.5f * dotDiameter, dot.y - 0.5f * dotDiameter, dotDiameter, dotDiameter);
    }

    // Knob body square.
    const float knobRadius = 0.33f * side;
    const juce::Rectangle<float> knob (centre.x - knobRadius, centre.y - knobRadius, 2.0f * knobRadius, 2.0f * knobRadius);

    // Drop shadow.
    g.setColour (juce::Colour (shadowColour));
    g.fillEllipse (knob.translated (0.0f, 0.03f * side).expanded (0.02f * side));

    // Body: lit from the top left.
    g.setGradientFill (juce::ColourGradient (juce::Colour (bodyLight), knob.getTopLeft(),
                                             juce::Colour (bodyDark), knob.getBottomRight(), false));
    g.fillEllipse (knob);

    // Cap: the radial gradient reaches its last stop at the square's corner, not on the circle.
    const float inset = 0.12f * knobRadius;
    const auto cap = knob.reduced (inset);
    juce::ColourGradient capGradient (juce::Colour (capCentre), cap.getCentre(),
                                      juce::Colour (capEdge), cap.getBottomRight(), true);
    capGradient.addColour (0.6, juce::Colour (capMiddle));
    g.setGradientFill (capGradient);
    g.fillEllipse (cap);

    // Cap rim. A cap of no size has no rim: stroking its empty outline would leave a speck.
    if (! cap.isEmpty())
    {
        g.setColour (juce::Colour (capRim));
        g.drawEllipse (cap, 1.0f);
    }

    // Pointer.
    g.setColour (juce::Colour (palette::lightText));
    g.drawLine (juce::Line<float> (pointAt (centre, 0.25f * knobRadius, angle), pointAt (centre, 0.82f * knobRadius, angle)),
                std::max (0.018f * side, 1.5f));
}

juce::Font KestrumLook::getPopupMenuFont()
{
    return gui::Faces::font (14.0f, gui::regularFace);
}

juce::Font KestrumLook::getComboBoxFont (juce::ComboBox&)
{
    return getPopupMenuFont();
}
} // namespace corvane
