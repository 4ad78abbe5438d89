// The fuzz driver's command line:
//   kestrum_fuzz <target> [--corpus DIR] [--seed N] [--seconds S] [--runs N] [--failures DIR]
//   kestrum_fuzz <target> --write-seeds DIR
// The framework is set up for the processor's targets; the CLAP targets go
// through the layer's entry, which sets it up itself, as in a host.
#include "tests/fuzz/FuzzTargets.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace corvane::fuzz
{
const std::vector<Target>& targets()
{
    static const std::vector<Target> all = []
    {
        auto list = processorTargets();
        for (auto& target : clapTargets())
            list.push_back (std::move (target));
        return list;
    }();
    return all;
}
} // namespace corvane::fuzz

int main (int argc, char** argv)
{
    using namespace corvane::fuzz;
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s <target> [--corpus DIR] [--seed N] [--seconds S] [--runs N] [--failures DIR] | --write-seeds DIR\n", argv[0]);
        return 2;
    }

    const Target* target = nullptr;
    for (const auto& t : targets())
        if (std::string (argv[1]) == t.name)
            target = &t;
    if (target == nullptr)
    {
        std::fprintf (stderr, "no target %s\n", argv[1]);
        return 2;
    }

    RunOptions options;
    std::string seedFolder;
    for (int i = 2; i + 1 < argc; i += 2)
    {
        const std::string option = argv[i];
        const char* value = argv[i + 1];
        if (option == "--corpus")
            options.corpusFolder = value;
        else if (option == "--seed")
            options.seed = std::strtoull (value, nullptr, 10);
        else if (option == "--seconds")
            options.seconds = std::strtod (value, nullptr);
        else if (option == "--runs")
            options.maxRuns = std::strtoull (value, nullptr, 10);
        else if (option == "--failures")
            options.failureFolder = value;
        else if (option == "--write-seeds")
            seedFolder = value;
        else
        {
            std::fprintf (stderr, "unknown option %s\n", option.c_str());
            return 2;
        }
    }

    // No run may read or write the user's own presets or settings.
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kestrum-fuzz-home-" + juce::Uuid().toString());
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    const bool throughClap = std::string (target->name).rfind ("clap_", 0) == 0;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> framework;
    if (! throughClap)
        framework = std::make_unique<juce::ScopedJuceInitialiser_GUI>();

    const int result = seedFolder.empty() ? runTarget (*target, options) : writeSeeds (*target, seedFolder);
    home.deleteRecursively();
    return result;
}
