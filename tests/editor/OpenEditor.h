// A processor with its editor open, as a host holds them, for tests of the
// editor window and its content.
#pragma once

#include "EditorTestKit.h"
#include "editor/CorvaneKestrumEditor.h"
#include "processor/CorvaneKestrumProcessor.h"

#include <memory>

namespace corvane::testing
{
/** Runs the message loop long enough for posted clicks and updates to arrive. */
inline void pumpMessages (int milliseconds = 30)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

/** Clicks a button as a user would; the click arrives through the message loop. */
inline void click (juce::Button& button)
{
    button.triggerClick();
    pumpMessages();
}

class OpenEditor : public ::testing::Test
{
protected:
    /** Opens a new editor on the processor, closing the one open before. */
    CorvaneKestrumEditor& open()
    {
        editor.reset();
        editor = std::make_unique<CorvaneKestrumEditor> (*processor);
        return *editor;
    }

    EditorContent& content() { return editor->content; }

    void TearDown() override
    {
        editor.reset();
        processor.reset();
    }

    // A plug-in client's processor: the content takes no keyboard focus there.
    std::unique_ptr<CorvaneKestrumProcessor> processor = makeProcessor (juce::AudioProcessor::wrapperType_VST3);
    std::unique_ptr<CorvaneKestrumEditor> editor;
};
} // namespace corvane::testing
