// The content's own surface, probed in a snapshot at scale 1: header gradient,
// background, separators, gear and keyboard icons in each state, the title's
// gold, the artwork band and its fade into the background.
#include "OpenEditor.h"

#include <BinaryData.h>

namespace corvane
{
namespace
{
using testing::over;
using testing::pixelNear;

constexpr juce::uint32 background = 0xff17110d;
constexpr juce::uint32 accent = 0xffd8a660;

/** The header band's colour on pixel row y (its centre lies half a unit lower). */
juce::uint32 headerAt (int y)
{
    const float proportion = (static_cast<float> (y) + 0.5f) / 60.0f;
    return juce::Colour (0xff221a14).interpolatedWith (juce::Colour (0xff15100c), proportion).getARGB();
}

/** The mean colour of an area of an image. */
juce::Colour meanColour (const juce::Image& image, juce::Rectangle<int> area)
{
    float sums[3] {};
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto pixel = image.getPixelAt (x, y);
            sums[0] += pixel.getFloatRed();
            sums[1] += pixel.getFloatGreen();
            sums[2] += pixel.getFloatBlue();
        }
    const auto count = static_cast<float> (area.getWidth() * area.getHeight());
    return juce::Colour::fromFloatRGBA (sums[0] / count, sums[1] / count, sums[2] / count, 1.0f);
}

/** Where the content shows an area of the embedded artwork: scaled by 0.625, its top at y = 12. */
juce::Rectangle<int> artworkSource (juce::Rectangle<int> shown)
{
    return juce::Rectangle<float> (static_cast<float> (shown.getX()) / 0.625f, static_cast<float> (shown.getY() - 12) / 0.625f,
                                   static_cast<float> (shown.getWidth()) / 0.625f, static_cast<float> (shown.getHeight()) / 0.625f)
        .toNearestInt();
}

/** Success when two colours differ by at most tolerance in each channel. */
::testing::AssertionResult coloursNear (juce::Colour actual, juce::Colour expected, int tolerance)
{
    juce::Image one (juce::Image::ARGB, 1, 1, false);
    one.setPixelAt (0, 0, actual);
    return pixelNear (one, 0, 0, expected.getARGB(), tolerance);
}

class ContentPaintingTest : public testing::OpenEditor
{
protected:
    juce::Image snapshot (const char* name)
    {
        auto image = testing::render (content(), 1.0f);
        testing::saveForViewing (image, name);
        return image;
    }
};

TEST_F (ContentPaintingTest, HeaderBackgroundAndSeparators)
{
    open();
    const auto image = snapshot ("content-plain");
    EXPECT_TRUE (pixelNear (image, 700, 3, headerAt (3), 3));
    EXPECT_TRUE (pixelNear (image, 700, 58, headerAt (58), 3));
    EXPECT_TRUE (pixelNear (image, 500, 59, headerAt (59), 3)) << "the artwork stays below the header";
    EXPECT_TRUE (pixelNear (image, 990, 500, background, 0));
    EXPECT_TRUE (pixelNear (image, 5, 655, background, 0));

    // One unit wide at x = 250, 500, 750; none left of the first knob.
    for (const int x : { 250, 500, 750 })
    {
        SCOPED_TRACE (x);
        EXPECT_TRUE (pixelNear (image, x, 560, over (background, 0x1fd8a660), 1));
        EXPECT_TRUE (pixelNear (image, x, 495, over (background, 0x1fd8a660), 1));
        EXPECT_TRUE (pixelNear (image, x - 1, 560, background, 0));
        EXPECT_TRUE (pixelNear (image, x + 1, 560, background, 0));
        EXPECT_TRUE (pixelNear (image, x, 492, background, 0)) << "starts at y = 494";
    }
    EXPECT_TRUE (pixelNear (image, 0, 560, background, 0));
}

TEST_F (ContentPaintingTest, TitleIsGold)
{
    open();
    const auto image = snapshot ("content-title");
    int goldPixels = 0;
    for (int y = 15; y < 45; ++y)
        for (int x = 34; x < 200; ++x)
            goldPixels += pixelNear (image, x, y, accent, 12) ? 1 : 0;
    EXPECT_GT (goldPixels, 40) << "the strokes of K E S T R U M";
    EXPECT_TRUE (pixelNear (image, 20, 30, headerAt (30), 3)) << "nothing left of the title";
}

TEST_F (ContentPaintingTest, GearIconInBothStates)
{
    auto& c = open().content;
    // Centre (958, 30): the hole there, the ring of the body at radius 5, a tooth tip above.
    struct Probe
    {
        int x, y;
    };
    const Probe body[] = { { 963, 30 }, { 952, 30 }, { 958, 24 }, { 958, 35 } };

    for (const bool on : { false, true })
    {
        SCOPED_TRACE (on ? "on" : "off");
        if (c.settingsButton.getToggleState() != on)
            testing::click (c.settingsButton);
        c.settingsButton.setState (juce::Button::buttonNormal); // the click's flash is over
        const auto image = snapshot (on ? "content-gear-on" : "content-gear-off");
        for (const auto& p : body)
            EXPECT_TRUE (pixelNear (image, p.x, p.y, on ? accent : over (headerAt (p.y), 0xbfe9dcc8), 3))
                << p.x << ", " << p.y;
        EXPECT_TRUE (pixelNear (image, 958, 30, headerAt (30), 3)) << "the hole";
        EXPECT_TRUE (pixelNear (image, 946, 30, headerAt (30), 3)) << "outside the outer radius";
    }
}

TEST_F (ContentPaintingTest, KeyboardIconInItsThreeStates)
{
    auto& c = open().content;
    // The button itself is transparent but, as every text button, lightens a little
    // while hovered and more while pressed; the icon shows through.
    constexpr juce::uint32 noTint = 0x00000000, hoverTint = 0x0dffffff, pressTint = 0x33ffffff;
    struct Case
    {
        const char* name;
        bool shown;
        juce::Button::ButtonState state;
        juce::uint32 colour, tint;
    };
    const Case cases[] = {
        { "on", true, juce::Button::buttonNormal, accent, noTint },
        { "on-hovered", true, juce::Button::buttonOver, accent, hoverTint },
        { "hovered", false, juce::Button::buttonOver, 0xbfe9dcc8, hoverTint },
        { "pressed", false, juce::Button::buttonDown, 0xbfe9dcc8, pressTint },
        { "normal", false, juce::Button::buttonNormal, 0x73e9dcc8, noTint },
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE (test.name);
        c.setKeyboardShown (test.shown);
        c.keyboardButton.setState (test.state);
        const auto image = snapshot ((juce::String ("content-keys-") + test.name).toRawUTF8());
        const auto colour = over (over (background, test.colour), test.tint);
        const auto gap = over (background, test.tint);
        EXPECT_TRUE (pixelNear (image, 25, 633, colour, 3)) << "first black key";
        EXPECT_TRUE (pixelNear (image, 30, 645, colour, 3)) << "joint between white keys";
        EXPECT_TRUE (pixelNear (image, 32, 645, gap, 3)) << "inside a white key";
        EXPECT_TRUE (pixelNear (image, 33, 633, gap, 3)) << "no black key between E and F";
        EXPECT_TRUE (pixelNear (image, 12, 640, background, 0)) << "left of the outline";
    }
}

/** The value box of a settings knob: the label the slider shows its value in. */
juce::Label* valueBoxOf (juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;
    return nullptr;
}

/** The pixel of an area whose channels sum highest: the core of the text drawn there. */
juce::Colour brightestIn (const juce::Image& image, juce::Rectangle<int> area)
{
    juce::Colour brightest;
    int best = -1;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto pixel = image.getPixelAt (x, y);
            const int sum = pixel.getRed() + pixel.getGreen() + pixel.getBlue();
            if (sum > best)
            {
                best = sum;
                brightest = pixel;
            }
        }
    return brightest;
}

TEST_F (ContentPaintingTest, SettingsValueBoxesShowThePalettesTextAndHighlight)
{
    auto& c = open().content;
    testing::click (c.settingsButton);
    ASSERT_TRUE (c.settingsPage.isVisible());

    // The stroke knob's box, 70 x 15 at the foot of its slider (42, 134, 93, 84) on the page,
    // which lies 60 units down: its text "40 %" is light, not the framework's white.
    const juce::Rectangle<int> box (53, 263, 70, 15);
    const auto image = snapshot ("content-value-boxes");
    EXPECT_TRUE (coloursNear (brightestIn (image, box), juce::Colour (palette::lightText), 8))
        << brightestIn (image, box).toDisplayString (false);

    // Being typed into, the box keeps the light text and selects it in the look's highlight, a
    // tint of the gold accent over the panel's fill: red above blue, where the framework's teal
    // highlight and blue-grey fill have blue above red.
    auto* label = valueBoxOf (c.settingsPage.knobs.front()->slider);
    ASSERT_NE (label, nullptr);
    label->showEditor();
    const auto editing = snapshot ("content-value-box-editing");
    label->hideEditor (true);
    EXPECT_TRUE (coloursNear (brightestIn (editing, box), juce::Colour (palette::lightText), 8))
        << brightestIn (editing, box).toDisplayString (false);
    int tinted = 0, teal = 0;
    for (int y = box.getY() + 2; y < box.getBottom() - 2; ++y)
        for (int x = box.getX(); x < box.getRight(); ++x)
        {
            const auto pixel = editing.getPixelAt (x, y);
            const auto plain = image.getPixelAt (x, y);
            if (std::abs (pixel.getRed() - plain.getRed()) + std::abs (pixel.getBlue() - plain.getBlue()) < 12)
                continue; // not changed by the highlight
            ++(pixel.getBlue() > pixel.getRed() ? teal : tinted);
        }
    EXPECT_GT (tinted, 40) << "the selection is highlighted";
    EXPECT_EQ (teal, 0);
}

TEST_F (ContentPaintingTest, ArtworkFillsTheBandAndFadesIntoTheBackground)
{
    open();
    const auto image = snapshot ("content-artwork");
    const auto artwork = juce::ImageCache::getFromMemory (BinaryData::artwork_jpg, BinaryData::artwork_jpgSize);
    ASSERT_EQ (artwork.getWidth(), 1600);
    ASSERT_EQ (artwork.getHeight(), 800);

    // Above the fade the band shows the picture itself, scaled to cover 1000 wide. The
    // areas lie off the strings, whose fine lines a downscaled drawing may thin out.
    for (const auto area : { juce::Rectangle<int> (60, 62, 20, 20), juce::Rectangle<int> (880, 370, 20, 20),
                             juce::Rectangle<int> (10, 250, 20, 20), juce::Rectangle<int> (940, 150, 20, 20),
                             juce::Rectangle<int> (470, 64, 20, 20) })
        EXPECT_TRUE (coloursNear (meanColour (image, area), meanColour (artwork, artworkSource (area)), 4))
            << area.toString();
    const auto board = meanColour (image, { 490, 190, 20, 20 });
    EXPECT_GT (board.getRed() - juce::Colour (background).getRed(), 30) << "the sound board shows";

    // The fade runs from the picture at y = 394 to the background at y = 464.
    const juce::Rectangle<int> halfWay (100, 427, 200, 4);
    const auto faded = meanColour (artwork, artworkSource (halfWay)).interpolatedWith (juce::Colour (background), 35.0f / 70.0f);
    EXPECT_TRUE (coloursNear (meanColour (image, halfWay), faded, 6));
    EXPECT_TRUE (pixelNear (image, 500, 463, background, 4));
    EXPECT_TRUE (pixelNear (image, 500, 466, background, 0)) << "nothing of the picture below the band";

    // Without a picture the band keeps the background.
    content().artwork = juce::Image();
    const auto empty = snapshot ("content-no-artwork");
    for (const int y : { 61, 200, 430, 463 })
        EXPECT_TRUE (pixelNear (empty, 500, y, background, 1)) << y; // the fade blends in rounding only
}
} // namespace
} // namespace corvane
