/*
 * Builds the settings overlay. The constructor creates three labelled combos and then thirteen
 * labelled knobs, all bound to the processor's parameter state and added as children of the page.
 * paint draws the translucent background, two headings and a divider. resized splits the width
 * inside the 30-pixel margins into four combo columns and eight knob columns.
 */
#include "editor/SettingsPage.h"

#include "editor/Faces.h"
#include "processor/CorvaneKestrumProcessor.h"

#include <algorithm>

namespace corvane
{
namespace
{
// Array order is the left-to-right order of the combo columns.
const char* const comboIds[] = { "sa", "intonation", "off_notes" };

// Read left to right, then the second row: eight knobs of playing, five of sound.
const char* const knobIds[] = { "stroke", "spread",   "variation", "strike", "roll_speed", "damping", "vel_curve",
                                "a4",     "volume",   "width",     "room",   "eq_low",     "eq_high" };

constexpr int margin = 30;
// Thirteen knobs in eight columns: the first row holds eight, the second holds five.
constexpr int knobColumns = 8;
constexpr int comboColumns = 4;
} // namespace

SettingsPage::SettingsPage (CorvaneKestrumProcessor& processor)
{
    for (const char* id : comboIds)
        combos.push_back (makeLabelledCombo (processor.valueTreeState, id, *this));
    for (const char* id : knobIds)
        knobs.push_back (makeLabelledKnob (processor.valueTreeState, id, *this));
}

SettingsPage::~SettingsPage() = default;

void SettingsPage::paint (juce::Graphics& g)
{
    // The content's background, slightly translucent over the artwork.
    g.fillAll (juce::Colour (0xf017110d));

    g.setColour (juce::Colour (0xd9d8a660));
    g.setFont (gui::Faces::font (12.0f, gui::semiBoldFace));
    g.drawText ("T U N I N G", 30, 12, 300, 16, juce::Justification::centredLeft, true);
    g.drawText ("P L A Y I N G   A N D   S O U N D", 30, 108, 400, 16, juce::Justification::centredLeft, true);

    const int dividerEnd = getWidth() - margin;
    // The divider is drawn only when the page is wider than both margins, 60 pixels.
    if (dividerEnd > margin)
    {
        g.setColour (juce::Colour (0x26d8a660));
        g.fillRect (margin, 98, dividerEnd - margin, 1);
    }
}

void SettingsPage::resized()
{
    const int width = getWidth();

    // Widths stop at zero on a page too narrow for its margins.
    const int column = (width - 2 * margin) / comboColumns;
    for (size_t i = 0; i < combos.size(); ++i)
    {
        // Width 860 gives column (860 - 60) / 4 = 200, so the combos start at x 30, 230 and 430,
        // each 176 wide. The fourth column stays empty.
        const int x = margin + (int) i * column;
        combos[i]->label.setBounds (x, 34, std::max (0, column - 24), 16);
        combos[i]->combo.setBounds (x, 54, std::max (0, column - 24), 30);
    }

    // Width 860 gives cell 100. Knob 9 lands in column 1 of row 1: its slider is at (142, 254) and
    // 76 wide, and its label is at (130, 340).
    const int cell = (width - 2 * margin) / knobColumns;
    for (size_t i = 0; i < knobs.size(); ++i)
    {
        const int col = (int) i % knobColumns;
        const int row = (int) i / knobColumns;
        // An x of 42 is the margin plus 12, which centres a slider of width cell - 24 in its cell.
        knobs[i]->slider.setBounds (42 + col * cell, 134 + 120 * row, std::max (0, cell - 24), 84);
        knobs[i]->label.setBounds (margin + col * cell, 220 + 120 * row, std::max (0, cell), 16);
    }
}
} // namespace corvane
