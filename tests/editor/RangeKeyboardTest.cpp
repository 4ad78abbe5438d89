// The range keyboard: the marks it paints for the tuning (dimmed keys without
// a course, the tonic dot), keys lighting when the engine sounds them, the
// repaint that follows handled MIDI and tuning changes but nothing else, and
// the road from a mouse click through the keyboard state into the
// processor's keyboard queue, including a key still held when the keyboard
// goes away.
#include "editor/RangeKeyboard.h"

#include "EditorTestKit.h"
#include "processor/CorvaneKestrumProcessor.h"
#include "tests/support/MessageWaits.h"
#include "tests/support/X11Session.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

namespace corvane
{
namespace
{
using corvane::testing::MouseDrag;
using corvane::testing::over;
using corvane::testing::pixelNear;

// The place the editor content gives the keyboard: 940 wide, 78 high, with the
// 36 white keys of notes 36..96 spanning the width.
constexpr int keyboardWidth = 940;
constexpr int keyboardHeight = 78;
constexpr float whiteKeyWidth = 940.0f / 36.0f;

constexpr juce::uint32 dimWhite = 0xb817110d;
constexpr juce::uint32 dimBlack = 0x993a3632;
constexpr juce::uint32 soundingTint = 0x99d8a660;
constexpr juce::uint32 gold = 0xffd8a660;
constexpr juce::uint32 darkDot = 0xff17110d;

struct Tuning
{
    int sa;
    int thaat;
    int offNotes; // 0 snap, 1 mute
};

constexpr Tuning cBilawalMute { 0, 0, 1 };
constexpr Tuning cBilawalSnap { 0, 0, 0 };
constexpr Tuning sharpSaBilawal { 1, 0, 1 }; // C#
constexpr Tuning sharpSaChromatic { 6, 10, 1 }; // F#, every key of the range strung

/** Counts the whole-component repaints asked of the component it is attached to, and paints
    nothing. Repaints of single keys (the framework's own, for held keys and hovering) are not
    counted: only the poll repaints the whole keyboard. */
struct RepaintCounter : juce::CachedComponentImage
{
    explicit RepaintCounter (int& countToUse) : count (countToUse) {}
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { ++count; return true; }
    bool invalidate (const juce::Rectangle<int>&) override { return true; }
    void releaseResources() override {}

    int& count;
};

struct KeyboardFixture
{
    KeyboardFixture()
    {
        keyboard = std::make_unique<RangeKeyboard> (processor, state);
        keyboard->setBounds (0, 0, keyboardWidth, keyboardHeight);
        keyboard->setKeyWidth (whiteKeyWidth);
        keyboard->setVisible (true);
    }

    void setPlain (const char* id, float value)
    {
        auto* parameter = processor.valueTreeState.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    /** Sets the tuning and lets the keyboard see it at once. */
    void tuneTo (Tuning tuning)
    {
        setPlain ("sa", static_cast<float> (tuning.sa));
        setPlain ("thaat", static_cast<float> (tuning.thaat));
        setPlain ("off_notes", static_cast<float> (tuning.offNotes));
        keyboard->refresh();
    }

    /** Runs one block with the given MIDI, as a host would. */
    void playBlock (const juce::MidiBuffer& midi = {})
    {
        if (! processor.isPreparedFor (sampleRate))
            processor.prepareToPlay (sampleRate, 512);
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer events (midi);
        processor.processBlock (buffer, events);
    }

    /** Takes every event waiting in the keyboard queue, oldest first. */
    std::vector<KeyboardEvent> drainQueue()
    {
        std::vector<KeyboardEvent> events;
        const auto scope = processor.keyboardFifo.read (processor.keyboardFifo.getNumReady());
        for (int i = 0; i < scope.blockSize1; ++i)
            events.push_back (processor.keyboardEvents[scope.startIndex1 + i]);
        for (int i = 0; i < scope.blockSize2; ++i)
            events.push_back (processor.keyboardEvents[scope.startIndex2 + i]);
        return events;
    }

    /** Counts the keyboard's repaint requests from now on. */
    int& countRepaints()
    {
        keyboard->setCachedComponentImage (new RepaintCounter (repaints));
        repaints = 0; // installing it repaints once
        return repaints;
    }

    /** The keyboard drawn at scale 1, kept for viewing under the given name. */
    juce::Image snapshot (const juce::String& name)
    {
        keyboard->setCachedComponentImage (nullptr);
        auto image = corvane::testing::render (*keyboard);
        corvane::testing::saveForViewing (image, "RangeKeyboard/" + name);
        return image;
    }

    static constexpr double sampleRate = 48000.0;
    std::unique_ptr<CorvaneKestrumProcessor> made = corvane::testing::makeProcessor();
    CorvaneKestrumProcessor& processor = *made;
    juce::MidiKeyboardState state;
    std::unique_ptr<RangeKeyboard> keyboard;
    int repaints = 0;
};

bool isBlack (int note)
{
    static constexpr bool black[12] = { false, true, false, true, false, false, true, false, true, false, true, false };
    return black[note % 12];
}

/** Where white key number k of the range (0 for note 36) lies, from the layout alone. */
float whiteKeyLeft (int note)
{
    static constexpr int whiteIndexInOctave[12] = { 0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6 };
    const int k = (note / 12 - 3) * 7 + whiteIndexInOctave[note % 12];
    return static_cast<float> (k) * whiteKeyWidth;
}

// Probe points inside a key: on a white key, its lower part (below the black
// keys), left of the dot and above the C labels; the dot's centre 16 above the
// key's bottom; on a black key, the middle of its lit face.
juce::Point<int> plainPointOf (const RangeKeyboard& keyboard, int note)
{
    if (isBlack (note))
        return keyboard.getRectangleForKey (note).getCentre().roundToInt();
    return { juce::roundToInt (whiteKeyLeft (note) + 5.0f), keyboardHeight - 20 };
}

juce::Point<int> dotPointOf (int note)
{
    return { juce::roundToInt (whiteKeyLeft (note) + whiteKeyWidth / 2.0f), keyboardHeight - 16 };
}

juce::uint32 plainKeyColour (const RangeKeyboard& keyboard, int note)
{
    const auto colour = isBlack (note) ? keyboard.findColour (juce::MidiKeyboardComponent::blackNoteColourId).brighter()
                                       : keyboard.findColour (juce::MidiKeyboardComponent::whiteNoteColourId);
    return colour.getARGB();
}

juce::uint32 dimmed (juce::uint32 plain, int note) { return over (plain, isBlack (note) ? dimBlack : dimWhite); }

struct KeyMarkCase
{
    const char* reason;
    Tuning tuning;
    int note;
    bool dimmed;
    bool dot;
};

const KeyMarkCase keyMarkCases[] = {
    { "C2 lies below the strung range", cBilawalMute, 36, true, false },
    { "F#2, black, below the strung range", cBilawalMute, 42, true, false },
    { "G2 is the lowest course", cBilawalMute, 43, false, false },
    { "C3 is sa", cBilawalMute, 48, false, true },
    { "C#3 is off the raga and muted", cBilawalMute, 49, true, false },
    { "D3 is re", cBilawalMute, 50, false, false },
    { "C4 is sa", cBilawalMute, 60, false, true },
    { "C5 is sa", cBilawalMute, 72, false, true },
    { "C6 is sa", cBilawalMute, 84, false, true },
    { "D6 is the highest course", cBilawalMute, 86, false, false },
    { "E6 lies above the strung range", cBilawalMute, 88, true, false },
    { "C7 lies above the range: no course, so no dot", cBilawalMute, 96, true, false },
    { "C#3 snaps to a course", cBilawalSnap, 49, false, false },
    { "F#4 snaps to a course", cBilawalSnap, 66, false, false },
    { "C2 stays dimmed whatever the snapping", cBilawalSnap, 36, true, false },
    { "sharp sa: C#4 is sa but black, no dot", sharpSaBilawal, 61, false, false },
    { "sharp sa: C4 is ni, no dot", sharpSaBilawal, 60, false, false },
    { "sharp sa: D4 is off the raga", sharpSaBilawal, 62, true, false },
    { "sharp sa on F#: F#4 black, no dot", sharpSaChromatic, 66, false, false },
};

TEST (RangeKeyboard, PaintsDimmedKeysAndTonicDotsForTheTuning)
{
    for (const auto& c : keyMarkCases)
    {
        SCOPED_TRACE (c.reason);
        KeyboardFixture f;
        f.tuneTo (c.tuning);
        const auto image = f.snapshot (c.reason);

        const auto plain = plainKeyColour (*f.keyboard, c.note);
        const auto expected = c.dimmed ? dimmed (plain, c.note) : plain;
        const auto probe = plainPointOf (*f.keyboard, c.note);
        EXPECT_TRUE (pixelNear (image, probe.x, probe.y, expected, 3));

        if (! isBlack (c.note))
        {
            const auto dot = dotPointOf (c.note);
            EXPECT_TRUE (pixelNear (image, dot.x, dot.y, c.dot ? gold : expected, 3));
        }
    }
}

/** Pixels in the tonic dot's gold inside the columns x0..x1 of the snapshot. */
int goldPixels (const juce::Image& image, int x0, int x1)
{
    const juce::Colour dot (gold);
    const auto near = [] (int a, int b) { return std::abs (a - b) <= 2; };
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = x0; x < x1; ++x)
        {
            const auto pixel = image.getPixelAt (x, y);
            if (near (pixel.getRed(), dot.getRed()) && near (pixel.getGreen(), dot.getGreen())
                && near (pixel.getBlue(), dot.getBlue()))
                ++count;
        }
    return count;
}

TEST (RangeKeyboard, OnlyWhiteTonicKeysCarryADot)
{
    const struct
    {
        const char* reason;
        Tuning tuning;
    } cases[] = {
        { "sa on C: the strung C keys", cBilawalMute },
        { "sa on C with snapping: the same keys", cBilawalSnap },
        { "sa on C#: the tonic keys are black", sharpSaBilawal },
        { "sa on F#, every key strung: still black", sharpSaChromatic },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reason);
        KeyboardFixture f;
        f.tuneTo (c.tuning);
        const auto image = f.snapshot (c.reason);

        int goldOnDotKeys = 0;
        for (int note = 36; note <= 96; ++note)
        {
            if (isBlack (note))
                continue;
            SCOPED_TRACE (note);
            const bool strung = note >= 43 && note <= 86;
            const bool dot = strung && note % 12 == c.tuning.sa;
            const int x0 = juce::roundToInt (whiteKeyLeft (note));
            const int gold = goldPixels (image, x0, juce::roundToInt (whiteKeyLeft (note) + whiteKeyWidth));
            // A dot of diameter 7 covers about 38 pixels, most of them pure gold.
            if (dot)
            {
                EXPECT_GE (gold, 20);
                EXPECT_LE (gold, 45);
            }
            else
            {
                EXPECT_EQ (gold, 0);
            }
            if (dot)
                goldOnDotKeys += gold;
        }
        // No gold anywhere else, black keys included.
        EXPECT_EQ (goldPixels (image, 0, image.getWidth()), goldOnDotKeys);
    }
}

TEST (RangeKeyboard, TheRangeFillsTheGivenWidth)
{
    KeyboardFixture f;
    EXPECT_NEAR (f.keyboard->getRectangleForKey (36).getX(), 0.0f, 0.01f);
    EXPECT_NEAR (f.keyboard->getRectangleForKey (96).getRight(), static_cast<float> (keyboardWidth), 0.05f);
    EXPECT_NEAR (f.keyboard->getRectangleForKey (60).getX(), whiteKeyLeft (60), 0.01f);
}

struct LightCase
{
    const char* reason;
    bool fromOwnKeys; // played on this keyboard, else from host MIDI
    int note;
    bool dimmedToo;
};

TEST (RangeKeyboard, ASoundingNoteLightsItsKeyWithinOnePoll)
{
    const LightCase cases[] = {
        { "host MIDI on a white tonic key", false, 60, false },
        { "host MIDI on a black key that plays no course (muted C#)", false, 61, true },
        { "the keyboard's own note once the audio thread played it", true, 64, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reason);
        KeyboardFixture f;
        f.tuneTo (cBilawalMute);
        auto& repaints = f.countRepaints();

        if (c.fromOwnKeys)
        {
            f.state.noteOn (1, c.note, 0.8f);
            f.playBlock();
        }
        else
        {
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::noteOn (1, c.note, (juce::uint8) 100), 0);
            f.playBlock (midi);
        }
        // The poll notices the handled message.
        EXPECT_TRUE (testing::runMessagesUntil ([&] { return repaints > 0; }));

        const auto image = f.snapshot (c.reason);
        const auto plain = plainKeyColour (*f.keyboard, c.note);
        const auto underTint = c.dimmedToo ? dimmed (plain, c.note) : plain;
        const auto probe = plainPointOf (*f.keyboard, c.note);
        EXPECT_TRUE (pixelNear (image, probe.x, probe.y, over (underTint, soundingTint), 3));
        if (c.note % 12 == 0)
        {
            const auto dot = dotPointOf (c.note);
            EXPECT_TRUE (pixelNear (image, dot.x, dot.y, darkDot, 3));
        }
    }
}

TEST (RangeKeyboard, AReleasedNoteGoesDarkAgain)
{
    KeyboardFixture f;
    juce::MidiBuffer on, off;
    on.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100), 0);
    off.addEvent (juce::MidiMessage::noteOff (1, 62), 0);
    f.playBlock (on);
    f.playBlock (off);
    f.keyboard->refresh();
    const auto probe = plainPointOf (*f.keyboard, 62);
    EXPECT_TRUE (pixelNear (f.snapshot ("released"), probe.x, probe.y, plainKeyColour (*f.keyboard, 62), 3));
}

struct RefreshCase
{
    const char* reason;
    Tuning start;
    const char* parameter; // nullptr: no parameter change
    float value;
    bool midiController;
    bool repaints;
};

TEST (RangeKeyboard, RepaintsOnlyWhenAMarkOrTheMidiActivityMoved)
{
    const RefreshCase cases[] = {
        { "nothing changed", cBilawalMute, nullptr, 0.0f, false, false },
        { "volume moves no mark", cBilawalMute, "volume", -6.0f, false, false },
        { "A4 moves no mark", cBilawalMute, "a4", 432.0f, false, false },
        { "intonation moves no mark", cBilawalMute, "intonation", 1.0f, false, false },
        { "a new thaat strings other keys", cBilawalMute, "thaat", 9.0f, false, true },
        { "with snapping every key of the range keeps a course", cBilawalSnap, "thaat", 9.0f, false, false },
        { "a new sa moves the dots", cBilawalMute, "sa", 2.0f, false, true },
        { "snapping gives the off-raga keys courses", cBilawalMute, "off_notes", 0.0f, false, true },
        { "a handled controller counts as activity", cBilawalMute, nullptr, 0.0f, true, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reason);
        KeyboardFixture f;
        f.tuneTo (c.start);
        auto& repaints = f.countRepaints();

        if (c.parameter != nullptr)
            f.setPlain (c.parameter, c.value);
        if (c.midiController)
        {
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 0);
            f.playBlock (midi);
        }
        f.keyboard->refresh();
        EXPECT_EQ (repaints > 0, c.repaints);

        // A second refresh with nothing new costs nothing.
        repaints = 0;
        f.keyboard->refresh();
        EXPECT_EQ (repaints, 0);
    }
}

struct QueuedEvent
{
    int note;
    bool on;
};

void expectQueued (const std::vector<KeyboardEvent>& events, const std::vector<QueuedEvent>& expected)
{
    ASSERT_EQ (events.size(), expected.size());
    for (size_t i = 0; i < events.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (events[i].note, expected[i].note);
        if (expected[i].on)
        {
            // At least the quietest velocity the queue still plays as a note.
            EXPECT_GE (events[i].velocity, 1.0f / 127.0f);
            EXPECT_LE (events[i].velocity, 1.0f);
        }
        else
        {
            EXPECT_EQ (events[i].velocity, 0.0f);
        }
    }
}

// The framework finds the key under the pointer only for a component in a
// window (it asks the window what lies at the point), so the mouse tests put
// the keyboard on the desktop. They need a display and skip without one; the
// test list runs them again under a virtual X server (EditorTestsOnDesktop).
struct KeyboardOnDesktop : KeyboardFixture
{
    KeyboardOnDesktop()
    {
        keyboard->setTopLeftPosition (20, 20);
        keyboard->addToDesktop (0);
    }

    juce::Point<float> pointOn (int note, float heightFraction) const
    {
        const auto key = keyboard->getRectangleForKey (note);
        return { key.getCentreX(), key.getY() + heightFraction * key.getHeight() };
    }
};

struct MouseCase
{
    const char* reason;
    std::vector<int> keys; // pressed on the first, dragged across the rest
    float heightFraction;  // where on the keys, from their top
    bool closeWhileHeld;   // else released on the last key
    std::vector<QueuedEvent> queued;
};

TEST (RangeKeyboardOnDesktop, MouseClicksQueueNoteOnsAndReleases)
{
    // The session before the framework's first window, so the window-manager atoms exist.
    testing::X11Session session;
    if (! session.isOpen())
        GTEST_SKIP() << "needs a display";
    const int errorsBefore = testing::X11Session::errorCount();

    const MouseCase cases[] = {
        { "a white key", { 60 }, 0.8f, false, { { 60, true }, { 60, false } } },
        { "a black key", { 61 }, 0.5f, false, { { 61, true }, { 61, false } } },
        { "a key that plays no course still queues", { 37 }, 0.5f, false, { { 37, true }, { 37, false } } },
        { "the very top edge of a key still plays", { 62 }, 0.0f, false, { { 62, true }, { 62, false } } },
        { "a drag releases the key it leaves", { 60, 62 }, 0.8f, false,
          { { 60, true }, { 60, false }, { 62, true }, { 62, false } } },
        { "closing with a key held releases it", { 67 }, 0.8f, true, { { 67, true }, { 67, false } } },
        { "closing mid-drag releases the key under the pointer", { 60, 61 }, 0.3f, true,
          { { 60, true }, { 60, false }, { 61, true }, { 61, false } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reason);
        KeyboardOnDesktop f;
        MouseDrag drag (*f.keyboard, f.pointOn (c.keys.front(), c.heightFraction));
        for (size_t i = 1; i < c.keys.size(); ++i)
            drag.moveTo (f.pointOn (c.keys[i], c.heightFraction));

        if (c.closeWhileHeld)
        {
            ASSERT_TRUE (f.state.isNoteOn (1, c.keys.back()));
            f.keyboard.reset();
        }
        else
        {
            drag.release();
        }
        expectQueued (f.drainQueue(), c.queued);
        EXPECT_FALSE (f.state.isNoteOnForChannels (0xffff, c.keys.back()));
    }
    // The framework's connection reads the server's answers while the loop runs.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    session.sync();
    EXPECT_EQ (errorsBefore, testing::X11Session::errorCount()) << "X error: " << testing::X11Session::lastError();
}

TEST (RangeKeyboard, PlayerForwardsWhatTheStateReports)
{
    KeyboardFixture f;
    f.state.noteOn (1, 70, 0.5f);
    f.state.noteOn (1, 70, 0.25f); // a repeated note-on is forwarded again
    f.state.noteOff (1, 71, 0.0f); // a note the state does not hold reaches nobody
    f.state.noteOff (1, 70, 0.7f); // the release velocity is not passed on
    const auto events = f.drainQueue();
    ASSERT_EQ (events.size(), 3u);
    EXPECT_EQ (events[0].note, 70);
    EXPECT_FLOAT_EQ (events[0].velocity, 0.5f);
    EXPECT_FLOAT_EQ (events[1].velocity, 0.25f);
    EXPECT_EQ (events[2].note, 70);
    EXPECT_EQ (events[2].velocity, 0.0f);
}

struct HeldAtCloseCase
{
    const char* reason;
    std::vector<std::pair<int, int>> held; // channel and note, held in the state as the computer keyboard holds keys
    std::vector<QueuedEvent> queuedAtClose;
};

TEST (RangeKeyboard, ClosingReleasesEveryNoteTheStateHolds)
{
    const HeldAtCloseCase cases[] = {
        { "nothing held: nothing queued", {}, {} },
        { "one note on another channel", { { 2, 55 } }, { { 55, false } } },
        { "notes on two channels", { { 1, 48 }, { 3, 90 } }, { { 48, false }, { 90, false } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reason);
        KeyboardFixture f;
        for (const auto& [channel, note] : c.held)
            f.state.noteOn (channel, note, 0.6f);
        ASSERT_EQ (f.drainQueue().size(), c.held.size());

        f.keyboard.reset();
        expectQueued (f.drainQueue(), c.queuedAtClose);

        // The player is gone from the state: later notes reach no queue.
        f.state.noteOn (1, 60, 0.5f);
        EXPECT_TRUE (f.drainQueue().empty());
    }
}
} // namespace
} // namespace corvane
