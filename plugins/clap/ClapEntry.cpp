// The library's one exported symbol, `clap_entry`, and the plug-in factory
// behind it: a single plug-in, described by the same product name, maker and
// version as the other deliverables (the build's plug-in definitions), under
// an identifier that hosts keep in their projects and that must never change.
#include "plugins/clap/ClapPlugin.h"

#include <cstring>

namespace corvane::clap
{
namespace
{
    const char* const features[] { featureInstrument, featureStereo, nullptr };

    const PluginDescriptor descriptor {
        interfaceVersion,
        "audio.quillmere.kestrum",
        JucePlugin_Name,
        JucePlugin_Manufacturer,
        "",
        "",
        "",
        JucePlugin_VersionString,
        "A physically modelled hammered dulcimer of Hindustani music, played from MIDI.",
        features,
    };

    uint32_t factoryPluginCount (const PluginFactory*) { return 1; }

    const PluginDescriptor* factoryDescriptor (const PluginFactory*, uint32_t index)
    {
        return index == 0 ? &descriptor : nullptr;
    }

    const Plugin* factoryCreate (const PluginFactory*, const Host* host, const char* pluginId)
    {
        if (host == nullptr || pluginId == nullptr || std::strcmp (pluginId, descriptor.id) != 0
            || ! isCompatible (host->clapVersion))
            return nullptr;
        return (new ClapPlugin (descriptor, *host))->table();
    }

    const PluginFactory factory { factoryPluginCount, factoryDescriptor, factoryCreate };

    // All the work happens per instance (JUCE starts with the first one), so a host may
    // call these as often as it likes; scanning stays cheap.
    bool entryInit (const char*) { return true; }

    void entryDeinit() {}

    const void* entryGetFactory (const char* factoryId)
    {
        return factoryId != nullptr && std::strcmp (factoryId, pluginFactoryId) == 0 ? &factory : nullptr;
    }
} // namespace
} // namespace corvane::clap

#if defined(_WIN32)
    #define KESTRUM_CLAP_EXPORT __declspec (dllexport)
#else
    #define KESTRUM_CLAP_EXPORT __attribute__ ((visibility ("default")))
#endif

extern "C"
{
    KESTRUM_CLAP_EXPORT extern const corvane::clap::PluginEntry clap_entry;

    const corvane::clap::PluginEntry clap_entry {
        corvane::clap::interfaceVersion,
        corvane::clap::entryInit,
        corvane::clap::entryDeinit,
        corvane::clap::entryGetFactory,
    };
}
