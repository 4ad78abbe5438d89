// The range keyboard: its player, the poll of tuning and MIDI activity, and
// the marks drawn over the framework's keys.
#include "editor/RangeKeyboard.h"

#include "engine/strings/CourseTable.h"
#include "processor/CorvaneKestrumProcessor.h"

#include <algorithm>

namespace corvane
{
namespace
{
constexpr int lowestKey = 36;
constexpr int highestKey = 96;
constexpr int pollHz = 30;

// Keys the tuning gives no course: the editor's background brown over white,
// a grey-brown over black.
const juce::Colour unplayableWhite { 0xb817110d };
const juce::Colour unplayableBlack { 0x993a3632 };
const juce::Colour sounding { 0x99d8a660 };
const juce::Colour dotOnSilentKey { 0xffd8a660 };
const juce::Colour dotOnSoundingKey { 0xff17110d };
const juce::Colour hoverTint { 0x40d8a660 };

constexpr float dotDiameter = 7.0f;
constexpr float dotCentreAboveBottom = 16.0f;

// The lowest velocity the queue still plays: the framework takes velocity from
// the click height, so a click on a key's top edge gives 0, which the queue
// would read as a release.
constexpr float quietestPlayingVelocity = 1.0f / 127.0f;
} // namespace

void RangeKeyboard::Player::handleNoteOn (juce::MidiKeyboardState*, int, int midiNoteNumber, float velocity)
{
    owner->processor.pushKeyboardEvent (midiNoteNumber, std::max (quietestPlayingVelocity, velocity));
}

void RangeKeyboard::Player::handleNoteOff (juce::MidiKeyboardState*, int, int midiNoteNumber, float)
{
    owner->processor.pushKeyboardEvent (midiNoteNumber, 0.0f);
}

RangeKeyboard::RangeKeyboard (CorvaneKestrumProcessor& processorToUse, juce::MidiKeyboardState& stateToUse)
    : juce::MidiKeyboardComponent (stateToUse, horizontalKeyboard),
      processor (processorToUse),
      state (stateToUse),
      poll ([this] { refresh(); })
{
    player.owner = this;
    setAvailableRange (lowestKey, highestKey);
    setOctaveForMiddleC (4);
    // A key lights only when the engine sounds it, never merely because it is held.
    setColour (keyDownOverlayColourId, juce::Colours::transparentBlack);
    setColour (mouseOverKeyOverlayColourId, hoverTint);
    setWantsKeyboardFocus (false);
    // Computer-key playing belongs to the editor content, not to the framework's mapping.
    clearKeyMappings();
    state.addListener (&player);
    refresh();
    poll.startTimerHz (pollHz);
}

RangeKeyboard::~RangeKeyboard()
{
    // Once the player is gone nothing forwards a release, so a key still held
    // with the mouse (or any note the state holds) is released first: closing
    // the editor must not leave a note hanging in the instrument.
    state.allNotesOff (0);
    state.removeListener (&player);
}

void RangeKeyboard::refresh()
{
    const EngineParams p = processor.readParameters();
    CourseTable table;
    buildCourseTable (table, p.sa, p.thaat, p.intonation == 0, p.off_notes == 0, static_cast<double> (p.a4));

    std::array<bool, 128> newPlayable {};
    std::array<bool, 128> newTonic {};
    for (int n = 0; n < 128; ++n)
    {
        newPlayable[static_cast<size_t> (n)] = table.noteToCourse[n] >= 0;
        // Truncating remainder: 0 exactly on multiples of 12, negative differences included.
        newTonic[static_cast<size_t> (n)] = newPlayable[static_cast<size_t> (n)] && (n - p.sa) % 12 == 0;
    }
    const int32_t activity = processor.midiActivity.load (std::memory_order_relaxed);

    // Thirty times a second: unchanged tuning and no handled MIDI cost no paint.
    if (newPlayable == playable && newTonic == tonic && activity == lastActivity)
        return;

    playable = newPlayable;
    tonic = newTonic;
    lastActivity = activity;
    repaint();
}

bool RangeKeyboard::isSounding (int midiNoteNumber) const
{
    const uint64_t word = processor.activeNotes[midiNoteNumber / 64].load (std::memory_order_relaxed);
    return ((word >> (midiNoteNumber % 64)) & 1u) != 0;
}

void RangeKeyboard::drawWhiteNote (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area, bool isDown,
                                   bool isOver, juce::Colour lineColour, juce::Colour textColour)
{
    juce::MidiKeyboardComponent::drawWhiteNote (midiNoteNumber, g, area, isDown, isOver, lineColour, textColour);

    // Order matters: a sounding key without a course shows both tints, dim first.
    const bool soundingNow = isSounding (midiNoteNumber);
    if (! playable[static_cast<size_t> (midiNoteNumber)])
    {
        g.setColour (unplayableWhite);
        g.fillRect (area);
    }
    if (soundingNow)
    {
        g.setColour (sounding);
        g.fillRect (area);
    }
    if (tonic[static_cast<size_t> (midiNoteNumber)])
    {
        g.setColour (soundingNow ? dotOnSoundingKey : dotOnSilentKey);
        const float radius = dotDiameter / 2.0f;
        g.fillEllipse (area.getCentreX() - radius, area.getBottom() - dotCentreAboveBottom - radius, dotDiameter,
                       dotDiameter);
    }
}

void RangeKeyboard::drawBlackNote (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area, bool isDown,
                                   bool isOver, juce::Colour noteFillColour)
{
    juce::MidiKeyboardComponent::drawBlackNote (midiNoteNumber, g, area, isDown, isOver, noteFillColour);

    // Black keys never carry the tonic dot.
    if (! playable[static_cast<size_t> (midiNoteNumber)])
    {
        g.setColour (unplayableBlack);
        g.fillRect (area);
    }
    if (isSounding (midiNoteNumber))
    {
        g.setColour (sounding);
        g.fillRect (area);
    }
}
} // namespace corvane
