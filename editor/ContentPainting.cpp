// The content's own surface, drawn under its children: background, header band
// with title and version, the preset frame, the thaat caption, the gear and
// keyboard icons (their buttons are transparent and sit on top), the artwork with
// its fade into the background, and the main knobs' captions and end labels.
#include "editor/EditorContent.h"

#include "editor/Faces.h"

namespace corvane
{
namespace
{
constexpr juce::uint32 iconIdleArgb = 0xbfe9dcc8;
constexpr juce::uint32 iconDimArgb = 0x73e9dcc8;

// The band between the header and the knobs that shows the artwork.
const juce::Rectangle<float> artworkBand { 0.0f, 60.0f, 1000.0f, 404.0f };

/** "TONE" becomes "T O N E": a space after every code point, the last one trimmed. */
juce::String letterSpaced (const juce::String& caption)
{
    juce::String spaced;
    for (auto p = caption.getCharPointer(); ! p.isEmpty();)
        spaced << juce::String::charToString (p.getAndAdvance()) << " ";
    return spaced.trim();
}

/** An eight-toothed gear with a round hole, filling the button's area less a margin. */
juce::Path gearPath (juce::Rectangle<float> buttonBounds)
{
    const auto area = buttonBounds.reduced (8.0f);
    const auto centre = area.getCentre();
    const float outer = area.getWidth() / 2.0f;
    const float inner = 0.72f * outer;

    juce::Path gear;
    constexpr int vertices = 32;
    for (int k = 0; k < vertices; ++k)
    {
        // Each tooth is two outer vertices between two pairs of inner ones.
        const float radius = (k % 4 == 1 || k % 4 == 2) ? outer : inner;
        const float angle = static_cast<float> (k) * 6.2831855f * 0.03125f;
        const juce::Point<float> vertex { centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle) };
        if (k == 0)
            gear.startNewSubPath (vertex);
        else
            gear.lineTo (vertex);
    }
    gear.closeSubPath();

    const float hole = 0.7f * outer;
    gear.addEllipse (centre.x - hole / 2.0f, centre.y - hole / 2.0f, hole, hole);
    gear.setUsingNonZeroWinding (false); // even-odd, so the hole stays open
    return gear;
}

juce::Colour keyboardIconColour (const juce::Button& button)
{
    if (button.getToggleState())
        return juce::Colour (palette::accent);
    const bool active = button.getState() != juce::Button::buttonNormal;
    return juce::Colour (active ? iconIdleArgb : iconDimArgb);
}

/** A small piano octave: outline, six key joints and five black keys. */
void drawKeyboardIcon (juce::Graphics& g, juce::Rectangle<int> buttonBounds)
{
    const auto k = buttonBounds.toFloat();
    const float x = k.getX() + 6.0f;
    const float y = k.getY() + 7.0f;
    const float width = juce::jmax (0.0f, k.getWidth() - 12.0f);
    const float height = juce::jmax (0.0f, k.getHeight() - 14.0f);
    g.drawRoundedRectangle ({ x, y, width, height }, 2.0f, 1.4f);

    // Joints sit on whole units so they stay crisp; the black keys need not.
    const float keyWidth = width / 7.0f;
    const auto keyX = [&] (int j) { return x + static_cast<float> (j) * keyWidth; };
    if (height > 0.0f)
        for (int j = 1; j <= 6; ++j)
            g.fillRect (juce::Rectangle<float> (static_cast<float> (juce::roundToInt (keyX (j))), y, 1.0f, height));

    const juce::Rectangle<float> blackKey (0.6f * keyWidth, 0.58f * height);
    for (int j : { 1, 2, 4, 5, 6 })
        g.fillRect (blackKey.withCentre ({ keyX (j), y + 0.29f * height }));
}

/** Covers the band with the artwork, centred; what overflows is clipped. */
void drawArtwork (juce::Graphics& g, const juce::Image& artwork)
{
    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (artworkBand.toNearestInt());
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    const float iw = static_cast<float> (artwork.getWidth());
    const float ih = static_cast<float> (artwork.getHeight());
    if (! artwork.isValid() || iw <= 0.0f || ih <= 0.0f)
        return;
    const float s = juce::jmax (artworkBand.getWidth() / iw, artworkBand.getHeight() / ih);
    const float left = (artworkBand.getWidth() - iw * s) / 2.0f;
    const float top = artworkBand.getY() + (artworkBand.getHeight() - ih * s) / 2.0f;
    g.drawImageTransformed (artwork, juce::AffineTransform::scale (s).translated (left, top));
}
} // namespace

void EditorContent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (palette::background));

    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff221a14), 0.0f,
                                                       juce::Colour (0xff15100c), 60.0f));
    g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, 1000.0f, 60.0f));

    g.setColour (juce::Colour (palette::accent));
    g.setFont (gui::Faces::font (24.0f, 0));
    g.drawText ("K E S T R U M", juce::Rectangle<float> (34.0f, 0.0f, 300.0f, 60.0f), juce::Justification::centredLeft,
                true);

    // The frame around "<", the preset name and ">".
    const juce::Rectangle<float> presetBox { 340.0f, 13.0f, 320.0f, 34.0f };
    g.setColour (juce::Colour (0x4c000000));
    g.fillRoundedRectangle (presetBox, 17.0f);
    g.setColour (juce::Colour (0x4cd8a660));
    g.drawRoundedRectangle (presetBox, 17.0f, 1.0f);

    g.setColour (juce::Colour (palette::mutedText));
    g.setFont (gui::Faces::font (9.0f, 2));
    const float captionX = static_cast<float> (thaatBox.getX()) + 2.0f;
    g.drawText ("THAAT", juce::Rectangle<float> (captionX, 2.0f, 100.0f, 16.0f), juce::Justification::centredLeft,
                true);

    g.setColour (juce::Colour (0x8c9c8a74));
    g.setFont (gui::Faces::font (10.0f, 1));
    g.drawText ("v" + juce::String (JucePlugin_VersionString), juce::Rectangle<float> (236.0f, 2.0f, 80.0f, 60.0f),
                juce::Justification::centredLeft, true);

    // Hovering does not change the gear; only its toggle state does.
    g.setColour (juce::Colour (settingsButton.getToggleState() ? palette::accent : iconIdleArgb));
    g.fillPath (gearPath (settingsButton.getBounds().toFloat()));

    drawArtwork (g, artwork);
    // The artwork's lower edge melts into the background above the knobs.
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0x0017110d), 394.0f,
                                                       juce::Colour (palette::background), 464.0f));
    g.fillRect (juce::Rectangle<float> (0.0f, 394.0f, 1000.0f, 70.0f));

    g.setColour (keyboardIconColour (keyboardButton));
    drawKeyboardIcon (g, keyboardButton.getBounds());

    for (size_t i = 0; i < knobs.size(); ++i)
    {
        const auto& knob = *knobs[i];
        const float x = 250.0f * static_cast<float> (i);
        g.setColour (juce::Colour (0xd9e9dcc8));
        g.setFont (gui::Faces::font (14.0f, 1));
        g.drawText (letterSpaced (knob.caption), juce::Rectangle<float> (x, 624.0f, 250.0f, 24.0f),
                    juce::Justification::centred, true);

        g.setColour (juce::Colour (palette::mutedText));
        g.setFont (gui::Faces::font (10.5f, 1));
        g.drawText (knob.leftLabel, juce::Rectangle<float> (x + 7.0f, 594.0f, 60.0f, 16.0f),
                    juce::Justification::centredRight, true);
        g.drawText (knob.rightLabel, juce::Rectangle<float> (x + 183.0f, 594.0f, 60.0f, 16.0f),
                    juce::Justification::centredLeft, true);

        if (i > 0)
        {
            g.setColour (juce::Colour (0x1fd8a660));
            g.fillRect (juce::Rectangle<float> (x, 494.0f, 1.0f, 150.0f));
        }
    }

    paintHelpLine (g);
}
} // namespace corvane
