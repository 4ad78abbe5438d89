// Moving a state block through host streams: pieces of any size arrive whole,
// and every stream failure fails the transfer instead of passing on part of it.
#include "plugins/clap/StateStreams.h"

#include "tests/clap/ClapTestEvents.h"

#include <gtest/gtest.h>

#include <numeric>

namespace corvane::clap
{
namespace
{
    using testing::MemoryInput;
    using testing::MemoryOutput;

    // Counting bytes rather than a fill value, so most dropped or repeated pieces change the bytes
    // compared.
    std::vector<char> pattern (size_t size)
    {
        std::vector<char> bytes (size);
        std::iota (bytes.begin(), bytes.end(), 0);
        return bytes;
    }
} // namespace

TEST (StateStreams, WritingLoopsUntilEveryByteIsTaken)
{
    const auto block = pattern (10000);
    // 7 leaves a short last piece (10000 = 1428 × 7 + 4), and 2^40 is far beyond the whole block.
    for (uint64_t perCall : { uint64_t { 1 }, uint64_t { 7 }, uint64_t { 4096 }, uint64_t { 1 } << 40 })
    {
        MemoryOutput out (perCall);
        EXPECT_TRUE (writeAll (out.get(), block.data(), block.size())) << perCall;
        EXPECT_EQ (block, out.bytes) << perCall;
    }
}

TEST (StateStreams, AFailingOrRefusingOutputFails)
{
    const auto block = pattern (100);
    // A failure after some bytes were already accepted must still fail the whole write.
    MemoryOutput failsMidway (10, 50);
    EXPECT_FALSE (writeAll (failsMidway.get(), block.data(), block.size()));
    // An output that accepts nothing counts as a failure rather than being retried.
    MemoryOutput takesNothing (0);
    EXPECT_FALSE (writeAll (takesNothing.get(), block.data(), block.size()));
    EXPECT_FALSE (writeAll (nullptr, block.data(), block.size()));
}

TEST (StateStreams, ReadingCollectsEveryPieceToTheEnd)
{
    const auto block = pattern (9000);
    for (uint64_t perCall : { uint64_t { 1 }, uint64_t { 333 }, uint64_t { 1 } << 40 })
    {
        MemoryInput in (block, { perCall });
        std::vector<char> read;
        // The 1 MiB limit is well above the 9000 bytes, so only the piece sizes are under test.
        EXPECT_TRUE (readAll (in.get(), read, 1u << 20)) << perCall;
        EXPECT_EQ (block, read) << perCall;
    }
}

TEST (StateStreams, ReadFailuresAndOversizeStreamsFail)
{
    struct Case
    {
        const char* reason;
        size_t size;
        MemoryInput::Behaviour behaviour;
        size_t limit;
        bool ok;
    };
    // The limit is inclusive: 100 bytes pass at a limit of 100, and 101 fail.
    const Case cases[] {
        { "an empty stream is read as empty", 0, {}, 100, true },
        { "exactly the limit is still accepted", 100, {}, 100, true },
        { "one byte over the limit", 101, {}, 100, false },
        { "an error after some bytes", 5000, { 1000, 2500 }, 1u << 20, false },
        { "an error on the first call", 10, { 10, 0 }, 1u << 20, false },
        { "a stream claiming more than asked", 10, { 10, UINT64_MAX, true }, 1u << 20, false },
        { "a stream that never ends", 64, { UINT64_MAX, UINT64_MAX, false, true }, 1u << 16, false },
    };
    for (const auto& c : cases)
    {
        MemoryInput in (pattern (c.size), c.behaviour);
        // Starting with a stray byte checks that a success replaces the contents and a failure
        // leaves the vector empty, never partly filled.
        std::vector<char> read { 'x' };
        EXPECT_EQ (c.ok, readAll (in.get(), read, c.limit)) << c.reason;
        EXPECT_EQ (c.ok ? c.size : 0u, read.size()) << c.reason;
    }
    std::vector<char> read;
    // A null stream fails as well.
    EXPECT_FALSE (readAll (nullptr, read, 100));
}
} // namespace corvane::clap
