// Event lists and streams as a host builds them, for the CLAP layer's tests:
// an input list that owns copies of its events, an output list that keeps
// what the plug-in pushes (or refuses after a set count), and memory streams
// that can be told to deliver in small pieces, fail, or never end.
#pragma once

#include "plugins/clap/ClapAbi.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace corvane::clap::testing
{
inline EventHeader header (uint16_t type, uint32_t size, uint32_t time)
{
    return { size, time, coreEventSpace, type, 0 };
}

inline EventNote note (uint16_t type, int16_t key, uint32_t time = 0, double velocity = 1.0, int16_t channel = 0,
                       int16_t port = 0)
{
    EventNote event {};
    event.header = header (type, sizeof (EventNote), time);
    event.noteId = -1;
    event.portIndex = port;
    event.channel = channel;
    event.key = key;
    event.velocity = velocity;
    return event;
}

inline EventMidi midi (uint8_t status, uint8_t data1, uint8_t data2, uint32_t time = 0, uint16_t port = 0)
{
    EventMidi event {};
    event.header = header (eventMidi, sizeof (EventMidi), time);
    event.portIndex = port;
    event.data[0] = status;
    event.data[1] = data1;
    event.data[2] = data2;
    return event;
}

inline EventParamValue paramValue (Id id, double value, uint32_t time = 0)
{
    EventParamValue event {};
    event.header = header (eventParamValue, sizeof (EventParamValue), time);
    event.paramId = id;
    event.noteId = -1;
    event.portIndex = -1;
    event.channel = -1;
    event.key = -1;
    event.value = value;
    return event;
}

/** A host's input list: owns a copy of every event; a null entry stands for a missing event. */
class EventList
{
public:
    EventList() : list { this, sizeOf, get } {}
    EventList (const EventList&) = delete;
    EventList& operator= (const EventList&) = delete;

    template <typename Event>
    EventList& add (const Event& event)
    {
        std::vector<uint64_t> storage ((sizeof (Event) + 7) / 8);
        std::memcpy (storage.data(), &event, sizeof (Event));
        events.push_back (std::move (storage));
        return *this;
    }

    EventList& addMissing()
    {
        events.emplace_back();
        return *this;
    }

    const InputEvents* get() const { return &list; }

private:
    static uint32_t sizeOf (const InputEvents* l) { return static_cast<uint32_t> (self (l).events.size()); }
    static const EventHeader* get (const InputEvents* l, uint32_t index)
    {
        const auto& events = self (l).events;
        if (index >= events.size() || events[index].empty())
            return nullptr;
        return reinterpret_cast<const EventHeader*> (events[index].data());
    }
    static const EventList& self (const InputEvents* l) { return *static_cast<const EventList*> (l->ctx); }

    std::vector<std::vector<uint64_t>> events;
    InputEvents list;
};

/** A host's output list: keeps a copy of every pushed event; refuses once capacity is reached. */
class OutputLog
{
public:
    explicit OutputLog (size_t capacity = std::numeric_limits<size_t>::max()) : capacity (capacity), list { this, push } {}
    OutputLog (const OutputLog&) = delete;
    OutputLog& operator= (const OutputLog&) = delete;

    const OutputEvents* get() const { return &list; }
    size_t size() const { return events.size(); }
    const EventHeader& at (size_t i) const { return *reinterpret_cast<const EventHeader*> (events[i].data()); }
    template <typename Event>
    const Event& as (size_t i) const { return *reinterpret_cast<const Event*> (events[i].data()); }
    void clear() { events.clear(); }
    void setCapacity (size_t newCapacity) { capacity = newCapacity; }

private:
    static bool push (const OutputEvents* l, const EventHeader* event)
    {
        auto& self = *static_cast<OutputLog*> (l->ctx);
        if (event == nullptr || self.events.size() >= self.capacity)
            return false;
        std::vector<uint64_t> storage ((event->size + 7) / 8);
        std::memcpy (storage.data(), event, event->size);
        self.events.push_back (std::move (storage));
        return true;
    }

    size_t capacity;
    std::vector<std::vector<uint64_t>> events;
    OutputEvents list;
};

/** A stream the plug-in writes into; it can take few bytes per call or fail after some. */
class MemoryOutput
{
public:
    explicit MemoryOutput (uint64_t maxPerCall = std::numeric_limits<uint64_t>::max(),
                           uint64_t failAfter = std::numeric_limits<uint64_t>::max())
        : maxPerCall (maxPerCall), failAfter (failAfter), stream { this, write }
    {
    }

    const OutputStream* get() const { return &stream; }
    std::vector<char> bytes;

private:
    static int64_t write (const OutputStream* s, const void* buffer, uint64_t size)
    {
        auto& self = *static_cast<MemoryOutput*> (s->ctx);
        if (self.bytes.size() >= self.failAfter)
            return -1;
        const uint64_t n = std::min (size, self.maxPerCall);
        const auto* data = static_cast<const char*> (buffer);
        self.bytes.insert (self.bytes.end(), data, data + n);
        return static_cast<int64_t> (n);
    }

    uint64_t maxPerCall;
    uint64_t failAfter;
    OutputStream stream;
};

/** How a MemoryInput misbehaves, if at all. */
struct InputBehaviour
{
    uint64_t maxPerCall = std::numeric_limits<uint64_t>::max();
    uint64_t failAt = std::numeric_limits<uint64_t>::max();
    bool overReports = false; // returns one more than it was asked for
    bool endless = false;     // repeats the data forever
};

/** A stream the plug-in reads from. It can deliver few bytes per call, report an error once
    failAt bytes were read, claim more bytes than it was asked for, or never end. */
class MemoryInput
{
public:
    using Behaviour = InputBehaviour;

    explicit MemoryInput (std::vector<char> data, Behaviour behaviour = {})
        : data (std::move (data)), behaviour (behaviour), stream { this, read }
    {
    }

    const InputStream* get() const { return &stream; }
    uint64_t delivered = 0;

private:
    static int64_t read (const InputStream* s, void* buffer, uint64_t size)
    {
        auto& self = *static_cast<MemoryInput*> (s->ctx);
        if (self.delivered >= self.behaviour.failAt)
            return -1;
        if (self.behaviour.overReports && size > 0)
            return static_cast<int64_t> (size + 1);
        uint64_t n = std::min (size, self.behaviour.maxPerCall);
        auto* out = static_cast<char*> (buffer);
        for (uint64_t i = 0; i < n; ++i, ++self.delivered)
        {
            if (self.data.empty() || (! self.behaviour.endless && self.delivered >= self.data.size()))
                return static_cast<int64_t> (i);
            out[i] = self.data[self.delivered % self.data.size()];
        }
        return static_cast<int64_t> (n);
    }

    std::vector<char> data;
    Behaviour behaviour;
    InputStream stream;
};
} // namespace corvane::clap::testing
