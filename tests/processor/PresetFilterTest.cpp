// Preset listing: the filter modes and the search terms over the factory list
// and a few user presets with tags and favourites.
#include "processor/PresetFilter.h"
#include "tests/processor/PresetTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane
{
namespace
{
using Names = std::vector<std::string>;

// Checks that listPresets picks and orders presets by filter mode, category and query text, and
// that PresetFilter::collectMatching adds to the output it is given. expectListings runs a table
// of Case rows. Each row casts its raw int mode to PresetFilterMode, so values outside the named
// modes can be tried. Results are compared by name through namesOf. The first test uses only the
// factory list. The second writes user presets and a favourites file into a temporary folder and
// loads all three sources. The third feeds presets to collectMatching one at a time.
Names namesOf (const std::vector<const Preset*>& presets)
{
    Names names;
    for (const auto* preset : presets)
        names.push_back (preset->name);
    return names;
}

struct Case
{
    const char* reason;
    // An int rather than PresetFilterMode so that rows can pass -1 and 4 through the cast in
    // expectListings.
    int32_t mode;
    PresetCategory category;
    const char* query;
    Names expected;
};

void expectListings (const PresetLibrary& library, const std::vector<Case>& cases)
{
    for (const auto& c : cases)
    {
        // All rows share one loop, so the trace is what tells a failure's row apart.
        SCOPED_TRACE (c.reason);
        const PresetFilter filter { static_cast<PresetFilterMode> (c.mode), c.category };
        // Comparing name lists checks order as well as membership, since vector equality is
        // element by element.
        EXPECT_EQ (namesOf (listPresets (library, filter, c.query)), c.expected);
    }
}

// The factory presets in the order the embedded list holds them; an empty query in the all mode
// must reproduce exactly this sequence.
const Names factoryNames { "Concert",      "Bright Mallets", "Soft Mallets",  "Close and Dry", "Temple Hall", "Shimmer",
                           "Muted Strokes", "Kafi Evening",  "Bhairavi Dawn", "Yaman Night",   "Chromatic" };
} // namespace

TEST (PresetListing, SearchesNameCategoryAndDescriptionOfTheFactoryList)
{
    // An empty folder and no call to loadFavourites or loadUserPresets, so modes 1 and 2 can only
    // give empty listings here.
    PresetLibrary library ({});
    library.loadFactoryPresets();

    // Modes 0 and 3 get names for readability; the rows for 1 and 2 use bare numbers.
    constexpr auto all = 0;
    constexpr auto category = 3;
    // The rows show the query split on runs of spaces, case folded, and each term matched as a
    // substring of name, category word or description, with every term required; "rom" finds only
    // Chromatic even though three presets are in the Room category.
    expectListings (library, {
        { "no terms lists everything in file order", all, {}, "", factoryNames },
        { "spaces alone are no terms", all, {}, "   ", factoryNames },
        { "category word, any case, padded", all, {}, " ROOM ", { "Concert", "Close and Dry", "Temple Hall" } },
        { "every term must occur", all, {}, "dawn raga", { "Bhairavi Dawn" } },
        { "names and descriptions both count", all, {}, "mallets", { "Bright Mallets", "Soft Mallets", "Bhairavi Dawn" } },
        { "runs of spaces between terms", all, {}, "MALLETS    soft", { "Soft Mallets", "Bhairavi Dawn" } },
        { "terms match inside words", all, {}, "rom", { "Chromatic" } },
        { "punctuation is part of a term", all, {}, "c#,", { "Bhairavi Dawn" } },
        { "no preset has it", all, {}, "sitar", {} },
        { "one category", category, PresetCategory::Raga, "", { "Kafi Evening", "Bhairavi Dawn", "Yaman Night" } },
        { "category and terms together", category, PresetCategory::Room, "open", { "Temple Hall" } },
        { "no favourites file lists no favourites", 1, {}, "", {} },
        { "no user presets", 2, {}, "", {} },
        { "mode past the last", 4, {}, "", {} },
        { "negative mode", -1, {}, "", {} },
    });
}

TEST (PresetListing, UserPresetsFollowAndFavouritesAndTagsCount)
{
    testing::TemporaryDataFolder data;
    data.writePreset ("m.kestrumpreset", R"({"name": "Morning Raga", "category": "raga", "tags": ["Drone", "slow"]})");
    data.writePreset ("b.kestrumpreset", R"({"name": "Bells", "category": "Character", "description": "Bright and short."})");
    // Only "user/Morning Raga" and "factory/Shimmer" name presets that exist; the missing factory
    // key and the bare name without an origin prefix match nothing in the favourites listing.
    data.write ("favourites.json", R"({"favourites": ["user/Morning Raga", "factory/Shimmer", "factory/Gone", "Shimmer"]})");

    PresetLibrary library (data.folder);
    // Favourites are loaded before user presets, yet "user/Morning Raga" still counts as a
    // favourite, so the listing must check keys when it runs rather than when favourites are read.
    library.loadFactoryPresets();
    library.loadFavourites();
    library.loadUserPresets();

    // User presets follow all factory ones, sorted by name, so Bells comes before Morning Raga
    // regardless of file name.
    auto everything = factoryNames;
    everything.push_back ("Bells");
    everything.push_back ("Morning Raga");

    // "SLOW" finds Soft Mallets through its factory text and Morning Raga only through its second
    // tag, showing every tag is searched, not just the first.
    expectListings (library, {
        { "factory in file order, then user presets by name", 0, {}, "", everything },
        { "favourites in listing order", 1, {}, "", { "Shimmer", "Morning Raga" } },
        { "user presets only", 2, {}, "", { "Bells", "Morning Raga" } },
        { "user presets of a category follow the factory ones", 3, PresetCategory::Raga, "",
          { "Kafi Evening", "Bhairavi Dawn", "Yaman Night", "Morning Raga" } },
        { "tags are searched", 0, {}, "drone", { "Morning Raga" } },
        { "a later tag too", 0, {}, "SLOW", { "Soft Mallets", "Morning Raga" } },
        { "user descriptions are searched", 2, {}, "bright", { "Bells" } },
    });
}

TEST (PresetListing, CollectMatchingAppendsToTheContextsOutput)
{
    PresetLibrary library ({});
    library.loadFactoryPresets();
    // Room holds three factory presets, but only Temple Hall, at index 4, also contains "hall".
    const PresetFilter filter { PresetFilterMode::Category, PresetCategory::Room };

    std::vector<const Preset*> output;
    // The listing refers to output, so collectMatching results land in this vector rather than a
    // copy.
    PresetListing listing { filter, library, "hall", output };
    // The pass over all eleven presets adds one entry; the extra call with index 4 then adds the
    // same pointer again.
    for (const auto& preset : library.factoryPresets)
        PresetFilter::collectMatching (listing, preset);
    PresetFilter::collectMatching (listing, library.factoryPresets[4]);

    // Appended, never cleared: the same preset passed twice is listed twice.
    ASSERT_EQ (output.size(), 2u);
    EXPECT_EQ (output[0], &library.factoryPresets[4]);
    EXPECT_EQ (output[1], &library.factoryPresets[4]);
}
} // namespace corvane
