/*
 * Embeds a plug-in editor in a host's X11 window and drives both event loops for the keyboard
 * tests. The constructor makes the processor and shows an empty frame inside the host's window.
 * open puts a fresh editor into that frame, and close drops it. run alternates the host's serving
 * with the framework's dispatch loop, and every other step leans on it to let X events settle. The
 * HostView from view holds lambdas that capture this, so it must not outlive the HostedEditor, and
 * those reading openEditor need an editor to be open.
 */
#include "HostedEditor.h"

#include "processor/CorvaneKestrumProcessor.h"

namespace corvane::testing
{
HostedEditor::HostedEditor (juce::AudioProcessor::WrapperType wrapper) : processor (makeProcessor (wrapper))
{
    processor->uiScale = 1.0f;
    processor->showKeys = true;
    // The host takes the X input focus before the frame's window exists, so each test starts with
    // the host holding the keys.
    host.takeKeyboard();
    frame.setOpaque (true);
    // Passing the host window's id as the native parent embeds the frame's X window inside the
    // host's window instead of making a top-level one.
    frame.addToDesktop (0, reinterpret_cast<void*> (host.id()));
    frame.setVisible (true);
    run (100);
}

HostedEditor::~HostedEditor()
{
    close();
    frame.removeFromDesktop();
    run (50);
}

CorvaneKestrumEditor& HostedEditor::open()
{
    // Closing first keeps at most one editor as the frame's child.
    close();
    openEditor = std::make_unique<CorvaneKestrumEditor> (*processor);
    frame.addAndMakeVisible (*openEditor);
    frame.setSize (openEditor->getWidth(), openEditor->getHeight());
    run (200);
    return *openEditor;
}

void HostedEditor::close()
{
    openEditor.reset();
    run (20);
}

void HostedEditor::run (int milliseconds)
{
    // The deadline is fixed once, and the do-while makes at least one pass even for 0 ms; run (20)
    // serves the host and dispatches in about four 5 ms slices.
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (milliseconds);
    do
    {
        host.serve();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    } while (juce::Time::getMillisecondCounter() < end);
}

HostView HostedEditor::view()
{
    HostView v;
    v.run = [this] (int milliseconds) { run (milliseconds); };
    v.editorOrigin = [this] { return host.screenPosition(); };
    v.scale = 1.0;
    v.settingsShown = [this] { return openEditor->content.settingsPage.isVisible(); };
    v.parameters = [this] {
        std::vector<double> values;
        for (auto* parameter : processor->getParameters())
            values.push_back (parameter->getValue());
        return values;
    };
    v.editorHeight = [this] { return openEditor->getHeight(); };
    v.keysReceived = [this] { return host.keysReceived.size(); };
    v.hostKeyboardWindow = [this] { return host.keyboardWindow(); };
    v.takeKeysBack = [this] { host.takeKeyboard(); };
    v.editorHoldsFocus = [this] {
        const auto* focused = juce::Component::getCurrentlyFocusedComponent();
        // Focus on the frame itself counts as well as focus on any component inside it.
        return focused != nullptr && (focused == &frame || frame.isParentOf (focused));
    };
    return v;
}

unsigned long HostedEditor::editorWindow() const
{
    auto* peer = frame.getPeer();
    // Yields 0 while the frame has no peer, that is, while it is off the desktop.
    return peer != nullptr ? reinterpret_cast<unsigned long> (peer->getNativeHandle()) : 0;
}
} // namespace corvane::testing
