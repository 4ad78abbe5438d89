// The editor's look and feel: the framework's dark scheme with the product's
// warm palette, one fixed knob drawing, and the Regular Inter face at 14 points
// for combo boxes and their menus. Each editor content owns one and installs it
// on itself, so every child draws with it.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace corvane
{
/** The editor palette, ARGB. */
namespace palette
{
constexpr juce::uint32 background = 0xff17110d;
constexpr juce::uint32 accent = 0xffd8a660;
constexpr juce::uint32 lightText = 0xffe9dcc8;
constexpr juce::uint32 mutedText = 0xff9c8a74;
constexpr juce::uint32 panel = 0xff221913;
} // namespace palette

class KestrumLook : public juce::LookAndFeel_V4
{
public:
    /** The default dark scheme with twenty-five colours replaced by the palette. */
    KestrumLook();
    ~KestrumLook() override;

    /** Draws a knob in the fixed style; the slider's own colours are not consulted. */
    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

    /** The Regular face at 14 points. */
    juce::Font getPopupMenuFont() override;

    /** The popup menu's font, whatever the combo box's height. */
    juce::Font getComboBoxFont (juce::ComboBox& comboBox) override;
};
} // namespace corvane
