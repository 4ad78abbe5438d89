// Helpers shared by the editor tests: components drawn into images and read back
// pixel by pixel, a listener that counts a parameter's change gestures, a
// processor made the way the standalone program makes it, and synthetic mouse
// drags on sliders.
#pragma once

#include "processor/CorvaneKestrumProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <memory>

namespace corvane::testing
{
/** The component drawn with its children into an ARGB image, at a scale of the logical size. */
juce::Image render (juce::Component& component, float scale = 1.0f);

/** Success when each of the four channels differs from the expected ARGB by at most tolerance. */
::testing::AssertionResult pixelNear (const juce::Image& image, int x, int y, juce::uint32 expectedArgb,
                                      int tolerance = 6);

/** Success when every pixel of expected, moved by offset, matches actual within tolerance per channel. */
::testing::AssertionResult imagesNear (const juce::Image& actual, const juce::Image& expected,
                                       juce::Point<int> offset = {}, int tolerance = 0);

/** The colour a translucent ARGB shows when painted over an opaque one. */
juce::uint32 over (juce::uint32 backgroundArgb, juce::uint32 argb);

/** Writes an image as PNG into the folder named by KESTRUM_TEST_IMAGES, if that is set. */
void saveForViewing (const juce::Image& image, const juce::String& name);

/** Counts the change gestures of one parameter while it lives. */
class GestureCounter final : private juce::AudioProcessorParameter::Listener
{
public:
    explicit GestureCounter (juce::AudioProcessorParameter& parameterToWatch);
    ~GestureCounter() override;

    int begins = 0;
    int ends = 0;

private:
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int, bool gestureIsStarting) override;

    juce::AudioProcessorParameter& parameter;
};

/** A processor made through the plug-in factory as the given client would make it;
    by default as the standalone program does. Its data folder lies under the test's HOME. */
std::unique_ptr<CorvaneKestrumProcessor> makeProcessor (
    juce::AudioProcessor::WrapperType wrapper = juce::AudioProcessor::wrapperType_Standalone);

/** Drives a left-button drag on a component with synthetic mouse events in its own coordinates. */
class MouseDrag
{
public:
    /** Presses the button at a point. */
    MouseDrag (juce::Component& target, juce::Point<float> start);
    /** Releases the button where the drag last was, unless it was released or the target is gone. */
    ~MouseDrag();

    /** Moves the pressed pointer to a point. */
    void moveTo (juce::Point<float> position);
    /** Releases the button at the last position. */
    void release();
    /** Forgets the target without releasing: for tests that destroy it mid-drag. */
    void abandon() { target = nullptr; }

private:
    juce::MouseEvent event (juce::Point<float> position, juce::ModifierKeys modifiers) const;

    juce::Component::SafePointer<juce::Component> target;
    juce::Point<float> pressPosition;
    juce::Point<float> last;
    juce::Time pressTime;
    bool released = false;
};
} // namespace corvane::testing
