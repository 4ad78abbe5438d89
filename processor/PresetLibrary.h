// The read-only preset library: the factory presets embedded in the binary,
// the user's preset files from the data folder, and the favourite keys.
// Preset and favourites files are outside input: only small regular files are
// read and deeply nested JSON is refused before it reaches the parser, so a bad
// file loses itself and nothing else.
#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace corvane
{
enum class PresetCategory : int32_t
{
    Classic = 0,
    Character = 1,
    Raga = 2,
    Room = 3
};

/** Largest preset or favourites file that is read; bigger files are skipped. */
constexpr int64_t maxPresetFileBytes = 256 * 1024;
/** Deepest nesting of JSON arrays and objects that is parsed; the parser recurses. */
constexpr int maxJsonNesting = 32;

/** Display names of the categories, in index order. */
extern const char* const presetCategoryNames[4];

struct Preset
{
    std::string name;
    PresetCategory category = PresetCategory::Classic;
    std::vector<std::string> tags;
    std::string description;
    std::map<std::string, float> params;
    bool isUser = false;

    /** "factory/<name>" or "user/<name>": identifies the preset in state and editor. */
    std::string key() const;

    /** Reads one parsed preset object; empty when it is not a valid preset. */
    static std::optional<Preset> fromVar (const juce::var& value);
};

/** The order of user presets in listings. */
bool presetNameLess (const Preset& a, const Preset& b);

class PresetLibrary
{
public:
    explicit PresetLibrary (juce::File root);

    /** Reads the embedded factory list. */
    void loadFactoryPresets();
    /** Reads "favourites.json" from the root folder. */
    void loadFavourites();
    /** Reads the *.kestrumpreset files of the root's "Presets" folder, sorted by name. */
    void loadUserPresets();

    /** First preset with that key, factory list first; null when none has it. */
    const Preset* findByKey (const std::string& key) const;

    juce::File rootFolder;
    std::vector<Preset> factoryPresets;
    std::vector<Preset> userPresets;
    std::set<std::string> favouriteKeys;
    /** The preset applied last (none after a state restore); tells presets of equal
        keys apart when stepping. Only ever compared with listed presets, never read through. */
    const Preset* lastApplied = nullptr;
};
} // namespace corvane
