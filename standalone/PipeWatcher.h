// Wakes the message thread from outside it: whenever bytes arrive at a pipe, the
// message loop reads them all away and runs a callback once. The standalone
// program uses it for signals and for the hand-over from a later copy. Linux
// only; elsewhere it does nothing.
#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace corvane
{
class PipeWatcher final
{
public:
    // Takes over a non-blocking handle (closed on destruction) and starts watching it.
    PipeWatcher (int handleToOwn, std::function<void()> onBytesArrived);
    ~PipeWatcher();

private:
    void drain();

    int handle;
    std::function<void()> onBytes;

    JUCE_DECLARE_NON_COPYABLE (PipeWatcher)
};
} // namespace corvane
