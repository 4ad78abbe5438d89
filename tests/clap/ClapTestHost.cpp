// The headless CLAP test host; see ClapTestHost.h.
#include "tests/clap/ClapTestHost.h"

#include <dlfcn.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace corvane::clap::testing
{
// Each failed step sets problem and returns early, so entry or initialised stays unset and
// isOpen() reports false. A handle opened before a later step fails is still closed by the
// destructor.
ClapLibrary::ClapLibrary (const std::string& path)
{
    // RTLD_NOW resolves every symbol at load time, so a library with an unresolved symbol fails
    // here, with dlerror's text in problem, rather than partway through a test.
    handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        problem = std::string ("dlopen failed: ") + dlerror();
        return;
    }
    entry = static_cast<const PluginEntry*> (dlsym (handle, "clap_entry"));
    if (entry == nullptr)
    {
        problem = "no clap_entry symbol";
        return;
    }
    if (! isCompatible (entry->clapVersion))
    {
        problem = "incompatible interface version";
        return;
    }
    // The entry receives the library's own path. deinit runs in the destructor only when this
    // returned true.
    initialised = entry->init (path.c_str());
    if (! initialised)
        problem = "entry init failed";
}

// A linked entry has no handle, so the destructor skips dlclose. init receives an empty path.
ClapLibrary::ClapLibrary (const PluginEntry& linkedEntry) : entry (&linkedEntry)
{
    initialised = entry->init ("");
}

ClapLibrary::~ClapLibrary()
{
    // deinit must come before dlclose, because entry points into the library's memory and cannot
    // be called once the library is unloaded.
    if (initialised)
        entry->deinit();
    if (handle != nullptr)
        dlclose (handle);
}

const PluginFactory* ClapLibrary::factory() const
{
    // Null when opening failed. Otherwise it is whatever the entry returns for pluginFactoryId,
    // which can also be null.
    return isOpen() ? static_cast<const PluginFactory*> (entry->getFactory (pluginFactoryId)) : nullptr;
}

// Each host extension table is built from captureless lambdas that reach this object through
// hostData and record what the plug-in asked for. mainThread is taken at construction, so the
// thread check answers true only on the thread that built the host.
TestHost::TestHost()
    : host { interfaceVersion, this, "Kestrum test host", "Quillmere Audio", "", "1.0", getExtension,
             [] (const Host*) {}, [] (const Host*) {}, [] (const Host*) {} },
      params { [] (const Host* h, uint32_t flags) { self (h).rescans.push_back (flags); },
               [] (const Host*, Id, uint32_t) {},
               [] (const Host* h) { ++self (h).flushRequests; } },
      state { [] (const Host* h) { ++self (h).dirtyMarks; } },
      timerSupport { [] (const Host* h, uint32_t periodMs, Id* id) {
                        auto& me = self (h);
                        // A null id is refused before nextTimer advances. Ids start at 1 and are
                        // never reused: two registrations get 1 and 2, and after 1 is unregistered
                        // the next one gets 3.
                        if (id == nullptr)
                            return false;
                        *id = me.nextTimer++;
                        me.timers[*id] = periodMs;
                        return true;
                    },
                     [] (const Host* h, Id id) { return self (h).timers.erase (id) == 1; } },
      threadCheck { [] (const Host* h) { return std::this_thread::get_id() == self (h).mainThread; },
                    [] (const Host* h) { return self (h).inAudioCallback; } },
      gui { [] (const Host* h) { ++self (h).resizeHintChanges; },
            [] (const Host* h, uint32_t width, uint32_t height) {
                auto& me = self (h);
                me.resizeRequests.emplace_back (width, height);
                // The request is recorded even when it is refused. Without an onResizeRequest
                // handler the answer is false.
                return me.onResizeRequest ? me.onResizeRequest (width, height) : false;
            },
            [] (const Host*) { return false; },
            [] (const Host*) { return false; },
            [] (const Host*, bool) {} },
      posixFd { [] (const Host* h, int fd, uint32_t flags) {
                   auto& me = self (h);
                   if (fd < 0 || me.fds.count (fd) != 0)
                       return false; // a descriptor is registered once
                   // Only accepted registrations reach fds and increase fdRegistrations.
                   me.fds[fd] = flags;
                   ++me.fdRegistrations;
                   return true;
               },
                [] (const Host* h, int fd, uint32_t flags) {
                    auto& me = self (h);
                    // Only a registered descriptor can have its flags changed; an unknown one
                    // returns false and is not added.
                    const auto found = me.fds.find (fd);
                    if (found == me.fds.end())
                        return false;
                    found->second = flags;
                    return true;
                },
                [] (const Host* h, int fd) { return self (h).fds.erase (fd) == 1; } },
      mainThread (std::this_thread::get_id())
{
}

// The timer and descriptor tables are returned only while offerTimers or offerFds is set, so a
// test can present a host without them. A null or unknown id yields nullptr.
const void* TestHost::getExtension (const Host* h, const char* id)
{
    auto& me = self (h);
    if (id == nullptr)
        return nullptr;
    if (std::strcmp (id, extParams) == 0)
        return &me.params;
    if (std::strcmp (id, extState) == 0)
        return &me.state;
    if (std::strcmp (id, extTimerSupport) == 0)
        return me.offerTimers ? &me.timerSupport : nullptr;
    if (std::strcmp (id, extThreadCheck) == 0)
        return &me.threadCheck;
    if (std::strcmp (id, extGui) == 0)
        return &me.gui;
    if (std::strcmp (id, extPosixFdSupport) == 0)
        return me.offerFds ? &me.posixFd : nullptr;
    return nullptr;
}

PluginInstance::PluginInstance (const ClapLibrary& library, TestHost& hostToUse, const char* pluginId) : host (hostToUse)
{
    // plugin stays null when the library is not open or the factory refuses the id; isCreated()
    // reports this.
    if (const auto* factory = library.factory())
        plugin = factory->createPlugin (factory, host.get(), pluginId);
}

PluginInstance::~PluginInstance()
{
    if (plugin == nullptr)
        return;
    // Processing is stopped and the plug-in deactivated before destroy, following the CLAP
    // lifecycle order.
    deactivate();
    plugin->destroy (plugin);
}

bool PluginInstance::init()
{
    if (plugin == nullptr || ! plugin->init (plugin))
        return false;
    // Extensions are looked up only after a successful init. Each pointer is null when the plug-in
    // does not offer that extension.
    params = extension<PluginParams> (extParams);
    state = extension<PluginState> (extState);
    audioPorts = extension<PluginAudioPorts> (extAudioPorts);
    notePorts = extension<PluginNotePorts> (extNotePorts);
    timerSupport = extension<PluginTimerSupport> (extTimerSupport);
    gui = extension<PluginGui> (extGui);
    posixFd = extension<PluginPosixFdSupport> (extPosixFdSupport);
    return true;
}

bool PluginInstance::activate (double sampleRate, uint32_t maxFrames)
{
    // The minimum frame count is 1. startProcessing runs only after a successful activation, and
    // its result is kept so that deactivate stops only what actually started. The return value
    // ignores a startProcessing failure.
    active = plugin->activate (plugin, sampleRate, 1, maxFrames);
    if (active)
        processing = plugin->startProcessing (plugin);
    return active;
}

void PluginInstance::deactivate()
{
    if (processing)
        plugin->stopProcessing (plugin);
    if (active)
        plugin->deactivate (plugin);
    // Both flags are cleared, so a second call (such as the one from the destructor) does nothing.
    processing = active = false;
}

void PluginInstance::fireTimers()
{
    // Fires every registered timer exactly once, whatever its period.
    if (timerSupport == nullptr)
        return;
    const auto timers = host.timers; // a callback may change the set
    for (const auto& [id, period] : timers)
        timerSupport->onTimer (plugin, id);
}

void PluginInstance::runMainLoop (int milliseconds)
{
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::milliseconds (milliseconds);
    // due holds each timer's next firing time. A timer seen for the first time is due now, so it
    // fires on the first pass and then every period ms. For example, a 20 ms timer fires at about
    // 0, 20 and 40 ms, with up to 5 ms of lag per pass.
    std::map<Id, Clock::time_point> due;
    for (auto now = Clock::now(); now < end; now = Clock::now())
    {
        if (timerSupport != nullptr)
        {
            const auto timers = host.timers; // a callback may change the set
            for (const auto& [id, period] : timers)
                if (auto& next = due.try_emplace (id, now).first->second; next <= now)
                {
                    next = now + std::chrono::milliseconds (period);
                    timerSupport->onTimer (plugin, id);
                }
        }

        // The poll set is rebuilt on every pass, so registrations changed by callbacks take
        // effect. With nothing to watch, poll simply sleeps for the wait.
        std::vector<pollfd> watched;
        if (posixFd != nullptr)
            for (const auto& [fd, flags] : host.fds)
                watched.push_back ({ fd, static_cast<short> (((flags & posixFdRead) != 0 ? POLLIN : 0) | ((flags & posixFdWrite) != 0 ? POLLOUT : 0)), 0 });
        // Short waits, so timers keep their pace while descriptors are quiet.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (end - Clock::now()).count();
        // Example: with 3 ms left the wait is 3. Once the deadline has passed it is 0, and the
        // loop condition then ends the loop.
        const int wait = static_cast<int> (std::clamp<long long> (left, 0, 5));
        // A timeout or a poll error skips dispatch for this pass.
        if (poll (watched.data(), watched.size(), wait) <= 0)
            continue;
        for (const auto& entry : watched)
        {
            if (entry.revents == 0 || host.fds.count (entry.fd) == 0) // unregistered by an earlier callback
                continue;
            // poll's bits are mapped back to CLAP flags, with POLLERR and POLLHUP both becoming
            // posixFdError.
            const uint32_t flags = ((entry.revents & POLLIN) != 0 ? posixFdRead : 0u) | ((entry.revents & POLLOUT) != 0 ? posixFdWrite : 0u)
                                   | ((entry.revents & (POLLERR | POLLHUP)) != 0 ? posixFdError : 0u);
            posixFd->onFd (plugin, entry.fd, flags);
        }
    }
}

PluginInstance::Block PluginInstance::process (uint32_t frames, const EventList& events, OutputLog* out, float inputLevel)
{
    Block block;
    std::vector<AudioBuffer> inputBuffers, outputBuffers;
    std::vector<std::vector<float*>> inputPointers, outputPointers;

    // For each port, buffers point into pointers[port], which point into the audio vectors. All
    // three are sized before any pointers are taken, so those pointers stay valid through the
    // call. Without the audio-ports extension there are no ports.
    auto preparePorts = [&] (bool isInput, auto& audio, auto& buffers, auto& pointers, float fill) {
        const uint32_t count = audioPorts != nullptr ? audioPorts->count (plugin, isInput) : 0;
        audio.resize (count);
        buffers.resize (count);
        pointers.resize (count);
        for (uint32_t port = 0; port < count; ++port)
        {
            AudioPortInfo info {};
            audioPorts->get (plugin, port, isInput, &info);
            // Input samples are all overwritten below with inputLevel·sin(0.05·i). For example,
            // frame 10 gets inputLevel·sin(0.5), about 0.479·inputLevel, and a level of 0 gives
            // silence.
            audio[port].assign (info.channelCount, std::vector<float> (frames, fill));
            for (uint32_t c = 0; c < info.channelCount; ++c)
            {
                // A slow sine, so effects have something to work on.
                if (isInput)
                    for (uint32_t i = 0; i < frames; ++i)
                        audio[port][c][i] = inputLevel * static_cast<float> (std::sin (0.05 * i));
                pointers[port].push_back (audio[port][c].data());
            }
            // The constant mask and latency are 0, and no 64-bit data is offered.
            buffers[port] = { pointers[port].data(), nullptr, info.channelCount, 0, 0 };
        }
    };
    preparePorts (true, block.inputs, inputBuffers, inputPointers, 0.0f);
    preparePorts (false, block.outputs, outputBuffers, outputPointers, std::nanf (""));

    // When the caller passes no log, events go to this local log, which has unlimited capacity, so
    // every push from the plug-in succeeds.
    OutputLog discard;
    Process call {};
    // A steadyTime of -1 tells the plug-in that no steady time is available.
    call.steadyTime = -1;
    call.framesCount = frames;
    call.audioInputs = inputBuffers.data();
    call.audioOutputs = outputBuffers.data();
    call.audioInputsCount = static_cast<uint32_t> (inputBuffers.size());
    call.audioOutputsCount = static_cast<uint32_t> (outputBuffers.size());
    call.inEvents = events.get();
    call.outEvents = out != nullptr ? out->get() : discard.get();

    // The flag is true only for the duration of process, so the thread check's audio-thread query
    // answers true only from inside it.
    host.inAudioCallback = true;
    block.status = plugin->process (plugin, &call);
    host.inAudioCallback = false;
    return block;
}

uint32_t PluginInstance::paramCount() const { return params != nullptr ? params->count (plugin) : 0; }

std::optional<ParamInfo> PluginInstance::paramInfo (uint32_t index) const
{
    ParamInfo info {};
    if (params == nullptr || ! params->getInfo (plugin, index, &info))
        return std::nullopt;
    return info;
}

std::optional<ParamInfo> PluginInstance::paramByName (const std::string& name) const
{
    // This is a linear search by display name, and the first parameter whose name matches wins.
    for (uint32_t i = 0; i < paramCount(); ++i)
        if (auto info = paramInfo (i); info && name == info->name)
            return info;
    return std::nullopt;
}

std::optional<double> PluginInstance::paramValue (Id id) const
{
    double value = 0.0;
    if (params == nullptr || ! params->getValue (plugin, id, &value))
        return std::nullopt;
    return value;
}

std::optional<std::vector<char>> PluginInstance::saveState() const
{
    // Capture is unlimited. A failed save discards any bytes that were already written.
    MemoryOutput out;
    if (state == nullptr || ! state->save (plugin, out.get()))
        return std::nullopt;
    return out.bytes;
}

bool PluginInstance::loadState (const InputStream* stream) const { return state != nullptr && state->load (plugin, stream); }

// Scans frames from fromFrame up to the smaller of toFrame and the channel length. It returns NaN
// at the first non-finite sample, so outputs left at their NaN fill show up. A block with no
// outputs gives 0.
float peakOf (const PluginInstance::Block& block, uint32_t fromFrame, uint32_t toFrame)
{
    float peak = 0.0f;
    for (const auto& port : block.outputs)
        for (const auto& channel : port)
            for (size_t i = fromFrame; i < channel.size() && i < toFrame; ++i)
            {
                if (! std::isfinite (channel[i]))
                    return std::nanf ("");
                peak = std::max (peak, std::abs (channel[i]));
            }
    return peak;
}
} // namespace corvane::clap::testing
