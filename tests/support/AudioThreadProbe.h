// Counts what one thread asks of the C library while a piece of code runs on
// it: heap calls (every allocation, operator new included) and mutex locks.
// The real-time paths must make neither. The program that links the probe
// replaces malloc and pthread_mutex_lock for the whole process (plug-ins it
// loads included), so it cannot run under the address sanitizer; only calls
// made by the thread that runs the code are counted, so the framework's timer
// and message threads may go on doing their work meanwhile.
#pragma once

#include <pthread.h>

namespace corvane::testing
{
struct AudioThreadCalls
{
    int heapCalls = 0;
    int lockCalls = 0;
};

/** Starts counting the calling thread's heap and lock calls. */
void startCountingThisThread();
/** Stops counting and returns what the thread called since the start. */
AudioThreadCalls stopCounting();

/** Runs code on the calling thread and returns its heap and lock calls. */
template <typename Code>
AudioThreadCalls countCalls (Code&& code)
{
    startCountingThisThread();
    code();
    return stopCounting();
}
} // namespace corvane::testing
