// The CLAP 1.2 extensions our layer serves or uses: audio ports, note ports,
// parameters, state, timer support, thread checks, the editor window (gui) and
// the host's file-descriptor loop (posix-fd-support). An extension is a table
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
//--------------------------------------------------------------------------------------------------
// The editor window. Sizes are in the window system's pixels (physical pixels for X11).

constexpr const char* extGui = "clap.gui";
constexpr const char* windowApiWin32 = "win32";
constexpr const char* windowApiCocoa = "cocoa";
constexpr const char* windowApiX11 = "x11";
constexpr const char* windowApiWayland = "wayland";

/** A host window: api is one of the window API names, the handle is read by that API. */
struct Window
{
    const char* api;
    union
    {
        void* cocoa;
        unsigned long x11; // an X11 window id
        void* win32;
        void* ptr;
        uintptr_t uptr;
    };
};

struct GuiResizeHints
{
    bool canResizeHorizontally;
    bool canResizeVertically;
    // Read only when the window can be resized both ways.
    bool preserveAspectRatio;
    uint32_t aspectRatioWidth;
    uint32_t aspectRatioHeight;
};

struct PluginGui
{
    bool (*isApiSupported) (const Plugin* plugin, const char* api, bool isFloating);
    bool (*getPreferredApi) (const Plugin* plugin, const char** api, bool* isFloating);
    bool (*create) (const Plugin* plugin, const char* api, bool isFloating);
    void (*destroy) (const Plugin* plugin);
    bool (*setScale) (const Plugin* plugin, double scale);
    bool (*getSize) (const Plugin* plugin, uint32_t* width, uint32_t* height);
    bool (*canResize) (const Plugin* plugin);
    bool (*getResizeHints) (const Plugin* plugin, GuiResizeHints* hints);
    bool (*adjustSize) (const Plugin* plugin, uint32_t* width, uint32_t* height);
    bool (*setSize) (const Plugin* plugin, uint32_t width, uint32_t height);
    bool (*setParent) (const Plugin* plugin, const Window* window);
    bool (*setTransient) (const Plugin* plugin, const Window* window);
    void (*suggestTitle) (const Plugin* plugin, const char* title);
    bool (*show) (const Plugin* plugin);
    bool (*hide) (const Plugin* plugin);
};

struct HostGui
{
    void (*resizeHintsChanged) (const Host* host);
    bool (*requestResize) (const Host* host, uint32_t width, uint32_t height);
    bool (*requestShow) (const Host* host);
    bool (*requestHide) (const Host* host);
    void (*closed) (const Host* host, bool wasDestroyed);
};

//--------------------------------------------------------------------------------------------------
// File descriptors the host watches in its main loop for the plug-in (POSIX systems).

constexpr const char* extPosixFdSupport = "clap.posix-fd-support";

constexpr uint32_t posixFdRead = 1u << 0;
constexpr uint32_t posixFdWrite = 1u << 1;
constexpr uint32_t posixFdError = 1u << 2;

struct PluginPosixFdSupport
{
    // Called on the main thread while the descriptor is ready (level-triggered).
    void (*onFd) (const Plugin* plugin, int fd, uint32_t flags);
};

struct HostPosixFdSupport
{
    bool (*registerFd) (const Host* host, int fd, uint32_t flags);
    bool (*modifyFd) (const Host* host, int fd, uint32_t flags);
    bool (*unregisterFd) (const Host* host, int fd);
};
} // namespace corvane::clap
