// A small headless CLAP host for tests: it opens a library (or takes an entry
// linked into the test), offers the host extensions a plug-in may ask for
// (params, state, timer support, thread check) and counts what the plug-in
// asks of it, and drives one plug-in instance: init, ports, activation,
// blocks of audio with event lists in and out, parameters and state.
#pragma once

#include "plugins/clap/ClapExtensions.h"

#include "tests/clap/ClapTestEvents.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace corvane::clap::testing
{
/** A CLAP library's entry, opened with dlopen or given directly; init on open, deinit on close. */
class ClapLibrary
{
public:
    /** Opens the library at path; check isOpen() and error(). */
    explicit ClapLibrary (const std::string& path);
    /** Uses an entry that is linked into the test itself. */
    explicit ClapLibrary (const PluginEntry& linkedEntry);
    ~ClapLibrary();
    ClapLibrary (const ClapLibrary&) = delete;
    ClapLibrary& operator= (const ClapLibrary&) = delete;

    bool isOpen() const { return entry != nullptr && initialised; }
    const std::string& error() const { return problem; }
    const PluginEntry* getEntry() const { return entry; }
    const PluginFactory* factory() const;

private:
    void* handle = nullptr;
    const PluginEntry* entry = nullptr;
    bool initialised = false;
    std::string problem;
};

/** What a plug-in asked of the host, and the timers it holds. */
class TestHost
{
public:
    TestHost();
    TestHost (const TestHost&) = delete;
    TestHost& operator= (const TestHost&) = delete;

    const Host* get() const { return &host; }
    /** Whether plug-ins find the timer-support extension. */
    bool offerTimers = true;
    /** Whether plug-ins find the posix-fd-support extension. */
    bool offerFds = true;

    int flushRequests = 0;
    std::vector<uint32_t> rescans;
    int dirtyMarks = 0;
    std::map<Id, uint32_t> timers; // id -> period in ms
    std::map<int, uint32_t> fds;   // descriptor -> flags
    int fdRegistrations = 0;
    int resizeHintChanges = 0;
    std::vector<std::pair<uint32_t, uint32_t>> resizeRequests;
    /** The host's answer to a plug-in that asks for a new size; refused when empty. */
    std::function<bool (uint32_t width, uint32_t height)> onResizeRequest;
    bool inAudioCallback = false;

private:
    static TestHost& self (const Host* h) { return *static_cast<TestHost*> (h->hostData); }
    static const void* getExtension (const Host* h, const char* id);

    Host host;
    HostParams params;
    HostState state;
    HostTimerSupport timerSupport;
    HostThreadCheck threadCheck;
    HostGui gui;
    HostPosixFdSupport posixFd;
    Id nextTimer = 1;
    std::thread::id mainThread;
};

/** One plug-in instance created through a library's factory. */
class PluginInstance
{
public:
    PluginInstance (const ClapLibrary& library, TestHost& host, const char* pluginId);
    ~PluginInstance();
    PluginInstance (const PluginInstance&) = delete;
    PluginInstance& operator= (const PluginInstance&) = delete;

    bool isCreated() const { return plugin != nullptr; }
    /** init, then the extensions looked up. */
    bool init();
    const Plugin* get() const { return plugin; }

    template <typename Extension>
    const Extension* extension (const char* id) const
    {
        return static_cast<const Extension*> (plugin->getExtension (plugin, id));
    }

    bool activate (double sampleRate, uint32_t maxFrames);
    void deactivate();
    void fireTimers();
    /** The host's main loop for a while: each registered descriptor that is ready goes to the
        plug-in, and each timer fires at its period. */
    void runMainLoop (int milliseconds);

    /** Audio in and out of one block, per port and channel. */
    struct Block
    {
        std::vector<std::vector<std::vector<float>>> inputs;
        std::vector<std::vector<std::vector<float>>> outputs;
        ProcessStatus status = processError;
    };
    /** Runs one block; inputs are filled with the given signal (or silence), outputs with NaN first
        so that a plug-in that leaves them unwritten shows. */
    Block process (uint32_t frames, const EventList& events, OutputLog* out = nullptr, float inputLevel = 0.0f);

    uint32_t paramCount() const;
    std::optional<ParamInfo> paramInfo (uint32_t index) const;
    std::optional<ParamInfo> paramByName (const std::string& name) const;
    std::optional<double> paramValue (Id id) const;

    std::optional<std::vector<char>> saveState() const;
    bool loadState (const InputStream* stream) const;

    const PluginParams* params = nullptr;
    const PluginState* state = nullptr;
    const PluginAudioPorts* audioPorts = nullptr;
    const PluginNotePorts* notePorts = nullptr;
    const PluginTimerSupport* timerSupport = nullptr;
    const PluginGui* gui = nullptr;
    const PluginPosixFdSupport* posixFd = nullptr;

private:
    TestHost& host;
    const Plugin* plugin = nullptr;
    bool active = false;
    bool processing = false;
};

/** The largest absolute sample of a block's outputs; NaN if any sample is not finite. */
float peakOf (const PluginInstance::Block& block, uint32_t fromFrame = 0, uint32_t toFrame = UINT32_MAX);
} // namespace corvane::clap::testing
