// How the instrument reads one MIDI 1.0 message from its raw bytes: the one
// classification that the block driver, the MIDI handler and the CLAP layer's
// event translation share. Plain C++, so the framework-free CLAP code can use it.
#pragma once

#include <cstdint>

namespace corvane
{
/** What a MIDI 1.0 message means to the instrument. */
enum class MidiKind
{
    noteOn,       // 0x9n with a velocity above 0
    noteOff,      // 0x8n, or 0x9n with velocity 0
    controller,   // 0xBn
    otherChannel, // pressure, program change, pitch bend: well formed, no effect here
    system,       // 0xF0 to 0xFF: system exclusive, common and real-time messages
    malformed     // no status byte, the wrong length for its status, or a data byte of 0x80 or more
};

/** Controllers that end every hold. */
constexpr int allSoundOffController = 120;
constexpr int allNotesOffController = 123;

/** The length of a channel message with this status byte: program change and channel pressure
    carry one data byte, the others two. */
constexpr int channelMessageLength (uint8_t status)
{
    const int kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 2 : 3;
}

/** Classifies one message from its raw bytes. */
inline MidiKind classifyMidi (const uint8_t* bytes, int size)
{
    if (bytes == nullptr || size < 1 || bytes[0] < 0x80)
        return MidiKind::malformed;
    const uint8_t status = bytes[0];
    if (status >= 0xF0)
        return MidiKind::system;
    if (size != channelMessageLength (status))
        return MidiKind::malformed;
    for (int i = 1; i < size; ++i)
        if (bytes[i] >= 0x80)
            return MidiKind::malformed;

    switch (status & 0xF0)
    {
        case 0x90:
            return bytes[2] != 0 ? MidiKind::noteOn : MidiKind::noteOff;
        case 0x80:
            return MidiKind::noteOff;
        case 0xB0:
            return MidiKind::controller;
        default:
            return MidiKind::otherChannel;
    }
}

/** True for the kinds the instrument acts on: notes and controllers. */
constexpr bool actsOnInstrument (MidiKind kind)
{
    return kind == MidiKind::noteOn || kind == MidiKind::noteOff || kind == MidiKind::controller;
}
} // namespace corvane
