// The editor's on-screen piano keyboard over MIDI notes 36 to 96. It plays:
// keys pressed with the mouse (or, through the same keyboard state, with the
// computer keyboard) reach the processor's keyboard queue through the nested
// Player. And it shows the instrument: keys the current tuning strings no
// course for are dimmed, the tonic (sa) keys carry a dot, and keys the engine
// is sounding light up. A 30 Hz poll watches the tuning and the MIDI-activity
// counter and repaints only when one of them moved.
#pragma once

#include "editor/TimedCallback.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <array>
#include <cstdint>

namespace corvane
{
class CorvaneKestrumProcessor;

class RangeKeyboard : public juce::MidiKeyboardComponent
{
public:
    /** Forwards the keyboard state's note-ons and note-offs into the processor's keyboard queue. */
    struct Player : public juce::MidiKeyboardState::Listener
    {
        ~Player() override = default;
        /** Queues the note at its velocity. */
        void handleNoteOn (juce::MidiKeyboardState* source, int midiChannel, int midiNoteNumber, float velocity) override;
        /** Queues the note's release. */
        void handleNoteOff (juce::MidiKeyboardState* source, int midiChannel, int midiNoteNumber, float velocity) override;

        RangeKeyboard* owner = nullptr;
    };

    RangeKeyboard (CorvaneKestrumProcessor& processor, juce::MidiKeyboardState& state);
    ~RangeKeyboard() override;

    /** Recomputes the playable and tonic marks and repaints when they or the MIDI activity changed. */
    void refresh();

    /** Draws a white key with the dimming, sounding and tonic marks over it. */
    void drawWhiteNote (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area, bool isDown,
                        bool isOver, juce::Colour lineColour, juce::Colour textColour) override;
    /** Draws a black key with the dimming and sounding marks over it. */
    void drawBlackNote (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area, bool isDown,
                        bool isOver, juce::Colour noteFillColour) override;

private:
    /** True while the engine sounds the note. */
    bool isSounding (int midiNoteNumber) const;

    CorvaneKestrumProcessor& processor;
    juce::MidiKeyboardState& state;
    std::array<bool, 128> playable {};
    std::array<bool, 128> tonic {};
    int32_t lastActivity = 0;
    Player player;
    TimedCallback poll;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RangeKeyboard)
};
} // namespace corvane
