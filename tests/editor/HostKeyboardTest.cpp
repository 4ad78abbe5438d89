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

#include <optional>

namespace corvane
{
namespace
{
using testing::HostedEditor;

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
        ASSERT_TRUE (testing::X11Session().isOpen()) << "run under tests/support/run-with-display.sh --window-manager";
        hosted = std::make_unique<HostedEditor> (GetParam());
        hosted->open();
        check.emplace (hosted->session, hosted->view());
        ASSERT_TRUE (check->runUntil ([this] { return hostHoldsKeys(); })) << "the host took the keyboard";
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        check.reset();
        hosted.reset();
    }

    bool hostHoldsKeys() const { return hosted->session.inputFocus() == hosted->host.keyboardWindow(); }

    /** Opens a combo box's menu with a click and chooses an item with another, as a user does. */
    void choose (const ComboChoice& combo)
    {
        ASSERT_TRUE (check->click (combo.point.x, combo.point.y));
        ASSERT_TRUE (check->runUntil ([&] { return menuItem (combo.item) != nullptr; })) << "the menu opened";
        hosted->run (300); // a menu the framework took for one of a program in the background would close by now
        auto* item = menuItem (combo.item);
        ASSERT_NE (item, nullptr) << "the menu stays open";
        EXPECT_TRUE (hostHoldsKeys()) << "while the menu is open";

        const auto centre = item->getScreenBounds().getCentre();
        ASSERT_TRUE (testing::X11Session::click (centre.x, centre.y));
        auto& parameter = *hosted->processor->valueTreeState.getParameter (combo.parameterId);
        EXPECT_TRUE (check->runUntil ([&] { return parameter.convertFrom0to1 (parameter.getValue()) == combo.choice; }))
            << "the chosen item sets the parameter";
        EXPECT_TRUE (check->runUntil ([&] { return menuItem (combo.item) == nullptr; })) << "the menu closed";
    }

    std::unique_ptr<HostedEditor> hosted;
    std::optional<testing::HostKeyboardCheck> check;
};

// First: the tip must show though no click before gave the editor's window the input focus
// (the framework's idea of the foreground lasts as long as the process).
TEST_P (HostKeyboardUnderWindowManager, TheKeyboardTogglesTipShowsOnHover)
{
    auto& tips = hosted->editor().tooltips;
    EXPECT_EQ (tips.getTipFor (hosted->content().keyboardButton), "Show or hide the keyboard");
    check->expectTheKeyboardTogglesTip();
}

TEST_P (HostKeyboardUnderWindowManager, AClickAnywhereLeavesTheKeysWithTheHost)
{
    check->clickEveryPlace();
}

TEST_P (HostKeyboardUnderWindowManager, ComboBoxesAndTheirMenusLeaveTheKeysWithTheHost)
{
    for (const auto& combo : comboChoices)
    {
        SCOPED_TRACE (combo.what);
        check->showSettings (combo.onSettingsPage);
        choose (combo);
        check->expectKeysStayWithTheHost();
    }
}

TEST_P (HostKeyboardUnderWindowManager, AValueBoxTakesTheKeysWhileEditedAndGivesThemBack)
{
    check->showSettings (true);
    // The value box under the second settings knob, Unison Spread: the knob at (159, 134) of the
    // page, 93 x 84, its box 70 x 15 at the foot; the page lies 60 units down.
    ASSERT_TRUE (check->click (205, 270));
    EXPECT_TRUE (check->runUntil ([&] {
        return dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent()) != nullptr;
    })) << "the box is being edited";
    EXPECT_TRUE (check->runUntil ([&] { return hosted->session.inputFocus() == hosted->editorWindow(); }))
        << "and has the window's keys";

    // Focused, the box is framed in the gold of a focused combo box, not the dark scheme's
    // blue-grey: its rim, around (170, 263, 70, 15).
    hosted->run (200);
    const auto shot = hosted->host.capture();
    int gold = 0, blueGrey = 0;
    for (int y = 261; y < 280; ++y)
        for (int x = 168; x < 242; ++x)
            if (x < 172 || x >= 238 || y < 265 || y >= 276)
            {
                gold += testing::colourDistance (shot.at (x, y), palette::accent & 0xffffff) <= 8 ? 1 : 0;
                blueGrey += testing::colourDistance (shot.at (x, y), 0x8e989b) <= 24 ? 1 : 0;
            }
    EXPECT_GT (gold, 60) << "the gold rim";
    EXPECT_EQ (blueGrey, 0);

    check->type ("1 5 0 Return", 4);
    auto& spread = *hosted->processor->valueTreeState.getParameter ("spread");
    EXPECT_FLOAT_EQ (spread.convertFrom0to1 (spread.getValue()), 1.5f) << "the typed value, in percent";
    EXPECT_TRUE (check->runUntil ([&] { return hostHoldsKeys(); })) << "the keys went back to the host";
    check->expectKeysStayWithTheHost();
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
        check->showSettings (false);
        choose (comboChoices[0]);
        check->expectKeysStayWithTheHost();
        ASSERT_TRUE (check->click (500, 250)) << "the artwork";
        check->expectKeysStayWithTheHost();
    }
}

// The standalone program shows the same editor in a top-level window of its own.
TEST (StandaloneEditorUnderWindowManager, TheKeyboardTogglesTipShowsOnHover)
{
    ASSERT_TRUE (testing::X11Session().isOpen()) << "run under tests/support/run-with-display.sh --window-manager";
    testing::X11Session session;
    auto processor = testing::makeProcessor (juce::AudioProcessor::wrapperType_Standalone);
    processor->uiScale = 1.0f;
    processor->showKeys = true;
    {
        CorvaneKestrumEditor editor (*processor);
        testing::EditorFrame window;
        window.addAndMakeVisible (editor);
        window.setSize (editor.getWidth(), editor.getHeight());
        window.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        window.setVisible (true);
        window.toFront (true);

        testing::HostView view;
        view.run = [] (int milliseconds) { juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds); };
        view.editorOrigin = [&] { return session.screenPositionOf (reinterpret_cast<unsigned long> (window.getPeer()->getNativeHandle())); };
        view.scale = 1.0;
        testing::HostKeyboardCheck check (session, view);
        ASSERT_TRUE (check.runUntil ([&] { return juce::Process::isForegroundProcess(); })) << "the window is active";
        check.expectTheKeyboardTogglesTip();
        window.removeFromDesktop();
    }
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
}

INSTANTIATE_TEST_SUITE_P (PlugIns, HostKeyboardUnderWindowManager,
                          ::testing::Values (juce::AudioProcessor::wrapperType_VST3, juce::AudioProcessor::wrapperType_Undefined),
                          [] (const auto& info) { return info.param == juce::AudioProcessor::wrapperType_VST3 ? "VST3" : "CLAP"; });
} // namespace
} // namespace corvane
