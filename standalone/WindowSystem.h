// The requests the standalone program makes of the window system that the
// framework offers no call for. On Linux they go over the framework's own X
// connection; elsewhere the system already behaves as wanted and they do nothing.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace corvane::windowSystem
{
// Asks that a held key arrive as one press until it is let go. X's auto-repeat
// otherwise sends a release and a fresh press for every repeat, and the framework
// tells those from a real release only by peeking at the next queued event, which
// fails whenever the pair arrives apart. True when the window system agreed.
bool reportHeldKeysAsOnePress();

// Waits, at most timeoutMs, until the window system shows a window just made
// visible where it was placed. Under a window manager the window's first moves
// and its showing pass through the manager and land a moment later, some by way
// of places it was never put (a new frame starts at the screen's corner). The
// framework reads the geometry back at each step it hears of, and writes what it
// read back to the window at its first paint and whenever the window's size
// constraints adjust it, so a reading taken halfway can become the window's
// place. Once this returns, every reading is of the finished placement.
void waitUntilShownInPlace (juce::Component& window, int timeoutMs);

// Hands the framework the X events that the X library has read but the message loop
// was never woken for. The framework reads its X connection when the connection has
// data; an event that comes in while some other call waits for the X server's reply
// (the framework asks where the pointer is several times a second) is read into the
// library's queue together with that reply and leaves nothing behind to wake the
// loop. A window move or a key press then waits there for the next event, which may
// not come before the program ends. While it lives, this looks at that queue every
// few milliseconds and, when anything waits there, runs the framework's own reading
// of the connection. Elsewhere it does nothing.
class QueuedEventDispatcher final : private juce::Timer
{
public:
    QueuedEventDispatcher();
    ~QueuedEventDispatcher() override;

    static constexpr int intervalMs = 20;

private:
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE (QueuedEventDispatcher)
};
} // namespace corvane::windowSystem
