// Watches one knob's drag so that a knob destroyed in the middle of a drag (the
// host closing the editor, say) still ends the parameter's change gesture that
// its slider attachment began: a host must never be left with an open gesture.
// Declared after the attachment and the slider it watches, so it goes first.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace corvane
{
struct DragGuard
{
    DragGuard() = default;
    /** Ends the open gesture, if a drag is still in progress. */
    ~DragGuard();

    /** Follows the slider's drags; replaces its drag-start and drag-end callbacks. */
    void attach (juce::Slider& sliderToWatch, juce::RangedAudioParameter* parameterToEnd);

    juce::Slider* slider = nullptr;
    juce::RangedAudioParameter* parameter = nullptr;
    bool dragging = false;

    JUCE_DECLARE_NON_COPYABLE (DragGuard)
};
} // namespace corvane
