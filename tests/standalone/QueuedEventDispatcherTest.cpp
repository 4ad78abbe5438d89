// X events that the X library read while the framework waited for a reply still
// reach the windows: a window moved from outside learns its new place.
//
// The test framework comes before the X headers, whose macros (None) it would trip on.
#include <gtest/gtest.h>

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "standalone/WindowSystem.h"
#include "tests/support/MessageWaits.h"
#include "tests/support/X11Session.h"

namespace corvane
{
namespace
{
TEST (QueuedEventDispatcherOnDesktop, AMoveReadWhileWaitingForAReplyReachesTheWindow)
{
    testing::X11Session session;
    ASSERT_TRUE (session.isOpen()) << "needs an X display";

    juce::Component window;
    window.setBounds (100, 100, 200, 120);
    window.setOpaque (true);
    window.addToDesktop (0);
    window.setVisible (true);
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    const auto handle = (::Window) peer->getNativeHandle();
    // Everything the showing brought has been handled before the test begins.
    session.sync();
    testing::runMessagesUntil ([] { return false; }, 300);
    ASSERT_EQ (window.getScreenPosition(), juce::Point<int> (100, 100));

    windowSystem::QueuedEventDispatcher dispatcher;

    // Another program moves the window (a window manager, say) ...
    XMoveWindow (session.get(), handle, 300, 200);
    session.sync();
    // ... and the news arrives while the framework's connection waits for a reply, as
    // when it asks where the pointer is: the X library reads it into its queue and the
    // connection has nothing left to wake the message loop.
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        juce::X11Symbols::getInstance()->xSync (display, False);
    }

    EXPECT_TRUE (testing::runMessagesUntil ([&] { return window.getScreenPosition() == juce::Point<int> (300, 200); }, 3000))
        << "the window still believes it is at " << window.getScreenPosition().toString();
    EXPECT_EQ (testing::X11Session::errorCount(), 0) << testing::X11Session::lastError();
}
} // namespace
} // namespace corvane
