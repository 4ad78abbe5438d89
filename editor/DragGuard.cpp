/*
 * Tracks a slider's drags through its callbacks so that destruction can close a gesture left open.
 */
#include "editor/DragGuard.h"

namespace corvane
{
DragGuard::~DragGuard()
{
    if (slider != nullptr)
    {
        slider->onDragEnd = nullptr;
        slider->onDragStart = nullptr;
    }
    // A drag that ended normally has cleared the flag, so no second end is sent.
    if (dragging && parameter != nullptr)
        parameter->endChangeGesture();
}

void DragGuard::attach (juce::Slider& sliderToWatch, juce::RangedAudioParameter* parameterToEnd)
{
    slider = &sliderToWatch;
    parameter = parameterToEnd;
    slider->onDragStart = [this] { dragging = true; };
    slider->onDragEnd = [this] { dragging = false; };
}
} // namespace corvane
