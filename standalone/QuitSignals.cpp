#include "standalone/QuitSignals.h"

#include <juce_events/juce_events.h>

#if JUCE_LINUX || JUCE_BSD
 #include <csignal>
 #include <fcntl.h>
 #include <unistd.h>
#endif

namespace corvane
{
#if JUCE_LINUX || JUCE_BSD

namespace
{
// Written only by the handler; a handler can reach nothing but globals.
volatile std::sig_atomic_t signalWriteHandle = -1;

void onSignal (int)
{
    const char byte = 'q';
    [[maybe_unused]] const auto written = ::write (signalWriteHandle, &byte, 1);
}

void setHandler (int signalNumber, void (*handler) (int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction (signalNumber, &action, nullptr);
}
} // namespace

QuitSignals::QuitSignals (std::function<void()> onQuitRequested) : onQuit (std::move (onQuitRequested))
{
    int handles[2];
    if (::pipe2 (handles, O_NONBLOCK | O_CLOEXEC) != 0)
        return;

    readHandle = handles[0];
    signalWriteHandle = handles[1];
    juce::LinuxEventLoop::registerFdCallback (readHandle, [this] (int) { drainPipe(); });
    setHandler (SIGINT, onSignal);
    setHandler (SIGTERM, onSignal);
}

QuitSignals::~QuitSignals()
{
    if (readHandle < 0)
        return;

    setHandler (SIGINT, SIG_DFL);
    setHandler (SIGTERM, SIG_DFL);
    juce::LinuxEventLoop::unregisterFdCallback (readHandle);
    ::close (signalWriteHandle);
    signalWriteHandle = -1;
    ::close (readHandle);
}

void QuitSignals::drainPipe()
{
    char bytes[64];
    bool requested = false;
    while (::read (readHandle, bytes, sizeof (bytes)) > 0)
        requested = true;

    if (requested && onQuit)
        onQuit();
}

#else

QuitSignals::QuitSignals (std::function<void()> onQuitRequested) : onQuit (std::move (onQuitRequested)) {}
QuitSignals::~QuitSignals() = default;
void QuitSignals::drainPipe() {}

#endif
} // namespace corvane
