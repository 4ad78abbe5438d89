// The knob drawing, probed pixel by pixel at the geometry of a 152 x 152 knob
// (centre 76, arc radius 65.12, value arc 4.44 thick, dots of 2.442 at radius
// 73.556, body radius 48.84, cap radius 42.98, pointer from 12.21 to 40.05):
// each probe pixel is chosen so that it lies wholly inside its feature, so the
// expected colour needs no anti-aliasing allowance beyond rounding. Also the
// fixed colours whatever the slider carries, the degenerate area that leaves
// only the dots, and the fonts of combo boxes and menus.
#include "editor/KestrumLook.h"

#include "editor/Faces.h"

#include "EditorTestKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>

namespace corvane
{
namespace
{
using testing::over;
using testing::pixelNear;

constexpr float pi = juce::MathConstants<float>::pi;
// The slider's default rotary range.
constexpr float startAngle = 1.2f * pi;
constexpr float endAngle = 2.8f * pi;

// Worked geometry of a knob drawn in (0, 0, 152, 152).
const juce::Point<float> centre { 76.0f, 76.0f };
constexpr float arcRadius = 65.12f;
constexpr float valueThickness = 4.44f;
constexpr float trackThickness = 2.664f;
constexpr float dotRadius = 73.556f;
constexpr float dotDiameter = 2.442f;
constexpr float knobRadius = 48.84f;
constexpr float capRadius = 42.9792f;
constexpr float pointerFrom = 12.21f;
constexpr float pointerTo = 40.0488f;
constexpr float pointerThickness = 2.664f;
const juce::Point<float> shadowCentre { 76.0f, 80.44f };
constexpr float shadowRadius = 51.8f;

// The angle is measured clockwise from 12 o'clock with y growing downwards, hence the minus
// cosine; angle 0 at radius 65.12 gives (76, 10.88).
juce::Point<float> pointAt (juce::Point<float> c, float radius, float angle)
{
    return { c.x + radius * std::sin (angle), c.y - radius * std::cos (angle) };
}

/** Clockwise angle from 12 o'clock, taken into [startAngle, startAngle + 2 pi). */
float angleOf (juce::Point<float> p)
{
    // atan2 of (dx, -dy) gives the clockwise angle in (-pi, pi], and the loop lifts it into [1.2
    // pi, 3.2 pi); the point (76, 150) straight below gives pi, which becomes 3 pi, outside the
    // knob's range of 1.2 pi to 2.8 pi.
    float angle = std::atan2 (p.x - centre.x, centre.y - p.y);
    while (angle < startAngle)
        angle += 2.0f * pi;
    return angle;
}

using Shape = std::function<bool (juce::Point<float>)>;

Shape arcBand (float radius, float thickness, float from, float to)
{
    return [=] (juce::Point<float> p) {
        const float distance = p.getDistanceFrom (centre);
        const float angle = angleOf (p);
        // The 0.02 rad trimmed at each end keeps probes off the arc's ends, where the stroke's
        // caps and anti-aliasing would change the colour.
        return std::abs (distance - radius) < 0.5f * thickness && angle > from + 0.02f && angle < to - 0.02f;
    };
}

Shape disc (juce::Point<float> c, float radius)
{
    return [=] (juce::Point<float> p) { return p.getDistanceFrom (c) < radius; };
}

Shape ring (juce::Point<float> c, float inner, float outer)
{
    return [=] (juce::Point<float> p) {
        const float d = p.getDistanceFrom (c);
        return d > inner && d < outer;
    };
}

Shape pointerAt (float angle)
{
    const juce::Line<float> line (pointAt (centre, pointerFrom, angle), pointAt (centre, pointerTo, angle));
    return [=] (juce::Point<float> p) {
        juce::Point<float> nearest;
        // The nearest point must lie more than 0.5 from each end, so probes stay on the pointer's
        // straight body and off its rounded caps.
        return line.getDistanceFromPoint (p, nearest) < 0.5f * pointerThickness
               && nearest.getDistanceFrom (line.getStart()) > 0.5f && nearest.getDistanceFrom (line.getEnd()) > 0.5f;
    };
}

/** A pixel near the seed whose whole square lies inside the shape, if there is one. */
std::optional<juce::Point<int>> pixelInside (juce::Point<float> seed, const Shape& shape)
{
    const int sx = (int) std::floor (seed.x), sy = (int) std::floor (seed.y);
    // Searches square rings of growing reach around the seed's pixel, so the nearest match wins;
    // with none inside the 7 x 7 block it returns nullopt, which fails the probe's ASSERT.
    for (int reach = 0; reach <= 3; ++reach)
        for (int dy = -reach; dy <= reach; ++dy)
            for (int dx = -reach; dx <= reach; ++dx)
            {
                const float x = (float) (sx + dx), y = (float) (sy + dy);
                // All four corners and the centre of the pixel square must lie in the shape, so
                // the pixel is fully covered and needs no anti-aliasing allowance.
                if (shape ({ x, y }) && shape ({ x + 1, y }) && shape ({ x, y + 1 }) && shape ({ x + 1, y + 1 })
                    && shape ({ x + 0.5f, y + 0.5f }))
                    return juce::Point<int> (sx + dx, sy + dy);
            }
    return std::nullopt;
}

juce::uint32 bodyColourAt (juce::Point<float> p)
{
    const juce::Rectangle<float> knob (centre.x - knobRadius, centre.y - knobRadius, 2 * knobRadius, 2 * knobRadius);
    const juce::ColourGradient body (juce::Colour (0xff5a4a3a), knob.getTopLeft(), juce::Colour (0xff120d0a),
                                     knob.getBottomRight(), false);
    const auto diagonal = knob.getBottomRight() - knob.getTopLeft();
    const auto along = p - knob.getTopLeft();
    // Projects the point onto the diagonal of the body's square, giving t = 0 at the top-left and
    // 1 at the bottom-right; the centre (76, 76) gives along (48.84, 48.84) over a diagonal of
    // (97.68, 97.68), so t = 0.5.
    const float t = (along.x * diagonal.x + along.y * diagonal.y) / (diagonal.x * diagonal.x + diagonal.y * diagonal.y);
    return body.getColourAtPosition (t).getARGB();
}

juce::uint32 capColourAt (juce::Point<float> p)
{
    // Position 1 lies at the corner of the cap's square, not on its circle.
    juce::ColourGradient cap (juce::Colour (0xff3a2f26), centre, juce::Colour (0xff15100c), centre + juce::Point<float> (capRadius, capRadius), true);
    cap.addColour (0.6, juce::Colour (0xff261e18));
    // Dividing by capRadius times sqrt 2, about 60.78, matches the gradient's second point at the
    // square's corner; a point on the cap's rim at 42.98 therefore reads about 0.707.
    return cap.getColourAtPosition (p.getDistanceFrom (centre) / (capRadius * std::sqrt (2.0f))).getARGB();
}

/** The editor's background with a knob over it, as the content shows the main knobs. */
class KnobBench : public juce::Component
{
public:
    explicit KnobBench (float proportion, int width = 152, int height = 152)
    {
        // Setting the look on the bench lets the child slider inherit it.
        setLookAndFeel (&look);
        knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        knob.setRange (0.0, 1.0);
        knob.setValue (proportion, juce::dontSendNotification);
        addAndMakeVisible (knob);
        setBounds (0, 0, width, height);
        knob.setBounds (getLocalBounds());
    }

    // The Component base is destroyed after the look member, so the look is cleared here while it
    // still exists.
    ~KnobBench() override { setLookAndFeel (nullptr); }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (palette::background)); }

    KestrumLook look;
    juce::Slider knob;
};

TEST (KestrumLook, KnobFeaturesHaveTheirColoursAtTheWorkedGeometry)
{
    constexpr auto background = palette::background;
    for (float proportion : { 0.0f, 0.5f, 1.0f })
    {
        SCOPED_TRACE (proportion);
        KnobBench bench (proportion);
        const auto image = testing::render (bench);
        testing::saveForViewing (image, "knob-" + juce::String (proportion, 1));

        // A proportion of 0.5 gives 1.2 pi plus 0.8 pi, that is 2 pi: the pointer stands at 12
        // o'clock.
        const float angle = startAngle + proportion * (endAngle - startAngle);
        struct Probe
        {
            const char* feature;
            juce::Point<float> seed;
            Shape shape;
            juce::uint32 expected;
        };
        std::vector<Probe> probes;
        // At proportion 1 the value arc covers the whole range and no track is left to probe, just
        // as at 0 there is no value arc.
        if (proportion < 1.0f)
        {
            // The probe seeds at the middle of the unfilled part; at 0.5 that is (2 pi + 2.8 pi) /
            // 2 = 2.4 pi.
            const float rest = 0.5f * (angle + endAngle);
            probes.push_back ({ "track", pointAt (centre, arcRadius, rest), arcBand (arcRadius, trackThickness, angle, endAngle), 0xff5b5450 });
        }
        if (proportion > 0.0f)
        {
            const float middle = 0.5f * (startAngle + angle);
            probes.push_back ({ "value arc", pointAt (centre, arcRadius, middle), arcBand (arcRadius, valueThickness, startAngle, angle), palette::accent });
        }
        // The first and the last dot sit on the ends of the range, the sixth half-way.
        for (int i : { 0, 5, 10 })
        {
            // The eleven dots step by 0.16 pi, so dot 5 lands at 2 pi, the top.
            const auto dot = pointAt (centre, dotRadius, startAngle + (float) i * (endAngle - startAngle) / 10.0f);
            probes.push_back ({ "tick dot", dot, disc (dot, 0.5f * dotDiameter), over (background, 0x739c8a74) });
        }
        // Seeding opposite the pointer keeps the probe off it; radius 46 lies between the ring's
        // inner 43.98 and outer 48.84, clear of the cap's edge.
        const auto bodySeed = pointAt (centre, 46.0f, angle + pi);
        probes.push_back ({ "body", bodySeed, ring (centre, capRadius + 1.0f, knobRadius), bodyColourAt (bodySeed) });
        const auto capSeed = pointAt (centre, 30.0f, angle + pi);
        probes.push_back ({ "cap", capSeed, disc (centre, capRadius - 1.0f), capColourAt (capSeed) });
        probes.push_back ({ "pointer", pointAt (centre, 26.0f, angle), pointerAt (angle), palette::lightText });
        // (76, 128) lies 52 from the centre, outside the body, yet 47.56 from the shadow's centre,
        // inside the ring from 45.4 to 51.8.
        probes.push_back ({ "shadow", { 76.0f, 128.0f }, ring (shadowCentre, knobRadius + 1.0f - 4.44f, shadowRadius), over (background, 0x8c000000) });
        // (76, 146) lies at angle 3 pi, in the gap below the knob where no arc is drawn, and 70
        // from the centre, between the arc at 65.12 and the dots at 73.556.
        probes.push_back ({ "background", { 76.0f, 146.0f }, disc ({ 76.0f, 146.0f }, 3.0f), background });

        for (const auto& probe : probes)
        {
            SCOPED_TRACE (probe.feature);
            const auto pixel = pixelInside (probe.seed, probe.shape);
            ASSERT_TRUE (pixel.has_value());
            EXPECT_TRUE (pixelNear (image, pixel->x, pixel->y, probe.expected, 4));
        }
    }
}

TEST (KestrumLook, SliderColoursDoNotChangeTheKnob)
{
    KnobBench plain (0.3f);
    KnobBench recoloured (0.3f);
    // Every colour id a slider might use for a rotary drawing is set to red; the two renders match
    // only if the look ignores all of them.
    for (int id : { juce::Slider::rotarySliderFillColourId, juce::Slider::rotarySliderOutlineColourId,
                    juce::Slider::thumbColourId, juce::Slider::trackColourId, juce::Slider::backgroundColourId })
        recoloured.knob.setColour (id, juce::Colours::red);

    EXPECT_TRUE (testing::imagesNear (testing::render (recoloured), testing::render (plain)));
}

TEST (KestrumLook, NonSquareAreaCentresTheKnobInTheLongerSide)
{
    KnobBench square (0.7f);
    KnobBench wide (0.7f, 200, 152);
    // Gradients may round one level differently at another offset.
    EXPECT_TRUE (testing::imagesNear (testing::render (wide), testing::render (square), { 24, 0 }, 2));
}

TEST (KestrumLook, TinyAreaDrawsOnlyTheElevenDots)
{
    // Areas of 4 or less leave nothing of the knob but the dots: 1.1 wide on a circle of radius 3.8.
    const juce::Rectangle<int> areas[] = { { 18, 18, 4, 4 }, { 18, 18, 3, 10 }, { 18, 18, 12, 2 }, { 18, 18, 0, 0 } };
    KestrumLook look;
    juce::Slider slider;
    for (const auto& area : areas)
    {
        SCOPED_TRACE (area.toString());
        juce::Image actual (juce::Image::ARGB, 40, 40, true);
        {
            juce::Graphics g (actual);
            look.drawRotarySlider (g, area.getX(), area.getY(), area.getWidth(), area.getHeight(), 0.6f,
                                   startAngle, endAngle, slider);
        }
        juce::Image expected (juce::Image::ARGB, 40, 40, true);
        {
            juce::Graphics g (expected);
            g.setColour (juce::Colour (0x739c8a74));
            // The reference assumes a 4 x 4 dot area at the top-left corner, shifted by half of
            // any height beyond 4; for (18, 18, 3, 10) that gives c.y = 18 + 2 + 3 = 23.
            const juce::Point<float> c ((float) area.getX() + 2.0f, (float) area.getY() + 2.0f
                                                                       + std::max (0.0f, 0.5f * ((float) area.getHeight() - 4.0f)));
            // Likewise for width; a width of 3 gives no shift, so the dots circle (20, 23) in that
            // case.
            const juce::Point<float> dotCentre (c.x + std::max (0.0f, 0.5f * ((float) area.getWidth() - 4.0f)), c.y);
            for (int i = 0; i <= 10; ++i)
            {
                const auto p = pointAt (dotCentre, 3.8f, startAngle + (float) i * (endAngle - startAngle) / 10.0f);
                g.fillEllipse (p.x - 0.55f, p.y - 0.55f, 1.1f, 1.1f);
            }
        }
        EXPECT_TRUE (testing::imagesNear (actual, expected));
        // Counting ink in the reference guards against an empty reference, against which a blank
        // render would also match.
        int inked = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
                inked += expected.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
        EXPECT_GT (inked, 11); // the reference itself drew the dots
    }
}

TEST (KestrumLook, MenusAndComboBoxesUseRegularInterAtFourteenPoints)
{
    gui::FacesHandle faces;
    KestrumLook look;
    juce::ComboBox tall, short_;
    // Heights of 60 and 18 show that the font does not follow the box's height.
    tall.setBounds (0, 0, 200, 60);
    short_.setBounds (0, 0, 200, 18);

    struct Case
    {
        const char* what;
        juce::Font font;
    };
    const Case cases[] = {
        { "popup menu", look.getPopupMenuFont() },
        { "tall combo box", look.getComboBoxFont (tall) },
        { "short combo box", look.getComboBoxFont (short_) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (c.font.getTypefaceName(), "Inter");
        EXPECT_EQ (c.font.getTypefaceStyle(), "Regular");
        // 16.94 is 1.21 times 14 points, the ascent plus descent of Inter at that size.
        EXPECT_NEAR (c.font.getAscent() + c.font.getDescent(), 16.94f, 0.05f);
    }

    // The combo box's own text label takes the look's font whatever the box's height.
    for (auto* box : { &tall, &short_ })
    {
        box->setLookAndFeel (&look);
        box->addItem ("Bhairav", 1);
        box->setSelectedId (1, juce::dontSendNotification);
        // Calling resized makes the box lay out its label again, now with the look applied.
        box->resized();
        // Child 0 is taken to be the box's text label; if it is anything else the cast gives null
        // and the ASSERT stops the case.
        auto* label = dynamic_cast<juce::Label*> (box->getChildComponent (0));
        ASSERT_NE (label, nullptr);
        EXPECT_EQ (label->getFont().getTypefaceName(), "Inter");
        EXPECT_NEAR (label->getFont().getAscent() + label->getFont().getDescent(), 16.94f, 0.05f);
        box->setLookAndFeel (nullptr);
    }
}
} // namespace
} // namespace corvane
