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

    if (takeLock())
        listen();
}

bool UserInstance::takeLock()
{
    lockHandle = ::open (lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockHandle < 0)
    {
        first = true; // no lock to be had: run rather than refuse to start
        return false;
    }

    if (::flock (lockHandle, LOCK_EX | LOCK_NB) != 0)
    {
        // Only a copy that holds the lock may keep it open; closing ours leaves theirs.
        first = (errno != EWOULDBLOCK);
        ::close (lockHandle);
        lockHandle = -1;
        return false;
    }
    first = true;
    return true;
}

UserInstance::~UserInstance()
{
    stopListening();
    if (lockHandle >= 0)
        ::close (lockHandle);
}

void UserInstance::stopListening()
{
    if (watcher == nullptr)
        return;
    // The name goes first, so that no later copy opens the pipe while it closes.
    pipeFile.deleteFile();
    watcher.reset();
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

bool UserInstance::handOver (int timeoutMs)
{
    // The running copy may still be starting (its pipe appears right after its lock)
    // or already quitting (its pipe gone, its lock free once it has ended).
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    for (;;)
    {
        if (takeLock())
            listen();
        if (first)
            return false;
        const auto handle = ::open (pipeFile.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (handle >= 0)
        {
            const char wake = '\n';
            const auto written = ::write (handle, &wake, 1);
            ::close (handle);
            // A pipe whose name went meanwhile belongs to a copy that is quitting.
            if (written == 1 && pipeFile.exists())
                return true;
        }
        if (juce::Time::getMillisecondCounter() >= deadline)
            return false;
        juce::Thread::sleep (20);
    }
}

#else

UserInstance::UserInstance (const juce::File&) {}
UserInstance::~UserInstance() = default;
bool UserInstance::handOver (int) { return false; }
void UserInstance::stopListening() {}
bool UserInstance::takeLock() { return true; }
void UserInstance::listen() {}

#endif
} // namespace corvane
