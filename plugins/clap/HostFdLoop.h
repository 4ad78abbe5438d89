// The framework's file descriptors, watched by the host's main loop. On Linux,
// JUCE's windows read their X11 events, and its message queue its wake-ups, from
// descriptors that the framework's own loop would poll; inside a CLAP host nobody
// runs that loop, so while an editor is open every such descriptor is registered
// with a host that offers posix-fd-support, and the host's calls come back here to
// run the framework's callback for the ready descriptor. The descriptors belong to
// the process, not to one instance, so there is one loop per process: it hands the
// whole set to the first attached host and moves it to the next when that one
// detaches, and re-registers the set whenever the framework adds or removes one.
#pragma once

#include "plugins/clap/ClapExtensions.h"

#include <juce_events/juce_events.h>

#include <vector>

// Declared by the framework beside its Linux message loop, for the plug-in clients that
// hand its descriptors to a host; not part of the module's public header.
#include <juce_events/native/juce_linux_EventLoopInternal.h>

namespace corvane::clap
{
class HostFdLoop : private juce::LinuxEventLoopInternal::Listener
{
public:
    HostFdLoop();
    ~HostFdLoop() override;

    /** Adds an instance's host as one that may watch the descriptors (main thread). */
    void attach (const Host& host, const HostPosixFdSupport& support);
    /** Removes one attachment of that host; its registrations go with it (main thread). */
    void detach (const Host& host);
    /** Runs the framework's callback for a descriptor the host found ready. */
    static void dispatch (int fd);

private:
    struct Watcher
    {
        const Host* host;
        const HostPosixFdSupport* support;
    };

    void fdCallbacksChanged() override;
    void unregisterAll();
    void registerAll();

    std::vector<Watcher> watchers; // in order of attachment; the first one watches
    Watcher watching { nullptr, nullptr };
    std::vector<int> registered; // descriptors registered with watching
};
} // namespace corvane::clap
