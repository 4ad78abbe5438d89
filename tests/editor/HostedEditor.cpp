#include "HostedEditor.h"

#include "processor/CorvaneKestrumProcessor.h"

namespace corvane::testing
{
HostedEditor::HostedEditor (juce::AudioProcessor::WrapperType wrapper) : processor (makeProcessor (wrapper))
{
    processor->uiScale = 1.0f;
    processor->showKeys = true;
    host.takeKeyboard();
    frame.setOpaque (true);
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
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (milliseconds);
    do
    {
        host.serve();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    } while (juce::Time::getMillisecondCounter() < end);
}

bool HostedEditor::runUntil (const std::function<bool()>& condition, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; waited += 20)
    {
        if (condition())
            return true;
        run (20);
    }
    return condition();
}

juce::Point<int> HostedEditor::onScreen (juce::Point<float> contentPoint) const
{
    const auto [x, y] = host.screenPosition();
    const auto inEditor = openEditor->getLocalPoint (&openEditor->content, contentPoint);
    return { x + juce::roundToInt (inEditor.x), y + juce::roundToInt (inEditor.y) };
}

bool HostedEditor::click (juce::Point<float> contentPoint)
{
    const auto point = onScreen (contentPoint);
    const bool clicked = X11Session::click (point.x, point.y);
    run (150);
    return clicked;
}

void HostedEditor::type (const std::string& keyNames, size_t count)
{
    const bool toHost = hostHoldsKeyboard();
    const auto keysBefore = host.keysReceived.size();
    X11Session::typeKeys (keyNames);
    if (toHost)
        runUntil ([&] { return host.keysReceived.size() >= keysBefore + count; }, 1000);
    run (100);
}

bool HostedEditor::editorHoldsFocus() const
{
    const auto* focused = juce::Component::getCurrentlyFocusedComponent();
    return focused != nullptr && (focused == &frame || frame.isParentOf (focused));
}

bool HostedEditor::hostHoldsKeyboard() const { return session.inputFocus() == host.keyboardWindow(); }

unsigned long HostedEditor::editorWindow() const
{
    auto* peer = frame.getPeer();
    return peer != nullptr ? reinterpret_cast<unsigned long> (peer->getNativeHandle()) : 0;
}

std::map<juce::String, float> HostedEditor::parameterValues() const
{
    std::map<juce::String, float> values;
    for (auto* parameter : processor->getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            values[ranged->getParameterID()] = ranged->getValue();
    return values;
}
} // namespace corvane::testing
