// One instance of the instrument inside a CLAP host; see ClapPlugin.h.
#include "plugins/clap/ClapPlugin.h"

#include "plugins/clap/StateStreams.h"
#include "processor/CorvaneKestrumProcessor.h"

#include "engine/EngineConstants.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

// The processor factory every deliverable shares.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace juce
{
// JUCE's own plug-in clients pump the message queue with this step when the host
// owns the main loop; it dispatches what is pending and returns false when idle.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace corvane::clap
{
namespace
{
    // Often enough that the framework's timers (up to 30 Hz in the editor) and asynchronous
    // updates keep their pace.
    constexpr uint32_t dispatchPeriodMs = 10;
    // A busy queue must not hold the host's main thread for long in one tick.
    constexpr int maxMessagesPerTick = 256;
    // Real state blocks are a few kilobytes; far larger input is not ours.
    constexpr size_t maxStateBytes = 16u << 20;
    // The MIDI buffers are sized once, for this many events a block; a block that brings more
    // (far beyond any playing) has the excess dropped and counted, so no buffer grows on the
    // audio thread. A stored event takes its time, its size and its (at most three) bytes.
    constexpr int maxMidiEventsPerBlock = 4096;
    constexpr size_t reservedMidiBytes = maxMidiEventsPerBlock * (sizeof (int32_t) + sizeof (uint16_t) + 3);
    // Room to render a block the host gives no usable output for; a longer one goes in pieces,
    // so the space does not grow with the largest block a host may announce (up to INT32_MAX).
    constexpr int maxScratchFrames = 4096;

    ClapPlugin& self (const Plugin* plugin) { return *static_cast<ClapPlugin*> (plugin->pluginData); }

    /** Where a piece of a block that starts at start may end, at most at limit: on the grid of
        sub-blocks the block driver lays from the block's start and from each event, so that
        rendering in pieces cuts no sub-block that one whole block would render. */
    int pieceEnd (const juce::MidiBuffer& midi, int start, int limit, int total)
    {
        if (limit >= total)
            return total;
        int anchor = 0;
        for (const auto event : midi)
        {
            if (event.samplePosition > limit)
                break;
            anchor = std::max (anchor, event.samplePosition);
        }
        const int onGrid = anchor + (limit - anchor) / maxRenderBlock * maxRenderBlock;
        // A piece shorter than one sub-block cannot reach the grid; it ends at its limit.
        return onGrid > start ? onGrid : limit;
    }

    bool pluginInit (const Plugin* p) { return self (p).init(); }
    void pluginDestroy (const Plugin* p) { delete &self (p); }
    bool pluginActivate (const Plugin* p, double rate, uint32_t minFrames, uint32_t maxFrames)
    {
        return self (p).activate (rate, minFrames, maxFrames);
    }
    void pluginDeactivate (const Plugin* p) { self (p).deactivate(); }
    bool pluginStartProcessing (const Plugin* p) { return self (p).startProcessing(); }
    void pluginStopProcessing (const Plugin*) {}
    void pluginReset (const Plugin* p) { self (p).reset(); }
    ProcessStatus pluginProcess (const Plugin* p, const Process* block)
    {
        return block != nullptr ? self (p).process (*block) : processError;
    }
    const void* pluginGetExtension (const Plugin* p, const char* id) { return self (p).getExtension (id); }
    void pluginOnMainThread (const Plugin*) {}

    uint32_t audioPortsCount (const Plugin* p, bool isInput) { return self (p).audioPortCount (isInput); }
    bool audioPortsGet (const Plugin* p, uint32_t index, bool isInput, AudioPortInfo* info)
    {
        return info != nullptr && self (p).audioPortInfo (index, isInput, *info);
    }
    const PluginAudioPorts audioPortsExtension { audioPortsCount, audioPortsGet };

    uint32_t notePortsCount (const Plugin* p, bool isInput) { return self (p).notePortCount (isInput); }
    bool notePortsGet (const Plugin* p, uint32_t index, bool isInput, NotePortInfo* info)
    {
        return info != nullptr && self (p).notePortInfo (index, isInput, *info);
    }
    const PluginNotePorts notePortsExtension { notePortsCount, notePortsGet };

    uint32_t paramsCount (const Plugin* p)
    {
        const auto* table = self (p).params();
        return table != nullptr ? table->count() : 0;
    }
    bool paramsGetInfo (const Plugin* p, uint32_t index, ParamInfo* info)
    {
        const auto* table = self (p).params();
        return table != nullptr && info != nullptr && table->getInfo (index, *info);
    }
    bool paramsGetValue (const Plugin* p, Id id, double* value)
    {
        const auto* table = self (p).params();
        return table != nullptr && value != nullptr && table->getValue (id, *value);
    }
    bool paramsValueToText (const Plugin* p, Id id, double value, char* buffer, uint32_t capacity)
    {
        const auto* table = self (p).params();
        return table != nullptr && table->valueToText (id, value, buffer, capacity);
    }
    bool paramsTextToValue (const Plugin* p, Id id, const char* text, double* value)
    {
        const auto* table = self (p).params();
        return table != nullptr && value != nullptr && table->textToValue (id, text, *value);
    }
    void paramsFlush (const Plugin* p, const InputEvents* in, const OutputEvents* out) { self (p).flushParams (in, out); }
    const PluginParams paramsExtension { paramsCount, paramsGetInfo, paramsGetValue, paramsValueToText, paramsTextToValue, paramsFlush };

    bool stateSave (const Plugin* p, const OutputStream* stream) { return self (p).saveState (stream); }
    bool stateLoad (const Plugin* p, const InputStream* stream) { return self (p).loadState (stream); }
    const PluginState stateExtension { stateSave, stateLoad };

    void timerSupportOnTimer (const Plugin* p, Id id) { self (p).onTimer (id); }
    const PluginTimerSupport timerSupportExtension { timerSupportOnTimer };

    // The editor window: an embedded X11 window, nothing floating.
    ClapGui* guiOf (const Plugin* p) { return self (p).gui(); }
    bool guiIsApiSupported (const Plugin*, const char* api, bool isFloating) { return ClapGui::isApiSupported (api, isFloating); }
    bool guiGetPreferredApi (const Plugin*, const char** api, bool* isFloating)
    {
        if (api == nullptr || isFloating == nullptr)
            return false;
        *api = windowApiX11;
        *isFloating = false;
        return true;
    }
    bool guiCreate (const Plugin* p, const char* api, bool isFloating)
    {
        auto* gui = guiOf (p);
        return gui != nullptr && gui->create (api, isFloating);
    }
    void guiDestroy (const Plugin* p)
    {
        if (auto* gui = guiOf (p))
            gui->destroy();
    }
    bool guiSetScale (const Plugin* p, double scale)
    {
        auto* gui = guiOf (p);
        return gui != nullptr && gui->setScale (scale);
    }
    bool guiGetSize (const Plugin* p, uint32_t* width, uint32_t* height)
    {
        auto* gui = guiOf (p);
        return gui != nullptr && width != nullptr && height != nullptr && gui->getSize (*width, *height);
    }
    bool guiCanResize (const Plugin* p)
    {
        auto* gui = guiOf (p);
        return gui != nullptr && gui->canResize();
    }
    bool guiGetResizeHints (const Plugin* p, GuiResizeHints* hints)
    {
        auto* gui = guiOf (p);
        return gui != nullptr && hints != nullptr && gui->getResizeHints (*hints);
    }
    bool guiAdjustSize (const Plugin* p, uint32_t* width, uint32_t* height)
    {
        auto* gui = guiOf (p);
        return gui != nullptr && width != nullptr && height != nullptr && gui->adjustSize (*width, *height);
    }
    bool guiSetSize (const Plugin* p, uint32_t width, uint32_t height)
    {
        auto* gui = guiOf (p);
        return gui != nullptr && gui->setSize (width, height);
    }
    bool guiSetParent (const Plugin* p, const Window* window)
    {
        auto* gui = guiOf (p);
        return gui != nullptr && window != nullptr && gui->setParent (*window);
    }
    bool guiSetTransient (const Plugin*, const Window*) { return false; } // floating windows only
    void guiSuggestTitle (const Plugin*, const char*) {}                  // floating windows only
    bool guiShow (const Plugin* p)
    {
        auto* gui = guiOf (p);
        return gui != nullptr && gui->show();
    }
    bool guiHide (const Plugin* p)
    {
        auto* gui = guiOf (p);
        return gui != nullptr && gui->hide();
    }
    const PluginGui guiExtension { guiIsApiSupported, guiGetPreferredApi, guiCreate,       guiDestroy,    guiSetScale,
                                   guiGetSize,        guiCanResize,       guiGetResizeHints, guiAdjustSize, guiSetSize,
                                   guiSetParent,      guiSetTransient,    guiSuggestTitle,   guiShow,       guiHide };

    // Every instance's callback runs the framework's own for the descriptor: the set is shared.
    void posixFdOnFd (const Plugin*, int fd, uint32_t) { HostFdLoop::dispatch (fd); }
    const PluginPosixFdSupport posixFdExtension { posixFdOnFd };

    /** Appends each translated MIDI message to the block's buffer, up to the events it has room
        for, and applies parameter values. */
    struct BlockEvents
    {
        juce::MidiBuffer& buffer;
        ParameterTable& parameters;
        uint64_t& dropped;
        int added = 0;

        void midi (uint32_t time, const uint8_t* bytes, int length)
        {
            if (added == maxMidiEventsPerBlock)
            {
                ++dropped;
                return;
            }
            buffer.addEvent (bytes, length, static_cast<int> (time));
            ++added;
        }
        void paramValue (uint32_t, const EventParamValue& event) { parameters.setFromHost (event.paramId, event.value); }
    };

    /** A flush's events: parameter values only; MIDI has no block to go into and is dropped. */
    struct FlushEvents
    {
        ParameterTable& parameters;

        void midi (uint32_t, const uint8_t*, int) {}
        void paramValue (uint32_t, const EventParamValue& event) { parameters.setFromHost (event.paramId, event.value); }
    };

    /** The host's first output as two channel pointers, or false if it cannot take stereo audio. */
    bool hostStereoOutput (const Process& block, float* (&channels)[2])
    {
        if (block.audioOutputsCount < 1 || block.audioOutputs == nullptr)
            return false;
        const AudioBuffer& output = block.audioOutputs[0];
        if (output.data32 == nullptr || output.channelCount < 2)
            return false;
        channels[0] = output.data32[0];
        channels[1] = output.data32[1];
        return channels[0] != nullptr && channels[1] != nullptr;
    }

    /** Zeroes every host output channel we can reach, beyond firstChannel of the first output. */
    void clearHostOutputs (const Process& block, uint32_t firstChannel)
    {
        for (uint32_t port = 0; port < block.audioOutputsCount && block.audioOutputs != nullptr; ++port)
        {
            AudioBuffer& output = block.audioOutputs[port];
            if (output.data32 == nullptr)
                continue;
            for (uint32_t c = (port == 0 ? firstChannel : 0); c < output.channelCount; ++c)
                if (output.data32[c] != nullptr)
                    std::memset (output.data32[c], 0, sizeof (float) * block.framesCount);
            output.constantMask = 0;
        }
    }
} // namespace

ClapPlugin::ClapPlugin (const PluginDescriptor& descriptor, const Host& hostToUse)
    : host (hostToUse),
      plugin { &descriptor,
               this,
               pluginInit,
               pluginDestroy,
               pluginActivate,
               pluginDeactivate,
               pluginStartProcessing,
               pluginStopProcessing,
               pluginReset,
               pluginProcess,
               pluginGetExtension,
               pluginOnMainThread }
{
}

ClapPlugin::~ClapPlugin()
{
    editorWindow.reset(); // a host that forgot gui destroy: the editor still goes first
    if (hostTimers != nullptr && dispatchTimer != invalidId)
        hostTimers->unregisterTimer (&host, dispatchTimer);
    if (processor != nullptr)
    {
        processor->removeListener (this);
        if (active)
            processor->releaseResources();
    }
    // The processor goes before JUCE's shutdown, which the member order guarantees.
}

template <typename HostExtension>
const HostExtension* ClapPlugin::hostExtension (const char* id) const
{
    return host.getExtension != nullptr ? static_cast<const HostExtension*> (host.getExtension (&host, id)) : nullptr;
}

bool ClapPlugin::init()
{
    if (processor != nullptr)
        return true;

    // The CLAP deliverable has no wrapper type of its own in JUCE.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    processor.reset (createPluginFilter());
    kestrum = dynamic_cast<CorvaneKestrumProcessor*> (processor.get());
    if (kestrum == nullptr)
    {
        processor.reset();
        return false;
    }
    parameters = std::make_unique<ParameterTable> (*processor, kestrum->valueTreeState, *kestrum);

    hostParams = hostExtension<HostParams> (extParams);
    if (auto* timers = hostExtension<HostTimerSupport> (extTimerSupport);
        timers != nullptr && timers->registerTimer != nullptr && timers->unregisterTimer != nullptr)
    {
        Id id = invalidId;
        if (timers->registerTimer (&host, dispatchPeriodMs, &id))
        {
            hostTimers = timers;
            dispatchTimer = id;
        }
    }

    processor->addListener (this);
    editorWindow = std::make_unique<ClapGui> (*processor, host);
    return true;
}

bool ClapPlugin::activate (double sampleRate, uint32_t, uint32_t maxFrames)
{
    if (processor == nullptr || ! std::isfinite (sampleRate) || sampleRate <= 0.0 || maxFrames == 0
        || maxFrames > static_cast<uint32_t> (std::numeric_limits<int>::max()))
        return false;

    const int blockSize = static_cast<int> (maxFrames);
    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);
    // Where no instrument can be built for this rate, the processor is left without one: the
    // host must hear that the activation failed.
    if (! kestrum->isPreparedFor (sampleRate))
    {
        processor->releaseResources();
        return false;
    }
    midi.ensureSize (reservedMidiBytes);
    pieceMidi.ensureSize (reservedMidiBytes);
    scratch.setSize (2, std::min (blockSize, maxScratchFrames));
    heldKeys.clear();
    active = true;
    return true;
}

void ClapPlugin::deactivate()
{
    if (processor != nullptr && active)
        processor->releaseResources();
    active = false;
}

bool ClapPlugin::startProcessing() { return active; }

void ClapPlugin::reset()
{
    if (processor != nullptr)
        processor->reset();
    heldKeys.clear();
}

void ClapPlugin::applyHostEvents (const InputEvents* in, uint32_t frameCount)
{
    BlockEvents sink { midi, *parameters, droppedMidiEvents };
    translateEvents (in, frameCount, heldKeys, sink);
}

ProcessStatus ClapPlugin::process (const Process& block)
{
    if (processor == nullptr || ! active || block.framesCount > static_cast<uint32_t> (std::numeric_limits<int>::max()))
        return processError;

    midi.clear();
    applyHostEvents (block.inEvents, block.framesCount);

    float* channels[2] {};
    if (hostStereoOutput (block, channels))
    {
        juce::AudioBuffer<float> output (channels, 2, static_cast<int> (block.framesCount));
        if (processor->isSuspended())
            output.clear();
        else
            processor->processBlock (output, midi);
        clearHostOutputs (block, 2);
    }
    else
    {
        // Without a usable output the block is still played, or a note-off in it would be
        // lost and the instrument would fall behind the host.
        if (! processor->isSuspended())
            renderDiscarded (block.framesCount);
        clearHostOutputs (block, 0);
    }

    sendEdits (block.outEvents);
    return processContinue;
}

void ClapPlugin::renderDiscarded (uint32_t frameCount)
{
    // Every frame of the block is rendered into the scratch space, a piece at a time when the
    // block is longer, each piece with the block's events that fall in it, at their own times.
    const int total = static_cast<int> (frameCount);
    const int piece = scratch.getNumSamples();
    if (total <= piece)
    {
        juce::AudioBuffer<float> discarded (scratch.getArrayOfWritePointers(), 2, total);
        processor->processBlock (discarded, midi);
        return;
    }
    for (int start = 0; start < total;)
    {
        const int length = pieceEnd (midi, start, start + piece, total) - start;
        pieceMidi.clear();
        for (auto it = midi.findNextSamplePosition (start); it != midi.cend(); ++it)
        {
            const auto event = *it;
            if (event.samplePosition >= start + length)
                break;
            pieceMidi.addEvent (event.data, event.numBytes, event.samplePosition - start);
        }
        juce::AudioBuffer<float> discarded (scratch.getArrayOfWritePointers(), 2, length);
        processor->processBlock (discarded, pieceMidi);
        start += length;
    }
}

void ClapPlugin::flushParams (const InputEvents* in, const OutputEvents* out)
{
    if (parameters == nullptr)
        return;
    // A flush carries parameter values only. Notes in one never reach the processor, so they
    // are read against a copy of the held keys: the keys counted as sounding stay those that are.
    HeldKeys unchanged = heldKeys;
    FlushEvents sink { *parameters };
    translateEvents (in, 0, unchanged, sink);
    sendEdits (out);
}

void ClapPlugin::sendEdits (const OutputEvents* out)
{
    if (out == nullptr || out->tryPush == nullptr || parameters == nullptr)
        return;
    edits.drain ([this, out] (const ParamEdit& edit) {
        Id id = invalidId;
        double value = 0.0;
        if (! parameters->describeEdit (edit.processorIndex, edit.normalised, id, value))
            return true; // not a host parameter: nothing to send, let it go
        if (edit.kind == ParamEdit::Kind::value)
        {
            EventParamValue event {};
            event.header = { sizeof (EventParamValue), 0, coreEventSpace, eventParamValue, 0 };
            event.paramId = id;
            event.noteId = -1;
            event.portIndex = -1;
            event.channel = -1;
            event.key = -1;
            event.value = value;
            return out->tryPush (out, &event.header);
        }
        EventParamGesture event {};
        const uint16_t type = edit.kind == ParamEdit::Kind::gestureBegin ? eventParamGestureBegin : eventParamGestureEnd;
        event.header = { sizeof (EventParamGesture), 0, coreEventSpace, type, 0 };
        event.paramId = id;
        return out->tryPush (out, &event.header);
    });
}

void ClapPlugin::queueEdit (const ParamEdit& edit)
{
    if (applyingHostChange)
        return;
    edits.push (edit);
    // Edits come from the editor and preset changes on the main thread; the host then
    // calls process or flush, where they leave.
    if (hostParams != nullptr && hostParams->requestFlush != nullptr)
        hostParams->requestFlush (&host);
}

void ClapPlugin::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue)
{
    queueEdit ({ ParamEdit::Kind::value, index, newValue });
}

void ClapPlugin::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
{
    queueEdit ({ ParamEdit::Kind::gestureBegin, index, 0.0f });
}

void ClapPlugin::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
{
    queueEdit ({ ParamEdit::Kind::gestureEnd, index, 0.0f });
}

uint32_t ClapPlugin::audioPortCount (bool isInput) const
{
    return (! isInput && processor != nullptr && processor->getBus (false, 0) != nullptr) ? 1 : 0;
}

bool ClapPlugin::audioPortInfo (uint32_t index, bool isInput, AudioPortInfo& info) const
{
    if (index >= audioPortCount (isInput))
        return false;
    const auto* bus = processor->getBus (false, 0);
    info = {};
    info.id = 0;
    bus->getName().copyToUTF8 (info.name, nameSize);
    info.flags = audioPortIsMain;
    info.channelCount = static_cast<uint32_t> (bus->getDefaultLayout().size());
    info.portType = info.channelCount == 2 ? portStereo : (info.channelCount == 1 ? portMono : nullptr);
    info.inPlacePair = invalidId;
    return true;
}

uint32_t ClapPlugin::notePortCount (bool isInput) const { return isInput ? 1 : 0; }

bool ClapPlugin::notePortInfo (uint32_t index, bool isInput, NotePortInfo& info) const
{
    if (index >= notePortCount (isInput))
        return false;
    info = {};
    info.id = 0;
    info.supportedDialects = noteDialectClap | noteDialectMidi;
    info.preferredDialect = noteDialectClap;
    std::strncpy (info.name, "Notes", nameSize - 1);
    return true;
}

bool ClapPlugin::saveState (const OutputStream* stream)
{
    if (processor == nullptr)
        return false;
    // Values the host set since the last tick belong in the saved state.
    deliverHostChanges();
    juce::MemoryBlock block;
    processor->getStateInformation (block);
    return writeAll (stream, block.getData(), block.getSize());
}

bool ClapPlugin::loadState (const InputStream* stream)
{
    std::vector<char> bytes;
    if (kestrum == nullptr || ! readAll (stream, bytes, maxStateBytes))
        return false;

    // Host changes not yet told to the listeners came before this load: told now, they are
    // replaced by it, where told at the next tick they would mark the loaded state modified.
    deliverHostChanges();

    // The processor screens the block before any parser sees it (hosts hand back whatever
    // their projects hold) and says whether it took it: one it refuses changes nothing, and
    // the host must hear that the load failed.
    bool restored = false;
    {
        // The host knows the state changed: no edits to report.
        const juce::ScopedValueSetter<bool> scope (applyingHostChange, true);
        restored = kestrum->restoreState (bytes.data(), static_cast<int> (bytes.size()));
    }
    if (! restored)
        return false;
    if (hostParams != nullptr && hostParams->rescan != nullptr)
        hostParams->rescan (&host, paramRescanValues);
    return true;
}

void ClapPlugin::deliverHostChanges()
{
    if (parameters == nullptr)
        return;
    // The host set these values itself: hearing them back as edits would be an echo.
    const juce::ScopedValueSetter<bool> scope (applyingHostChange, true);
    parameters->deliverHostChanges();
}

void ClapPlugin::onTimer (Id id)
{
    if (id != dispatchTimer)
        return;
    deliverHostChanges();
    for (int i = 0; i < maxMessagesPerTick && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

const void* ClapPlugin::getExtension (const char* id) const
{
    if (id == nullptr)
        return nullptr;
    if (std::strcmp (id, extAudioPorts) == 0)
        return &audioPortsExtension;
    if (std::strcmp (id, extNotePorts) == 0)
        return &notePortsExtension;
    if (std::strcmp (id, extParams) == 0)
        return &paramsExtension;
    if (std::strcmp (id, extState) == 0)
        return &stateExtension;
    if (std::strcmp (id, extTimerSupport) == 0)
        return &timerSupportExtension;
    if (std::strcmp (id, extGui) == 0)
        return &guiExtension;
    if (std::strcmp (id, extPosixFdSupport) == 0)
        return &posixFdExtension;
    return nullptr;
}
} // namespace corvane::clap
