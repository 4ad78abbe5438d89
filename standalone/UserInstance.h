// Keeps the standalone program to one running copy per user.
//
// The framework's own check on Linux takes a machine-wide lock, so a second user
// could not start the program at all, and it never tells the running copy that
// someone tried. Here a lock file in the user's settings folder decides which copy
// runs, and a named pipe beside it carries the hand-over: a later copy writes one
// byte and leaves; the running copy reads it on the message loop and comes to the
// front. The lock is an advisory file lock, released by the system when the
// process ends, however it ends. Elsewhere the framework's own check is used and
// every copy counts as the first.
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

    // From a later copy: wakes the running one, waiting up to timeoutMs for its pipe.
    bool handOver (int timeoutMs) const;

    // Runs on the message thread in the first copy each time a later copy hands over.
    std::function<void()> onAnotherInstance;

private:
    void listen();

    juce::File lockFile, pipeFile;
    int lockHandle = -1;
    bool first = true;
    std::unique_ptr<PipeWatcher> watcher;

    JUCE_DECLARE_NON_COPYABLE (UserInstance)
};
} // namespace corvane
