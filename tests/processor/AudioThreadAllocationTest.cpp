// The audio thread must never allocate: a heap call inside processBlock can
// block on the allocator's lock and glitch a live performance. This test
// counts every heap call of the C library while blocks run through the
// busiest paths: notes, rolls, retunes, tone and room changes, the keyboard
// queue, system-exclusive and other system messages.
#include "processor/CorvaneKestrumProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
}

namespace
{
std::atomic<bool> counting { false };
std::atomic<int> heapCalls { 0 };

void note()
{
    if (counting.load (std::memory_order_relaxed))
        heapCalls.fetch_add (1, std::memory_order_relaxed);
}
} // namespace

// Every allocation of the process goes through these, operator new included.
extern "C"
{
void* malloc (size_t size)
{
    note();
    return __libc_malloc (size);
}

void* calloc (size_t count, size_t size)
{
    note();
    return __libc_calloc (count, size);
}

void* realloc (void* pointer, size_t size)
{
    note();
    return __libc_realloc (pointer, size);
}

void* memalign (size_t alignment, size_t size)
{
    note();
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (size_t alignment, size_t size)
{
    note();
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, size_t alignment, size_t size)
{
    note();
    *result = __libc_memalign (alignment, size);
    return *result != nullptr ? 0 : 12; // ENOMEM
}
}

namespace corvane
{
namespace
{
void setPlain (CorvaneKestrumProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.valueTreeState.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

TEST (AudioThread, ProcessBlockNeverAllocates)
{
    // The hook itself must see allocations, or the zero below proves nothing.
    counting = true;
    auto probe = std::make_unique<std::vector<char>> (100);
    counting = false;
    probe.reset();
    ASSERT_GE (heapCalls.load(), 2);
    heapCalls = 0;

    juce::TemporaryFile dataFolder;
    CorvaneKestrumProcessor processor { dataFolder.getFile() };
    processor.prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    const juce::uint8 sysex[] = { 0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0x01, 0x02, 0x03, 0x04, 0xF7 };
    const char* const retuning[] = { "spread", "decay", "strike", "a4", "thaat", "sa", "intonation", "off_notes" };

    // Each midi buffer is filled before counting starts: building it allocates, playing it must not.
    std::vector<juce::MidiBuffer> blocks (24);
    for (size_t b = 0; b < blocks.size(); ++b)
    {
        auto& midi = blocks[b];
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, b < 12 ? 127 : 0), 0);
        midi.addEvent (juce::MidiMessage::noteOn (1 + (int) b % 16, 43 + (int) (b * 7) % 44, 0.9f), 17);
        midi.addEvent (sysex, sizeof (sysex), 40);
        midi.addEvent (juce::MidiMessage::midiClock(), 41);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, b % 2 == 0 ? 127 : 0), 100);
        midi.addEvent (juce::MidiMessage::noteOff (1, 43 + (int) ((b + 3) * 7) % 44), 300);
        if (b == 20)
            midi.addEvent (juce::MidiMessage::allNotesOff (1), 500);
    }

    int blockCalls = 0;
    for (size_t b = 0; b < blocks.size(); ++b)
    {
        // Parameter moves happen between blocks, as a host's automation would.
        setPlain (processor, retuning[b % 8], b % 2 == 0 ? 0.0f : 1.0f);
        setPlain (processor, "room", (float) (b % 5) / 4.0f);
        setPlain (processor, "eq_low", (float) b - 12.0f);
        processor.pushKeyboardEvent (60 + (int) b % 12, b % 3 == 0 ? 0.0f : 0.7f);

        counting = true;
        processor.processBlock (buffer, blocks[b]);
        counting = false;
        ++blockCalls;
    }

    EXPECT_EQ (blockCalls, 24);
    EXPECT_EQ (heapCalls.load(), 0);
    EXPECT_GT (buffer.getMagnitude (0, 512), 0.0f) << "the blocks did play";
}
} // namespace
} // namespace corvane
