// Computer-keyboard playing, driven through a fake key poll: which keys are held
// is set by the test, and the notes are read back from the content's keyboard state.
#include "EditorTestKit.h"

#include "editor/ComputerKeyboard.h"
#include "editor/EditorContent.h"
#include "tests/support/MessageWaits.h"
#include "tests/support/X11Session.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <vector>

namespace corvane
{
namespace
{
struct NoteEvent
{
    bool on;
    int note;
    float velocity;
    bool operator== (const NoteEvent& other) const
    {
        return on == other.on && note == other.note && std::abs (velocity - other.velocity) < 1.0e-6f;
    }
};

std::ostream& operator<< (std::ostream& out, const NoteEvent& e)
{
    return out << (e.on ? "on " : "off ") << e.note << " @" << e.velocity;
}

NoteEvent on (int note, int velocity = 100) { return { true, note, (float) velocity / 127.0f }; }
NoteEvent off (int note) { return { false, note, 0.0f }; }

class ComputerKeyboardPlayingTest : public ::testing::Test, private juce::MidiKeyboardState::Listener
{
protected:
    void SetUp() override { make (juce::AudioProcessor::wrapperType_Standalone); }

    void TearDown() override
    {
        setCtrl (false);
        if (content != nullptr)
            content->keyboardState.removeListener (this);
    }

    void make (juce::AudioProcessor::WrapperType wrapper)
    {
        if (content != nullptr)
            content->keyboardState.removeListener (this);
        content.reset();
        processor = testing::makeProcessor (wrapper);
        content = std::make_unique<EditorContent> (*processor);
        content->keyIsDown = [this] (char c) { return held.count (c) > 0; };
        content->keyboardState.addListener (this);
        events.clear();
    }

    // Holds exactly these keys and tells the content a key state changed.
    bool hold (const std::string& keys)
    {
        held = std::set<char> (keys.begin(), keys.end());
        return content->keyStateChanged (true);
    }

    bool type (juce::juce_wchar character, juce::ModifierKeys modifiers = {})
    {
        return content->keyPressed (juce::KeyPress ((int) character, modifiers, character));
    }

    static void setCtrl (bool down)
    {
        juce::ModifierKeys::currentModifiers = down ? juce::ModifierKeys (juce::ModifierKeys::ctrlModifier)
                                                    : juce::ModifierKeys();
    }

    std::vector<NoteEvent> takeEvents() { return std::exchange (events, {}); }

    std::unique_ptr<CorvaneKestrumProcessor> processor;
    std::unique_ptr<EditorContent> content;
    std::set<char> held;
    std::vector<NoteEvent> events;

private:
    void handleNoteOn (juce::MidiKeyboardState*, int, int note, float velocity) override
    {
        events.push_back ({ true, note, velocity });
    }
    void handleNoteOff (juce::MidiKeyboardState*, int, int note, float) override
    {
        events.push_back ({ false, note, 0.0f });
    }
};

TEST_F (ComputerKeyboardPlayingTest, EachPlayingKeyPlaysItsSemitoneFromMiddleC)
{
    const std::string keys = "awsedftgyhujkolp;'";
    for (size_t i = 0; i < keys.size(); ++i)
    {
        SCOPED_TRACE (std::string (1, keys[i]));
        EXPECT_TRUE (hold (std::string (1, keys[i])));
        EXPECT_TRUE (hold (""));
        const std::vector<NoteEvent> expected { on (60 + (int) i), off (60 + (int) i) };
        EXPECT_EQ (takeEvents(), expected);
    }
}

TEST_F (ComputerKeyboardPlayingTest, ChordsSoundTogetherAndEachKeyEndsOnlyItsNote)
{
    EXPECT_TRUE (hold ("ad"));
    EXPECT_EQ (takeEvents(), (std::vector<NoteEvent> { on (60), on (64) }));
    EXPECT_FALSE (hold ("ad")) << "nothing changed";
    EXPECT_TRUE (hold ("a"));
    EXPECT_EQ (takeEvents(), (std::vector<NoteEvent> { off (64) }));
    EXPECT_TRUE (content->keyboardState.isNoteOn (1, 60));
    EXPECT_FALSE (content->keyboardState.isNoteOn (1, 64));
}

TEST_F (ComputerKeyboardPlayingTest, CtrlBlocksAPressButNeverARelease)
{
    setCtrl (true);
    EXPECT_FALSE (hold ("a"));
    EXPECT_TRUE (takeEvents().empty());
    EXPECT_FALSE (type ('a', juce::ModifierKeys::ctrlModifier));

    // Ctrl let go with a still held: the next key-state change plays it.
    setCtrl (false);
    EXPECT_TRUE (hold ("a"));
    EXPECT_EQ (takeEvents(), (std::vector<NoteEvent> { on (60) }));

    setCtrl (true);
    EXPECT_TRUE (hold (""));
    EXPECT_EQ (takeEvents(), (std::vector<NoteEvent> { off (60) }));
}

TEST_F (ComputerKeyboardPlayingTest, OctaveAndVelocityKeysStopAtTheirLimits)
{
    struct Case
    {
        const char* why;
        juce::juce_wchar key;
        int presses;
        int octave;
        size_t velocityIndex;
    };
    const Case cases[] = {
        { "x climbs to octave 9 and stays", 'x', 12, 9, 5 },
        { "z falls to octave 0 and stays", 'z', 12, 0, 5 },
        { "v climbs to velocity 127 and stays", 'v', 4, 4, 6 },
        { "c falls to velocity 1 and stays", 'c', 8, 4, 0 },
        { "Shift is not examined: X moves the octave like x", 'X', 1, 5, 5 },
        { "one z from the start", 'z', 1, 3, 5 },
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE (test.why);
        make (juce::AudioProcessor::wrapperType_Standalone);
        for (int i = 0; i < test.presses; ++i)
            EXPECT_TRUE (type (test.key)) << "the key is used even at its limit";
        EXPECT_EQ (content->octave, test.octave);
        EXPECT_EQ (content->velocityIndex, test.velocityIndex);
    }
}

TEST_F (ComputerKeyboardPlayingTest, VelocityKeysSetTheNextNotesVelocity)
{
    type ('c');
    hold ("a");
    type ('v');
    type ('v');
    hold ("ad");
    EXPECT_EQ (takeEvents(), (std::vector<NoteEvent> { on (60, 80), on (64, 127) }));
}

TEST_F (ComputerKeyboardPlayingTest, AnOctaveChangeReleasesHeldKeysWhichSoundAgainInTheNewOctave)
{
    hold ("a");
    takeEvents();
    EXPECT_TRUE (type ('x'));
    EXPECT_EQ (takeEvents(), (std::vector<NoteEvent> { off (60) }));
    // The release of x is the next key-state change; a is still held.
    EXPECT_TRUE (hold ("a"));
    EXPECT_EQ (takeEvents(), (std::vector<NoteEvent> { on (72) }));
}

TEST_F (ComputerKeyboardPlayingTest, OctaveNinePlaysUpToNote127AndTheKeysAboveNothing)
{
    for (int i = 0; i < 5; ++i)
        type ('x');
    ASSERT_EQ (content->octave, 9);
    EXPECT_TRUE (hold ("ag"));
    EXPECT_EQ (takeEvents(), (std::vector<NoteEvent> { on (120), on (127) }));
    // y would be note 128: its press still counts as a change but sends nothing.
    EXPECT_TRUE (hold ("agy"));
    EXPECT_TRUE (takeEvents().empty());
    EXPECT_TRUE (hold ("ag"));
    EXPECT_TRUE (takeEvents().empty()) << "releasing a key that played nothing sends nothing";
}

TEST_F (ComputerKeyboardPlayingTest, OctaveZeroStartsAtNote12)
{
    for (int i = 0; i < 4; ++i)
        type ('z');
    hold ("a'");
    EXPECT_EQ (takeEvents(), (std::vector<NoteEvent> { on (12), on (29) }));
}

TEST_F (ComputerKeyboardPlayingTest, LosingFocusSilencesEveryKeyAndHeldKeysReturnAtTheNextChange)
{
    hold ("adg");
    takeEvents();
    content->focusLost (juce::Component::focusChangedByMouseClick);
    EXPECT_EQ (takeEvents(), (std::vector<NoteEvent> { off (60), off (64), off (67) }));
    for (size_t i = 0; i < content->heldNote.size(); ++i)
    {
        EXPECT_EQ (content->heldNote[i], -1);
        EXPECT_FALSE (content->keyDown[i]);
    }
    EXPECT_TRUE (hold ("a"));
    EXPECT_EQ (takeEvents(), (std::vector<NoteEvent> { on (60) }));
}

TEST_F (ComputerKeyboardPlayingTest, PlayingKeysAreUsedAndOtherKeysAreNot)
{
    struct Case
    {
        juce::juce_wchar key;
        juce::ModifierKeys modifiers;
        bool used;
    };
    const Case cases[] = {
        { 'a', {}, true },
        { ';', {}, true },
        { '\'', {}, true },
        { 'A', juce::ModifierKeys::shiftModifier, true },
        { 'b', {}, false },
        { 'q', {}, false },
        { ' ', {}, false },
        { 'a', juce::ModifierKeys::ctrlModifier, false },
        { 'x', juce::ModifierKeys::altModifier, false },
        // A wider character whose low byte is a letter is no letter.
        { 0x163, {}, false },
        { 0x461, {}, false },
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE ((int) test.key);
        EXPECT_EQ (type (test.key, test.modifiers), test.used);
    }
    EXPECT_EQ (content->octave, 4);
    EXPECT_EQ (content->velocityIndex, 5u);
}

TEST_F (ComputerKeyboardPlayingTest, InThePlugInsNoKeyIsUsedAndNothingPlays)
{
    for (auto wrapper : { juce::AudioProcessor::wrapperType_VST3, juce::AudioProcessor::wrapperType_Undefined })
    {
        SCOPED_TRACE ((int) wrapper);
        make (wrapper);
        EXPECT_FALSE (content->getWantsKeyboardFocus());
        for (auto key : { 'a', 'x', 'z', 'c', 'v', ';' })
            EXPECT_FALSE (type (key));
        EXPECT_FALSE (hold ("ad"));
        EXPECT_TRUE (takeEvents().empty());
        EXPECT_EQ (content->octave, 4);
    }
}

// Pixels of the help line's strip that differ clearly between two renderings.
int differingPixels (const juce::Image& a, const juce::Image& b)
{
    int count = 0;
    for (int y = 745; y < 759; ++y)
        for (int x = 0; x < 1000; ++x)
        {
            const auto p = a.getPixelAt (x, y);
            const auto q = b.getPixelAt (x, y);
            if (std::abs (p.getBrightness() - q.getBrightness()) > 0.05f)
                ++count;
        }
    return count;
}

TEST_F (ComputerKeyboardPlayingTest, HelpLineIsDrawnOnlyInTheStandaloneProgramOverTheShownKeyboard)
{
    content->setKeyboardShown (true);
    const auto standalone = testing::render (*content);
    testing::saveForViewing (standalone, "computer-keyboard-help-line");
    type ('x');
    const auto nextOctave = testing::render (*content);

    make (juce::AudioProcessor::wrapperType_VST3);
    content->setKeyboardShown (true);
    const auto plugIn = testing::render (*content);

    // Text of about 80 characters at 10 points covers a few hundred pixels.
    EXPECT_GT (differingPixels (standalone, plugIn), 300);
    EXPECT_GT (differingPixels (standalone, nextOctave), 5) << "the line shows the new octave";

    // With the keyboard hidden the content ends above the strip.
    make (juce::AudioProcessor::wrapperType_Standalone);
    content->setKeyboardShown (false);
    EXPECT_LT (content->getHeight(), 745);
}

TEST_F (ComputerKeyboardPlayingTest, HelpLineNamesTheKeysTheOctaveAndTheVelocity)
{
    EXPECT_EQ (computerKeyboard::helpLine (4, 100),
               juce::String (juce::CharPointer_UTF8 (
                   "Computer keyboard:  A W S E D \xe2\x80\xa6 play from C4   \xc2\xb7   Z X octave   \xc2\xb7   C V velocity 100")));
}
// Clicks at a point of a component on the desktop through its window, as the
// system delivers them, so focus handling and mouse listeners take part.
void clickThroughWindow (juce::Component& component, juce::Point<float> point)
{
    auto* peer = component.getPeer();
    ASSERT_NE (peer, nullptr);
    const auto position = peer->getComponent().getLocalPoint (&component, point);
    const auto time = juce::Time::getMillisecondCounter();
    const auto mouse = juce::MouseInputSource::InputSourceType::mouse;
    peer->handleMouseEvent (mouse, position, juce::ModifierKeys::leftButtonModifier,
                            juce::MouseInputSource::defaultPressure, 0.0f, time);
    peer->handleMouseEvent (mouse, position, juce::ModifierKeys(),
                            juce::MouseInputSource::defaultPressure, 0.0f, time + 1);
}

// Runs under the virtual display (EditorTestsOnDesktop): focus needs a window.
TEST (ComputerKeyboardOnDesktop, ClickingControlsGivesTheFocusToTheContentOnlyInTheStandaloneProgram)
{
    // The session before the framework's first window, so the window-manager atoms exist.
    testing::X11Session session;
    if (! session.isOpen())
        GTEST_SKIP() << "needs a display";
    const int errorsBefore = testing::X11Session::errorCount();

    for (auto wrapper : { juce::AudioProcessor::wrapperType_Standalone, juce::AudioProcessor::wrapperType_VST3 })
    {
        const bool standalone = wrapper == juce::AudioProcessor::wrapperType_Standalone;
        SCOPED_TRACE (standalone ? "standalone" : "VST3");
        auto processor = testing::makeProcessor (wrapper);
        EditorContent content (*processor);
        content.setKeyboardShown (true);
        content.addToDesktop (0);
        content.setVisible (true);
        // The content's own posted focus grab, which the window manager's focus completes; in
        // a plug-in nothing is posted, and a short while shows none arrives.
        testing::runMessagesUntil ([&] { return content.hasKeyboardFocus (false); }, standalone ? 10000 : 50);
        EXPECT_EQ (content.hasKeyboardFocus (false), standalone);

        juce::Component* controls[] = { &content.knobs.front()->slider, &content.rangeKeyboard, &content.nextButton };
        for (auto* control : controls)
        {
            SCOPED_TRACE (control->getTitle());
            content.unfocusAllComponents();
            clickThroughWindow (*control, control->getLocalBounds().getCentre().toFloat());
            EXPECT_EQ (content.hasKeyboardFocus (false), standalone);
            EXPECT_FALSE (control->hasKeyboardFocus (true)) << "the control itself takes no focus";
        }
        content.releaseComputerKeys();
    }
    // The framework's connection reads the server's answers while the loop runs.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    session.sync();
    EXPECT_EQ (errorsBefore, testing::X11Session::errorCount()) << "X error: " << testing::X11Session::lastError();
}

// The standalone window around the content, as far as focus goes: a top-level
// window that wants the keyboard itself, with a button of its own beside the
// content (the framework's title bar has its "Options" button).
struct StandaloneLikeWindow final : juce::Component
{
    explicit StandaloneLikeWindow (EditorContent& contentToHold) : content (contentToHold)
    {
        setWantsKeyboardFocus (true);
        addAndMakeVisible (optionsButton);
        optionsButton.setBounds (0, 0, 60, 20);
        // Added after it was built, as the editor and the window add it: the
        // framework then rebuilds parts such as a combo box's text label.
        addAndMakeVisible (content);
        content.setTopLeftPosition (0, 20);
        content.setKeyboardShown (true);
        setSize (content.getWidth(), content.getBottom());
        addToDesktop (juce::ComponentPeer::windowHasDropShadow);
        setVisible (true);
        // The window holds the X input focus before any case starts, and the events of
        // its first activation are handled: arriving during a case, they would hand
        // the focus back to where the framework last saw it.
        testing::runMessagesUntil ([this] {
            grabKeyboardFocus();
            return hasKeyboardFocus (false);
        });
        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    }

    ~StandaloneLikeWindow() override { removeChildComponent (&content); }

    // Gives the content the focus, once the window can take it from the X server.
    bool focusContent()
    {
        return testing::runMessagesUntil ([this] {
            content.grabKeyboardFocus();
            return content.hasKeyboardFocus (false);
        });
    }

    EditorContent& content;
    juce::TextButton optionsButton { "Options" };
};

// The content in a window of its own on the desktop, made as a client would make
// it, with the X session the GUI tests use opened before the framework's first
// window; no X error is allowed by the end.
class StandaloneFocusOnDesktop : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! session.isOpen())
            GTEST_SKIP() << "needs a display";
        errorsBefore = testing::X11Session::errorCount();
    }

    void TearDown() override
    {
        if (! session.isOpen())
            return;
        close();
        // The framework's connection reads the server's answers while the loop runs.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        session.sync();
        EXPECT_EQ (errorsBefore, testing::X11Session::errorCount()) << "X error: " << testing::X11Session::lastError();
    }

    // A new window, content and processor, made as this client makes them.
    void open (juce::AudioProcessor::WrapperType wrapper)
    {
        close();
        processor = testing::makeProcessor (wrapper);
        content = std::make_unique<EditorContent> (*processor);
        window = std::make_unique<StandaloneLikeWindow> (*content);
    }

    void close()
    {
        window.reset();
        content.reset();
        processor.reset();
    }

    // The standalone program's content with its settings page shown and the focus.
    void openStandalone()
    {
        open (juce::AudioProcessor::wrapperType_Standalone);
        content->settingsPage.setVisible (true);
        ASSERT_TRUE (window->focusContent());
    }

    testing::X11Session session;
    int errorsBefore = 0;
    std::unique_ptr<CorvaneKestrumProcessor> processor;
    std::unique_ptr<EditorContent> content;
    std::unique_ptr<StandaloneLikeWindow> window;
};

TEST_F (StandaloneFocusOnDesktop, TheContentTakesTheFocusBackFromWhereverElseInItsWindowItLands)
{
    for (auto wrapper : { juce::AudioProcessor::wrapperType_Standalone, juce::AudioProcessor::wrapperType_VST3 })
    {
        const bool standalone = wrapper == juce::AudioProcessor::wrapperType_Standalone;
        SCOPED_TRACE (standalone ? "standalone" : "VST3");
        open (wrapper);

        struct Case
        {
            const char* why;
            std::function<void()> moveFocus;
        };
        const Case cases[] = {
            { "the window's own button takes it, as when a dialog it opened closes", [&] { window->optionsButton.grabKeyboardFocus(); } },
            { "nothing has it, as when a value box's text editor goes", [&] { content->giveAwayKeyboardFocus(); } },
            { "a combo box takes it", [&] { content->thaatBox.grabKeyboardFocus(); } },
            { "the window takes it, as when it is activated", [&] { window->grabKeyboardFocus(); } },
        };
        for (const auto& test : cases)
        {
            SCOPED_TRACE (test.why);
            if (standalone)
            {
                ASSERT_TRUE (window->focusContent());
            }
            test.moveFocus();
            // In a plug-in nothing comes back, and a short while shows it.
            EXPECT_EQ (testing::runMessagesUntil ([&] { return content->hasKeyboardFocus (false); }, standalone ? 10000 : 50),
                       standalone);
        }
    }
}

TEST_F (StandaloneFocusOnDesktop, AValueBoxBeingTypedIntoKeepsTheFocusUntilItsEditingEnds)
{
    openStandalone();
    juce::Label* valueBox = nullptr;
    for (auto* child : content->settingsPage.knobs.front()->slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            valueBox = label;
    ASSERT_NE (valueBox, nullptr);

    valueBox->showEditor();
    juce::TextEditor* editor = nullptr;
    EXPECT_TRUE (testing::runMessagesUntil ([&] {
        editor = valueBox->getCurrentTextEditor();
        return editor != nullptr && editor->hasKeyboardFocus (false);
    })) << "its keys type";
    EXPECT_FALSE (content->hasKeyboardFocus (false));

    ASSERT_NE (editor, nullptr);
    editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_TRUE (testing::runMessagesUntil ([&] { return content->hasKeyboardFocus (false); }))
        << "and play again once the editing ends";
}

TEST_F (StandaloneFocusOnDesktop, ClickingAComboBoxLeavesTheComputerKeysHeldSounding)
{
    openStandalone();
    content->keyIsDown = [] (char c) { return c == 'a'; };
    ASSERT_TRUE (content->keyStateChanged (true));
    ASSERT_TRUE (content->keyboardState.isNoteOn (1, 60));

    juce::ComboBox* boxes[] = { &content->thaatBox, &content->settingsPage.combos.front()->combo };
    for (auto* box : boxes)
    {
        SCOPED_TRACE (box->getTitle());
        clickThroughWindow (*box, box->getLocalBounds().getCentre().toFloat());
        // The menu opens a moment after the click; it is closed as soon as it is there.
        EXPECT_TRUE (testing::runMessagesUntil ([] { return juce::PopupMenu::dismissAllActiveMenus(); })) << "its menu opened";
        EXPECT_TRUE (testing::runMessagesUntil ([&] { return ! box->isPopupActive() && content->hasKeyboardFocus (false); }));
        EXPECT_TRUE (content->keyboardState.isNoteOn (1, 60)) << "the held note was cut";
        EXPECT_EQ (content->heldNote[0], 60);
    }
    content->releaseComputerKeys();
}
} // namespace
} // namespace corvane
