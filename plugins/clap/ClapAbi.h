// The core of the CLAP 1.2 plug-in interface, declared for our own layer: the
// entry point, the plug-in factory and descriptor, the plug-in and host tables,
// the process call with its audio buffers and event lists, and byte streams.
// Everything here is plain C layout (standard-layout structs of fixed-width
// fields and function pointers) so that the tables can be handed across the
// shared-library boundary as they are; names follow this project's style.
#pragma once

#include <cstdint>

namespace corvane::clap
{
/** Identifier of parameters, ports and timers; invalidId means none. */
using Id = uint32_t;
constexpr Id invalidId = UINT32_MAX;

constexpr uint32_t nameSize = 256;  // fixed character arrays for names
constexpr uint32_t pathSize = 1024; // fixed character arrays for module paths

struct Version
{
    uint32_t major;
    uint32_t minor;
    uint32_t revision;
};

/** The interface version this layer implements. */
constexpr Version interfaceVersion { 1, 2, 0 };

/** True when a peer built for the given version can talk to this layer. */
constexpr bool isCompatible (Version v) { return v.major >= 1; }

//--------------------------------------------------------------------------------------------------
// Byte streams, used by the state extension.

struct InputStream
{
    void* ctx;
    // Reads up to size bytes: the count read, 0 at the end, -1 on error.
    int64_t (*read) (const InputStream* stream, void* buffer, uint64_t size);
};

struct OutputStream
{
    void* ctx;
    // Writes up to size bytes: the count written, -1 on error.
    int64_t (*write) (const OutputStream* stream, const void* buffer, uint64_t size);
};

//--------------------------------------------------------------------------------------------------
// Events. Every event starts with the header; size covers the whole event.

constexpr uint16_t coreEventSpace = 0;

enum EventType : uint16_t
{
    eventNoteOn = 0,
    eventNoteOff = 1,
    eventNoteChoke = 2,
    eventNoteEnd = 3,
    eventNoteExpression = 4,
    eventParamValue = 5,
    eventParamMod = 6,
    eventParamGestureBegin = 7,
    eventParamGestureEnd = 8,
    eventTransport = 9,
    eventMidi = 10,
    eventMidiSysex = 11,
    eventMidi2 = 12,
};

constexpr uint32_t eventIsLive = 1u << 0;
constexpr uint32_t eventDontRecord = 1u << 1;

struct EventHeader
{
    uint32_t size;  // bytes of the whole event, header included
    uint32_t time;  // sample offset within the block
    uint16_t spaceId;
    uint16_t type;
    uint32_t flags;
};

/** Note on, off, choke and end. Key, channel, port and note id use -1 as a wildcard. */
struct EventNote
{
    EventHeader header;
    int32_t noteId;
    int16_t portIndex;
    int16_t channel;
    int16_t key;
    double velocity; // 0..1
};

struct EventNoteExpression
{
    EventHeader header;
    int32_t expressionId;
    int32_t noteId;
    int16_t portIndex;
    int16_t channel;
    int16_t key;
    double value;
};

/** A parameter's new plain value. */
struct EventParamValue
{
    EventHeader header;
    Id paramId;
    void* cookie;
    int32_t noteId;
    int16_t portIndex;
    int16_t channel;
    int16_t key;
    double value;
};

struct EventParamMod
{
    EventHeader header;
    Id paramId;
    void* cookie;
    int32_t noteId;
    int16_t portIndex;
    int16_t channel;
    int16_t key;
    double amount;
};

/** The user started or ended an edit of a parameter. */
struct EventParamGesture
{
    EventHeader header;
    Id paramId;
};

struct EventTransport
{
    EventHeader header;
    uint32_t flags;
    int64_t songPosBeats;   // fixed point, 2^31 per beat
    int64_t songPosSeconds; // fixed point, 2^31 per second
    double tempo;
    double tempoInc;
    int64_t loopStartBeats;
    int64_t loopEndBeats;
    int64_t loopStartSeconds;
    int64_t loopEndSeconds;
    int64_t barStart;
    int32_t barNumber;
    uint16_t timeSigNumerator;
    uint16_t timeSigDenominator;
};

/** One MIDI 1.0 message of up to three bytes. */
struct EventMidi
{
    EventHeader header;
    uint16_t portIndex;
    uint8_t data[3];
};

struct EventMidiSysex
{
    EventHeader header;
    uint16_t portIndex;
    const uint8_t* buffer;
    uint32_t size;
};

struct EventMidi2
{
    EventHeader header;
    uint16_t portIndex;
    uint32_t data[4];
};

/** The host's events for one block, sorted by time. */
struct InputEvents
{
    void* ctx;
    uint32_t (*size) (const InputEvents* list);
    const EventHeader* (*get) (const InputEvents* list, uint32_t index);
};

/** Where the plug-in sends its events; the host copies each pushed event. */
struct OutputEvents
{
    void* ctx;
    bool (*tryPush) (const OutputEvents* list, const EventHeader* event);
};

//--------------------------------------------------------------------------------------------------
// Audio and the process call.

struct AudioBuffer
{
    float** data32;
    double** data64;
    uint32_t channelCount;
    uint32_t latency;
    uint64_t constantMask; // bit c set: channel c holds one value throughout
};

struct Process
{
    int64_t steadyTime; // sample counter, -1 when unknown
    uint32_t framesCount;
    const EventTransport* transport;
    const AudioBuffer* audioInputs;
    AudioBuffer* audioOutputs;
    uint32_t audioInputsCount;
    uint32_t audioOutputsCount;
    const InputEvents* inEvents;
    const OutputEvents* outEvents;
};

using ProcessStatus = int32_t;
constexpr ProcessStatus processError = 0;
constexpr ProcessStatus processContinue = 1;
constexpr ProcessStatus processContinueIfNotQuiet = 2;
constexpr ProcessStatus processTail = 3;
constexpr ProcessStatus processSleep = 4;

//--------------------------------------------------------------------------------------------------
// Host, plug-in, factory and entry.

struct Host
{
    Version clapVersion;
    void* hostData;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    const void* (*getExtension) (const Host* host, const char* extensionId);
    void (*requestRestart) (const Host* host);
    void (*requestProcess) (const Host* host);
    void (*requestCallback) (const Host* host);
};

struct PluginDescriptor
{
    Version clapVersion;
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manualUrl;
    const char* supportUrl;
    const char* version;
    const char* description;
    const char* const* features; // ends with a null pointer
};

struct Plugin
{
    const PluginDescriptor* desc;
    void* pluginData;
    bool (*init) (const Plugin* plugin);
    void (*destroy) (const Plugin* plugin);
    bool (*activate) (const Plugin* plugin, double sampleRate, uint32_t minFramesCount, uint32_t maxFramesCount);
    void (*deactivate) (const Plugin* plugin);
    bool (*startProcessing) (const Plugin* plugin);
    void (*stopProcessing) (const Plugin* plugin);
    void (*reset) (const Plugin* plugin);
    ProcessStatus (*process) (const Plugin* plugin, const Process* process);
    const void* (*getExtension) (const Plugin* plugin, const char* extensionId);
    void (*onMainThread) (const Plugin* plugin);
};

constexpr const char* pluginFactoryId = "clap.plugin-factory";

struct PluginFactory
{
    uint32_t (*getPluginCount) (const PluginFactory* factory);
    const PluginDescriptor* (*getPluginDescriptor) (const PluginFactory* factory, uint32_t index);
    const Plugin* (*createPlugin) (const PluginFactory* factory, const Host* host, const char* pluginId);
};

/** The one symbol a CLAP library exports, as data: `clap_entry`. */
struct PluginEntry
{
    Version clapVersion;
    bool (*init) (const char* pluginPath);
    void (*deinit)();
    const void* (*getFactory) (const char* factoryId);
};

constexpr const char* featureInstrument = "instrument";
constexpr const char* featureStereo = "stereo";
} // namespace corvane::clap
