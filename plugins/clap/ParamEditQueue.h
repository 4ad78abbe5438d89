// Parameter edits made inside the plug-in (editor gestures, preset changes) on
// their way to the host. CLAP only takes plug-in events through the output list
// of a process or flush call, so edits wait here until the next one: a fixed
// ring written under a spin lock by whatever thread edits, read without a lock
// by the one thread that runs process or flush. A full ring drops new edits.
#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace corvane::clap
{
struct ParamEdit
{
    enum class Kind : uint8_t
    {
        gestureBegin,
        value,
        gestureEnd
    };

    Kind kind = Kind::value;
    int processorIndex = 0; // index in the processor's parameter list
    float normalised = 0.0f;
};

class ParamEditQueue
{
public:
    /** Queues an edit; false when the ring is full and the edit is dropped. */
    bool push (const ParamEdit& edit)
    {
        const juce::SpinLock::ScopedLockType lock (writerLock);
        auto write = fifo.write (1);
        if (write.blockSize1 == 0)
            return false;
        slots[static_cast<size_t> (write.startIndex1)] = edit;
        return true;
    }

    /** Offers queued edits oldest first; an edit leaves the queue only when send returns true,
        so the first refusal keeps it and everything after it for the next call. */
    template <typename Send>
    void drain (Send&& send)
    {
        for (;;)
        {
            int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
            fifo.prepareToRead (1, start1, size1, start2, size2);
            if (size1 == 0 || ! send (slots[static_cast<size_t> (start1)]))
                return;
            fifo.finishedRead (1);
        }
    }

private:
    static constexpr int capacity = 1024;

    juce::SpinLock writerLock;
    juce::AbstractFifo fifo { capacity };
    std::array<ParamEdit, capacity> slots {};
};
} // namespace corvane::clap
