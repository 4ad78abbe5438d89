// The hidden banner: children laid out at the content's placement and on
// banners too narrow for them, hidden from construction, dismissed by "x", and
// its panel, outline and link painted in the palette.
#include "editor/CopyWarning.h"

#include "editor/KestrumLook.h"

#include "EditorTestKit.h"

#include <gtest/gtest.h>

namespace corvane
{
namespace
{
using Bounds = juce::Rectangle<int>;

TEST (CopyWarning, ChildrenLieWhereTheBannerHasRoom)
{
    struct Case
    {
        int width;
        Bounds label, link, close;
    };
    const Case cases[] = {
        // The content's placement.
        { 952, { 14, 6, 796, 32 }, { 810, 6, 100, 32 }, { 910, 8, 28, 28 } },
        // Just room for the close button: link and message get nothing.
        { 56, { 14, 6, 0, 32 }, { 14, 6, 0, 32 }, { 14, 8, 28, 28 } },
        // Narrower still: the button stays 28 x 28, centred on the shrunken strip.
        { 40, { 14, 6, 0, 32 }, { 14, 6, 0, 32 }, { 6, 8, 28, 28 } },
        { 20, { 14, 6, 0, 32 }, { 14, 6, 0, 32 }, { 0, 8, 28, 28 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        CopyWarning warning;
        warning.setBounds (24, 344, c.width, 44);
        EXPECT_EQ (warning.label.getBounds(), c.label);
        EXPECT_EQ (warning.link.getBounds(), c.link);
        EXPECT_EQ (warning.closeButton.getBounds(), c.close);
    }
}

TEST (CopyWarning, HiddenFromConstructionAndDismissedByTheCloseButton)
{
    juce::Component content;
    content.setBounds (0, 0, 1000, 664);
    CopyWarning warning;
    content.addChildComponent (warning);
    warning.setBounds (24, 344, 952, 44);
    content.setSize (1100, 700);
    EXPECT_FALSE (warning.isVisible());
    EXPECT_TRUE (warning.label.getText().isEmpty());

    // Its parts are ready to show; "x" hides the banner again.
    for (juce::Component* child : { (juce::Component*) &warning.label, (juce::Component*) &warning.link, (juce::Component*) &warning.closeButton })
        EXPECT_TRUE (child->isVisible());
    EXPECT_EQ (warning.closeButton.getButtonText(), "x");
    EXPECT_EQ (warning.closeButton.getTitle(), "Dismiss");
    EXPECT_EQ (warning.link.getButtonText(), "How to fix");
    EXPECT_EQ (warning.link.getURL().getSubPath(), "help");

    warning.setVisible (true);
    warning.closeButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_FALSE (warning.isVisible());
}

TEST (CopyWarning, PaintsAPanelWithAnOutlineAndAnAccentLink)
{
    constexpr juce::uint32 backdrop = 0xff000000;
    constexpr juce::uint32 fill = 0xeb17110d;
    constexpr juce::uint32 outline = 0x99d8a660;

    struct Bench : juce::Component
    {
        Bench()
        {
            setLookAndFeel (&look);
            addAndMakeVisible (warning);
            setBounds (0, 0, 952, 44);
            warning.setBounds (getLocalBounds());
        }
        ~Bench() override { setLookAndFeel (nullptr); }
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (backdrop)); }

        KestrumLook look;
        CopyWarning warning;
    } bench;
    bench.warning.label.setText ("A message", juce::dontSendNotification);
    const auto image = testing::render (bench);
    testing::saveForViewing (image, "copy-warning");

    const auto panel = testing::over (backdrop, fill);
    EXPECT_TRUE (testing::pixelNear (image, 500, 22, panel, 3));
    // The outline's inner half covers the edge rows; the corners stay clear of the panel.
    const auto edge = testing::over (testing::over (backdrop, juce::Colour (fill).withMultipliedAlpha (0.5f).getARGB()), outline);
    EXPECT_TRUE (testing::pixelNear (image, 476, 0, edge, 8));
    EXPECT_TRUE (testing::pixelNear (image, 476, 43, edge, 8));
    EXPECT_TRUE (testing::pixelNear (image, 0, 22, edge, 8));
    EXPECT_TRUE (testing::pixelNear (image, 0, 0, backdrop, 3));

    // The link's text is drawn in the accent colour inside its bounds.
    int accentPixels = 0;
    const auto linkArea = bench.warning.link.getBounds();
    for (int y = linkArea.getY(); y < linkArea.getBottom(); ++y)
        for (int x = linkArea.getX(); x < linkArea.getRight(); ++x)
            accentPixels += testing::pixelNear (image, x, y, testing::over (panel, palette::accent), 24) ? 1 : 0;
    EXPECT_GT (accentPixels, 20);
}
} // namespace
} // namespace corvane
