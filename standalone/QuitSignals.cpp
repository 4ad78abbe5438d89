#include "standalone/QuitSignals.h"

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
// A terminal's interrupt, a polite kill or a session's end, and the terminal the
// program was started from going away.
constexpr int quitSignalNumbers[] { SIGINT, SIGTERM, SIGHUP };

// Written only by the handler; a handler can reach nothing but globals.
volatile std::sig_atomic_t signalWriteHandle = -1;

void onSignal (int)
{
    const char byte = 'q';
    [[maybe_unused]] const auto written = ::write (signalWriteHandle, &byte, 1);
}

using Handler = void (*) (int);

Handler currentHandler (int signalNumber)
{
    struct sigaction current {};
    ::sigaction (signalNumber, nullptr, &current);
    return current.sa_handler;
}

void setHandler (int signalNumber, Handler handler)
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction (signalNumber, &action, nullptr);
}

void installHandlers()
{
    for (const auto signalNumber : quitSignalNumbers)
    {
        // Started with nohup: the player asked for the program to outlive its terminal.
        if (signalNumber == SIGHUP && currentHandler (SIGHUP) == SIG_IGN)
            continue;
        setHandler (signalNumber, onSignal);
    }
}
} // namespace

QuitSignals::QuitSignals (std::function<void()> onQuitRequested)
{
    int handles[2];
    if (::pipe2 (handles, O_NONBLOCK | O_CLOEXEC) != 0)
        return;

    watcher = std::make_unique<PipeWatcher> (handles[0], std::move (onQuitRequested));
    signalWriteHandle = handles[1];
    installHandlers();
}

QuitSignals::~QuitSignals()
{
    if (watcher == nullptr)
        return;

    for (const auto signalNumber : quitSignalNumbers)
        if (currentHandler (signalNumber) == onSignal)
            setHandler (signalNumber, SIG_DFL);
    ::close (signalWriteHandle);
    signalWriteHandle = -1;
}

#else

QuitSignals::QuitSignals (std::function<void()>) {}
QuitSignals::~QuitSignals() = default;

#endif
} // namespace corvane
