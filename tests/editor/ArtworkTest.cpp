// The embedded artwork decodes to the size the editor crops from, and the part
// it shows is warm and dark: a brown-gold picture, not a placeholder.
#include <BinaryData.h>

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

namespace
{
TEST (Artwork, DecodesToItsFullSizeInWarmDarkColours)
{
    const auto image = juce::ImageFileFormat::loadFrom (BinaryData::artwork_jpg, (size_t) BinaryData::artwork_jpgSize);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 1600);
    EXPECT_EQ (image.getHeight(), 800);

    // Only rows of about 77 to 611 are ever visible: average those.
    double red = 0, green = 0, blue = 0, brightness = 0;
    int count = 0;
    for (int y = 77; y < 612; y += 3)
        for (int x = 0; x < image.getWidth(); x += 3)
        {
            const auto colour = image.getPixelAt (x, y);
            red += colour.getRed();
            green += colour.getGreen();
            blue += colour.getBlue();
            brightness += colour.getPerceivedBrightness();
            ++count;
        }
    EXPECT_GT (red, green * 1.1);
    EXPECT_GT (green, blue * 1.1);
    EXPECT_LT (brightness / count, 0.4); // dark enough for light text over it
    EXPECT_GT (brightness / count, 0.05);
}
} // namespace
