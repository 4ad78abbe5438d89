#include "standalone/UserInstance.h"

#if JUCE_LINUX || JUCE_BSD
 #include <cerrno>
 #include <fcntl.h>
 #include <sys/file.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace corvane
{
#if JUCE_LINUX || JUCE_BSD

UserInstance::UserInstance (const juce::File& folder)
    : lockFile (folder.getChildFile ("instance.lock")),
      pipeFile (folder.getChildFile ("instance.pipe"))
{
    if (! folder.createDirectory())
        return;

    lockHandle = ::open (lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockHandle < 0)
        return; // no lock to be had: run rather than refuse to start

    if (::flock (lockHandle, LOCK_EX | LOCK_NB) != 0)
    {
        // Only a copy that holds the lock may keep it open; closing ours leaves theirs.
        first = (errno != EWOULDBLOCK);
        ::close (lockHandle);
        lockHandle = -1;
        return;
    }

    listen();
}

UserInstance::~UserInstance()
{
    if (watcher != nullptr)
    {
        watcher.reset();
        pipeFile.deleteFile();
    }
    if (lockHandle >= 0)
        ::close (lockHandle);
}

void UserInstance::listen()
{
    // A pipe left by a copy that died is replaced; only the lock holder gets here.
    const auto path = pipeFile.getFullPathName();
    ::unlink (path.toRawUTF8());
    if (::mkfifo (path.toRawUTF8(), 0600) != 0)
        return;

    // Opened for writing too, so the pipe never reports end-of-file between callers.
    const auto handle = ::open (path.toRawUTF8(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (handle < 0)
        return;

    watcher = std::make_unique<PipeWatcher> (handle, [this] {
        if (onAnotherInstance)
            onAnotherInstance();
    });
}

bool UserInstance::handOver (int timeoutMs) const
{
    // The running copy may still be starting: its pipe appears right after its lock.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    for (;;)
    {
        const auto handle = ::open (pipeFile.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (handle >= 0)
        {
            const char wake = '\n';
            const auto written = ::write (handle, &wake, 1);
            ::close (handle);
            return written == 1;
        }
        if (juce::Time::getMillisecondCounter() >= deadline)
            return false;
        juce::Thread::sleep (20);
    }
}

#else

UserInstance::UserInstance (const juce::File&) {}
UserInstance::~UserInstance() = default;
bool UserInstance::handOver (int) const { return false; }
void UserInstance::listen() {}

#endif
} // namespace corvane
