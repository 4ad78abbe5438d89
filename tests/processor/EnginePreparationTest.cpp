// The processor's engine life cycle: each preparation installs a fresh,
// complete engine built from the current parameters; a rate no engine is
// built for leaves none, so nothing plays out of tune.
#include "processor/CorvaneKestrumProcessor.h"

#include "engine/SoundEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace corvane
{
namespace
{
// Every processor in this file is given the same fixed temporary path, and nothing here creates or
// writes it, so the tests do not rely on any user presets being present.
std::unique_ptr<CorvaneKestrumProcessor> makeProcessor()
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kestrum-prepare-none");
    return std::make_unique<CorvaneKestrumProcessor> (folder);
}

void setPlain (CorvaneKestrumProcessor& processor, const char* id, float value)
{
    auto* p = processor.valueTreeState.getParameter (id);
    ASSERT_NE (p, nullptr);
    // The plain value goes through the parameter's own range, so choice indices such as thaat 10
    // and decibel values such as -24 arrive as exactly those plain values. The ASSERT_NE above
    // returns only from this helper, not from the calling test.
    p->setValueNotifyingHost (p->convertTo0to1 (value));
}
} // namespace

TEST (ProcessorPreparation, InstallsACompleteEngineFromTheCurrentParameters)
{
    auto processor = makeProcessor();
    // Constructing the processor builds no engine; only prepareToPlay does.
    EXPECT_EQ (processor->engine, nullptr);
    setPlain (*processor, "sa", 2.0f);
    setPlain (*processor, "thaat", 10.0f);
    setPlain (*processor, "volume", -24.0f);

    processor->prepareToPlay (48000.0, 512);

    const SoundEngine* e = processor->engine.get();
    ASSERT_NE (e, nullptr);
    EXPECT_DOUBLE_EQ (e->sampleRate, 48000.0);
    // At 48 kHz the engine runs two times oversampled. The 96 kHz case below runs at one time,
    // with internalRate equal to the host rate.
    EXPECT_EQ (e->oversampling, 2);
    EXPECT_NE (e->toneStage.reverb, nullptr);
    EXPECT_EQ (e->params.sa, 2);
    EXPECT_EQ (e->params.thaat, 10);
    EXPECT_EQ (e->courseTable.count, 44);
    // The last of the 44 courses has a filled delay line, which shows that preparation built every
    // course and not just the first.
    EXPECT_FALSE (e->courses[43].unison[0].lineA.buffer.empty());
    // This value and the 0.53 expected further down fit a gain of 0.53 times the decibel factor:
    // 0.53 × 10^(-24/20) ≈ 0.53 × 0.0631 ≈ 0.03344.
    EXPECT_NEAR (e->outputGain, 0.03344f, 1e-5f);
}

TEST (ProcessorPreparation, EveryCallReplacesTheEngineWhateverTheBlockSize)
{
    auto processor = makeProcessor();
    // Block sizes of 0 and -7 are still accepted, and each call installs a new engine, whatever
    // the block size.
    processor->prepareToPlay (44100.0, 0);
    const SoundEngine* first = processor->engine.get();
    ASSERT_NE (first, nullptr);

    processor->prepareToPlay (44100.0, -7);
    ASSERT_NE (processor->engine, nullptr);
    EXPECT_NE (processor->engine.get(), first);

    processor->prepareToPlay (96000.0, 4096);
    ASSERT_NE (processor->engine, nullptr);
    EXPECT_EQ (processor->engine->oversampling, 1);
    EXPECT_DOUBLE_EQ (processor->engine->internalRate, 96000.0);
}

// An engine built for the previous rate would play out of tune at the new one: a rate no
// engine is built for leaves none, and the blocks are silent until a preparation succeeds.
TEST (ProcessorPreparation, ARateWithoutAnEngineLeavesSilence)
{
    // NaN, infinity, zero, a negative rate and a very large rate must all be refused.
    const double rejected[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 0.0,
                                -44100.0, 1.0e9 };

    auto fresh = makeProcessor();
    for (double rate : rejected)
        fresh->prepareToPlay (rate, 512);
    EXPECT_EQ (fresh->engine, nullptr);

    auto processor = makeProcessor();
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer notes;
    notes.addEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0);
    for (double rate : rejected)
    {
        SCOPED_TRACE (rate);
        // Each round starts from a working 48 kHz engine, so the check shows that a refused rate
        // removes the old engine instead of keeping it at the wrong tuning.
        processor->prepareToPlay (48000.0, 512);
        ASSERT_TRUE (processor->isPreparedFor (48000.0));
        processor->prepareToPlay (rate, 512);
        EXPECT_EQ (processor->engine, nullptr);
        EXPECT_FALSE (processor->isPreparedFor (48000.0));
        // With no engine, the block stays at zero even though a note-on sits at sample 0.
        processor->processBlock (buffer, notes);
        EXPECT_EQ (buffer.getMagnitude (0, 256), 0.0f);
    }

    processor->prepareToPlay (44100.0, 512);
    processor->processBlock (buffer, notes);
    EXPECT_GT (buffer.getMagnitude (0, 256), 0.0f) << "a later preparation plays again";
}

TEST (ProcessorPreparation, BadParameterValuesNeverReachTheNewEngine)
{
    auto processor = makeProcessor();
    // Storing into the raw atomic bypasses the parameter's range, so these values could never come
    // from a host.
    processor->valueTreeState.getRawParameterValue ("volume")->store (std::numeric_limits<float>::quiet_NaN());
    processor->valueTreeState.getRawParameterValue ("decay")->store (std::numeric_limits<float>::infinity());
    processor->valueTreeState.getRawParameterValue ("thaat")->store (99.0f);

    processor->prepareToPlay (48000.0, 512);

    const SoundEngine* e = processor->engine.get();
    ASSERT_NE (e, nullptr);
    // The NaN volume falls back to 0 dB (gain 0.53), the infinite decay falls back to its default
    // of 1, and thaat 99 is clamped to the top index, 10.
    EXPECT_FLOAT_EQ (e->outputGain, 0.53f);
    EXPECT_FLOAT_EQ (e->params.decay, 1.0f);
    EXPECT_EQ (e->params.thaat, 10);
    for (int32_t i = 0; i < e->courseTable.count; ++i)
        EXPECT_TRUE (std::isfinite (e->courses[i].unison[1].lossB0));
}
} // namespace corvane
