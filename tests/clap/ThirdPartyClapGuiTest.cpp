// Our test host's gui side against another maker's CLAP editor (a zam-plugins
// compressor from Debian, drawn with OpenGL): if that editor opens embedded in
// the host's window, paints there and only there, comes back after hide and
// show, and goes away without an X error, the host's window, loop and readback are right, and what they say of
// our own editor can be trusted.
#include "tests/clap/ClapGuiSession.h"

#include <gtest/gtest.h>

namespace corvane::clap::testing
{
TEST (ThirdPartyClapGui, OurHostShowsAnotherMakersEditor)
{
    X11Session session; // before the plug-in opens its own display
    ASSERT_TRUE (session.isOpen()) << "no X display: run under tests/support/run-with-display.sh";
    const int errorsBefore = X11Session::errorCount();
    {
        ClapLibrary library { THIRD_PARTY_CLAP_PATH };
        ASSERT_TRUE (library.isOpen()) << library.error();
        const auto* factory = library.factory();
        ASSERT_NE (nullptr, factory);
        const auto* descriptor = factory->getPluginDescriptor (factory, 0);
        ASSERT_NE (nullptr, descriptor);

        TestHost host;
        PluginInstance plugin (library, host, descriptor->id);
        ASSERT_TRUE (plugin.init());
        ASSERT_NE (nullptr, plugin.gui);
        ASSERT_TRUE (plugin.gui->isApiSupported (plugin.get(), windowApiX11, false));
        for (int cycle = 0; cycle < 2; ++cycle)
        {
            EmbeddedEditor editor (plugin, session);
            ASSERT_TRUE (editor.isOpen()) << "cycle " << cycle;
            EXPECT_TRUE (editor.waitPainted()) << "cycle " << cycle << ": cover " << editor.editorCover();
            EXPECT_EQ (0.0, editor.spill());
            // This editor keeps its embedded window mapped when hidden (the interface leaves
            // that open: hiding may only stop its drawing), so only the way back is checked.
            ASSERT_TRUE (plugin.gui->hide (plugin.get()));
            plugin.runMainLoop (200);
            ASSERT_TRUE (plugin.gui->show (plugin.get()));
            EXPECT_TRUE (editor.waitPainted());
        }
    }
    session.sync();
    EXPECT_EQ (errorsBefore, X11Session::errorCount()) << "X error: " << X11Session::lastError();
}
} // namespace corvane::clap::testing
