// Turns a host's CLAP input events into the MIDI 1.0 messages the processor
// understands, each at its sample offset, and hands parameter values on.
// Host events are outside input: an event is dropped when its header is too
// short for its type, when it belongs to another event space, when it names a
// port we do not have, a channel outside -1..15 or a key it cannot act on, or a
// MIDI message that is not a well-formed channel message. Times past the block
// are pulled back to its last sample. The processor merges all channels, so the
// keys the host has sounding are tracked once, whatever the channel: that set
// resolves the -1 key wildcard of note-off and choke into plain note-offs.
#pragma once

#include "plugins/clap/ClapAbi.h"
#include "processor/MidiKind.h"

#include <cmath>
#include <cstdint>

namespace corvane::clap
{
/** The keys the host has turned on and not yet off, over every channel. */
struct HeldKeys
{
    uint64_t bits[2] {};

    bool contains (int key) const { return (bits[key >> 6] >> (key & 63)) & 1u; }
    void add (int key) { bits[key >> 6] |= uint64_t { 1 } << (key & 63); }
    void remove (int key) { bits[key >> 6] &= ~(uint64_t { 1 } << (key & 63)); }
    void clear() { bits[0] = bits[1] = 0; }
};

namespace detail
{
    constexpr uint8_t noteOffStatus = 0x80;
    constexpr uint8_t noteOnStatus = 0x90;

    /** The MIDI velocity of a note-on: 1..127, since velocity 0 would mean release. */
    inline uint8_t velocityByte (double velocity)
    {
        const double scaled = std::round (velocity * 127.0);
        return static_cast<uint8_t> (scaled < 1.0 ? 1.0 : (scaled > 127.0 ? 127.0 : scaled));
    }

    /** Header checks shared by every event: readable as the given record and in the core space. */
    template <typename Record>
    const Record* asRecord (const EventHeader* header)
    {
        if (header == nullptr || header->size < sizeof (Record) || header->spaceId != coreEventSpace)
            return nullptr;
        return reinterpret_cast<const Record*> (header);
    }

    inline bool isOurNotePort (int32_t portIndex) { return portIndex == 0 || portIndex == -1; }
    inline bool isChannelOrWildcard (int32_t channel) { return channel >= -1 && channel <= 15; }
    inline bool isKey (int32_t key) { return key >= 0 && key <= 127; }
    inline uint8_t channelNibble (int32_t channel) { return static_cast<uint8_t> (channel < 0 ? 0 : channel); }

    /** Note-off and choke: one key, or every held key for the -1 wildcard. */
    template <typename Sink>
    void releaseKeys (const EventNote& note, uint32_t time, HeldKeys& held, Sink& sink)
    {
        const uint8_t status = noteOffStatus | channelNibble (note.channel);
        if (isKey (note.key))
        {
            held.remove (note.key);
            const uint8_t bytes[3] { status, static_cast<uint8_t> (note.key), 0 };
            sink.midi (time, bytes, 3);
            return;
        }
        if (note.key != -1)
            return;
        for (int key = 0; key < 128; ++key)
        {
            if (! held.contains (key))
                continue;
            held.remove (key);
            const uint8_t bytes[3] { status, static_cast<uint8_t> (key), 0 };
            sink.midi (time, bytes, 3);
        }
    }

    /** A raw MIDI 1.0 channel message; system messages and stray data bytes are dropped. */
    template <typename Sink>
    void forwardMidi (const EventMidi& event, uint32_t time, HeldKeys& held, Sink& sink)
    {
        if (event.portIndex != 0)
            return;
        const int length = channelMessageLength (event.data[0]);
        const MidiKind kind = classifyMidi (event.data, length);
        if (kind == MidiKind::system || kind == MidiKind::malformed)
            return;

        if (kind == MidiKind::noteOn)
            held.add (event.data[1]);
        else if (kind == MidiKind::noteOff)
            held.remove (event.data[1]);
        else if (kind == MidiKind::controller
                 && (event.data[1] == allSoundOffController || event.data[1] == allNotesOffController))
            held.clear();

        sink.midi (time, event.data, length);
    }
} // namespace detail

/** Reads every input event of one block of frameCount samples in list order and feeds the sink.
    Sink needs midi(uint32_t time, const uint8_t* bytes, int length) and
    paramValue(uint32_t time, const EventParamValue& event). */
template <typename Sink>
void translateEvents (const InputEvents* events, uint32_t frameCount, HeldKeys& held, Sink& sink)
{
    if (events == nullptr || events->size == nullptr || events->get == nullptr)
        return;

    const uint32_t lastFrame = frameCount > 0 ? frameCount - 1 : 0;
    const uint32_t count = events->size (events);
    for (uint32_t i = 0; i < count; ++i)
    {
        const EventHeader* header = events->get (events, i);
        if (header == nullptr)
            continue;
        const uint32_t time = header->time < lastFrame ? header->time : lastFrame;

        switch (header->type)
        {
            case eventNoteOn:
            {
                const auto* note = detail::asRecord<EventNote> (header);
                if (note == nullptr || ! detail::isOurNotePort (note->portIndex)
                    || ! detail::isChannelOrWildcard (note->channel) || ! detail::isKey (note->key)
                    || std::isnan (note->velocity))
                    break;
                held.add (note->key);
                const uint8_t bytes[3] { static_cast<uint8_t> (detail::noteOnStatus | detail::channelNibble (note->channel)),
                                         static_cast<uint8_t> (note->key),
                                         detail::velocityByte (note->velocity) };
                sink.midi (time, bytes, 3);
                break;
            }
            // The instrument has no faster way to silence a course than releasing it, so a
            // choke is a note-off: the hand damping then stops the strings.
            case eventNoteOff:
            case eventNoteChoke:
            {
                const auto* note = detail::asRecord<EventNote> (header);
                if (note != nullptr && detail::isOurNotePort (note->portIndex)
                    && detail::isChannelOrWildcard (note->channel))
                    detail::releaseKeys (*note, time, held, sink);
                break;
            }
            case eventParamValue:
                if (const auto* param = detail::asRecord<EventParamValue> (header))
                    sink.paramValue (time, *param);
                break;
            case eventMidi:
                if (const auto* midi = detail::asRecord<EventMidi> (header))
                    detail::forwardMidi (*midi, time, held, sink);
                break;
            default: // expressions, modulation, gestures, transport, sysex, MIDI 2: no use here
                break;
        }
    }
}
} // namespace corvane::clap
