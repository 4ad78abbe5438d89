// Keyboard focus and computer-keyboard playing of the content. In every
// deliverable clicking a control never takes the keyboard focus; the rest is the
// standalone program's: the content holds the focus and plays from the keys.
// Playing itself is not here yet: the key handlers use no key.
#include "editor/EditorContent.h"

namespace corvane
{
void EditorContent::FocusOnClick::mouseDown (const juce::MouseEvent& e)
{
    // A click into a text editor leaves the focus with it, so its keys type.
    if (dynamic_cast<juce::TextEditor*> (e.originalComponent) == nullptr)
        owner->grabKeyboardFocus();
}

void EditorContent::disableFocusOnClick (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (dynamic_cast<juce::TextEditor*> (child) != nullptr)
            continue;
        child->setMouseClickGrabsKeyboardFocus (false);
        disableFocusOnClick (*child);
    }
}

void EditorContent::grabFocusWhenShowing()
{
    if (isShowing())
        grabKeyboardFocus();
}

bool EditorContent::keyPressed (const juce::KeyPress&)
{
    return false;
}

bool EditorContent::keyStateChanged (bool)
{
    return false;
}

void EditorContent::focusLost (juce::Component::FocusChangeType)
{
    releaseComputerKeys();
}

void EditorContent::releaseComputerKeys()
{
    for (size_t i = 0; i < heldNote.size(); ++i)
    {
        if (heldNote[i] >= 0)
            keyboardState.noteOff (1, heldNote[i], 0.0f);
        heldNote[i] = -1;
        keyDown[i] = false;
    }
}

void EditorContent::paintHelpLine (juce::Graphics&)
{
}
} // namespace corvane
