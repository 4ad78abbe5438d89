// Which presets a listing shows: a filter mode (all, favourites, user presets or
// one category) and space-separated search terms, each of which must occur in
// the preset's name, category, description or tags, ignoring ASCII case.
#pragma once

#include "processor/PresetLibrary.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace corvane
{
enum class PresetFilterMode : int32_t
{
    All = 0,
    Favourites = 1,
    User = 2,
    Category = 3
};

struct PresetFilter;

/** One listing run: what it filters with, what it searches and where matches go. */
struct PresetListing
{
    const PresetFilter& filter;
    const PresetLibrary& library;
    std::string_view query;
    std::vector<const Preset*>& output;
};

struct PresetFilter
{
    PresetFilterMode mode = PresetFilterMode::All;
    PresetCategory category = PresetCategory::Classic;

    /** Appends the preset to the listing's output when it passes the mode and every term. */
    static void collectMatching (PresetListing& listing, const Preset& preset);
};

/** Factory presets in file order, then user presets in name order, that match. */
std::vector<const Preset*> listPresets (const PresetLibrary& library, const PresetFilter& filter,
                                        std::string_view query);
} // namespace corvane
