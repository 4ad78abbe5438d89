// The plug-in's editor window. It adds nothing of its own to the screen: it shows
// the content's fixed 1000-unit-wide layout scaled to whatever size the host or
// the user gives it, and remembers that scale in the processor.
#pragma once

#include "editor/EditorContent.h"
#include "editor/Faces.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace corvane
{
class CorvaneKestrumProcessor;

class CorvaneKestrumEditor : public juce::AudioProcessorEditor
{
public:
    explicit CorvaneKestrumEditor (CorvaneKestrumProcessor& processorToUse);
    ~CorvaneKestrumEditor() override;

    /** Scales the content to the editor's width and stores that scale in the processor. */
    void resized() override;

    /** Sets limits, aspect ratio and size from the content's height and the stored scale. */
    void fitToContent();

    // Declaration order matters: the typefaces are held before the content builds its
    // fonts and let go only after it is gone.
    CorvaneKestrumProcessor& processor;
    std::unique_ptr<gui::FacesHandle> faces;
    EditorContent content;
    // Shows the tips of the editor's controls; it lives and stops with the editor, and shows
    // only for the components of the editor's own window, so that two open editors never both
    // show one tip.
    juce::TooltipWindow tooltips { this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CorvaneKestrumEditor)
};
} // namespace corvane
