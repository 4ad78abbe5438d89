// The engine's whole life cycle under the address and undefined-behaviour
// sanitizers: builds at the common host rates, replacing one engine by the
// next, touching every buffer at its far end, resets, and builds that run out
// of memory at many different points. The leak checker at exit proves that a
// failed build releases everything it had already allocated.
#include "engine/EngineBuild.h"
#include "engine/output/HalfBandDecimator.h"
#include "engine/output/Reverb.h"
#include "engine/SoundEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>

namespace
{
// Armed with n >= 0, the allocation after n further ones throws std::bad_alloc, once.
std::atomic<long> allocationsBeforeFailure { -1 };
std::atomic<long> allocationCount { 0 };
} // namespace

void* operator new (std::size_t size)
{
    if (allocationsBeforeFailure.load() >= 0 && allocationsBeforeFailure.fetch_sub (1) == 0)
        throw std::bad_alloc();
    ++allocationCount;
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void operator delete (void* p) noexcept
{
    std::free (p);
}

void operator delete (void* p, std::size_t) noexcept
{
    std::free (p);
}

namespace corvane
{
namespace
{
float touchLine (DelayLine& line)
{
    // Reads and writes at both ends of the buffer, through the same mask the strings use.
    line.buffer.front() = 0.5f;
    line.buffer[static_cast<size_t> (line.mask)] = 0.5f;
    return line.buffer[static_cast<size_t> ((line.write - line.delay) & line.mask)];
}

float exercise (SoundEngine& e)
{
    float sum = 0.0f;
    for (auto& c : e.courses)
        for (WaveguideString* s : { &c.unison[0], &c.unison[1], &c.unison[2], &c.resonator, &c.fourthString })
        {
            for (DelayLine* line : { &s->lineA, &s->lineB, &s->lineC, &s->lineD })
            {
                EXPECT_GE (line->delay, 1);
                EXPECT_LE (line->delay, line->mask);
                sum += touchLine (*line);
            }
        }

    float a = 0.0f;
    float b = 0.0f;
    for (int i = 0; i < 600; ++i) // more than two convolver blocks
    {
        convolveSample (e.bodyA, i == 0 ? 1.0f : 0.0f, a, b);
        sum += a + b;
        convolveSample (e.bodyB, 0.0f, a, b);
    }
    for (int i = 0; i < 1000; ++i)
    {
        const ReverbWet wet = processReverb (*e.toneStage.reverb, i == 0 ? 1.0f : 0.0f, 0.0f);
        sum += wet.wetLeft;
        float left = wet.wetLeft;
        float right = wet.wetRight;
        processToneStage (e.toneStage, left, right);
    }
    for (int i = 0; i < 200; ++i)
        sum += decimateSample (e.decimatorLeft, 1.0f, 1.0f);
    return sum;
}
} // namespace

TEST (EngineLifecycle, RepeatedBuildsResetsAndReplacementsAtCommonRates)
{
    const double rates[] = { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 };
    std::unique_ptr<SoundEngine> engine;
    for (int cycle = 0; cycle < 2; ++cycle)
        for (double rate : rates)
        {
            SCOPED_TRACE (rate);
            // Replacing the previous engine releases it while the new one lives.
            engine = buildEngine (rate, EngineParams {});
            ASSERT_NE (engine, nullptr);
            EXPECT_TRUE (std::isfinite (exercise (*engine)));
            resetEngine (*engine);
            EXPECT_TRUE (std::isfinite (exercise (*engine)));
        }
    engine.reset();

    EngineParams changed;
    changed.sa = 5;
    changed.thaat = 10;
    changed.room = 1.0f;
    auto e = buildEngine (96000.0, changed);
    ASSERT_NE (e, nullptr);
    exercise (*e);
}

TEST (EngineLifecycle, ABuildThatRunsOutOfMemoryReturnsNothingAndLeaksNothing)
{
    allocationCount = 0;
    {
        auto e = buildEngine (48000.0, EngineParams {});
        ASSERT_NE (e, nullptr);
    }
    const long total = allocationCount.load();
    ASSERT_GT (total, 100);

    // The first allocations, a spread through the body, reverb and strings, and the last.
    for (long failAt = 0; failAt < total; failAt += (failAt < 8 ? 1 : total / 20 + 1))
    {
        SCOPED_TRACE (failAt);
        allocationsBeforeFailure = failAt;
        std::unique_ptr<SoundEngine> e;
        EXPECT_NO_THROW (e = buildEngine (48000.0, EngineParams {}));
        allocationsBeforeFailure = -1;
        EXPECT_EQ (e, nullptr);
    }
    allocationsBeforeFailure = total - 1;
    EXPECT_EQ (buildEngine (48000.0, EngineParams {}), nullptr);
    allocationsBeforeFailure = -1;
}
} // namespace corvane
