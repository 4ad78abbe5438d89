// The loaded VST3 plug-in plays from MIDI: a note sounds at its course's
// pitch, a released note decays under hand damping, and all-notes-off stops
// the roll.
#include "PluginHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace
{
using namespace kestrum::host;

constexpr double rate = 48000.0;
constexpr int blockSize = 256;

struct Session
{
    Session()
    {
        instance = load (format, rate, blockSize);
        if (instance != nullptr)
            instance->prepareToPlay (rate, blockSize);
    }

    ~Session()
    {
        if (instance != nullptr)
            instance->releaseResources();
    }

    void set (const char* name, float normalised)
    {
        auto* parameter = parameterNamed (*instance, name);
        ASSERT_NE (parameter, nullptr) << name;
        parameter->setValueNotifyingHost (normalised);
    }

    /** Renders seconds of audio into the recording; the message goes in at the first block. */
    void play (double seconds, const juce::MidiMessage* message = nullptr)
    {
        const int blocks = (int) std::ceil (seconds * rate / blockSize);
        juce::MidiBuffer midi;
        if (message != nullptr)
            midi.addEvent (*message, 0);
        for (int b = 0; b < blocks; ++b)
        {
            if (recorded + blockSize > recording.getNumSamples())
                recording.setSize (2, recording.getNumSamples() + (int) rate, true);
            renderInto (*instance, recording, recorded, blockSize, midi);
            recorded += blockSize;
        }
    }

    int at (double seconds) const { return (int) (seconds * rate); }

    juce::VST3PluginFormat format;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::AudioBuffer<float> recording { 2, (int) rate };
    int recorded = 0;
};

/** Power of a Hann-windowed DFT of the left channel at frequency f. */
double powerAt (const juce::AudioBuffer<float>& b, int start, int count, double f)
{
    const float* x = b.getReadPointer (0);
    std::complex<double> sum = 0.0;
    for (int i = 0; i < count; ++i)
    {
        const double window = 0.5 - 0.5 * std::cos (2.0 * M_PI * i / (count - 1));
        sum += window * x[start + i] * std::polar (1.0, -2.0 * M_PI * f * i / rate);
    }
    return std::norm (sum);
}

/** Frequency of the strongest component within +-30 cents of guess: a 1-cent scan, then a 0.02-cent one. */
double peakFrequency (const juce::AudioBuffer<float>& b, int start, int count, double guess)
{
    double bestCents = 0.0;
    double bestPower = -1.0;
    const auto scan = [&] (double from, double to, double step)
    {
        for (double cents = from; cents <= to; cents += step)
        {
            const double power = powerAt (b, start, count, guess * std::exp2 (cents / 1200.0));
            if (power > bestPower)
            {
                bestPower = power;
                bestCents = cents;
            }
        }
    };
    scan (-30.0, 30.0, 1.0);
    const double coarse = bestCents;
    scan (coarse - 1.0, coarse + 1.0, 0.02);
    return guess * std::exp2 (bestCents / 1200.0);
}

TEST (Vst3Playing, MiddleCSoundsAtItsCourseFrequency)
{
    Session s;
    ASSERT_NE (s.instance, nullptr);
    // The start-up preset: Bilawal on C, just intonation, A4 at 440 Hz.
    const auto noteOn = juce::MidiMessage::noteOn (1, 60, 0.8f);
    s.play (2.0, &noteOn);

    const double f = peakFrequency (s.recording, s.at (1.0), s.at (0.5), 261.63);
    EXPECT_NEAR (1200.0 * std::log2 (f / 261.6255653), 0.0, 1.5) << f << " Hz";
}

TEST (Vst3Playing, ReleasedNoteDecaysUnderHandDampingAndHeldOneRings)
{
    const auto noteOn = juce::MidiMessage::noteOn (1, 67, 0.9f);
    const auto noteOff = juce::MidiMessage::noteOff (1, 67);
    double level[2] = {};
    for (int released = 0; released < 2; ++released)
    {
        Session s;
        ASSERT_NE (s.instance, nullptr);
        s.set ("Reverb", 0.0f);
        s.set ("Hand Damping", 0.8f); // 60 dB in about 0.68 s
        s.play (0.5, &noteOn);
        s.play (1.0, released == 1 ? &noteOff : nullptr);
        level[released] = rms (s.recording, s.at (1.3), s.at (0.2)) / rms (s.recording, s.at (0.3), s.at (0.2));
    }
    // The attack's upper partials fade fast even on a held key; the hand takes the rest.
    EXPECT_GT (level[0], 0.03) << "a held key keeps ringing";
    EXPECT_LT (level[1], 0.001) << "the released note falls by more than 60 dB within a second";
}

TEST (Vst3Playing, AllNotesOffStopsTheRoll)
{
    const auto wheel = juce::MidiMessage::controllerEvent (1, 1, 127);
    const auto noteOn = juce::MidiMessage::noteOn (1, 72, 0.9f);
    const auto allOff = juce::MidiMessage::allNotesOff (1);
    double level[2] = {};
    for (int stopped = 0; stopped < 2; ++stopped)
    {
        Session s;
        ASSERT_NE (s.instance, nullptr);
        s.set ("Reverb", 0.0f);
        s.set ("Hand Damping", 0.8f);
        s.play (0.1, &wheel);
        s.play (1.0, &noteOn);
        s.play (1.5, stopped == 1 ? &allOff : nullptr);
        level[stopped] = rms (s.recording, s.at (2.2), s.at (0.3)) / rms (s.recording, s.at (0.6), s.at (0.3));
    }
    EXPECT_GT (level[0], 0.3) << "the roll keeps striking while the key is held";
    EXPECT_LT (level[1], 0.01) << "after all-notes-off nothing strikes and the strings are damped";
}
} // namespace
