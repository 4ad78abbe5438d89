// The engine record: what a fresh record holds, and what a reset clears and
// keeps on a prepared engine whose every running state has been disturbed.
#include "engine/EngineBuild.h"
#include "engine/output/Reverb.h"
#include "engine/SoundEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace corvane
{
namespace
{
// An empty vector counts as all zero, since std::all_of is true on an empty range.
bool allZero (const std::vector<float>& v)
{
    return std::all_of (v.begin(), v.end(), [] (float x) { return x == 0.0f; });
}

template <size_t N>
bool allZero (const float (&v)[N])
{
    return std::all_of (std::begin (v), std::end (v), [] (float x) { return x == 0.0f; });
}

// The five strings of a course, in the order the reset walks them.
template <typename CourseType>
auto* stringsOf (CourseType& c, int k)
{
    // Deriving the pointer type from &c.resonator makes the array hold const pointers when the
    // course is const, so the same helper serves the saved copy in
    // KeepsDesignsPositionsAndGenerators. k must lie in 0..4.
    decltype (&c.resonator) all[] = { &c.unison[0], &c.unison[1], &c.unison[2], &c.resonator, &c.fourthString };
    return all[k];
}

// Puts a nonzero mark in every buffer and filter state, so a reset that skips any of them leaves a
// value the checks catch. Each write index is moved to 3, and the reset must leave it there.
void disturbString (WaveguideString& s)
{
    for (DelayLine* line : { &s.lineA, &s.lineB, &s.lineC, &s.lineD })
    {
        std::fill (line->buffer.begin(), line->buffer.end(), 0.25f);
        line->write = 3;
    }
    s.allpassX1 = 0.5f;
    s.allpassY1 = -0.5f;
    for (auto& section : s.sections)
    {
        section.x1 = section.x2 = section.y1 = section.y2 = 0.125f;
    }
    s.lossState = 0.75f;
}
} // namespace

TEST (SoundEngine, FreshRecordHasDefaultsAndNoBuffers)
{
    auto e = std::make_unique<SoundEngine>();

    // A fresh table maps every key to course 0, not -1: it must never take notes before tuning.
    EXPECT_EQ (e->courseTable.count, 0);
    // Covers all 128 MIDI note numbers.
    for (int n = 0; n < 128; ++n)
        EXPECT_EQ (e->courseTable.noteToCourse[n], 0);

    for (auto& c : e->courses)
        for (int k = 0; k < 5; ++k)
        {
            const WaveguideString& s = *stringsOf (c, k);
            for (const DelayLine* line : { &s.lineA, &s.lineB, &s.lineC, &s.lineD })
            {
                EXPECT_TRUE (line->buffer.empty());
                EXPECT_EQ (line->mask, 0);
                // An unprepared line has no storage, a zero mask and a delay of one.
                EXPECT_EQ (line->delay, 1);
            }
        }

    EXPECT_EQ (e->mainRng, 5908224u);
    EXPECT_EQ (e->impactNoise, 31249u);
    EXPECT_EQ (e->oversampling, 2);
    EXPECT_DOUBLE_EQ (e->internalRate, 96000.0);
    EXPECT_EQ (e->toneStage.reverb, nullptr);
    // Until the engine is prepared, the body convolver holds the empty FFT plan, size 0.
    EXPECT_EQ (e->bodyA.fft.size, 0);
    EXPECT_EQ (e->bodyB.partitionCount, 1);

    // The decimators are designed at construction (unity gain at 0 Hz), their history empty.
    float tapSum = 0.0f;
    for (float t : e->decimatorLeft.taps)
        tapSum += t;
    // Taps summing to one give unity gain at 0 Hz.
    EXPECT_NEAR (tapSum, 1.0f, 1e-5f);
    EXPECT_NEAR (e->decimatorRight.taps[31], 0.5f, 1e-6f);
    EXPECT_TRUE (allZero (e->decimatorLeft.history));
    EXPECT_EQ (e->decimatorRight.index, 0);
}

// The engine is never built here, so the reverb pointer stays null; the reset must clear the
// course, note and controller state without it.
TEST (SoundEngine, ResetOfAnUnpreparedRecordClearsWithoutAReverb)
{
    auto e = std::make_unique<SoundEngine>();
    e->courses[5].active = 1;
    e->courses[5].forceRing[2][7] = 0.3f;
    e->noteStates[60].held = 1;
    e->modWheel = 0.5f;
    e->sampleRate = 44100.0;

    resetEngine (*e);

    EXPECT_EQ (e->courses[5].active, 0);
    EXPECT_EQ (e->courses[5].forceRing[2][7], 0.0f);
    EXPECT_EQ (e->noteStates[60].held, 0);
    EXPECT_EQ (e->modWheel, 0.0f);
    // The reset copies sampleRate into impactSampleRate, here 44100.
    EXPECT_DOUBLE_EQ (e->impactSampleRate, 44100.0);
}

// A prepared engine with every running state disturbed and every kept value marked.
class ResetTest : public ::testing::Test
{
protected:
    // Builds a real engine at 48 kHz so every buffer is allocated. SetUp then sets two groups of
    // fields: running state, which the reset must clear, and kept values, marked with distinct
    // numbers so the second test can see that they survive.
    void SetUp() override
    {
        e = buildEngine (48000.0, EngineParams {});
        ASSERT_NE (e, nullptr);
        ASSERT_NE (e->toneStage.reverb, nullptr);

        for (auto& c : e->courses)
        {
            for (int k = 0; k < 5; ++k)
                disturbString (*stringsOf (c, k));
            for (auto& ring : c.forceRing)
                std::fill (std::begin (ring), std::end (ring), 0.6f);
            c.contactSamples = 40;
            c.lastForce = 2.0;
            c.active = 1;
            c.struck = 1;
            c.heldCount = 2;
            // Zero here; after the reset it must be nonzero.
            c.retunePending = 0.0f;
            c.reflection = 0.5f;
            c.reflectionTarget = 0.4f;
            c.peak = 0.3f;
            c.previousPeak = 0.2f;
            c.bridgeForce = 0.1f;
            // Kept across a reset.
            c.glide = 4.0f;
            c.silentSamples = 5;
            c.forceWeight[1] = 0.8f;
            c.weightSum = 2.8f;
            c.forceDelay[2] = 17;
            c.ringIndex = 99;
            c.malletVelocity = 3.0;
            c.coupling = 0.5f;
            c.meanArrival = 0.05f;
        }

        std::fill (std::begin (e->decimatorLeft.history), std::end (e->decimatorLeft.history), 0.5f);
        e->decimatorLeft.index = 17;
        e->decimatorRight.index = 4;
        for (auto& n : e->noteStates)
            n = NoteState { 1, 0.9f, 1234 };

        float outA = 0.0f;
        float outB = 0.0f;
        // Three hundred samples of opposite sign fill each convolver's input history and tail and
        // move its block position. Both convolvers write into the same two outputs.
        for (int i = 0; i < 300; ++i)
        {
            convolveSample (e->bodyA, 1.0f, outA, outB);
            convolveSample (e->bodyB, -1.0f, outA, outB);
        }

        float left = 1.0f;
        float right = -1.0f;
        // One tone-stage sample leaves its shelf states nonzero. The reverb then runs 500 samples,
        // filling its lines, diffusers and damping state.
        processToneStage (e->toneStage, left, right);
        for (int i = 0; i < 500; ++i)
            processReverb (*e->toneStage.reverb, 1.0f, -1.0f);

        for (auto& voice : e->impactVoices)
        {
            voice.samplesLeft = 100;
            voice.level = 0.7f;
        }
        std::fill (std::begin (e->dcBlocker), std::end (e->dcBlocker), 0.1f);
        e->sustain = 1.0f;
        e->modWheel = 0.7f;
        // A value no real rate would give, so restoring it from sampleRate is visible.
        e->impactSampleRate = 1.0;
        // The generator states and the two gains take marks here that the reset must keep.
        e->mainRng = 777u;
        e->impactNoise = 888u;
        e->strikeCounter = 9u;
        e->outputGain = 0.3f;
        e->bridgeCouplingWeight = 0.02f;
    }

    std::unique_ptr<SoundEngine> e;
};

TEST_F (ResetTest, ClearsEveryRunningState)
{
    resetEngine (*e);

    for (auto& c : e->courses)
    {
        for (int k = 0; k < 5; ++k)
        {
            const WaveguideString& s = *stringsOf (c, k);
            for (const DelayLine* line : { &s.lineA, &s.lineB, &s.lineC, &s.lineD })
                EXPECT_TRUE (allZero (line->buffer));
            EXPECT_EQ (s.allpassX1, 0.0f);
            EXPECT_EQ (s.allpassY1, 0.0f);
            for (const auto& section : s.sections)
                EXPECT_TRUE (section.x1 == 0.0f && section.x2 == 0.0f && section.y1 == 0.0f && section.y2 == 0.0f);
            EXPECT_EQ (s.lossState, 0.0f);
        }
        // Stale mallet velocity in the rings would click at the next strike.
        for (const auto& ring : c.forceRing)
            EXPECT_TRUE (allZero (ring));
        EXPECT_EQ (c.contactSamples, 0);
        EXPECT_EQ (c.lastForce, 0.0);
        EXPECT_EQ (c.active, 0);
        EXPECT_EQ (c.struck, 0);
        EXPECT_EQ (c.heldCount, 0);
        // The reset marks every course as needing a retune.
        EXPECT_NE (c.retunePending, 0.0f);
        // The reflection and its target return to 1.
        EXPECT_EQ (c.reflection, 1.0f);
        EXPECT_EQ (c.reflectionTarget, 1.0f);
        EXPECT_EQ (c.peak, 0.0f);
        EXPECT_EQ (c.previousPeak, 0.0f);
        EXPECT_EQ (c.bridgeForce, 0.0f);
    }

    EXPECT_TRUE (allZero (e->decimatorLeft.history));
    EXPECT_EQ (e->decimatorLeft.index, 0);
    EXPECT_EQ (e->decimatorRight.index, 0);
    for (const auto& n : e->noteStates)
        EXPECT_TRUE (n.held == 0 && n.velocity == 0.0f && n.rollCountdown == 0);

    // Only the running buffers and positions clear; the designed head is checked as kept in the
    // next test.
    for (const BodyConvolver* conv : { &e->bodyA, &e->bodyB })
    {
        EXPECT_TRUE (allZero (conv->inputHistory));
        EXPECT_TRUE (allZero (conv->tailA));
        EXPECT_EQ (conv->blockPos, 0);
        EXPECT_EQ (conv->currentSlot, 0);
    }

    for (const auto* state : { &e->toneStage.lowState[0], &e->toneStage.lowState[1], &e->toneStage.highState[0],
                               &e->toneStage.highState[1] })
        EXPECT_TRUE (state->x1 == 0.0f && state->x2 == 0.0f && state->y1 == 0.0f && state->y2 == 0.0f);

    const Reverb& r = *e->toneStage.reverb;
    for (const auto& line : r.lines)
        EXPECT_TRUE (allZero (line.buffer));
    for (const auto& diffuser : r.diffusers)
        EXPECT_TRUE (allZero (diffuser.buffer));
    EXPECT_TRUE (allZero (r.dampState));

    for (const auto& voice : e->impactVoices)
        EXPECT_EQ (voice.samplesLeft, 0);
    EXPECT_TRUE (allZero (e->dcBlocker));
    EXPECT_EQ (e->sustain, 0.0f);
    EXPECT_EQ (e->modWheel, 0.0f);
    // Restored from sampleRate, replacing the 1.0 set in SetUp.
    EXPECT_DOUBLE_EQ (e->impactSampleRate, 48000.0);
}

TEST_F (ResetTest, KeepsDesignsPositionsAndGenerators)
{
    // A full copy taken before the reset, so each field of course 10 can be compared afterwards.
    const Course before = e->courses[10];
    const uint64_t reverbWrite = e->toneStage.reverb->lines[3].write;
    const float reverbGain = e->toneStage.reverb->gain[3];
    const float lowShelfB0 = e->toneStage.lowShelf.b0;
    const float tap = e->decimatorLeft.taps[30];
    const float head = e->bodyA.headA[5];
    const int32_t count = e->courseTable.count;

    resetEngine (*e);

    const Course& c = e->courses[10];
    EXPECT_EQ (c.note, before.note);
    EXPECT_EQ (c.frequency, before.frequency);
    EXPECT_EQ (c.admittance, before.admittance);
    EXPECT_EQ (c.strikePosition, before.strikePosition);
    EXPECT_EQ (c.unisonTuning[2].delay, before.unisonTuning[2].delay);
    for (int k = 0; k < 5; ++k)
    {
        const WaveguideString& s = *stringsOf (e->courses[10], k);
        const WaveguideString& old = *stringsOf (before, k);
        // The write index kept its mark of 3 from disturbString: the reset zeroes buffers without
        // moving their heads.
        EXPECT_EQ (s.lineA.write, old.lineA.write);
        EXPECT_EQ (s.lineD.delay, old.lineD.delay);
        EXPECT_EQ (s.allpassCoef, old.allpassCoef);
        EXPECT_EQ (s.sectionCount, old.sectionCount);
        EXPECT_EQ (s.sections[0].a1, old.sections[0].a1);
        EXPECT_EQ (s.lossB0, old.lossB0);
    }
    // These are the kept marks written in SetUp.
    EXPECT_EQ (c.glide, 4.0f);
    EXPECT_EQ (c.silentSamples, 5);
    EXPECT_EQ (c.forceWeight[1], 0.8f);
    EXPECT_EQ (c.weightSum, 2.8f);
    EXPECT_EQ (c.forceDelay[2], 17);
    EXPECT_EQ (c.ringIndex, 99);
    EXPECT_EQ (c.malletVelocity, 3.0);
    EXPECT_EQ (c.coupling, 0.5f);
    EXPECT_EQ (c.meanArrival, 0.05f);
    EXPECT_EQ (c.pan, before.pan);
    EXPECT_EQ (c.bridgeLoss, before.bridgeLoss);

    EXPECT_EQ (e->courseTable.count, count);
    EXPECT_EQ (e->toneStage.reverb->lines[3].write, reverbWrite);
    EXPECT_EQ (e->toneStage.reverb->gain[3], reverbGain);
    EXPECT_EQ (e->toneStage.lowShelf.b0, lowShelfB0);
    EXPECT_EQ (e->decimatorLeft.taps[30], tap);
    EXPECT_EQ (e->bodyA.headA[5], head);
    // The voice's level survives even though its samplesLeft was cleared.
    EXPECT_EQ (e->impactVoices[3].level, 0.7f);

    // The generators run on: strikes after a reset do not repeat those after preparation.
    EXPECT_EQ (e->mainRng, 777u);
    EXPECT_EQ (e->impactNoise, 888u);
    EXPECT_EQ (e->strikeCounter, 9u);
    // The output gain and bridge coupling weight, both marked in SetUp, are kept too.
    EXPECT_EQ (e->outputGain, 0.3f);
    EXPECT_EQ (e->bridgeCouplingWeight, 0.02f);
    EXPECT_DOUBLE_EQ (e->sampleRate, 48000.0);
}
} // namespace corvane
