// Keyboard focus and computer-keyboard playing of the content. In every
// deliverable clicking a control never takes the keyboard focus; the rest is the
// standalone program's: the content holds the focus and plays from the keys.
//
// The playing keys are polled as physical key states on every key-state change
// rather than taken from typed characters, so chords sound together and each note
// lasts exactly as long as its own key is held.
#include "editor/EditorContent.h"

#include "editor/ComputerKeyboard.h"
#include "editor/Faces.h"

namespace corvane
{
namespace
{
// The strip of the help line, in content units.
const juce::Rectangle<int> helpLineArea { 0, 745, 1000, 14 };
const juce::Rectangle<int> helpLineStrip { 0, 744, 1000, 16 };
const juce::Colour helpLineColour { 0xcc9c8a74 };

/** Whether a component is a text editor: one takes the keys while it is typed into. */
bool isTextEditor (const juce::Component* component)
{
    return dynamic_cast<const juce::TextEditor*> (component) != nullptr;
}

/** Calls change on every child of parent and on theirs, text editors and what lies inside
    them aside. */
template <typename Change>
void forEachPartOutsideTextEditors (juce::Component& parent, const Change& change)
{
    for (auto* child : parent.getChildren())
    {
        if (isTextEditor (child))
            continue;
        change (*child);
        forEachPartOutsideTextEditors (*child, change);
    }
}
} // namespace

void EditorContent::FocusOnClick::mouseDown (const juce::MouseEvent& e)
{
    // A click into a text editor leaves the focus with it, so its keys type.
    if (! isTextEditor (e.originalComponent))
        owner->grabKeyboardFocus();
}

void EditorContent::FocusKeeper::globalFocusChanged (juce::Component* focused)
{
    // The framework gives the focus to the window itself when the window is
    // activated, back to the title bar's button when a dialog closes, and to nothing
    // when a value box's text editor goes: all places the keys do not reach the
    // content. Only while this window is the one typed into, and never from a text
    // editor or from another window (a dialog) of the program.
    auto* peer = owner->getPeer();
    if (focused == owner || peer == nullptr || ! peer->isFocused() || ! owner->isShowing())
        return;
    if (focused != nullptr && (focused->getPeer() != peer || isTextEditor (focused)))
        return;
    owner->grabKeyboardFocus();
}

void EditorContent::disableFocusOnClick (juce::Component& parent)
{
    forEachPartOutsideTextEditors (parent, [] (juce::Component& part) { part.setMouseClickGrabsKeyboardFocus (false); });
}

void EditorContent::wantNoKeyboardFocus (juce::Component& parent)
{
    forEachPartOutsideTextEditors (parent, [] (juce::Component& part) { part.setWantsKeyboardFocus (false); });
}

void EditorContent::grabFocusWhenShowing()
{
    if (isShowing())
        grabKeyboardFocus();
}

bool EditorContent::keyPressed (const juce::KeyPress& key)
{
    if (! isStandalone)
        return false;

    const auto modifiers = key.getModifiers();
    if (modifiers.isCtrlDown() || modifiers.isAltDown())
        return false;

    // Only plain ASCII counts: a wider character cut to 8 bits could pose as a letter.
    const auto typed = key.getTextCharacter();
    if (typed < 0 || typed > 127)
        return false;
    const auto ch = (char) juce::CharacterFunctions::toLowerCase (typed);

    switch (ch)
    {
        case 'c':
            if (velocityIndex > 0)
                --velocityIndex;
            break;
        case 'v':
            if (velocityIndex < computerKeyboard::keyVelocities.size() - 1)
                ++velocityIndex;
            break;
        case 'x':
            // Notes started in the old octave must not outlive its keys.
            releaseComputerKeys();
            if (octave <= 8)
                ++octave;
            break;
        case 'z':
            releaseComputerKeys();
            if (octave > 0)
                --octave;
            break;
        default:
            // Playing keys are used here, though keyStateChanged plays them.
            return computerKeyboard::semitoneOf (ch) >= 0;
    }

    repaint (helpLineStrip);
    return true;
}

bool EditorContent::keyStateChanged (bool)
{
    if (! isStandalone)
        return false;

    // Ctrl blocks presses (shortcuts are not notes) but never a release, so no
    // note can be left hanging by pressing Ctrl while a key is held.
    const auto ctrlHeld = juce::ModifierKeys::getCurrentModifiers().isCtrlDown();
    bool changed = false;

    for (std::size_t i = 0; i < computerKeyboard::numPlayingKeys; ++i)
    {
        const auto ch = computerKeyboard::playingKeys[i];
        const auto down = keyIsDown (ch);
        if ((down && ctrlHeld) || down == keyDown[i])
            continue;

        keyDown[i] = down;
        changed = true;

        if (down)
        {
            const auto note = computerKeyboard::semitoneOf (ch) + 12 * octave + 12;
            heldNote[i] = note < 128 ? note : -1;
            if (heldNote[i] >= 0)
                keyboardState.noteOn (1, note, (float) computerKeyboard::keyVelocities[velocityIndex] / 127.0f);
        }
        else if (heldNote[i] >= 0)
        {
            keyboardState.noteOff (1, heldNote[i], 0.0f);
            heldNote[i] = -1;
        }
    }
    return changed;
}

void EditorContent::focusLost (juce::Component::FocusChangeType)
{
    // A control of the content that takes the focus on a click (a combo box does)
    // gives it straight back, and the keys reach the content through it meanwhile:
    // the notes held go on. Anywhere else the keys no longer arrive.
    auto* focused = getCurrentlyFocusedComponent();
    if (isStandalone && focused != nullptr && isParentOf (focused)
        && ! isTextEditor (focused))
        return;
    releaseComputerKeys();
}

void EditorContent::releaseComputerKeys()
{
    for (std::size_t i = 0; i < heldNote.size(); ++i)
    {
        if (heldNote[i] >= 0)
            keyboardState.noteOff (1, heldNote[i], 0.0f);
        heldNote[i] = -1;
        keyDown[i] = false;
    }
}

void EditorContent::paintHelpLine (juce::Graphics& g)
{
    if (! isStandalone || ! rangeKeyboard.isVisible())
        return;

    g.setColour (helpLineColour);
    g.setFont (gui::Faces::font (10.0f, gui::regularFace));
    g.drawText (computerKeyboard::helpLine (octave, computerKeyboard::keyVelocities[velocityIndex]),
                helpLineArea, juce::Justification::centred, true);
}
} // namespace corvane
