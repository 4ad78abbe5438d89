// The plug-in editor as a host shows it: embedded in a host's X11 window on a
// desktop with a window manager, the host holding the keyboard as a desktop
// toolkit does, and real clicks and keys sent through the X server. Used by
// the tests of what the editor does with a host's keyboard.
#pragma once

#include "EditorTestKit.h"
#include "editor/CorvaneKestrumEditor.h"
#include "tests/support/X11Session.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace corvane::testing
{
/** A host window's colour no editor uses. */
constexpr uint32_t hostColour = 0xff00ff;

/** What the framework puts on the desktop for a plug-in's editor: a component wanting no
    keyboard that holds the editor, as the VST3 client and our CLAP layer have, and that is
    brought to the front by a click, as the VST3 client's is. */
struct EditorFrame : juce::Component
{
    EditorFrame() { setBroughtToFrontOnMouseClick (true); }

    void childBoundsChanged (juce::Component* child) override
    {
        if (child != nullptr)
            setSize (child->getWidth(), child->getHeight());
    }
};

class HostedEditor
{
public:
    /** A plug-in's processor (VST3 or, as the CLAP layer makes it, of no client) and a host
        window that holds the keyboard; the editor opens at scale 1, so content units are pixels. */
    explicit HostedEditor (juce::AudioProcessor::WrapperType wrapper);
    ~HostedEditor();

    /** Opens a new editor (closing the one before) and shows it in the host's window. */
    CorvaneKestrumEditor& open();
    /** Closes the editor, as a host closes its view. */
    void close();

    /** Runs the framework's and the host's loops for a while. */
    void run (int milliseconds);
    /** Runs both loops until the condition holds or the time is up; the condition's last verdict. */
    bool runUntil (const std::function<bool()>& condition, int timeoutMs = 3000);

    /** Clicks a point of the content, in its own units, through the X server. */
    bool click (juce::Point<float> contentPoint);
    /** The screen point where a point of the content lies. */
    juce::Point<int> onScreen (juce::Point<float> contentPoint) const;
    /** Types keys through the X server and waits until they were handled: by the host, when
        it holds the keyboard, until it has them all. */
    void type (const std::string& keyNames, size_t count);

    /** Whether any component of the editor holds the framework's keyboard focus. */
    bool editorHoldsFocus() const;
    /** Whether the host's own window holds the X input focus. */
    bool hostHoldsKeyboard() const;
    /** The editor's own X window. */
    unsigned long editorWindow() const;

    /** Every parameter's value, by id. */
    std::map<juce::String, float> parameterValues() const;

    CorvaneKestrumEditor& editor() { return *openEditor; }
    EditorContent& content() { return openEditor->content; }

    // The session first: the window-manager atoms must exist before the framework opens its display.
    X11Session session;
    std::unique_ptr<CorvaneKestrumProcessor> processor;
    HostWindow host { session, 1040, 800, hostColour };
    EditorFrame frame;
    std::unique_ptr<CorvaneKestrumEditor> openEditor;
};
} // namespace corvane::testing
