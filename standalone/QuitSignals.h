// Routes the system's polite requests to end the program (SIGINT from a terminal,
// SIGTERM from a session manager or `kill`, SIGHUP when the terminal it was started
// from is closed) to the application's own quit road, so the state is saved exactly
// as when the window is closed. On Linux the framework would otherwise quit on
// SIGINT without saving and die on SIGTERM and SIGHUP. A program started with nohup
// keeps ignoring SIGHUP.
//
// A signal handler may do almost nothing, so it only writes one byte into a pipe;
// the message loop watches the pipe and runs the callback on the message thread.
#pragma once

#include "standalone/PipeWatcher.h"

#include <functional>
#include <memory>

namespace corvane
{
class QuitSignals final
{
public:
    // Installs the handlers; onQuitRequested runs on the message thread per signal.
    explicit QuitSignals (std::function<void()> onQuitRequested);
    // Restores the default handlers in place of its own.
    ~QuitSignals();

private:
    std::unique_ptr<PipeWatcher> watcher;

    JUCE_DECLARE_NON_COPYABLE (QuitSignals)
};
} // namespace corvane
