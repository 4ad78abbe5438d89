// The content's own surface, probed in a snapshot at scale 1: header gradient,
// background, separators, gear and keyboard icons in each state, the title's
// gold, the artwork band and its fade into the background; the painted text
// (the letter-spaced captions, the end labels, none beside Resonance, the
// version, the thaat caption beside its box) where its box and alignment put
// it, as wide as its font makes it and in its colour; the preset frame; and
// the palette in the thaat box and the preset buttons.
#include "OpenEditor.h"

#include "editor/Faces.h"

#include <BinaryData.h>

#include <functional>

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

/** The text drawn in an area: the bounds of the pixels that stand out from the ground under
    them, and the one that stands out most. */
struct Ink
{
    juce::Rectangle<int> bounds;
    juce::Colour strongest;
    juce::Colour groundUnderStrongest;
    int pixels = 0;
};

/** Largest difference of one colour channel. */
int channelDistance (juce::Colour a, juce::Colour b)
{
    return std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()) });
}

Ink inkIn (const juce::Image& image, juce::Rectangle<int> area, const std::function<juce::Colour (int y)>& ground)
{
    Ink ink;
    int strongest = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto pixel = image.getPixelAt (x, y);
            const int distance = channelDistance (pixel, ground (y));
            if (distance <= 24)
                continue;
            ink.bounds = ink.pixels == 0 ? juce::Rectangle<int> (x, y, 1, 1) : ink.bounds.getUnion ({ x, y, 1, 1 });
            ++ink.pixels;
            if (distance > strongest)
            {
                strongest = distance;
                ink.strongest = pixel;
                ink.groundUnderStrongest = ground (y);
            }
        }
    return ink;
}

/** Success when the ink's strongest pixel lies on the way from its ground to the text's colour
    drawn over that ground, at least most of the way: thin antialiased strokes seldom reach the
    full colour, but they reach no other. */
::testing::AssertionResult inkOfColour (const Ink& ink, juce::uint32 textArgb)
{
    const auto target = juce::Colour (over (ink.groundUnderStrongest.getARGB(), textArgb));
    const float from[] = { ink.groundUnderStrongest.getFloatRed(), ink.groundUnderStrongest.getFloatGreen(), ink.groundUnderStrongest.getFloatBlue() };
    const float to[] = { target.getFloatRed(), target.getFloatGreen(), target.getFloatBlue() };
    const float seen[] = { ink.strongest.getFloatRed(), ink.strongest.getFloatGreen(), ink.strongest.getFloatBlue() };
    float along = 0.0f, length = 0.0f;
    for (int c = 0; c < 3; ++c)
    {
        along += (seen[c] - from[c]) * (to[c] - from[c]);
        length += (to[c] - from[c]) * (to[c] - from[c]);
    }
    const float t = along / length;
    float aside = 0.0f;
    for (int c = 0; c < 3; ++c)
        aside = std::max (aside, std::abs (seen[c] - (from[c] + t * (to[c] - from[c]))));
    if (t >= 0.6f && t <= 1.05f && aside * 255.0f <= 10.0f)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "strongest ink 0x" << ink.strongest.toDisplayString (false) << " lies "
                                         << t << " of the way to 0x" << target.toDisplayString (false) << ", "
                                         << aside * 255.0f << " aside";
}

/** How many pixels a text draws in a font, colour and box over a ground of one colour: the
    amount of ink that tells a face's weight. */
int inkPixelsOf (const juce::String& text, float points, int face, juce::uint32 argb, juce::Rectangle<float> box,
                 juce::Justification justification, juce::Colour ground)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt (box.getRight()) + 2, juce::roundToInt (box.getBottom()) + 2, true);
    juce::Graphics g (image);
    g.fillAll (ground);
    g.setColour (juce::Colour (argb));
    g.setFont (gui::Faces::font (points, face));
    g.drawText (text, box, justification, true);
    return inkIn (image, image.getBounds(), [ground] (int) { return ground; }).pixels;
}

/** The width the text takes in a font. */
float widthOf (const juce::String& text, float points, int face)
{
    return gui::Faces::font (points, face).getStringWidthFloat (text);
}

const auto plainBackground = [] (int) { return juce::Colour (background); };
const auto headerBand = [] (int y) { return juce::Colour (headerAt (y)); };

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
TEST_F (ContentPaintingTest, CaptionsAreLetterSpacedAndCentredBelowTheirKnobs)
{
    open();
    const auto image = snapshot ("content-captions");
    const char* const captions[] = { "T O N E", "R E S O N A N C E", "D E C A Y", "R E V E R B" };
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (captions[i]);
        // The band (250 i, 624, 250, 24); the keyboard toggle's icon lies left of the first caption.
        const auto band = juce::Rectangle<int> (250 * i, 624, 250, 24).withTrimmedLeft (i == 0 ? 60 : 0);
        const auto ink = inkIn (image, band, plainBackground);
        ASSERT_GT (ink.pixels, 20);
        EXPECT_NEAR (ink.bounds.getWidth(), widthOf (captions[i], 14.0f, gui::regularFace), 2.0f) << "letter-spaced";
        EXPECT_NEAR (ink.bounds.toFloat().getCentreX(), 250.0f * static_cast<float> (i) + 125.0f, 1.5f) << "centred";
        EXPECT_NEAR (ink.bounds.toFloat().getCentreY(), 636.0f, 1.5f);
        EXPECT_TRUE (inkOfColour (ink, 0xd9e9dcc8));
    }
}

TEST_F (ContentPaintingTest, EndLabelsFlankEachKnobButResonance)
{
    open();
    const auto image = snapshot ("content-end-labels");
    struct Case
    {
        int knob;
        const char* low;
        const char* high;
    };
    const Case cases[] = { { 0, "DARK", "BRIGHT" }, { 1, "", "" }, { 2, "SHORT", "LONG" }, { 3, "DRY", "WET" } };
    for (const auto& c : cases)
    {
        const int x = 250 * c.knob;
        // The low end's label ends at the right of (x + 7, 594, 60, 16), the high end's starts
        // at the left of (x + 183, 594, 60, 16).
        const auto low = inkIn (image, { x + 7, 594, 60, 16 }, plainBackground);
        const auto high = inkIn (image, { x + 183, 594, 60, 16 }, plainBackground);
        SCOPED_TRACE (c.knob);
        if (juce::String (c.low).isEmpty())
        {
            EXPECT_EQ (low.pixels, 0) << "nothing beside the resonance knob";
            EXPECT_EQ (high.pixels, 0);
            continue;
        }
        EXPECT_NEAR (low.bounds.getRight(), x + 67, 1.5) << c.low;
        EXPECT_NEAR (low.bounds.getWidth(), widthOf (c.low, 10.5f, gui::regularFace), 2.0f) << c.low;
        EXPECT_NEAR (high.bounds.getX(), x + 183, 1.5) << c.high;
        EXPECT_NEAR (high.bounds.getWidth(), widthOf (c.high, 10.5f, gui::regularFace), 2.0f) << c.high;
        for (const auto* ink : { &low, &high })
        {
            EXPECT_NEAR (ink->bounds.toFloat().getCentreY(), 602.0f, 1.5f);
            EXPECT_TRUE (inkOfColour (*ink, palette::mutedText));
        }
    }
}

TEST_F (ContentPaintingTest, VersionAndThaatCaptionSitInTheHeader)
{
    auto& c = open().content;
    const auto image = snapshot ("content-header-text");

    // "v0.1.19" from the left of (236, 2, 80, 60), centred on its height.
    const auto version = inkIn (image, { 230, 2, 90, 58 }, headerBand);
    EXPECT_NEAR (version.bounds.getX(), 236, 1.5);
    EXPECT_NEAR (version.bounds.getWidth(), widthOf ("v0.1.19", 10.0f, gui::regularFace), 2.0f);
    EXPECT_NEAR (version.bounds.toFloat().getCentreY(), 32.0f, 1.5f);
    EXPECT_TRUE (inkOfColour (version, 0x8c9c8a74));

    // "THAAT" from the left of (X + 2, 2, 100, 16) above the thaat box at X = 760.
    ASSERT_EQ (c.thaatBox.getX(), 760);
    const auto caption = inkIn (image, { 755, 0, 110, 18 }, headerBand);
    EXPECT_NEAR (caption.bounds.getX(), 762, 1.5);
    EXPECT_NEAR (caption.bounds.getWidth(), widthOf ("THAAT", 9.0f, gui::semiBoldFace), 2.0f);
    EXPECT_NEAR (caption.bounds.toFloat().getCentreY(), 10.0f, 1.5f);
    EXPECT_TRUE (inkOfColour (caption, palette::mutedText));
    // SemiBold: as much ink as the caption drawn alone in that face, more than the Regular gives.
    const auto inkOf = [] (int face) {
        return inkPixelsOf ("THAAT", 9.0f, face, palette::mutedText, { 2.0f, 2.0f, 100.0f, 16.0f },
                            juce::Justification::centredLeft, juce::Colour (headerAt (10)));
    };
    ASSERT_GT (inkOf (gui::semiBoldFace), inkOf (gui::regularFace) * 11 / 10) << "the faces tell apart";
    EXPECT_NEAR (caption.pixels, inkOf (gui::semiBoldFace), inkOf (gui::semiBoldFace) / 20);
}

TEST_F (ContentPaintingTest, PresetFrameIsARoundedDarkBoxWithAGoldRim)
{
    open();
    const auto image = snapshot ("content-preset-frame");
    // Inside, between the "<" button and the name: the header darkened by 0x4c000000.
    EXPECT_TRUE (pixelNear (image, 377, 30, over (headerAt (30), 0x4c000000), 3));
    EXPECT_TRUE (pixelNear (image, 500, 44, over (headerAt (44), 0x4c000000), 3));
    // The ends are round (corner size 17 on a box 34 high): the box's corner squares stay plain.
    EXPECT_TRUE (pixelNear (image, 341, 14, headerAt (14), 3));
    EXPECT_TRUE (pixelNear (image, 658, 45, headerAt (45), 3));
    EXPECT_TRUE (pixelNear (image, 336, 30, headerAt (30), 3)) << "nothing left of the frame";

    // The rim, one unit wide, tints the pixels just outside the fill with the gold: red rising
    // well above blue (the gold over the header), where the muted text's colour would raise
    // both nearly alike.
    const auto expectGoldTint = [&] (int x, int y, const char* where) {
        const auto pixel = image.getPixelAt (x, y);
        const auto ground = juce::Colour (headerAt (y));
        const int red = pixel.getRed() - ground.getRed(), blue = pixel.getBlue() - ground.getBlue();
        EXPECT_GT (red, 12) << where;
        EXPECT_LT (blue, red * 6 / 10) << where;
    };
    expectGoldTint (500, 12, "top edge");
    expectGoldTint (500, 47, "bottom edge");
    expectGoldTint (339, 30, "left end");
    expectGoldTint (660, 30, "right end");
}

TEST_F (ContentPaintingTest, ThaatBoxAndPresetButtonsShowThePalette)
{
    auto& c = open().content;
    const auto image = snapshot ("content-controls");

    // The box (760, 18, 150, 30): the panel's fill right of the name, the light name, the gold
    // arrow at its right end and a rim of the gold at 0x59.
    EXPECT_TRUE (pixelNear (image, 860, 24, palette::panel, 2));
    const auto name = inkIn (image, { 762, 20, 100, 26 }, [] (int) { return juce::Colour (palette::panel); });
    EXPECT_TRUE (inkOfColour (name, palette::lightText)) << c.thaatBox.getText();
    const auto arrow = inkIn (image, { 875, 20, 30, 26 }, [] (int) { return juce::Colour (palette::panel); });
    EXPECT_TRUE (inkOfColour (arrow, palette::accent));
    const auto rim = inkIn (image, { 800, 17, 40, 3 }, headerBand);
    EXPECT_TRUE (inkOfColour (rim, 0x59d8a660));

    // The preset buttons are clear: inside them the frame's fill shows, under their light text.
    for (const auto* button : { &c.prevButton, &c.nextButton })
    {
        SCOPED_TRACE (button->getButtonText());
        const auto area = button->getBounds();
        EXPECT_TRUE (pixelNear (image, area.getX() + 5, area.getCentreY(), over (headerAt (area.getCentreY()), 0x4c000000), 3));
        const auto text = inkIn (image, area.reduced (6), [] (int y) { return juce::Colour (over (headerAt (y), 0x4c000000)); });
        ASSERT_GT (text.pixels, 5);
        EXPECT_TRUE (inkOfColour (text, palette::lightText));
    }
}
} // namespace
} // namespace corvane
