// The plug-in editor leaves a host's keyboard alone: embedded in a host's
// window on a desktop with a window manager, clicked with real X events at
// every kind of place (background, header, artwork, gaps, the preset label,
// each combo box and its text, knobs, buttons, the range keyboard, the
// settings page and its controls), no component of the editor holds the
// keyboard focus, the host's window keeps the X input focus and gets the keys
// typed next, and arrow keys, Return and Space change no parameter and toggle
// nothing - even when a host hands the editor's window the input focus. A
// settings value box takes the keys while it is typed into and gives them back
// to the host when its editing ends. These run only under a window manager
// (EditorTestsUnderWindowManager).
#include "HostedEditor.h"

#include "processor/CorvaneKestrumProcessor.h"


namespace corvane
{
namespace
{
using testing::HostedEditor;

// Arrow keys, Return and Space: what a focused combo box, knob or button would act on.
const std::string keysToTry = "Left Right Up Down Return space";
constexpr size_t keysTried = 6;

/** What the keys must leave as it was: every parameter and the editor's toggles. */
struct EditorState
{
    std::map<juce::String, float> parameters;
    bool settingsShown;
    bool keyboardShown;

    bool operator== (const EditorState& other) const
    {
        return parameters == other.parameters && settingsShown == other.settingsShown && keyboardShown == other.keyboardShown;
    }
};

std::ostream& operator<< (std::ostream& out, const EditorState& state)
{
    out << "settings " << state.settingsShown << ", keyboard " << state.keyboardShown << ";";
    for (const auto& [id, value] : state.parameters)
        out << " " << id << "=" << value;
    return out;
}

EditorState stateOf (HostedEditor& hosted)
{
    return { hosted.parameterValues(), hosted.content().settingsPage.isVisible(), hosted.content().rangeKeyboard.isVisible() };
}

/** A place to click, in content units, and what the test must know about it. */
struct Place
{
    const char* what;
    juce::Point<float> point;
    bool settingsShown; // the page must be shown (true) or hidden (false) before the click
};

// On the main surface, the settings page hidden and the keyboard shown.
const Place mainSurface[] = {
    { "title in the header", { 100, 30 }, false },
    { "header between the preset frame and the thaat box", { 700, 30 }, false },
    { "preset label, which lets clicks through", { 500, 30 }, false },
    { "preset frame beside the previous button", { 345, 44 }, false },
    { "previous preset", { 360, 30 }, false },
    { "next preset", { 640, 30 }, false },
    { "artwork band", { 500, 250 }, false },
    { "gap between two knobs", { 475, 560 }, false },
    { "a knob's caption", { 375, 636 }, false },
    { "tone knob", { 125, 544 }, false },
    { "resonance knob", { 375, 544 }, false },
    { "decay knob", { 625, 544 }, false },
    { "reverb knob", { 875, 544 }, false },
    { "range keyboard", { 500, 735 }, false },
    { "below the keyboard toggle", { 36, 660 }, false },
    // The page's own places, over the artwork.
    { "settings page background", { 960, 300 }, true },
    { "settings page heading", { 100, 80 }, true },
    { "settings knob", { 88, 225 }, true },
    { "settings knob's label", { 88, 288 }, true },
    { "settings combo's label", { 60, 102 }, true },
};

/** The item of an open pop-up menu that reads text, or null. */
juce::Component* menuItem (const juce::String& text)
{
    std::function<juce::Component* (juce::Component&)> find = [&] (juce::Component& c) -> juce::Component* {
        if (auto* handler = c.getAccessibilityHandler())
            if (handler->getRole() == juce::AccessibilityRole::menuItem && handler->getTitle() == text)
                return &c;
        for (auto* child : c.getChildren())
            if (auto* found = find (*child))
                return found;
        return nullptr;
    };
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* found = find (*desktop.getComponent (i)))
            return found;
    return nullptr;
}

/** A combo box to open with a click at a point, the item to choose from its menu, and the
    parameter and choice index that must follow. */
struct ComboChoice
{
    const char* what;
    juce::Point<float> point;
    bool onSettingsPage;
    const char* item;
    const char* parameterId;
    float choice;
};

const ComboChoice comboChoices[] = {
    { "thaat box's text", { 800, 33 }, false, "Kafi", "thaat", 6 },
    { "thaat box's arrow", { 895, 33 }, false, "Todi", "thaat", 9 },
    { "Sa box's text", { 70, 129 }, true, "D", "sa", 2 },
    { "Sa box's arrow", { 225, 129 }, true, "E", "sa", 4 },
    { "Intonation box's text", { 305, 129 }, true, "Equal", "intonation", 1 },
    { "Intonation box's arrow", { 460, 129 }, true, "Just", "intonation", 0 },
    { "Off-raga box's text", { 540, 129 }, true, "Mute", "off_notes", 1 },
    { "Off-raga box's arrow", { 695, 129 }, true, "Snap", "off_notes", 0 },
};

class HostKeyboardUnderWindowManager : public ::testing::TestWithParam<juce::AudioProcessor::WrapperType>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (testing::displayAvailable()) << "run under tests/support/run-with-display.sh --window-manager";
        hosted = std::make_unique<HostedEditor> (GetParam());
        hosted->open();
        ASSERT_TRUE (hosted->runUntil ([this] { return hosted->hostHoldsKeyboard(); })) << "the host took the keyboard";
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        hosted.reset();
    }

    /** Shows or hides the settings page with the gear, as a user does. */
    void showSettings (bool shown)
    {
        if (hosted->content().settingsPage.isVisible() != shown)
        {
            ASSERT_TRUE (hosted->click ({ 958, 30 }));
        }
        ASSERT_EQ (shown, hosted->content().settingsPage.isVisible());
    }

    /** After a click: nothing of the editor holds the focus, the host holds the keyboard and
        gets the keys typed next, which change nothing in the editor; and the same keys change
        nothing either when a host hands the editor's window the input focus. */
    void expectKeysStayWithTheHost (const std::string& what)
    {
        SCOPED_TRACE (what);
        EXPECT_FALSE (hosted->editorHoldsFocus()) << juce::Component::getCurrentlyFocusedComponent()->getTitle();
        EXPECT_TRUE (hosted->hostHoldsKeyboard()) << "focus on 0x" << std::hex << hosted->session.inputFocus();

        const auto before = stateOf (*hosted);
        const auto keysBefore = hosted->host.keysReceived.size();
        hosted->type (keysToTry, keysTried);
        EXPECT_EQ (hosted->host.keysReceived.size(), keysBefore + keysTried) << "the keys reached the host";
        EXPECT_EQ (stateOf (*hosted), before);

        hosted->session.setInputFocus (hosted->editorWindow());
        hosted->run (100);
        EXPECT_FALSE (hosted->editorHoldsFocus()) << "with the window's input focus, too";
        hosted->type (keysToTry, keysTried);
        EXPECT_EQ (stateOf (*hosted), before) << "keys handed to the editor's window";

        hosted->host.takeKeyboard();
        hosted->run (50);
    }

    /** Opens a combo box's menu with a click and chooses an item with another, as a user does. */
    void choose (const ComboChoice& combo)
    {
        ASSERT_TRUE (hosted->click (combo.point));
        ASSERT_TRUE (hosted->runUntil ([&] { return menuItem (combo.item) != nullptr; })) << "the menu opened";
        hosted->run (300); // a menu the framework took for one of a program in the background would close by now
        auto* item = menuItem (combo.item);
        ASSERT_NE (item, nullptr) << "the menu stays open";
        EXPECT_TRUE (hosted->hostHoldsKeyboard()) << "while the menu is open";

        const auto centre = item->getScreenBounds().getCentre();
        ASSERT_TRUE (testing::X11Session::click (centre.x, centre.y));
        auto& parameter = *hosted->processor->valueTreeState.getParameter (combo.parameterId);
        EXPECT_TRUE (hosted->runUntil ([&] { return parameter.convertFrom0to1 (parameter.getValue()) == combo.choice; }))
            << "the chosen item sets the parameter";
        EXPECT_TRUE (hosted->runUntil ([&] { return menuItem (combo.item) == nullptr; })) << "the menu closed";
    }

    std::unique_ptr<HostedEditor> hosted;
};

TEST_P (HostKeyboardUnderWindowManager, AClickAnywhereLeavesTheKeysWithTheHost)
{
    for (const auto& place : mainSurface)
    {
        showSettings (place.settingsShown);
        ASSERT_TRUE (hosted->click (place.point)) << place.what;
        expectKeysStayWithTheHost (place.what);
    }
}

TEST_P (HostKeyboardUnderWindowManager, ComboBoxesAndTheirMenusLeaveTheKeysWithTheHost)
{
    for (const auto& combo : comboChoices)
    {
        SCOPED_TRACE (combo.what);
        showSettings (combo.onSettingsPage);
        choose (combo);
        expectKeysStayWithTheHost (combo.what);
    }
}

TEST_P (HostKeyboardUnderWindowManager, TheTogglesLeaveTheKeysWithTheHost)
{
    struct Toggle
    {
        const char* what;
        juce::Point<float> point;
        bool settingsShown, keyboardShown;
    };
    const Toggle toggles[] = {
        { "gear, showing the settings page", { 958, 30 }, true, true },
        { "gear, hiding the settings page", { 958, 30 }, false, true },
        { "keyboard toggle, hiding the keyboard", { 36, 639 }, false, false },
        { "keyboard toggle, showing the keyboard", { 36, 639 }, false, true },
    };
    for (const auto& toggle : toggles)
    {
        ASSERT_TRUE (hosted->click (toggle.point));
        EXPECT_EQ (hosted->content().settingsPage.isVisible(), toggle.settingsShown) << toggle.what;
        EXPECT_EQ (hosted->content().rangeKeyboard.isVisible(), toggle.keyboardShown) << toggle.what;
        expectKeysStayWithTheHost (toggle.what);
    }
}

TEST_P (HostKeyboardUnderWindowManager, AValueBoxTakesTheKeysWhileEditedAndGivesThemBack)
{
    showSettings (true);
    // The value box under the second settings knob, Unison Spread: the knob at (159, 134) of the
    // page, 93 x 84, its box 70 x 15 at the foot; the page lies 60 units down.
    ASSERT_TRUE (hosted->click ({ 205, 270 }));
    EXPECT_TRUE (hosted->runUntil ([&] {
        return dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent()) != nullptr;
    })) << "the box is being edited";
    EXPECT_TRUE (hosted->runUntil ([&] { return hosted->session.inputFocus() == hosted->editorWindow(); }))
        << "and has the window's keys";

    hosted->type ("1 5 0", 3);
    hosted->type ("Return", 1);
    auto& spread = *hosted->processor->valueTreeState.getParameter ("spread");
    EXPECT_FLOAT_EQ (spread.convertFrom0to1 (spread.getValue()), 1.5f) << "the typed value";
    EXPECT_TRUE (hosted->runUntil ([&] { return hosted->hostHoldsKeyboard(); })) << "the keys went back to the host";
    expectKeysStayWithTheHost ("after the edit");
}

TEST_P (HostKeyboardUnderWindowManager, KeysStayWithTheHostHoweverTheEditorIsReparented)
{
    // The framework rebuilds a combo box's text label whenever the box's parents change, after
    // the editor set its parts up: each way a host re-parents the editor must leave no way in.
    struct Reparenting
    {
        const char* what;
        std::function<void (HostedEditor&)> apply;
    };
    const Reparenting ways[] = {
        { "the content taken out of its editor and put back",
          [] (HostedEditor& h) {
              h.editor().removeChildComponent (&h.content());
              h.editor().addAndMakeVisible (h.content());
          } },
        { "the editor taken out of its window and put back",
          [] (HostedEditor& h) {
              h.frame.removeChildComponent (&h.editor());
              h.frame.addAndMakeVisible (h.editor());
          } },
        { "the editor made before its window is on the desktop",
          [] (HostedEditor& h) {
              h.close();
              h.frame.removeFromDesktop();
              h.openEditor = std::make_unique<CorvaneKestrumEditor> (*h.processor);
              h.frame.addAndMakeVisible (*h.openEditor);
              h.frame.addToDesktop (0, reinterpret_cast<void*> (h.host.id()));
              h.frame.setVisible (true);
          } },
        { "the sixth editor after five opened and closed",
          [] (HostedEditor& h) {
              for (int i = 0; i < 6; ++i)
                  h.open();
          } },
    };
    for (const auto& way : ways)
    {
        SCOPED_TRACE (way.what);
        way.apply (*hosted);
        hosted->run (200);
        hosted->host.takeKeyboard();
        showSettings (false);
        choose (comboChoices[0]);
        expectKeysStayWithTheHost ("the thaat box");
        ASSERT_TRUE (hosted->click ({ 500, 250 }));
        expectKeysStayWithTheHost ("the artwork");
    }
}

INSTANTIATE_TEST_SUITE_P (PlugIns, HostKeyboardUnderWindowManager,
                          ::testing::Values (juce::AudioProcessor::wrapperType_VST3, juce::AudioProcessor::wrapperType_Undefined),
                          [] (const auto& info) { return info.param == juce::AudioProcessor::wrapperType_VST3 ? "VST3" : "CLAP"; });
} // namespace
} // namespace corvane
