/*
 * Builds the banner's three children: a message label, a link to the help page, and a close button
 * whose click only hides the banner, so showing it again is up to its owner. Painting draws a
 * rounded panel behind them, and resized hands out space from the right edge inwards.
 */
#include "editor/CopyWarning.h"

#include "editor/Faces.h"
#include "editor/KestrumLook.h"

namespace corvane
{
namespace
{
const char* const helpAddress = "https://quillmere.example/help";
constexpr int closeSize = 28;
constexpr int linkWidth = 100;
constexpr float cornerSize = 10.0f;
} // namespace

CopyWarning::CopyWarning() : link ("How to fix", juce::URL (helpAddress)), closeButton ("x")
{
    label.setFont (gui::Faces::font (13.0f, gui::regularFace));
    label.setColour (juce::Label::textColourId, juce::Colour (palette::lightText));
    label.setJustificationType (juce::Justification::centredLeft);
    label.setMinimumHorizontalScale (0.8f);

    link.setFont (gui::Faces::font (13.0f, gui::semiBoldFace), false, juce::Justification::centred);
    link.setColour (juce::HyperlinkButton::textColourId, juce::Colour (palette::accent));

    closeButton.setTitle ("Dismiss");
    closeButton.onClick = [this] { setVisible (false); };

    addAndMakeVisible (label);
    addAndMakeVisible (link);
    addAndMakeVisible (closeButton);
}

CopyWarning::~CopyWarning() = default;

void CopyWarning::paint (juce::Graphics& g)
{
    // Inset by half a pixel so the one-pixel outline, centred on the panel's edge, falls wholly
    // inside the component.
    const auto panel = getLocalBounds().toFloat().reduced (0.5f);
    g.setColour (juce::Colour (0xeb17110d));
    g.fillRoundedRectangle (panel, cornerSize);
    g.setColour (juce::Colour (0x99d8a660));
    g.drawRoundedRectangle (panel, cornerSize, 1.0f);
}

void CopyWarning::resized()
{
    auto area = getLocalBounds().reduced (14, 6);
    // A strip narrower than the button keeps the button whole, centred on what is left.
    closeButton.setBounds (area.removeFromRight (closeSize).withSizeKeepingCentre (closeSize, closeSize));
    link.setBounds (area.removeFromRight (linkWidth));
    // At the content's 952-unit width, this leaves 952 - 28 - 28 - 100 = 796 units for the
    // message.
    label.setBounds (area);
}
} // namespace corvane
