// The editor window: holds the typeface set and the content, keeps its limits and
// aspect ratio in step with the content's height, and scales the content.
#include "editor/CorvaneKestrumEditor.h"

#include "processor/CorvaneKestrumProcessor.h"

#include <cmath>

namespace corvane
{
namespace
{
constexpr float minimumScale = 0.75f;
constexpr float maximumScale = 2.0f;
constexpr float defaultScale = 0.8f;
constexpr int contentWidth = 1000;

/** A scale as the editor may use and store it: within 0.75..2, the default when not a number. */
float usableScale (float scale)
{
    if (! std::isfinite (scale))
        return defaultScale;
    return juce::jlimit (minimumScale, maximumScale, scale);
}
} // namespace

CorvaneKestrumEditor::CorvaneKestrumEditor (CorvaneKestrumProcessor& processorToUse)
    : juce::AudioProcessorEditor (processorToUse),
      processor (processorToUse),
      faces (std::make_unique<gui::FacesHandle>()),
      content (processorToUse)
{
    addAndMakeVisible (content);
    processor.onPresetStateChanged = [this] { content.updatePresetLabel(); };
    setResizable (true, true);
    fitToContent();
    content.onSizeChanged = [this] { fitToContent(); };
}

CorvaneKestrumEditor::~CorvaneKestrumEditor()
{
    // First, so that no preset change reaches a content being destroyed.
    processor.onPresetStateChanged = nullptr;
    content.onSizeChanged = nullptr;
}

void CorvaneKestrumEditor::fitToContent()
{
    // Read before the limits change: applying them may resize the editor, and that
    // resize overwrites the stored scale.
    const float scale = usableScale (processor.uiScale.load());
    const int contentHeight = content.getHeight();

    setResizeLimits (750, static_cast<int> (0.75f * static_cast<float> (contentHeight)),
                     2000, static_cast<int> (2.0f * static_cast<float> (contentHeight)));
    getConstrainer()->setFixedAspectRatio (static_cast<double> (contentWidth) / static_cast<double> (contentHeight));
    setSize (juce::roundToInt (static_cast<float> (contentWidth) * scale),
             juce::roundToInt (static_cast<float> (contentHeight) * scale));
}

void CorvaneKestrumEditor::resized()
{
    // A host may hand the editor no width at all; a zero scale would make the content's
    // transform singular, so the content keeps the last scale it could be drawn at.
    const float scale = static_cast<float> (getWidth()) / static_cast<float> (contentWidth);
    if (scale <= 0.0f)
        return;
    content.setTransform (juce::AffineTransform::scale (scale));
    processor.uiScale = usableScale (scale);
}
} // namespace corvane
