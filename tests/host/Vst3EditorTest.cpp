// The VST3 plug-in's editor through the framework's own VST3 hosting, in a host
// window on a virtual display: it opens at 800 x 608, paints that whole area
// (the host's window colour no longer shows there) with its header's colours
// where the editor puts them, and closes cleanly, several times in a row,
// without a single X error. Under a window manager, with the host holding its
// keys, a real click at every kind of place in the editor leaves the input
// focus with the host, whose window gets the keys typed next, and arrow keys,
// Return and Space change no parameter and toggle nothing, even when handed to
// the editor's window (host_tests_under_window_manager).
#include "PluginHost.h"
#include "tests/support/EditorScreenProbes.h"
#include "tests/support/HostKeyboardChecks.h"
#include "tests/support/X11Session.h"

#include <gtest/gtest.h>

#include <memory>

using namespace kestrum::host;
using corvane::testing::X11Session;

namespace juce
{
// The framework's step of its Linux message loop: dispatches what is pending (X events, the
// plug-in's registered descriptors, queued messages) and returns false when idle.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
// A colour no editor uses, so the editor's pixels stand out.
constexpr uint32_t hostBackground = 0xff00ff;

/** The host's top-level window: the editor as its only child, the rest in the host's colour.
    It takes the keys, as a host's window does, and counts those it gets. */
struct HostWindow : juce::Component
{
    HostWindow() { setWantsKeyboardFocus (true); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff000000 | hostBackground)); }
    bool keyPressed (const juce::KeyPress&) override
    {
        ++keysReceived;
        return true;
    }

    size_t keysReceived = 0;
};

/** Runs the message loop for a while, as a host's main thread would. */
void runLoop (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (milliseconds);
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
}

/** What the screen shows where the editor is. */
corvane::testing::Capture captureOf (const X11Session& session, const juce::Component& editor)
{
    const auto area = editor.getScreenBounds();
    return session.captureScreen (area.getX(), area.getY(), area.getWidth(), area.getHeight());
}

/** Share of the editor's area on screen that shows something painted: neither the host's
    colour nor the black of a window not painted yet. */
double editorCover (const X11Session& session, const juce::Component& editor)
{
    return captureOf (session, editor).shareOtherThan ({ hostBackground, 0x000000 }, 0, 0, editor.getWidth(), editor.getHeight());
}
} // namespace

TEST (Vst3Editor, OpensAtItsSizePaintsAndClosesCleanlyRepeatedly)
{
    // The session first: the window-manager atoms must exist before either copy of the
    // framework (the host's, the plug-in's) opens its display.
    X11Session session;
    ASSERT_TRUE (session.isOpen()) << "no X display: run under tests/support/run-with-display.sh";
    const int errorsBefore = X11Session::errorCount();
    {
        juce::VST3PluginFormat format;
        auto instance = load (format, 48000.0, 512);
        ASSERT_NE (instance, nullptr);
        ASSERT_TRUE (instance->hasEditor());

        for (int round = 0; round < 3; ++round)
        {
            SCOPED_TRACE ("round " + std::to_string (round));
            HostWindow window;
            std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
            ASSERT_NE (editor, nullptr);
            window.setOpaque (true);
            window.setBounds (0, 0, editor->getWidth() + 40, editor->getHeight() + 40);
            window.addAndMakeVisible (*editor);
            window.addToDesktop (0);
            window.setVisible (true);

            bool painted = false;
            for (int waited = 0; waited < 5000 && ! painted; waited += 100)
            {
                runLoop (100);
                painted = editorCover (session, *editor) > 0.9
                          && corvane::testing::headerColoursMatch (captureOf (session, *editor), corvane::testing::openingScale);
            }
            EXPECT_TRUE (painted) << "cover " << editorCover (session, *editor);
            EXPECT_EQ (800, editor->getWidth());
            EXPECT_EQ (608, editor->getHeight());
            corvane::testing::expectHeaderColours (captureOf (session, *editor), corvane::testing::openingScale);

            editor.reset();
            window.removeFromDesktop();
            runLoop (100);
            EXPECT_EQ (nullptr, instance->getActiveEditor());
        }
    }
    runLoop (100);
    session.sync();
    EXPECT_EQ (errorsBefore, X11Session::errorCount()) << "X error: " << X11Session::lastError();
}

/** The editor in a host window on a desktop with a window manager, the host holding its keys. */
class Vst3EditorUnderWindowManager : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (session.isOpen()) << "no X display: run under tests/support/run-with-display.sh --window-manager";
        errorsBefore = X11Session::errorCount();
        instance = load (format, 48000.0, 512);
        ASSERT_NE (instance, nullptr);
        editor.reset (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        window.setOpaque (true);
        window.setBounds (0, 0, editor->getWidth() + 40, editor->getHeight() + 40);
        window.addAndMakeVisible (*editor);
        window.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        window.setVisible (true);
        window.toFront (true);

        view.run = runLoop;
        view.editorOrigin = [this] { return windowOrigin(); };
        view.settingsShown = [this] { return corvane::testing::settingsPageShown (capture(), view.scale); };
        view.parameters = [this] {
            std::vector<double> values;
            for (auto* parameter : instance->getParameters())
                values.push_back (parameter->getValue());
            return values;
        };
        view.editorHeight = [this] { return editor->getHeight(); };
        view.keysReceived = [this] { return window.keysReceived; };

        ASSERT_TRUE (corvane::testing::HostKeyboardCheck (session, view).runUntil ([this] {
            return corvane::testing::headerColoursMatch (capture(), corvane::testing::openingScale) && window.hasKeyboardFocus (false)
                   && session.isInside (session.inputFocus(), windowId());
        }, 5000)) << "the editor painted and the host holds its keys";
        // Where the host keeps its keys: its window, or a small window of its own inside.
        const auto hostKeys = session.inputFocus();
        view.hostKeyboardWindow = [hostKeys] { return hostKeys; };
        view.takeKeysBack = [this, hostKeys] { session.setInputFocus (hostKeys); };
    }

    void TearDown() override
    {
        editor.reset();
        window.removeFromDesktop();
        runLoop (100);
        instance.reset();
        runLoop (100);
        session.sync();
        EXPECT_EQ (errorsBefore, X11Session::errorCount()) << "X error: " << X11Session::lastError();
    }

    unsigned long windowId() const { return reinterpret_cast<unsigned long> (window.getPeer()->getNativeHandle()); }
    std::pair<int, int> windowOrigin() const { return session.screenPositionOf (windowId()); }
    corvane::testing::Capture capture() const
    {
        const auto [x, y] = windowOrigin();
        return session.captureScreen (x, y, editor->getWidth(), editor->getHeight());
    }

    // The session first: the window-manager atoms must exist before either copy of the
    // framework opens its display.
    X11Session session;
    int errorsBefore = 0;
    juce::VST3PluginFormat format;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    HostWindow window;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    corvane::testing::HostView view;
};

// First: the tip must show though no click before gave the editor's window the input focus
// (the framework's idea of the foreground lasts as long as the process).
TEST_F (Vst3EditorUnderWindowManager, TheKeyboardTogglesTipShowsOnHover)
{
    corvane::testing::HostKeyboardCheck (session, view).expectTheKeyboardTogglesTip();
}

TEST_F (Vst3EditorUnderWindowManager, AClickAnywhereLeavesTheKeysWithTheHost)
{
    corvane::testing::HostKeyboardCheck (session, view).clickEveryPlace();
}
