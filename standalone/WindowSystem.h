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
} // namespace corvane::windowSystem
