// The CLAP plug-in's editor leaves the host's keyboard alone: in our test
// host's X11 window on a desktop with a window manager, the host holding its
// keys as a desktop toolkit does, a real click at every kind of place in the
// editor leaves the input focus with the host, whose window gets the keys typed
// next; arrow keys, Return and Space change no parameter and toggle nothing,
// even when the host hands the editor's window the input focus. The
// keyboard toggle's tooltip shows on hover. Runs only under a window manager
// (clap_gui_tests_under_window_manager).
#include "tests/clap/ClapGuiSession.h"
#include "tests/support/HostKeyboardChecks.h"

#include <gtest/gtest.h>

namespace corvane::clap::testing
{
namespace
{
    constexpr const char* pluginId = "audio.quillmere.kestrum";

    class KestrumClapGuiUnderWindowManager : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (session.isOpen()) << "no X display: run under tests/support/run-with-display.sh --window-manager";
            ASSERT_TRUE (library.isOpen()) << library.error();
            errorsBefore = X11Session::errorCount();
            ASSERT_TRUE (plugin.init());
            editor = std::make_unique<EmbeddedEditor> (plugin, session);
            ASSERT_TRUE (editor->isOpen());
            host.onResizeRequest = [this] (uint32_t width, uint32_t height) {
                editor->window->resize (static_cast<int> (width) + 40, static_cast<int> (height) + 40);
                return true;
            };
            editor->window->takeKeyboard();
            ASSERT_TRUE (editor->waitPainted());
        }

        void TearDown() override
        {
            editor.reset();
            session.sync();
            EXPECT_EQ (errorsBefore, X11Session::errorCount()) << "X error: " << X11Session::lastError();
        }

        /** The host's loop: the plug-in's timers and descriptors, and the host window's own events. */
        void run (int milliseconds)
        {
            for (int ran = 0; ran < milliseconds; ran += 10)
            {
                editor->window->serve();
                plugin.runMainLoop (10);
            }
            editor->window->serve();
        }

        corvane::testing::HostView view()
        {
            corvane::testing::HostView v;
            v.run = [this] (int milliseconds) { run (milliseconds); };
            v.editorOrigin = [this] { return editor->window->screenPosition(); };
            v.settingsShown = [this] { return corvane::testing::settingsPageShown (editor->window->capture(), corvane::testing::openingScale); };
            v.parameters = [this] {
                std::vector<double> values;
                for (uint32_t i = 0; i < plugin.paramCount(); ++i)
                    values.push_back (plugin.paramValue (plugin.paramInfo (i)->id).value_or (-1.0));
                return values;
            };
            v.editorHeight = [this] {
                uint32_t width = 0, height = 0;
                plugin.gui->getSize (plugin.get(), &width, &height);
                return static_cast<int> (height);
            };
            v.keysReceived = [this] { return editor->window->keysReceived.size(); };
            v.hostKeyboardWindow = [this] { return editor->window->keyboardWindow(); };
            v.takeKeysBack = [this] { editor->window->takeKeyboard(); };
            return v;
        }

        // The session comes first: the window-manager atoms must exist before the plug-in's
        // framework opens its display.
        X11Session session;
        ClapLibrary library { KESTRUM_CLAP_PATH };
        TestHost host;
        PluginInstance plugin { library, host, pluginId };
        std::unique_ptr<EmbeddedEditor> editor;
        int errorsBefore = 0;
    };
} // namespace

// First: the tip must show though no click before gave the editor's window the input focus
// (the framework's idea of the foreground lasts as long as the process).
TEST_F (KestrumClapGuiUnderWindowManager, TheKeyboardTogglesTipShowsOnHover)
{
    corvane::testing::HostKeyboardCheck (session, view()).expectTheKeyboardTogglesTip();
}

TEST_F (KestrumClapGuiUnderWindowManager, AClickAnywhereLeavesTheKeysWithTheHost)
{
    corvane::testing::HostKeyboardCheck check (session, view());
    ASSERT_TRUE (check.runUntil ([&] { return session.inputFocus() == editor->window->keyboardWindow(); }))
        << "the host holds its keys";
    check.clickEveryPlace();
}
} // namespace corvane::clap::testing
