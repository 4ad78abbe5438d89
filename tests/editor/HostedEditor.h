// The plug-in editor as a host shows it: embedded in a host's X11 window on a
// desktop with a window manager, the host holding the keyboard as a desktop
// toolkit does, in this test's own process so that the framework's keyboard
// focus can be read as well. Used by the tests of what the editor does with a
// host's keyboard.
#pragma once

#include "EditorTestKit.h"
#include "editor/CorvaneKestrumEditor.h"
#include "tests/support/HostKeyboardChecks.h"
#include "tests/support/X11Session.h"

#include <memory>

namespace corvane::testing
{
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
    /** What the host sees of the editor, and whether a part of the editor holds the focus. */
    HostView view();
    /** The editor's own X window. */
    unsigned long editorWindow() const;

    CorvaneKestrumEditor& editor() { return *openEditor; }
    EditorContent& content() { return openEditor->content; }

    // The session first: the window-manager atoms must exist before the framework opens its display.
    X11Session session;
    std::unique_ptr<CorvaneKestrumProcessor> processor;
    HostWindow host { session, 1040, 800, 0xff00ff };
    EditorFrame frame;
    std::unique_ptr<CorvaneKestrumEditor> openEditor;
};
} // namespace corvane::testing
