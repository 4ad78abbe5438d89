// The CLAP 1.2 extensions our layer serves or uses: audio ports, note ports,
// parameters, state, timer support and thread checks. An extension is a table
// of function pointers looked up by its id string through getExtension, on the
// plug-in side (what the host may call) or the host side (what we may call).
#pragma once

#include "plugins/clap/ClapAbi.h"

namespace corvane::clap
{
//--------------------------------------------------------------------------------------------------
// Audio ports.

constexpr const char* extAudioPorts = "clap.audio-ports";
constexpr const char* portMono = "mono";
constexpr const char* portStereo = "stereo";

constexpr uint32_t audioPortIsMain = 1u << 0;
constexpr uint32_t audioPortSupports64Bits = 1u << 1;
constexpr uint32_t audioPortPrefers64Bits = 1u << 2;
constexpr uint32_t audioPortRequiresCommonSampleSize = 1u << 3;

struct AudioPortInfo
{
    Id id;
    char name[nameSize];
    uint32_t flags;
    uint32_t channelCount;
    const char* portType;
    Id inPlacePair;
};

struct PluginAudioPorts
{
    uint32_t (*count) (const Plugin* plugin, bool isInput);
    bool (*get) (const Plugin* plugin, uint32_t index, bool isInput, AudioPortInfo* info);
};

//--------------------------------------------------------------------------------------------------
// Note ports.

constexpr const char* extNotePorts = "clap.note-ports";

constexpr uint32_t noteDialectClap = 1u << 0;
constexpr uint32_t noteDialectMidi = 1u << 1;
constexpr uint32_t noteDialectMidiMpe = 1u << 2;
constexpr uint32_t noteDialectMidi2 = 1u << 3;

struct NotePortInfo
{
    Id id;
    uint32_t supportedDialects;
    uint32_t preferredDialect;
    char name[nameSize];
};

struct PluginNotePorts
{
    uint32_t (*count) (const Plugin* plugin, bool isInput);
    bool (*get) (const Plugin* plugin, uint32_t index, bool isInput, NotePortInfo* info);
};

//--------------------------------------------------------------------------------------------------
// Parameters. Values cross the interface in plain units (the parameter's own range).

constexpr const char* extParams = "clap.params";

constexpr uint32_t paramIsStepped = 1u << 0;
constexpr uint32_t paramIsPeriodic = 1u << 1;
constexpr uint32_t paramIsHidden = 1u << 2;
constexpr uint32_t paramIsReadonly = 1u << 3;
constexpr uint32_t paramIsBypass = 1u << 4;
constexpr uint32_t paramIsAutomatable = 1u << 5;
constexpr uint32_t paramIsModulatable = 1u << 10;
constexpr uint32_t paramRequiresProcess = 1u << 15;
constexpr uint32_t paramIsEnum = 1u << 16; // added in 1.2: stepped values that read as names

struct ParamInfo
{
    Id id;
    uint32_t flags;
    void* cookie;
    char name[nameSize];
    char module[pathSize];
    double minValue;
    double maxValue;
    double defaultValue;
};

struct PluginParams
{
    uint32_t (*count) (const Plugin* plugin);
    bool (*getInfo) (const Plugin* plugin, uint32_t paramIndex, ParamInfo* info);
    bool (*getValue) (const Plugin* plugin, Id paramId, double* value);
    bool (*valueToText) (const Plugin* plugin, Id paramId, double value, char* buffer, uint32_t capacity);
    bool (*textToValue) (const Plugin* plugin, Id paramId, const char* text, double* value);
    void (*flush) (const Plugin* plugin, const InputEvents* in, const OutputEvents* out);
};

constexpr uint32_t paramRescanValues = 1u << 0;
constexpr uint32_t paramRescanText = 1u << 1;
constexpr uint32_t paramRescanInfo = 1u << 2;
constexpr uint32_t paramRescanAll = 1u << 3;

constexpr uint32_t paramClearAll = 1u << 0;
constexpr uint32_t paramClearAutomations = 1u << 1;
constexpr uint32_t paramClearModulations = 1u << 2;

struct HostParams
{
    void (*rescan) (const Host* host, uint32_t flags);
    void (*clear) (const Host* host, Id paramId, uint32_t flags);
    void (*requestFlush) (const Host* host);
};

//--------------------------------------------------------------------------------------------------
// State.

constexpr const char* extState = "clap.state";

struct PluginState
{
    bool (*save) (const Plugin* plugin, const OutputStream* stream);
    bool (*load) (const Plugin* plugin, const InputStream* stream);
};

struct HostState
{
    void (*markDirty) (const Host* host);
};

//--------------------------------------------------------------------------------------------------
// Timers run by the host on its main thread.

constexpr const char* extTimerSupport = "clap.timer-support";

struct PluginTimerSupport
{
    void (*onTimer) (const Plugin* plugin, Id timerId);
};

struct HostTimerSupport
{
    bool (*registerTimer) (const Host* host, uint32_t periodMs, Id* timerId);
    bool (*unregisterTimer) (const Host* host, Id timerId);
};

//--------------------------------------------------------------------------------------------------
// Thread identification offered by the host.

constexpr const char* extThreadCheck = "clap.thread-check";

struct HostThreadCheck
{
    bool (*isMainThread) (const Host* host);
    bool (*isAudioThread) (const Host* host);
};
} // namespace corvane::clap
