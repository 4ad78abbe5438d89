// Keeps the standalone program to one running copy per user.
//
// The framework's own check on Linux takes a machine-wide lock, so a second user
// could not start the program at all, and it never tells the running copy that
// someone tried. Here a lock file in the user's settings folder decides which copy
// runs, and a named pipe beside it carries the hand-over: a later copy writes one
// byte and leaves; the running copy reads it on the message loop and comes to the
// front. The lock is an advisory file lock, released by the system when the
// process ends, however it ends. A copy that is quitting stops listening, so a
// start made meanwhile waits for it to go and runs, rather than waking a window
// that is about to close. Elsewhere the framework's own check is used and every
// copy counts as the first.
#pragma once

#include "standalone/PipeWatcher.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace corvane
{
class UserInstance final
{
public:
    // Tries to take the lock in folder; the copy that gets it starts listening.
    explicit UserInstance (const juce::File& folder);
    ~UserInstance();

    // True when this copy holds the lock, or when the lock cannot be taken at all.
    bool isFirst() const noexcept { return first; }

    // From a later copy: wakes the running one and returns true; or, when that one
    // is quitting, takes its lock once it has gone, so that isFirst() turns true.
    // Waits up to timeoutMs for either.
    bool handOver (int timeoutMs);

    // From the running copy once it quits: later copies no longer hand over to it.
    void stopListening();

    // Runs on the message thread in the first copy each time a later copy hands over.
    std::function<void()> onAnotherInstance;

private:
    // True when this copy now holds the lock; sets first.
    bool takeLock();
    void listen();

    juce::File lockFile, pipeFile;
    int lockHandle = -1;
    bool first = true;
    std::unique_ptr<PipeWatcher> watcher;

    JUCE_DECLARE_NON_COPYABLE (UserInstance)
};
} // namespace corvane
