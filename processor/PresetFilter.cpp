// Preset listing. A preset matches when its mode test passes and every search
// term occurs as a run of bytes in one haystack built from its name, category,
// description and tags; both sides fold ASCII letters only, so UTF-8 text
// matches byte for byte.
#include "processor/PresetFilter.h"

#include <algorithm>
#include <string>

namespace corvane
{
namespace
{
void appendLowered (std::string& out, std::string_view text)
{
    for (const char c : text)
        out.push_back ((c >= 'A' && c <= 'Z') ? static_cast<char> (c - 'A' + 'a') : c);
}

bool passesMode (const PresetFilter& filter, const PresetLibrary& library, const Preset& preset)
{
    switch (filter.mode)
    {
        case PresetFilterMode::All:        return true;
        case PresetFilterMode::Favourites: return library.favouriteKeys.count (preset.key()) != 0;
        case PresetFilterMode::User:       return preset.isUser;
        case PresetFilterMode::Category:   return preset.category == filter.category;
    }
    return false; // a mode value outside the enumeration lists nothing
}

std::string_view categoryName (PresetCategory category)
{
    const auto index = static_cast<int32_t> (category);
    return (index >= 0 && index < 4) ? presetCategoryNames[index] : "";
}
} // namespace

void PresetFilter::collectMatching (PresetListing& listing, const Preset& preset)
{
    if (! passesMode (listing.filter, listing.library, preset))
        return;

    std::string haystack;
    appendLowered (haystack, preset.name);
    haystack += ' ';
    appendLowered (haystack, categoryName (preset.category));
    haystack += ' ';
    appendLowered (haystack, preset.description);
    for (const auto& tag : preset.tags)
    {
        haystack += ' ';
        appendLowered (haystack, tag);
    }

    std::string query;
    appendLowered (query, listing.query);

    // Terms are split at spaces only; runs of spaces give no empty terms.
    for (size_t start = 0; start < query.size();)
    {
        const auto end = std::min (query.find (' ', start), query.size());
        if (end > start && haystack.find (query.data() + start, 0, end - start) == std::string::npos)
            return;
        start = end + 1;
    }

    listing.output.push_back (&preset);
}

std::vector<const Preset*> listPresets (const PresetLibrary& library, const PresetFilter& filter,
                                        std::string_view query)
{
    std::vector<const Preset*> output;
    PresetListing listing { filter, library, query, output };

    for (const auto* list : { &library.factoryPresets, &library.userPresets })
        for (const auto& preset : *list)
            PresetFilter::collectMatching (listing, preset);

    return output;
}
} // namespace corvane
