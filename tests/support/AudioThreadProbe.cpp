// The replacements behind AudioThreadProbe.h: each forwards to the C library's
// own entry point and, on the thread being counted, counts the call.
#include "tests/support/AudioThreadProbe.h"

#include <atomic>
#include <cerrno>
#include <cstddef>

extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
int realMutexLock (pthread_mutex_t*);
int realMutexTrylock (pthread_mutex_t*);
}
// The C library's own lock functions under their internal names, which it still exports in
// the version of their first release.
__asm__ (".symver realMutexLock, __pthread_mutex_lock@GLIBC_2.2.5");
__asm__ (".symver realMutexTrylock, __pthread_mutex_trylock@GLIBC_2.2.5");

namespace
{
std::atomic<bool> counting { false };
std::atomic<pthread_t> countedThread {};
std::atomic<int> heapCalls { 0 };
std::atomic<int> lockCalls { 0 };

bool onCountedThread()
{
    return counting.load (std::memory_order_acquire) && pthread_equal (pthread_self(), countedThread.load()) != 0;
}

void noteHeapCall()
{
    if (onCountedThread())
        heapCalls.fetch_add (1);
}

void noteLockCall()
{
    if (onCountedThread())
        lockCalls.fetch_add (1);
}
} // namespace

namespace corvane::testing
{
void startCountingThisThread()
{
    heapCalls = 0;
    lockCalls = 0;
    countedThread = pthread_self();
    counting.store (true, std::memory_order_release);
}

AudioThreadCalls stopCounting()
{
    counting.store (false, std::memory_order_release);
    return { heapCalls.load(), lockCalls.load() };
}
} // namespace corvane::testing

// Every allocation of the process goes through these, operator new included.
extern "C"
{
void* malloc (size_t size)
{
    noteHeapCall();
    return __libc_malloc (size);
}

void* calloc (size_t count, size_t size)
{
    noteHeapCall();
    return __libc_calloc (count, size);
}

void* realloc (void* pointer, size_t size)
{
    noteHeapCall();
    return __libc_realloc (pointer, size);
}

void* memalign (size_t alignment, size_t size)
{
    noteHeapCall();
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (size_t alignment, size_t size)
{
    noteHeapCall();
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, size_t alignment, size_t size)
{
    noteHeapCall();
    *result = __libc_memalign (alignment, size);
    return *result != nullptr ? 0 : ENOMEM;
}

// The framework's critical sections and std::mutex both lock through these.
int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    noteLockCall();
    return realMutexLock (mutex);
}

int pthread_mutex_trylock (pthread_mutex_t* mutex)
{
    noteLockCall();
    return realMutexTrylock (mutex);
}
}
