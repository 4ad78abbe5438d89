/*
 * Supplies the shared editor-test helpers: snapshots compared channel by channel with a tolerance,
 * PNG output for inspection, a listener counting gesture begins and ends, processors built through
 * the plug-in factory, and synthetic mouse drags. imagesNear builds on pixelNear and returns the
 * first mismatch it finds. MouseDrag sends mouseDown when constructed, mouseDrag on each move and
 * mouseUp on release or destruction. All three events come from one event method that reuses the
 * press position and time, so the target sees a single continuous drag.
 */
#include "EditorTestKit.h"

#include <cstdlib>

// Declared here for makeProcessor, which builds the processor through the same factory function a
// plug-in client calls.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace corvane::testing
{
juce::Image render (juce::Component& component, float scale)
{
    // Children are included; converting to ARGB gives every comparison an alpha channel to read.
    return component.createComponentSnapshot (component.getLocalBounds(), true, scale)
        .convertedToFormat (juce::Image::ARGB);
}

::testing::AssertionResult pixelNear (const juce::Image& image, int x, int y, juce::uint32 expectedArgb, int tolerance)
{
    // Checked first, so a coordinate outside the image yields a message instead of a pixel read.
    if (! image.getBounds().contains (x, y))
        return ::testing::AssertionFailure() << "(" << x << ", " << y << ") lies outside the image";

    const auto actual = image.getPixelAt (x, y);
    const juce::Colour expected (expectedArgb);
    // Tolerance applies to each channel alone: expected 0xFF102030 against actual 0xFF16202A
    // differs by 6 in red and 10 in blue, so it fails at the default tolerance of 6.
    const int differences[] = { actual.getAlpha() - expected.getAlpha(), actual.getRed() - expected.getRed(),
                                actual.getGreen() - expected.getGreen(), actual.getBlue() - expected.getBlue() };
    for (const int difference : differences)
        if (std::abs (difference) > tolerance)
            return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is 0x"
                                                 << actual.toDisplayString (true) << ", expected 0x"
                                                 << expected.toDisplayString (true) << " within " << tolerance;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult imagesNear (const juce::Image& actual, const juce::Image& expected,
                                       juce::Point<int> offset, int tolerance)
{
    for (int y = 0; y < expected.getHeight(); ++y)
        for (int x = 0; x < expected.getWidth(); ++x)
        {
            // Pixel (x, y) of expected is compared with (x + offset.x, y + offset.y) of actual.
            const auto result = pixelNear (actual, x + offset.x, y + offset.y, expected.getPixelAt (x, y).getARGB(), tolerance);
            if (! result)
                return result;
        }
    return ::testing::AssertionSuccess();
}

juce::uint32 over (juce::uint32 backgroundArgb, juce::uint32 argb)
{
    return juce::Colour (backgroundArgb).overlaidWith (juce::Colour (argb)).getARGB();
}

void saveForViewing (const juce::Image& image, const juce::String& name)
{
    const char* folder = std::getenv ("KESTRUM_TEST_IMAGES");
    // An unset or empty variable writes nothing.
    if (folder == nullptr || *folder == 0)
        return;
    const auto file = juce::File (folder).getChildFile (name + ".png");
    file.getParentDirectory().createDirectory();
    // FileOutputStream writes after whatever an existing file holds, so the old file is removed
    // first to leave only the new PNG.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat().writeImageToStream (image, stream);
}

GestureCounter::GestureCounter (juce::AudioProcessorParameter& parameterToWatch) : parameter (parameterToWatch)
{
    // Registered for the counter's whole life; the destructor removes it again.
    parameter.addListener (this);
}

GestureCounter::~GestureCounter() { parameter.removeListener (this); }

void GestureCounter::parameterGestureChanged (int, bool gestureIsStarting)
{
    // The conditional picks which counter to increment.
    ++(gestureIsStarting ? begins : ends);
}

std::unique_ptr<CorvaneKestrumProcessor> makeProcessor (juce::AudioProcessor::WrapperType wrapper)
{
    // Sets the wrapper type of the next processor constructed, then restores Undefined so
    // processors made later do not inherit it.
    juce::AudioProcessor::setTypeOfNextNewPlugin (wrapper);
    std::unique_ptr<juce::AudioProcessor> made (createPluginFilter());
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

    // If the cast fails, made still owns the object and deletes it on return.
    auto* processor = dynamic_cast<CorvaneKestrumProcessor*> (made.get());
    if (processor == nullptr)
        return nullptr;
    // Ownership is released only once the cast has succeeded, passing it to the typed pointer.
    made.release();
    return std::unique_ptr<CorvaneKestrumProcessor> (processor);
}

MouseDrag::MouseDrag (juce::Component& targetToDrag, juce::Point<float> start)
    : target (&targetToDrag), pressPosition (start), last (start), pressTime (juce::Time::getCurrentTime())
{
    target->mouseDown (event (start, juce::ModifierKeys::leftButtonModifier));
}

MouseDrag::~MouseDrag()
{
    // The SafePointer turns null when the target is deleted, and abandon() nulls it too; either
    // way no mouseUp is sent.
    if (! released && target != nullptr)
        release();
}

void MouseDrag::moveTo (juce::Point<float> position)
{
    last = position;
    if (target != nullptr)
        target->mouseDrag (event (position, juce::ModifierKeys::leftButtonModifier));
}

void MouseDrag::release()
{
    // Set even when the target is gone, so the destructor never tries to release again.
    released = true;
    if (target != nullptr)
        target->mouseUp (event (last, juce::ModifierKeys()));
}

juce::MouseEvent MouseDrag::event (juce::Point<float> position, juce::ModifierKeys modifiers) const
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    // Every event carries the press position and time from mouseDown, one click and
    // mouseWasDragged set to false; the target is both event and originating component.
    return juce::MouseEvent (source, position, modifiers, juce::MouseInputSource::defaultPressure,
                             juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                             juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY,
                             target.getComponent(), target.getComponent(), juce::Time::getCurrentTime(),
                             pressPosition, pressTime, 1, false);
}
} // namespace corvane::testing
