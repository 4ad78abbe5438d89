// Targets in the CLAP layer, driven in-process through our test host with the
// layer's entry linked in: event lists built from the bytes (every event type,
// times out of order or beyond the block, any values, headers that lie about
// size, type or space) and state streams that deliver any bytes in pieces.
// Beyond "no crash": audio stays finite, a loaded state gives finite values, a
// host's change after a load comes back from the save, and a change still
// waiting when a state loads leaves nothing of itself in the next save.
#include "tests/clap/ClapTestHost.h"
#include "tests/fuzz/FuzzTargets.h"

#include <cmath>
#include <cstring>
#include <memory>

extern "C" const corvane::clap::PluginEntry clap_entry;

namespace corvane::fuzz
{
namespace
{
using namespace corvane::clap;
using namespace corvane::clap::testing;

constexpr const char* pluginId = "audio.quillmere.kestrum";
constexpr uint32_t maxFrames = 512;

// One library, host and pair of instances for the whole run.
struct Session
{
    Session()
    {
        for (auto* instance : { &first, &second })
        {
            *instance = std::make_unique<PluginInstance> (library, host, pluginId);
            if (! (*instance)->isCreated() || ! (*instance)->init())
                reportFailure ("the plug-in could not be created");
        }
        if (! first->activate (48000.0, maxFrames))
            reportFailure ("the plug-in could not be activated");
    }

    ClapLibrary library { clap_entry };
    TestHost host;
    std::unique_ptr<PluginInstance> first;
    std::unique_ptr<PluginInstance> second;
};

Session& session()
{
    static Session instance;
    return instance;
}

// Reads fixed-size fields off the input; zeros once it runs out.
class Reader
{
public:
    explicit Reader (const Bytes& bytes) : bytes (bytes) {}
    bool done() const { return pos >= bytes.size(); }

    template <typename T>
    T take()
    {
        T value {};
        const auto n = std::min (sizeof (T), bytes.size() - std::min (pos, bytes.size()));
        if (n > 0)
            std::memcpy (&value, bytes.data() + pos, n);
        pos += sizeof (T);
        return value;
    }

private:
    const Bytes& bytes;
    size_t pos = 0;
};

// An event of type T whose fields are the next bytes; the header is made
// honest unless the flags say to leave a field as the bytes have it. A size
// may understate the event but never claim more memory than the list holds:
// a host that did would break its own promise, not test the plug-in.
template <typename T>
void addEvent (EventList& list, Reader& reader, uint16_t type, uint8_t flags, uint32_t frames)
{
    auto event = reader.take<T>();
    if ((flags & 0x10) == 0 || event.header.size > sizeof (T))
        event.header.size = sizeof (T);
    if ((flags & 0x20) == 0)
        event.header.type = type;
    if ((flags & 0x40) == 0)
        event.header.spaceId = coreEventSpace;
    if ((flags & 0x80) == 0)
        event.header.time %= frames + 2;
    list.add (event);
}

void runEvents (const Bytes& input)
{
    auto& s = session();
    Reader reader (input);
    // Sysex events point into this buffer, which outlives the block.
    static std::vector<uint8_t> sysexBytes (1024, 0xf0);

    for (int block = 0; block < 4 && ! reader.done(); ++block)
    {
        const uint32_t frames = 1 + reader.take<uint16_t>() % maxFrames;
        EventList events;
        for (int i = 0; i < 256 && ! reader.done(); ++i)
        {
            const auto kind = reader.take<uint8_t>();
            if (kind == 0xff)
                break; // ends this block's list
            const auto flags = reader.take<uint8_t>();
            switch (kind % 14)
            {
                case eventNoteOn:
                case eventNoteOff:
                case eventNoteChoke:
                case eventNoteEnd: addEvent<EventNote> (events, reader, kind % 14, flags, frames); break;
                case eventNoteExpression: addEvent<EventNoteExpression> (events, reader, eventNoteExpression, flags, frames); break;
                case eventParamValue: addEvent<EventParamValue> (events, reader, eventParamValue, flags, frames); break;
                case eventParamMod: addEvent<EventParamMod> (events, reader, eventParamMod, flags, frames); break;
                case eventParamGestureBegin:
                case eventParamGestureEnd: addEvent<EventParamGesture> (events, reader, kind % 14, flags, frames); break;
                case eventTransport: addEvent<EventTransport> (events, reader, eventTransport, flags, frames); break;
                case eventMidi: addEvent<EventMidi> (events, reader, eventMidi, flags, frames); break;
                case eventMidiSysex:
                {
                    EventMidiSysex sysex {};
                    sysex.header = header (eventMidiSysex, sizeof (EventMidiSysex), reader.take<uint16_t>() % (frames + 2));
                    sysex.buffer = sysexBytes.data();
                    sysex.size = reader.take<uint16_t>() % (uint32_t) sysexBytes.size();
                    events.add (sysex);
                    break;
                }
                case eventMidi2: addEvent<EventMidi2> (events, reader, eventMidi2, flags, frames); break;
                default: events.addMissing(); break;
            }
        }
        const auto result = s.first->process (frames, events);
        if (! std::isfinite (peakOf (result)))
            reportFailure ("process wrote a sample that is not finite or left one unwritten");
    }
}

std::vector<Bytes> eventSeeds()
{
    const auto bytesOf = [] (const auto& event, uint8_t kind)
    {
        Bytes bytes { kind, 0 };
        const auto* raw = reinterpret_cast<const uint8_t*> (&event);
        bytes.insert (bytes.end(), raw, raw + sizeof (event));
        return bytes;
    };
    const auto join = [] (std::initializer_list<Bytes> parts)
    {
        Bytes all { 0, 1 }; // 257 frames
        for (const auto& part : parts)
            all.insert (all.end(), part.begin(), part.end());
        return all;
    };
    return {
        join ({ bytesOf (note (eventNoteOn, 60, 0, 0.9), eventNoteOn), bytesOf (note (eventNoteOff, 60, 100), eventNoteOff) }),
        join ({ bytesOf (midi (0x90, 64, 100, 3), eventMidi), bytesOf (midi (0xb0, 1, 127, 5), eventMidi),
                bytesOf (paramValue (1, 0.5, 7), eventParamValue) }),
        join ({ bytesOf (paramValue (3, std::nan (""), 0), eventParamValue), bytesOf (note (eventNoteOn, -5, 300, 1e300), eventNoteOn),
                Bytes { eventMidiSysex, 0, 4, 0, 1, 0 } }),
    };
}

// Moves every parameter through a flush, as a host's automation does, each to the end of its
// range farther from its value; the values the plug-in reports afterwards.
std::vector<double> moveEveryParameter (PluginInstance& plugin)
{
    EventList events;
    std::vector<Id> ids;
    for (uint32_t i = 0; i < plugin.paramCount(); ++i)
        if (const auto info = plugin.paramInfo (i))
        {
            const auto value = plugin.paramValue (info->id).value_or (info->minValue);
            events.add (paramValue (info->id, value < 0.5 * (info->minValue + info->maxValue) ? info->maxValue : info->minValue));
            ids.push_back (info->id);
        }
    OutputLog out;
    plugin.params->flush (plugin.get(), events.get(), out.get());

    std::vector<double> values;
    for (const auto id : ids)
        values.push_back (plugin.paramValue (id).value_or (std::nan ("")));
    return values;
}

void runState (const Bytes& input)
{
    auto& s = session();
    // The first bytes choose how the stream misbehaves; the rest is its content.
    Reader reader (input);
    InputBehaviour behaviour;
    const auto mode = reader.take<uint8_t>();
    if (mode & 1)
        behaviour.maxPerCall = 1 + mode / 2;
    if (mode & 2)
        behaviour.failAt = reader.take<uint16_t>();
    const auto skip = std::min<size_t> (input.size(), (mode & 2) ? 3 : 1);
    MemoryInput stream (std::vector<char> (input.begin() + static_cast<std::ptrdiff_t> (skip), input.end()), behaviour);

    if (! s.first->loadState (stream.get()))
        return;
    for (uint32_t i = 0; i < s.first->paramCount(); ++i)
        if (const auto info = s.first->paramInfo (i))
            if (! std::isfinite (s.first->paramValue (info->id).value_or (0.0)))
                reportFailure ("a loaded state gave a parameter value that is not finite");

    const auto loaded = s.first->saveState();
    // What a host sets after a load is what the save holds, however the state named things.
    const auto moved = moveEveryParameter (*s.first);
    const auto changed = s.first->saveState();
    if (! loaded || ! changed)
        reportFailure ("a loaded state could not be saved");
    MemoryInput again (*changed);
    if (! s.second->loadState (again.get()))
        reportFailure ("a loaded state saved a stream that is refused");
    for (uint32_t i = 0; i < s.second->paramCount(); ++i)
        if (const auto info = s.second->paramInfo (i))
            if (! (std::abs (s.second->paramValue (info->id).value_or (std::nan ("")) - moved[i]) <= 1.0e-6 * (info->maxValue - info->minValue)))
                reportFailure (std::string ("a host's change after a load did not come back from the save: ") + info->name);

    // A change still waiting when a state loads is replaced by it, the "modified" mark included:
    // the save that follows is the one an instance with nothing waiting gives.
    moveEveryParameter (*s.second);
    MemoryInput intoSecond (*loaded);
    MemoryInput intoFirst (*loaded);
    if (! s.second->loadState (intoSecond.get()) || ! s.first->loadState (intoFirst.get()))
        reportFailure ("a saved state was refused on loading it again");
    if (s.second->saveState() != s.first->saveState())
        reportFailure ("a host's change waiting at a load came back in the next save");
}

std::vector<Bytes> stateSeeds()
{
    auto& s = session();
    const auto saved = s.first->saveState().value_or (std::vector<char> {});
    Bytes plain { 0 };
    plain.insert (plain.end(), saved.begin(), saved.end());
    Bytes trickle { 7 }; // four bytes per read
    trickle.insert (trickle.end(), saved.begin(), saved.end());
    return { plain, trickle };
}
} // namespace

std::vector<Target> clapTargets()
{
    return {
        { "clap_events", runEvents, eventSeeds, { std::string (1, '\xff'), std::string ("\x0a\x00", 2), std::string ("\x05\x00", 2) } },
        { "clap_state", runState, stateSeeds, { "<PARAM id=\"", "\"/>", "<!--", "VC2!", "\xc4", "<?pi?>x" } },
    };
}
} // namespace corvane::fuzz
