// The typeface set: one set shared by every holder, released with the last one
// and made again from the embedded fonts; fonts sized by point height that keep
// their typeface alive; a face whose file cannot be read falls back instead of
// taking the editor down.
#include "editor/Faces.h"

#include "EditorTestKit.h"

#include <BinaryData.h>

#include <gtest/gtest.h>

#include <array>
#include <thread>
#include <vector>

namespace corvane::gui
{
namespace
{
// Inter's ascent plus descent is about 1.21 em.
constexpr float heightPerPoint = 1.21f;

/** True when some pixel of the text drawn with the font differs from the background. */
bool drawsVisibleText (const juce::Font& font)
{
    juce::Image image (juce::Image::ARGB, 120, 40, true);
    {
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        g.setFont (font);
        g.drawText ("Kestrum", image.getBounds(), juce::Justification::centred);
    }
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0)
                return true;
    return false;
}

TEST (Faces, HoldersShareOneSet)
{
    FacesHandle first;
    FacesHandle second;
    EXPECT_EQ (&first.get(), &second.get());
    EXPECT_EQ (Faces::get().get(), &first.get());
}

TEST (Faces, LastHolderReleasesTheSetAndTheNextIsMadeAgain)
{
    std::weak_ptr<Faces> released;
    {
        FacesHandle handle;
        released = Faces::get();
        EXPECT_FALSE (released.expired());
    }
    EXPECT_TRUE (released.expired());

    FacesHandle again;
    ASSERT_NE (again.get().typeface (regularFace), nullptr);
    EXPECT_EQ (again.get().typeface (regularFace)->getName(), "Inter");
}

TEST (Faces, FontMadeWithoutAnyHolderOutlivesTheSet)
{
    std::weak_ptr<Faces> set = Faces::get();
    EXPECT_TRUE (set.expired()); // nobody holds it

    const auto font = Faces::font (14.0f, regularFace);
    EXPECT_TRUE (set.expired());
    EXPECT_EQ (font.getTypefaceName(), "Inter");
    EXPECT_GT (font.getStringWidthFloat ("Kestrum"), 20.0f);
    EXPECT_TRUE (drawsVisibleText (font));
}

TEST (Faces, CallersOnSeveralThreadsReceiveOneSet)
{
    // Nobody holds a set when they start, so one of them makes it and the others wait for it.
    constexpr int callers = 4;
    std::array<std::shared_ptr<Faces>, callers> received;
    std::vector<std::thread> threads;
    for (int i = 0; i < callers; ++i)
        threads.emplace_back ([&received, i] { received[(size_t) i] = Faces::get(); });
    for (auto& thread : threads)
        thread.join();
    for (const auto& set : received)
        EXPECT_EQ (set, received[0]);
}

TEST (Faces, EachFaceIsItsInterWeightSizedByPointHeight)
{
    struct Case
    {
        int face;
        const char* style;
        float points;
    };
    const Case cases[] = {
        { lightFace, "Light", 16.0f },
        { regularFace, "Regular", 14.0f },
        { semiBoldFace, "Semi Bold", 11.0f }, // the style name comes from the file itself
        { semiBoldFace, "Semi Bold", 9.5f },
        { boldFace, "Bold", 20.0f },
    };
    FacesHandle handle;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.style);
        const auto font = Faces::font (c.points, c.face);
        EXPECT_EQ (font.getTypefaceName(), "Inter");
        EXPECT_EQ (font.getTypefaceStyle(), c.style);
        EXPECT_NEAR (font.getAscent() + font.getDescent(), heightPerPoint * c.points, 0.01f * c.points);
    }
    const auto regular14 = Faces::font (14.0f, regularFace);
    EXPECT_NEAR (regular14.getAscent() + regular14.getDescent(), 16.94f, 0.05f);
}

TEST (Faces, UnreadableFontFilesFallBackToTheDefaultFace)
{
    const std::vector<char> garbage (4096, 'x');
    std::vector<char> truncatedHeader (64, 0);
    truncatedHeader[5] = 100; // claims a hundred tables in sixty-four bytes
    const Faces faces ({ { { nullptr, 0 },
                           { garbage.data(), garbage.size() },
                           { truncatedHeader.data(), truncatedHeader.size() },
                           { BinaryData::InterBold_otf, (size_t) BinaryData::InterBold_otfSize } } });

    for (int face : { lightFace, regularFace, semiBoldFace })
    {
        SCOPED_TRACE (face);
        EXPECT_EQ (faces.typeface (face), nullptr);
        const auto font = faces.makeFont (14.0f, face);
        EXPECT_EQ (font.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
        EXPECT_NEAR (font.getAscent() + font.getDescent(), 16.94f, 0.05f);
    }
    ASSERT_NE (faces.typeface (boldFace), nullptr);
    EXPECT_EQ (faces.makeFont (14.0f, boldFace).getTypefaceName(), "Inter");
}
} // namespace
} // namespace corvane::gui
