// The framework's file descriptors, watched by the host's main loop; see HostFdLoop.h.
#include "plugins/clap/HostFdLoop.h"

#include <algorithm>

namespace corvane::clap
{
HostFdLoop::HostFdLoop() { juce::LinuxEventLoopInternal::registerLinuxEventLoopListener (*this); }

HostFdLoop::~HostFdLoop()
{
    unregisterAll();
    juce::LinuxEventLoopInternal::deregisterLinuxEventLoopListener (*this);
}

void HostFdLoop::attach (const Host& host, const HostPosixFdSupport& support)
{
    watchers.push_back ({ &host, &support });
    if (watching.host == nullptr)
        registerAll();
}

void HostFdLoop::detach (const Host& host)
{
    const auto found = std::find_if (watchers.begin(), watchers.end(), [&host] (const Watcher& w) { return w.host == &host; });
    if (found == watchers.end())
        return;
    watchers.erase (found);
    // The host goes away with its instance; the set moves to a host still attached.
    if (watching.host == &host && std::none_of (watchers.begin(), watchers.end(), [&host] (const Watcher& w) { return w.host == &host; }))
    {
        unregisterAll();
        registerAll();
    }
}

void HostFdLoop::dispatch (int fd) { juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd); }

void HostFdLoop::fdCallbacksChanged()
{
    // The framework offers no word on which descriptor changed: register the set afresh.
    unregisterAll();
    registerAll();
}

void HostFdLoop::unregisterAll()
{
    if (watching.host != nullptr)
        for (const int fd : registered)
            watching.support->unregisterFd (watching.host, fd);
    registered.clear();
    watching = { nullptr, nullptr };
}

void HostFdLoop::registerAll()
{
    if (watchers.empty())
        return;
    watching = watchers.front();
    for (const int fd : juce::LinuxEventLoopInternal::getRegisteredFds())
        if (watching.support->registerFd (watching.host, fd, posixFdRead))
            registered.push_back (fd);
}
} // namespace corvane::clap
