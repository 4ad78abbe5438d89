// The settings page at the content's placement (1000 x 404): where every
// control lies, what the labels read, the combos' items, and the painted
// headings and divider.
#include "editor/SettingsPage.h"

#include "editor/KestrumLook.h"

#include "EditorTestKit.h"

#include <gtest/gtest.h>

namespace corvane
{
namespace
{
// The heading and divider colours are partly transparent, so the tests compare pixels with them
// blended over pageFill through testing::over, not with the raw values.
constexpr juce::uint32 pageFill = 0xf017110d;
constexpr juce::uint32 headingColour = 0xd9d8a660;
constexpr juce::uint32 dividerColour = 0x26d8a660;

class SettingsPageTest : public ::testing::Test
{
protected:
    SettingsPageTest()
    {
        page.setLookAndFeel (&look);
        // Every expected rectangle in the tests below assumes this 1000 x 404 placement.
        page.setBounds (0, 0, 1000, 404);
    }
    ~SettingsPageTest() override { page.setLookAndFeel (nullptr); }

    // Members are built in order, so the page is made after the processor and look it uses and
    // destroyed before either of them.
    std::unique_ptr<CorvaneKestrumProcessor> processor = testing::makeProcessor();
    KestrumLook look;
    SettingsPage page { *processor };
};

/** The smallest rectangle holding every pixel of a band of rows that is near the colour. */
juce::Rectangle<int> inkBounds (const juce::Image& image, int fromRow, int toRow, juce::uint32 colour, int tolerance)
{
    // The first matching pixel seeds the bounds and each later match widens them. Rows run from
    // fromRow up to but not including toRow, across every column. With no match, the default empty
    // rectangle is returned.
    juce::Rectangle<int> bounds;
    bool any = false;
    for (int y = fromRow; y < toRow; ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (testing::pixelNear (image, x, y, colour, tolerance))
            {
                const juce::Rectangle<int> pixel (x, y, 1, 1);
                bounds = any ? bounds.getUnion (pixel) : pixel;
                any = true;
            }
    return bounds;
}

TEST_F (SettingsPageTest, ControlsLieInTheirColumnsAndRows)
{
    // These counts guard the fixed-size indexing of both loops below.
    ASSERT_EQ (page.combos.size(), 3u);
    ASSERT_EQ (page.knobs.size(), 13u);

    // Four combo columns of 235, each control 211 wide.
    const int comboX[] = { 30, 265, 500 };
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (page.combos[i]->label.getBounds(), juce::Rectangle<int> (comboX[i], 34, 211, 16));
        EXPECT_EQ (page.combos[i]->combo.getBounds(), juce::Rectangle<int> (comboX[i], 54, 211, 30));
    }

    // Eight knob cells of 117: eight knobs in the first row, five in the second.
    struct Cell
    {
        int column, row;
    };
    const Cell cells[] = { { 0, 0 }, { 1, 0 }, { 2, 0 }, { 3, 0 }, { 4, 0 }, { 5, 0 }, { 6, 0 },
                           { 7, 0 }, { 0, 1 }, { 1, 1 }, { 2, 1 }, { 3, 1 }, { 4, 1 } };
    for (size_t i = 0; i < 13; ++i)
    {
        SCOPED_TRACE (i);
        // Rows sit 120 apart. The slider is 12 in from its 117-wide cell, so 93 + 2 × 12 fills it,
        // and the label starts 2 below the slider's 84-high box. For example, knob 9 (column 1,
        // row 1) expects its slider at (159, 254, 93, 84) and its label at (147, 340, 117, 16).
        const int top = cells[i].row == 0 ? 134 : 254;
        const int labelTop = cells[i].row == 0 ? 220 : 340;
        EXPECT_EQ (page.knobs[i]->slider.getBounds(), juce::Rectangle<int> (42 + 117 * cells[i].column, top, 93, 84));
        EXPECT_EQ (page.knobs[i]->label.getBounds(), juce::Rectangle<int> (30 + 117 * cells[i].column, labelTop, 117, 16));
    }
}

TEST_F (SettingsPageTest, LabelsReadTheParameterNamesInUpperCase)
{
    const char* comboLabels[] = { "SA", "INTONATION", "OFF-RAGA NOTES" };
    const char* knobLabels[] = { "STROKE",   "UNISON SPREAD", "VARIATION",  "STRIKE POINT", "ROLL SPEED",
                                 "HAND DAMPING", "VELOCITY CURVE", "A4 TUNING", "VOLUME",      "STEREO WIDTH",
                                 "ROOM SIZE", "BASS EQ",       "TREBLE EQ" };
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (page.combos[i]->label.getText(), comboLabels[i]);
        EXPECT_EQ (page.combos[i]->label.getJustificationType(), juce::Justification (juce::Justification::centredLeft));
    }
    for (size_t i = 0; i < 13; ++i)
    {
        EXPECT_EQ (page.knobs[i]->label.getText(), knobLabels[i]);
        EXPECT_EQ (page.knobs[i]->label.getJustificationType(), juce::Justification (juce::Justification::centred));
        EXPECT_EQ (page.knobs[i]->slider.getTextBoxPosition(), juce::Slider::TextBoxBelow);
        EXPECT_TRUE (page.knobs[i]->slider.isTextBoxEditable());
    }
    EXPECT_EQ (page.knobs[7]->label.getFont().getTypefaceStyle(), "Semi Bold");
    // Ascent plus descent is the font's full line height, expected at 1.21 times its size: 1.21 ×
    // 9.5 ≈ 11.5 for this knob label and 1.21 × 11 ≈ 13.3 for the combo label.
    EXPECT_NEAR (page.knobs[7]->label.getFont().getAscent() + page.knobs[7]->label.getFont().getDescent(), 1.21f * 9.5f, 0.1f);
    EXPECT_NEAR (page.combos[0]->label.getFont().getAscent() + page.combos[0]->label.getFont().getDescent(), 1.21f * 11.0f, 0.1f);
}

TEST_F (SettingsPageTest, CombosListTheChoicesFromItemOneAndFollowTheParameter)
{
    const char* ids[] = { "sa", "intonation", "off_notes" };
    for (size_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (ids[i]);
        // The cast gives null if the parameter is not a choice, and the assertion then ends this
        // case.
        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (processor->valueTreeState.getParameter (ids[i]));
        ASSERT_NE (choice, nullptr);
        auto& combo = page.combos[i]->combo;
        ASSERT_EQ (combo.getNumItems(), choice->choices.size());
        // ComboBox reserves ID 0 for no selection, so choice index i shows as item ID i + 1. With
        // n choices, the last item's ID is n.
        EXPECT_EQ (combo.getItemId (0), 1);
        EXPECT_EQ (combo.getItemText (0), choice->choices[0]);
        EXPECT_EQ (combo.getItemId (combo.getNumItems() - 1), choice->choices.size());

        // The last choice set on the parameter shows as the last item, and the other way round.
        const int last = choice->choices.size() - 1;
        choice->setValueNotifyingHost (choice->convertTo0to1 ((float) last));
        EXPECT_EQ (combo.getSelectedId(), last + 1);
        // A synchronous notification lets the attachment write the parameter before getIndex is
        // read.
        combo.setSelectedId (1, juce::sendNotificationSync);
        EXPECT_EQ (choice->getIndex(), 0);
    }
}

TEST_F (SettingsPageTest, HeadingsAndDividerArePainted)
{
    const auto image = testing::render (page);
    testing::saveForViewing (image, "settings-page");
    const auto heading = testing::over (pageFill, headingColour);

    // Each heading's ink starts at the left margin and lies within its box.
    const auto tuning = inkBounds (image, 0, 32, heading, 30);
    EXPECT_TRUE (juce::Rectangle<int> (30, 12, 300, 16).contains (tuning)) << tuning.toString();
    EXPECT_LE (tuning.getX(), 33);
    EXPECT_GT (tuning.getWidth(), 40);
    const auto playing = inkBounds (image, 100, 132, heading, 30);
    EXPECT_TRUE (juce::Rectangle<int> (30, 108, 400, 16).contains (playing)) << playing.toString();
    EXPECT_LE (playing.getX(), 33);
    EXPECT_GT (playing.getWidth(), tuning.getWidth()); // the longer heading

    // Background and divider, between the headings' rows.
    EXPECT_TRUE (testing::pixelNear (image, 500, 97, pageFill, 3));
    EXPECT_TRUE (testing::pixelNear (image, 500, 98, testing::over (pageFill, dividerColour), 3));
    EXPECT_TRUE (testing::pixelNear (image, 30, 98, testing::over (pageFill, dividerColour), 3));
    EXPECT_TRUE (testing::pixelNear (image, 969, 98, testing::over (pageFill, dividerColour), 3));
    EXPECT_TRUE (testing::pixelNear (image, 29, 98, pageFill, 3));
    EXPECT_TRUE (testing::pixelNear (image, 970, 98, pageFill, 3));
}

TEST_F (SettingsPageTest, DividerNeedsMoreThanTheMargins)
{
    struct Case
    {
        int width;
        bool divider;
    };
    const Case cases[] = { { 61, true }, { 60, false }, { 45, false }, { 10, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        // The height of 120 keeps row 98 inside the page at every width tried.
        page.setSize (c.width, 120);
        const auto image = testing::render (page);
        int dividerPixels = 0;
        for (int x = 0; x < c.width; ++x)
            dividerPixels += testing::pixelNear (image, x, 98, testing::over (pageFill, dividerColour), 3) ? 1 : 0;
        // With 30 pixels of margin each side, the divider covers width − 60 columns. Width 61
        // leaves one column at x = 30, while widths of 60 or less leave none.
        EXPECT_EQ (dividerPixels, c.divider ? c.width - 60 : 0);
    }
}
} // namespace
} // namespace corvane
