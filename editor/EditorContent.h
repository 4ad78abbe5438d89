// The whole user interface, laid out once in a fixed space 1000 units wide and
// 664 high (760 while the range keyboard shows). The editor window scales this
// space as a whole, so nothing in here knows the window's size or scale.
#pragma once

#include "editor/ComputerKeyboard.h"
#include "editor/CopyWarning.h"
#include "editor/KestrumLook.h"
#include "editor/MainKnob.h"
#include "editor/RangeKeyboard.h"
#include "editor/SettingsPage.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace corvane
{
class CorvaneKestrumProcessor;

class EditorContent : public juce::Component
{
public:
    /** Returns focus to the content when a control other than a text editor is clicked. */
    struct FocusOnClick : public juce::MouseListener
    {
        explicit FocusOnClick (EditorContent* ownerToUse) : owner (ownerToUse) {}
        void mouseDown (const juce::MouseEvent& e) override;

        EditorContent* owner;
    };

    /** Gives the focus back to the content when it lands elsewhere in the content's window. */
    struct FocusKeeper : public juce::FocusChangeListener
    {
        explicit FocusKeeper (EditorContent* ownerToUse) : owner (ownerToUse) {}
        void globalFocusChanged (juce::Component* focusedComponent) override;

        EditorContent* owner;
    };

    explicit EditorContent (CorvaneKestrumProcessor& processorToUse);
    ~EditorContent() override;

    /** Draws the background, header, icons, artwork and the main knobs' captions. */
    void paint (juce::Graphics& g) override;
    /** Plays or steps the computer keyboard's octave and velocity (standalone only). */
    bool keyPressed (const juce::KeyPress& key) override;
    /** Polls the playing keys and sends their notes (standalone only). */
    bool keyStateChanged (bool isKeyDown) override;
    /** Releases every computer-keyboard note when focus leaves the content and its controls. */
    void focusLost (juce::Component::FocusChangeType cause) override;
    /** Places every child at its fixed bounds. */
    void resized() override;

    /** Shows the preset's name, "Init" without one, and " *" once it was edited. */
    void updatePresetLabel();
    /** Shows or hides the range keyboard and sets the content's height to match. */
    void setKeyboardShown (bool show);

    /** Stops every child of parent (text editors aside) from taking focus when clicked. */
    static void disableFocusOnClick (juce::Component& parent);
    /** Makes every child of parent (text editors aside) want no keyboard focus, so that no
        way of passing the focus on (a click into a part that wants none, the window getting
        the input focus) lands on one of them. */
    static void wantNoKeyboardFocus (juce::Component& parent);
    /** Sends note-offs for the computer keys still held and forgets them. */
    void releaseComputerKeys();

    /** Called after the content changed its own height; the editor fits itself. */
    std::function<void()> onSizeChanged;

private:
    /** Shows or hides the settings page from the gear's toggle state. */
    void gearClicked();
    /** Writes the chosen thaat to its parameter as one gesture. */
    void thaatChosen();
    /** Moves the selector to a thaat set elsewhere (host, preset), silently. */
    void thaatParameterChanged (float choiceIndex);
    /** Takes keyboard focus once the content is on screen (standalone only). */
    void grabFocusWhenShowing();
    /** Draws the computer keyboard's help line over the foot of the keyboard (standalone only). */
    void paintHelpLine (juce::Graphics& g);

public:
    // Members in dependency order: the look outlives every child, the keyboard state
    // outlives the keyboard that plays into it, the attachment goes before its box.
    // The children are reachable so that the window and tests can read and drive them.
    CorvaneKestrumProcessor& processor;
    KestrumLook look;
    juce::Image artwork;
    std::vector<std::unique_ptr<MainKnob>> knobs;
    juce::TextButton prevButton { "<", "<" };
    juce::TextButton nextButton { ">", ">" };
    juce::TextButton settingsButton;
    juce::TextButton keyboardButton;
    juce::Label presetLabel;
    SettingsPage settingsPage;
    juce::MidiKeyboardState keyboardState;
    RangeKeyboard rangeKeyboard;
    CopyWarning copyWarning;
    const bool isStandalone;
    int octave = 4;
    std::size_t velocityIndex = 5;
    std::array<bool, 18> keyDown {};
    std::array<int32_t, 18> heldNote {};
    // Asks whether the key typing a character is held; tests put their own here.
    std::function<bool (char)> keyIsDown { computerKeyboard::isKeyDown };
    FocusOnClick focusOnClick { this };
    FocusKeeper focusKeeper { this };
    juce::ComboBox thaatBox;
    juce::ParameterAttachment thaatAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorContent)
};
} // namespace corvane
