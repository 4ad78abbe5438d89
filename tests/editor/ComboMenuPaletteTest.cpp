// A combo box's menu, opened with a click in the plug-in editor in a host's
// window, shows the palette: the panel's fill, light item names, and the
// current item under the gold highlight (its name and tick keep the dark
// scheme's highlighted text). Runs under a window manager
// (EditorTestsUnderWindowManager.Other).
#include "HostedEditor.h"

#include "editor/KestrumLook.h"

#include <algorithm>
#include <vector>

namespace corvane
{
namespace
{
/** The window of the open pop-up menu, or null. */
juce::Component* openMenu (const juce::Component& editorWindow)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c != &editorWindow && c->isVisible())
            return c;
    return nullptr;
}

juce::Colour colourOf (uint32_t rgb) { return juce::Colour (0xff000000 | rgb); }

/** The pixels of a row of the capture that are near a colour. */
int pixelsNear (const testing::Capture& shot, int y, juce::uint32 argb, int tolerance)
{
    int count = 0;
    for (int x = 0; x < shot.width; ++x)
    {
        const auto pixel = colourOf (shot.at (x, y));
        const auto target = juce::Colour (argb);
        if (std::abs (pixel.getRed() - target.getRed()) <= tolerance && std::abs (pixel.getGreen() - target.getGreen()) <= tolerance
            && std::abs (pixel.getBlue() - target.getBlue()) <= tolerance)
            ++count;
    }
    return count;
}

TEST (ComboMenuUnderWindowManager, TheThaatMenuShowsThePalette)
{
    ASSERT_TRUE (testing::X11Session().isOpen()) << "run under tests/support/run-with-display.sh --window-manager";
    testing::HostedEditor hosted (juce::AudioProcessor::wrapperType_VST3);
    hosted.open();
    testing::HostKeyboardCheck check (hosted.session, hosted.view());
    ASSERT_TRUE (check.click (800, 33));
    juce::Component* menu = nullptr;
    ASSERT_TRUE (check.runUntil ([&] { return (menu = openMenu (hosted.frame)) != nullptr; })) << "the menu opened";
    hosted.run (300);

    const auto area = menu->getScreenBounds();
    const auto shot = hosted.session.captureScreen (area.getX(), area.getY(), area.getWidth(), area.getHeight());
    const int rows = shot.height;
    int panelRows = 0;
    std::vector<bool> highlighted (static_cast<size_t> (rows), false);
    for (int y = 2; y < rows - 2; ++y)
    {
        // Most of a row is fill: the panel's, or on the current item the gold highlight over it.
        panelRows += pixelsNear (shot, y, palette::panel, 2) > shot.width / 2 ? 1 : 0;
        highlighted[static_cast<size_t> (y)] = pixelsNear (shot, y, testing::over (palette::panel, 0x59d8a660), 3) > shot.width / 2;
    }
    EXPECT_GT (panelRows, rows / 2) << "the panel's fill";
    EXPECT_GT (std::count (highlighted.begin(), highlighted.end(), true), 10) << "the current item, Bilawal, under the highlight";

    // The other items' names are light: their brightest pixel is the light text.
    juce::Colour brightest;
    for (int y = 2; y < rows - 2; ++y)
        for (int x = 2; x < shot.width - 2; ++x)
            if (! highlighted[static_cast<size_t> (y)] && colourOf (shot.at (x, y)).getPerceivedBrightness() > brightest.getPerceivedBrightness())
                brightest = colourOf (shot.at (x, y));
    EXPECT_LE (std::abs (brightest.getRed() - 0xe9), 12) << brightest.toDisplayString (false);
    EXPECT_LE (std::abs (brightest.getGreen() - 0xdc), 12) << brightest.toDisplayString (false);
    EXPECT_LE (std::abs (brightest.getBlue() - 0xc8), 12) << brightest.toDisplayString (false);

    juce::PopupMenu::dismissAllActiveMenus();
    hosted.run (100);
}
} // namespace
} // namespace corvane
