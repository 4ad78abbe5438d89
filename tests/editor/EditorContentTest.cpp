// The content's layout, its preset label, the thaat selector and the gear and
// keyboard toggles, driven as a user or a host would drive them.
#include "OpenEditor.h"

#include <vector>

namespace corvane
{
namespace
{
using testing::click;
using testing::pumpMessages;

// An empty subclass: the tests are grouped under their own name and use OpenEditor's processor,
// editor, open() and content().
class EditorContentTest : public testing::OpenEditor
{
};

TEST_F (EditorContentTest, EveryChildSitsAtItsPlaceWithAndWithoutTheKeyboard)
{
    for (const bool keys : { false, true })
    {
        // Set before open(), so the content is built with the keyboard already shown or hidden;
        // the two heights differ by 96 units.
        processor->showKeys = keys;
        auto& c = open().content;
        SCOPED_TRACE (keys ? "with keyboard" : "without keyboard");
        EXPECT_EQ (c.getBounds(), juce::Rectangle<int> (0, 0, 1000, keys ? 760 : 664));

        struct Case
        {
            const char* name;
            juce::Component& child;
            juce::Rectangle<int> bounds;
        };
        // The four knobs share one size and sit 250 units apart, from x = 49 to x = 799.
        const Case cases[] = {
            { "previous preset", c.prevButton, { 346, 16, 28, 28 } },
            { "next preset", c.nextButton, { 626, 16, 28, 28 } },
            { "preset label", c.presetLabel, { 380, 13, 240, 34 } },
            { "gear", c.settingsButton, { 940, 12, 36, 36 } },
            { "thaat selector", c.thaatBox, { 760, 18, 150, 30 } },
            { "tone knob", c.knobs.at (0)->slider, { 49, 468, 152, 152 } },
            { "resonance knob", c.knobs.at (1)->slider, { 299, 468, 152, 152 } },
            { "decay knob", c.knobs.at (2)->slider, { 549, 468, 152, 152 } },
            { "reverb knob", c.knobs.at (3)->slider, { 799, 468, 152, 152 } },
            { "settings page", c.settingsPage, { 0, 60, 1000, 404 } },
            { "keyboard toggle", c.keyboardButton, { 16, 624, 40, 30 } },
            { "banner", c.copyWarning, { 24, 344, 952, 44 } },
            { "range keyboard", c.rangeKeyboard, { 30, 668, 940, 78 } },
        };
        for (const auto& test : cases)
        {
            EXPECT_EQ (test.child.getBounds(), test.bounds) << test.name;
            EXPECT_EQ (test.child.getParentComponent(), &c) << test.name;
        }
        EXPECT_EQ (c.knobs.size(), 4u);
        // 940 / 36 = 26.1111 units per white key.
        EXPECT_NEAR (c.rangeKeyboard.getKeyWidth(), 26.11111f, 1.0e-4f) << "36 white keys span 940 units";
        EXPECT_EQ (c.rangeKeyboard.isVisible(), keys);
        EXPECT_FALSE (c.settingsPage.isVisible()) << "every content starts with the page hidden";
        EXPECT_FALSE (c.copyWarning.isVisible());
    }
}

TEST_F (EditorContentTest, ChildrenStackSoTheSelectorStaysOnTopOfThePage)
{
    auto& c = open().content;
    // A component's child list is its z-order from back to front, so the thaat box, last, is
    // painted and hit-tested above the settings page and the range keyboard.
    const juce::Component* expected[] = { &c.knobs[0]->slider, &c.knobs[1]->slider, &c.knobs[2]->slider,
                                          &c.knobs[3]->slider, &c.presetLabel, &c.prevButton, &c.nextButton,
                                          &c.settingsButton, &c.keyboardButton, &c.copyWarning, &c.settingsPage,
                                          &c.rangeKeyboard, &c.thaatBox };
    // Asserted so the loop below never reads past the end of expected.
    ASSERT_EQ (c.getNumChildComponents(), static_cast<int> (std::size (expected)));
    for (int i = 0; i < c.getNumChildComponents(); ++i)
        EXPECT_EQ (c.getChildComponent (i), expected[i]) << "child " << i;
}

TEST_F (EditorContentTest, PresetLabelShowsTheNameAfterTheFirstSlash)
{
    struct Case
    {
        const char* key;
        bool dirty;
        const char* label;
    };
    // The label is the text after the first slash, or "Init" when the key has none, with " *"
    // appended when the preset is dirty.
    const Case cases[] = {
        { "factory/Concert", false, "Concert" },
        { "factory/Concert", true, "Concert *" },
        { "", false, "Init" },               // no preset applied yet
        { "", true, "Init *" },
        { "Concert", false, "Init" },        // a key without a separator names nothing
        { "user/Live/Take 2", false, "Live/Take 2" }, // a user's name may hold a slash itself
        { "user/R\xc4\x81g Bhairav", false, "R\xc4\x81g Bhairav" },
    };
    auto& c = open().content;
    for (const auto& test : cases)
    {
        processor->currentPresetKey = test.key;
        processor->presetDirty = test.dirty;
        // The fields are written directly, so the label is refreshed by an explicit call.
        c.updatePresetLabel();
        // The expected text is decoded as UTF-8 so the multibyte case compares characters, not
        // bytes.
        EXPECT_EQ (c.presetLabel.getText(), juce::String::fromUTF8 (test.label)) << test.key;
    }
}

TEST_F (EditorContentTest, LabelFollowsPresetStepsAndEdits)
{
    auto& c = open().content;
    // A freshly opened editor shows the processor's starting preset, named "Concert".
    EXPECT_EQ (c.presetLabel.getText(), "Concert");

    click (c.nextButton);
    // Derives the expected name the same way the label does, from the text after the first slash
    // of the new key.
    const auto stepped = juce::String (processor->currentPresetKey).fromFirstOccurrenceOf ("/", false, false);
    EXPECT_NE (stepped, "Concert");
    EXPECT_EQ (c.presetLabel.getText(), stepped);

    // Stepping back from the next preset returns to the starting one.
    click (c.prevButton);
    EXPECT_EQ (c.presetLabel.getText(), "Concert");

    // An edit reaches the label through the processor's asynchronous notification.
    processor->valueTreeState.getParameter ("reverb")->setValueNotifyingHost (0.93f);
    // Runs the pending message-thread callbacks, so the asynchronous notification reaches the
    // label before the check.
    pumpMessages();
    EXPECT_EQ (c.presetLabel.getText(), "Concert *");
}

TEST_F (EditorContentTest, ThaatSelectorShowsAndWritesTheParameter)
{
    auto& parameter = *processor->valueTreeState.getParameter ("thaat");
    // Item ids are the parameter's index plus one: index 4 is id 5 ("Poorvi"), index 1 shows
    // "Kalyan", and id 10 writes index 9.
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (4.0f));
    auto& c = open().content;
    EXPECT_EQ (c.thaatBox.getNumItems(), 11);
    EXPECT_EQ (c.thaatBox.getSelectedId(), 5);
    EXPECT_EQ (c.thaatBox.getText(), "Poorvi");

    // A host or preset moving the parameter moves the box without writing back.
    {
        testing::GestureCounter gestures (parameter);
        parameter.setValueNotifyingHost (parameter.convertTo0to1 (1.0f));
        EXPECT_EQ (c.thaatBox.getText(), "Kalyan");
        // No gesture shows the box followed the parameter without writing it back.
        EXPECT_EQ (gestures.begins, 0);
    }

    {
        testing::GestureCounter gestures (parameter);
        // sendNotificationSync runs onChange at once, so the write and its single begin/end pair
        // happen before the checks.
        c.thaatBox.setSelectedId (10, juce::sendNotificationSync); // "Todi"
        EXPECT_EQ (c.thaatBox.getText(), "Todi");
        EXPECT_EQ (parameter.convertFrom0to1 (parameter.getValue()), 9.0f);
        EXPECT_EQ (gestures.begins, 1);
        EXPECT_EQ (gestures.ends, 1);
    }

    {
        // Choosing the thaat already selected: the handler runs, but nothing changes.
        testing::GestureCounter gestures (parameter);
        // Index 9 is already stored, so the direct handler call and the re-selection both leave
        // the parameter alone and open no gesture.
        c.thaatBox.onChange();
        c.thaatBox.setSelectedId (10, juce::sendNotificationSync);
        EXPECT_EQ (gestures.begins, 0);
        EXPECT_EQ (gestures.ends, 0);
        EXPECT_EQ (parameter.convertFrom0to1 (parameter.getValue()), 9.0f);
    }

    {
        // Nothing selected writes nothing.
        testing::GestureCounter gestures (parameter);
        // Id 0 means no selection; dontSendNotification means the handler runs only through the
        // explicit call that follows.
        c.thaatBox.setSelectedId (0, juce::dontSendNotification);
        c.thaatBox.onChange();
        EXPECT_EQ (gestures.begins, 0);
        EXPECT_EQ (parameter.convertFrom0to1 (parameter.getValue()), 9.0f);
    }
}

TEST_F (EditorContentTest, GearShowsAndHidesTheSettingsPage)
{
    auto& c = open().content;
    // The page starts hidden, so successive clicks show, hide and show it again.
    for (const bool expectedOn : { true, false, true })
    {
        click (c.settingsButton);
        EXPECT_EQ (c.settingsButton.getToggleState(), expectedOn);
        EXPECT_EQ (c.settingsPage.isVisible(), expectedOn);
    }
}

TEST_F (EditorContentTest, KeyboardToggleAgreesWithTheKeyboardAndTheProcessor)
{
    processor->showKeys = false;
    auto& e = open();
    auto& c = e.content;
    EXPECT_FALSE (c.keyboardButton.getToggleState());
    EXPECT_EQ (c.getHeight(), 664);

    for (const bool expectedShown : { true, false, true })
    {
        click (c.keyboardButton);
        EXPECT_EQ (c.keyboardButton.getToggleState(), expectedShown);
        EXPECT_EQ (c.rangeKeyboard.isVisible(), expectedShown);
        EXPECT_EQ (processor->showKeys.load(), expectedShown);
        EXPECT_EQ (c.getHeight(), expectedShown ? 760 : 664);
        // The window is the content scaled by 0.8: 1000 gives 800, 760 gives 608, and 664 gives
        // 531.2, checked as 531.
        EXPECT_EQ (e.getHeight(), expectedShown ? 608 : 531) << "the window follows at the stored scale 0.8";
        EXPECT_EQ (e.getWidth(), 800);
    }

    // The choice outlives the editor.
    click (c.keyboardButton);
    // The loop ends with the keyboard shown; the extra click hides it and stores false in
    // showKeys, which the newly opened editor reads.
    EXPECT_FALSE (open().content.rangeKeyboard.isVisible());
    EXPECT_FALSE (content().keyboardButton.getToggleState());
}

TEST_F (EditorContentTest, ClosingLeavesNoComputerKeyNoteHanging)
{
    auto& c = open().content;
    // Two playing keys held, as the computer keyboard leaves them: notes on in the shared state.
    c.keyboardState.noteOn (1, 60, 0.8f);
    c.keyboardState.noteOn (1, 64, 0.8f);
    c.heldNote[0] = 60;
    c.heldNote[4] = 64;
    c.keyDown[0] = c.keyDown[4] = true;

    auto& fifo = processor->keyboardFifo;
    // Emptied so that only the events sent while the editor is destroyed are read back.
    fifo.reset();
    editor.reset();

    // Both releases reached the processor's queue before the keyboard went away.
    std::vector<int> released;
    // The ring buffer may wrap, so the ready events come in up to two blocks; i counts through the
    // first block and then continues into the second.
    const auto scope = fifo.read (fifo.getNumReady());
    for (int i = 0; i < scope.blockSize1 + scope.blockSize2; ++i)
    {
        const auto& event = processor->keyboardEvents[i < scope.blockSize1 ? scope.startIndex1 + i
                                                                            : scope.startIndex2 + i - scope.blockSize1];
        // Each event has velocity 0, which is how a release is queued.
        EXPECT_EQ (event.velocity, 0.0f);
        released.push_back (event.note);
    }
    EXPECT_EQ (released, (std::vector<int> { 60, 64 }));
}

TEST_F (EditorContentTest, OnlyTheStandaloneContentTakesKeyboardFocus)
{
    struct Case
    {
        const char* name;
        juce::AudioProcessor::WrapperType wrapper;
        bool wantsFocus;
    };
    // The CLAP case is a processor made with wrapperType_Undefined.
    const Case cases[] = {
        { "standalone", juce::AudioProcessor::wrapperType_Standalone, true },
        { "VST3", juce::AudioProcessor::wrapperType_VST3, false },
        { "CLAP", juce::AudioProcessor::wrapperType_Undefined, false },
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE (test.name);
        // The editor is destroyed before its processor is replaced, so it never outlives the
        // processor it was opened on.
        editor.reset();
        processor = testing::makeProcessor (test.wrapper);
        auto& c = open().content;
        EXPECT_EQ (c.getWantsKeyboardFocus(), test.wantsFocus);
        // In every deliverable a click on a control leaves the focus where it was.
        for (auto* child : c.getChildren())
            EXPECT_FALSE (child->getMouseClickGrabsKeyboardFocus()) << child->getTitle();
        for (auto* child : c.settingsPage.getChildren())
            EXPECT_FALSE (child->getMouseClickGrabsKeyboardFocus()) << child->getTitle();
    }
}

/** The parts of a component's tree, itself aside, that want the keyboard focus. */
std::vector<juce::Component*> partsWantingFocus (juce::Component& parent)
{
    // Depth first: each child is listed before its own descendants, and the starting component is
    // never included.
    std::vector<juce::Component*> wanting;
    for (auto* child : parent.getChildren())
    {
        if (child->getWantsKeyboardFocus())
            wanting.push_back (child);
        const auto inside = partsWantingFocus (*child);
        wanting.insert (wanting.end(), inside.begin(), inside.end());
    }
    return wanting;
}

TEST_F (EditorContentTest, InThePlugInsNoPartWantsTheKeyboardFocusHoweverTheEditorIsReparented)
{
    // Nothing to pass the focus on to: a click into a part that wants none, or a combo box's
    // text label that the framework rebuilt when the box's parents changed, finds no taker.
    for (const auto wrapper : { juce::AudioProcessor::wrapperType_VST3, juce::AudioProcessor::wrapperType_Undefined })
    {
        SCOPED_TRACE (wrapper == juce::AudioProcessor::wrapperType_VST3 ? "VST3" : "CLAP");
        editor.reset();
        processor = testing::makeProcessor (wrapper);
        auto& e = open();
        juce::Component window;
        window.addAndMakeVisible (e);
        // Removing and re-adding the content changes the parents of every part inside it, the
        // situation the comment above describes.
        e.removeChildComponent (&e.content);
        e.addAndMakeVisible (e.content);
        // Each part that wants the focus is reported on its own, with its type, its title and its
        // parent's title.
        for (auto* part : partsWantingFocus (e))
            ADD_FAILURE() << "wants the focus: " << typeid (*part).name() << " \"" << part->getTitle() << "\" in \""
                          << (part->getParentComponent() != nullptr ? part->getParentComponent()->getTitle() : "") << "\"";
        // Detaches the editor from the local window before the window goes out of scope at the end
        // of the iteration.
        window.removeChildComponent (&e);
    }
}
} // namespace
} // namespace corvane
