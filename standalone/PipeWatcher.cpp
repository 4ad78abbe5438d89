/*
 * On Linux and BSD, registers the handle with the framework's event loop, drains it on each
 * readiness report, and unregisters and closes it on destruction; elsewhere the handle is kept but
 * never watched or closed.
 */
#include "standalone/PipeWatcher.h"

#include <juce_events/juce_events.h>

#if JUCE_LINUX || JUCE_BSD
 #include <unistd.h>
#endif

namespace corvane
{
#if JUCE_LINUX || JUCE_BSD

PipeWatcher::PipeWatcher (int handleToOwn, std::function<void()> onBytesArrived)
    : handle (handleToOwn), onBytes (std::move (onBytesArrived))
{
    juce::LinuxEventLoop::registerFdCallback (handle, [this] (int) { drain(); });
}

PipeWatcher::~PipeWatcher()
{
    // Unregistered before closing, so the loop never calls drain on a closed handle or on a number
    // reused since.
    juce::LinuxEventLoop::unregisterFdCallback (handle);
    ::close (handle);
}

void PipeWatcher::drain()
{
    // Several wake-ups before the loop came round count as one.
    char bytes[64];
    bool arrived = false;
    while (::read (handle, bytes, sizeof (bytes)) > 0)
        arrived = true;

    if (arrived && onBytes)
        onBytes();
}

#else

PipeWatcher::PipeWatcher (int handleToOwn, std::function<void()> onBytesArrived)
    : handle (handleToOwn), onBytes (std::move (onBytesArrived))
{
}
PipeWatcher::~PipeWatcher() = default;
void PipeWatcher::drain() {}

#endif
} // namespace corvane
