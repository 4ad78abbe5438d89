// The preset library: the embedded factory list, reading preset objects, the
// name order, user preset files (good, broken, misplaced and hostile) and the
// favourites file.
#include "processor/PresetLibrary.h"
#include "tests/processor/PresetTestSupport.h"

#include <BinaryData.h>

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#if JUCE_LINUX || JUCE_MAC
 #include <sys/stat.h>
#endif

namespace corvane
{
namespace
{
using Params = std::map<std::string, float>;

// Tests the preset library and preset objects: the embedded factory list, Preset::fromVar on
// parsed JSON, presetNameLess ordering, key and findByKey. It also covers loading user preset
// files and favourites.json from a data folder. Most tests are tables of rows run under
// SCOPED_TRACE. The UserPresetFolder fixture gives each test its own TemporaryDataFolder. Its
// loadedLibrary loads factory presets, favourites and user presets, in that order, into a fresh
// library. The size and depth limits, maxPresetFileBytes and maxJsonNesting, are checked exactly
// at the bound and one step past it.
std::vector<std::string> namesOf (const std::vector<Preset>& presets)
{
    std::vector<std::string> names;
    for (const auto& preset : presets)
        names.push_back (preset.name);
    return names;
}

std::optional<Preset> presetFromJson (const char* json)
{
    // Text that is not a JSON object still reaches fromVar; the rows for arrays, bare strings and
    // non-JSON text show fromVar itself returning no preset for what the parse gives.
    return Preset::fromVar (juce::JSON::parse (juce::String (json)));
}

// A preset object whose "tags" value is `levels` nested arrays, so the text
// nests one level more than that.
juce::String nestedPresetJson (const juce::String& name, int levels)
{
    // For levels 2 the text is {"name": "n", "category": "Room", "tags": [[]]}: the object is one
    // level and the arrays two more, so the file nests levels + 1 deep.
    return "{\"name\": \"" + name + "\", \"category\": \"Room\", \"tags\": " + juce::String::repeatedString ("[", levels)
           + juce::String::repeatedString ("]", levels) + "}";
}
} // namespace

TEST (FactoryPresets, EmbeddedListGivesTheElevenPresetsInFileOrder)
{
    struct Expected
    {
        const char* name;
        PresetCategory category;
        Params params;
    };
    // params holds only the values each preset sets; Concert sets none, so its map is empty.
    const Expected expected[] = {
        { "Concert", PresetCategory::Classic, {} },
        { "Bright Mallets", PresetCategory::Classic, { { "tone", 0.6f }, { "eq_high", 1.5f } } },
        { "Soft Mallets", PresetCategory::Classic, { { "tone", -0.6f }, { "reverb", 0.3f } } },
        { "Close and Dry", PresetCategory::Room, { { "reverb", 0.0f }, { "width", 0.9f } } },
        { "Temple Hall", PresetCategory::Room, { { "reverb", 0.4f }, { "room", 0.9f }, { "width", 0.9f } } },
        { "Shimmer", PresetCategory::Character, { { "spread", 1.8f }, { "resonance", 1.0f }, { "reverb", 0.3f } } },
        { "Muted Strokes", PresetCategory::Character, { { "damping", 0.8f }, { "decay", 0.7f }, { "reverb", 0.12f } } },
        { "Kafi Evening", PresetCategory::Raga, { { "sa", 2.0f }, { "thaat", 6.0f } } },
        { "Bhairavi Dawn", PresetCategory::Raga, { { "sa", 1.0f }, { "thaat", 8.0f }, { "tone", -0.3f } } },
        { "Yaman Night", PresetCategory::Raga, { { "sa", 2.0f }, { "thaat", 1.0f } } },
        { "Chromatic", PresetCategory::Classic, { { "thaat", 10.0f }, { "intonation", 1.0f } } },
    };

    PresetLibrary library ({});
    library.loadFactoryPresets();

    ASSERT_EQ (library.factoryPresets.size(), std::size (expected));
    for (size_t i = 0; i < std::size (expected); ++i)
    {
        const auto& preset = library.factoryPresets[i];
        SCOPED_TRACE (expected[i].name);
        EXPECT_EQ (preset.name, expected[i].name);
        EXPECT_EQ (preset.category, expected[i].category);
        EXPECT_EQ (preset.params, expected[i].params);
        // Every embedded preset has a description but no tags, and loading never marks it as a
        // user preset.
        EXPECT_TRUE (preset.tags.empty());
        EXPECT_FALSE (preset.description.empty());
        EXPECT_FALSE (preset.isUser);
        EXPECT_EQ (preset.key(), "factory/" + preset.name);
    }
    EXPECT_EQ (library.factoryPresets[0].description,
               "The kestrum as it is: Bilawal on C, just intonation, a little room.");
}

TEST (FactoryPresets, EmbeddedTextHasTheDocumentedSize)
{
    // Pins the byte count of the embedded factory text, so any edit to that text must come with an
    // update here.
    EXPECT_EQ (BinaryData::factory_jsonSize, 2156);
}

TEST (PresetObject, ReadsOrRejectsEachKindOfObject)
{
    struct Case
    {
        const char* reason;
        const char* json;
        bool valid;
        // Defaults let the rejected rows give only reason, text and validity.
        const char* name = "";
        PresetCategory category = PresetCategory::Classic;
        std::vector<std::string> tags {};
        Params params {};
        const char* description = "";
    };
    // The accepted rows show that a number used as name or description is read as its text, and
    // that only string tags are kept. Params keep only numbers and booleans, with true read as
    // 1.0. The category word matches in any case, and unknown keys such as "extra" are ignored.
    const Case cases[] = {
        { "complete object", R"({"name": "Full", "category": "Room", "tags": ["x", "y"], "description": "d",
                                 "params": {"tone": 0.5, "sa": 3}, "extra": 1})",
          true, "Full", PresetCategory::Room, { "x", "y" }, { { "tone", 0.5f }, { "sa", 3.0f } }, "d" },
        { "only name and category", R"({"name": "Bare", "category": "Classic"})",
          true, "Bare", PresetCategory::Classic, {}, {}, "" },
        { "category in lower case", R"({"name": "n", "category": "raga"})", true, "n", PresetCategory::Raga, {}, {}, "" },
        { "category in upper case", R"({"name": "n", "category": "RAGA"})", true, "n", PresetCategory::Raga, {}, {}, "" },
        { "category as named", R"({"name": "n", "category": "Character"})", true, "n", PresetCategory::Character, {}, {}, "" },
        { "numeric name reads as its text", R"({"name": 5, "category": "Room"})", true, "5", PresetCategory::Room, {}, {}, "" },
        { "numeric description reads as its text", R"({"name": "n", "category": "Room", "description": 7})",
          true, "n", PresetCategory::Room, {}, {}, "7" },
        { "only string tags are kept", R"({"name": "n", "category": "Room", "tags": ["a", 1, "b", null, {}]})",
          true, "n", PresetCategory::Room, { "a", "b" }, {}, "" },
        { "a single string is no tag list", R"({"name": "n", "category": "Room", "tags": "a"})",
          true, "n", PresetCategory::Room, {}, {}, "" },
        { "numbers and booleans are values, text is skipped",
          R"({"name": "n", "category": "Room", "params": {"tone": "0.5", "reverb": true, "decay": 1, "width": [1], "room": null}})",
          true, "n", PresetCategory::Room, {}, { { "reverb", 1.0f }, { "decay", 1.0f } }, "" },
        { "unknown parameter ids are kept", R"({"name": "n", "category": "Room", "params": {"nonsense": 2.5}})",
          true, "n", PresetCategory::Room, {}, { { "nonsense", 2.5f } }, "" },
        { "params that are no object give none", R"({"name": "n", "category": "Room", "params": [1, 2]})",
          true, "n", PresetCategory::Room, {}, {}, "" },
        { "missing name", R"({"category": "Room"})", false },
        { "empty name", R"({"name": "", "category": "Room"})", false },
        { "object as name has no text", R"({"name": {}, "category": "Room"})", false },
        { "array as name has no text", R"({"name": ["x"], "category": "Room"})", false },
        { "unknown category", R"({"name": "n", "category": "Ragas"})", false },
        { "empty category", R"({"name": "n", "category": ""})", false },
        { "missing category", R"({"name": "n"})", false },
        { "array instead of object", R"([{"name": "n", "category": "Room"}])", false },
        { "string instead of object", R"("text")", false },
        { "not JSON at all", "name: n", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reason);
        const auto preset = presetFromJson (c.json);
        // ASSERT rather than EXPECT, so a row whose validity is wrong stops before preset is
        // dereferenced.
        ASSERT_EQ (preset.has_value(), c.valid);
        if (! c.valid)
            continue;
        EXPECT_EQ (preset->name, c.name);
        EXPECT_EQ (preset->category, c.category);
        EXPECT_EQ (preset->tags, c.tags);
        EXPECT_EQ (preset->params, c.params);
        EXPECT_EQ (preset->description, c.description);
        // fromVar never sets isUser; only the user folder loader marks presets that way.
        EXPECT_FALSE (preset->isUser);
    }
}

TEST (PresetObject, KeyNamesTheOrigin)
{
    Preset preset;
    preset.name = "Concert";
    EXPECT_EQ (preset.key(), "factory/Concert");
    // The origin flag alone changes the prefix; the name is the same in both keys.
    preset.isUser = true;
    EXPECT_EQ (preset.key(), "user/Concert");
}

TEST (PresetOrder, FoldsAsciiCaseAndComparesBytes)
{
    struct Case
    {
        const char* reason;
        const char* a;
        const char* b;
        bool less;
    };
    // Only ASCII letters are folded before a byte comparison. "A" folds to a prefix of "a2", so it
    // is less. Bytes above 127 compare after every ASCII letter. The last row differs only in its
    // second byte, which is smaller in the first name.
    const Case cases[] = {
        { "capital sorts with its small letter", "A", "a2", true },
        { "digits before letters", "a2", "b", true },
        { "case does not put capitals first", "alpha", "Zed", true },
        { "and not the other way round", "Zed", "alpha", false },
        { "equal ignoring case is not less", "Abc", "aBC", false },
        { "either way", "aBC", "Abc", false },
        { "prefix sorts first", "Temple", "temple hall", true },
        { "UTF-8 bytes sort after ASCII letters", "\xc3\xa9t\xc3\xa9", "zed", false },
        { "non-ASCII letters are not folded", "\xc3\x89", "\xc3\xa9", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reason);
        Preset a, b;
        a.name = c.a;
        b.name = c.b;
        EXPECT_EQ (presetNameLess (a, b), c.less);
    }
}

class UserPresetFolder : public ::testing::Test
{
protected:
    // extra is spliced in before the closing brace, so it must begin with a comma.
    static juce::String presetJson (const juce::String& name, const juce::String& extra = {})
    {
        return "{\"name\": \"" + name + "\", \"category\": \"Classic\"" + extra + "}";
    }

    PresetLibrary loadedLibrary() const
    {
        // A fresh library for every call, so each test sees only the files it wrote.
        PresetLibrary library (data.folder);
        library.loadFactoryPresets();
        library.loadFavourites();
        library.loadUserPresets();
        return library;
    }

    testing::TemporaryDataFolder data;
};

TEST_F (UserPresetFolder, ReadsOnlyGoodFilesDirectlyInsideThePresetsFolderSortedByName)
{
    // Of these files, only five should load. The extension matches in any case. Broken, array,
    // bare string, nameless and empty files are rejected. The sub-folder is not searched. Wrong or
    // trailing extensions are ignored, as is a preset file beside the Presets folder and a
    // directory named like a preset.
    data.writePreset ("one.kestrumpreset", presetJson ("b"));
    data.writePreset ("two.kestrumpreset", presetJson ("A"));
    data.writePreset ("three.kestrumpreset", presetJson ("a2", ", \"params\": {\"tone\": 0.25}"));
    data.writePreset ("Shouting.KESTRUMPRESET", presetJson ("Upper Extension"));
    data.writePreset ("Mixed Case.KestrumPreset", presetJson ("Mixed Extension"));
    data.writePreset ("broken.kestrumpreset", "{\"name\": \"Broken\", \"category\": ");
    data.writePreset ("array.kestrumpreset", "[" + presetJson ("In Array") + "]");
    data.writePreset ("string.kestrumpreset", "\"Just Text\"");
    data.writePreset ("nameless.kestrumpreset", "{\"category\": \"Room\"}");
    data.writePreset ("empty.kestrumpreset", "");
    data.writePreset ("sub/nested.kestrumpreset", presetJson ("In Sub-folder"));
    data.writePreset ("notes.txt", presetJson ("Wrong Extension"));
    data.writePreset ("almost.kestrumpreset.bak", presetJson ("Backup"));
    data.write ("misplaced.kestrumpreset", presetJson ("Beside The Folder"));
    data.folder.getChildFile ("Presets/folder.kestrumpreset").createDirectory();

    const auto library = loadedLibrary();

    // Sorted by preset name with presetNameLess, not by file name: "A", "a2", "b", then the two
    // extension-case files.
    EXPECT_EQ (namesOf (library.userPresets),
               (std::vector<std::string> { "A", "a2", "b", "Mixed Extension", "Upper Extension" }));
    for (const auto& preset : library.userPresets)
        EXPECT_TRUE (preset.isUser) << preset.name;
    // Index 1 is "a2" after sorting, the one preset written with params.
    EXPECT_EQ (library.userPresets[1].params, (Params { { "tone", 0.25f } }));
    EXPECT_EQ (library.factoryPresets.size(), 11u);
}

TEST_F (UserPresetFolder, OversizedFilesAreSkippedAndTheCapItselfIsAllowed)
{
    // Padding with spaces keeps both files valid JSON, so only their size differs.
    const auto fits = presetJson ("Fits Exactly");
    // The text is ASCII, so each character is one byte and the padding brings the file exactly to
    // maxPresetFileBytes; the ASSERT below confirms that before the test relies on it.
    data.writePreset ("fits.kestrumpreset", fits + juce::String::repeatedString (" ", (int) maxPresetFileBytes - fits.length()));
    const auto over = presetJson ("One Byte Over");
    data.writePreset ("over.kestrumpreset", over + juce::String::repeatedString (" ", (int) maxPresetFileBytes + 1 - over.length()));
    ASSERT_EQ (data.folder.getChildFile ("Presets/fits.kestrumpreset").getSize(), maxPresetFileBytes);

    EXPECT_EQ (namesOf (loadedLibrary().userPresets), (std::vector<std::string> { "Fits Exactly" }));
}

TEST_F (UserPresetFolder, DeeplyNestedFilesAreRefusedBeforeParsing)
{
    // maxJsonNesting - 1 arrays inside the object make exactly maxJsonNesting levels, which must
    // load; one more array must not.
    data.writePreset ("limit.kestrumpreset", nestedPresetJson ("At The Limit", maxJsonNesting - 1));
    data.writePreset ("deeper.kestrumpreset", nestedPresetJson ("One Level Deeper", maxJsonNesting));
    // Deep enough to overflow the stack of a recursive parser, yet under the size cap.
    data.writePreset ("abyss.kestrumpreset", nestedPresetJson ("Abyss", 120000));
    // Brackets inside strings are text, not nesting.
    data.writePreset ("quoted.kestrumpreset",
                      presetJson ("Quoted", ", \"description\": \"" + juce::String::repeatedString ("[{", 100) + "\\\"\"")
                          .replace ("\"Classic\"", "'Classic'"));

    // Both files past the limit are absent, including the one whose depth alone exceeds the limit
    // while its size is under the cap.
    EXPECT_EQ (namesOf (loadedLibrary().userPresets), (std::vector<std::string> { "At The Limit", "Quoted" }));
}

#if JUCE_LINUX || JUCE_MAC
TEST_F (UserPresetFolder, PipesAreNotReadSoLoadingCannotBlock)
{
    data.writePreset ("good.kestrumpreset", presetJson ("Good"));
    const auto pipe = data.folder.getChildFile ("Presets/pipe.kestrumpreset");
    // mkfifo makes named pipes at the preset and favourites paths; reading either would wait for a
    // writer, so loading must skip anything that is not a regular file.
    ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_EQ (mkfifo (data.folder.getChildFile ("favourites.json").getFullPathName().toRawUTF8(), 0600), 0);

    const auto library = loadedLibrary();
    EXPECT_EQ (namesOf (library.userPresets), (std::vector<std::string> { "Good" }));
    // The favourites pipe yields no keys rather than an error or a hang.
    EXPECT_TRUE (library.favouriteKeys.empty());
}
#endif

TEST_F (UserPresetFolder, FilesAreDecodedWithinTheirOwnBytes)
{
    // Raw bytes, as other programs write them: byte-order marks, other
    // encodings, and forms no encoder here writes.
    const auto writeBytes = [this] (const juce::String& relativePath, const std::string& bytes)
    {
        const auto file = data.folder.getChildFile (relativePath);
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
    };
    const std::string mark = "\xef\xbb\xbf";
    const auto json = [] (const std::string& name) { return "{\"name\": \"" + name + "\", \"category\": \"Room\"}"; };
    // A two-byte mark followed by each character and a zero byte, that is, 16-bit little-endian
    // text.
    std::string wide = "\xff\xfe";
    for (const char c : json ("Wide"))
        wide += std::string { c, '\0' };

    // A favourites file that is only a mark gives no keys.
    writeBytes ("favourites.json", mark);
    writeBytes ("Presets/mark-only.kestrumpreset", mark);
    writeBytes ("Presets/marked.kestrumpreset", mark + json ("Marked"));
    writeBytes ("Presets/wide.kestrumpreset", wide);
    writeBytes ("Presets/latin.kestrumpreset", json ("Caf\xe9"));
    writeBytes ("Presets/overlong.kestrumpreset", json ("Over\xc0\xaflong"));

    const auto library = loadedLibrary();
    // The mark-only file is rejected, while the marked and 16-bit files load. The single high byte
    // in the latin file's name comes out as two bytes, so it is re-encoded as UTF-8. The overlong
    // file is not listed.
    EXPECT_EQ (namesOf (library.userPresets), (std::vector<std::string> { "Caf\xc3\xa9", "Marked", "Wide" }));
    EXPECT_TRUE (library.favouriteKeys.empty());
}

TEST_F (UserPresetFolder, UserPresetNamedLikeAFactoryPresetKeepsItsOwnKey)
{
    data.writePreset ("concert.kestrumpreset", presetJson ("Concert"));
    const auto library = loadedLibrary();

    // Keys compare whole and exactly, so origin prefix and case both matter, and a bare name or
    // empty key finds nothing.
    const auto* factory = library.findByKey ("factory/Concert");
    const auto* user = library.findByKey ("user/Concert");
    ASSERT_NE (factory, nullptr);
    ASSERT_NE (user, nullptr);
    EXPECT_FALSE (factory->isUser);
    EXPECT_TRUE (user->isUser);
    // The factory key resolves to the element inside factoryPresets itself, not to a copy.
    EXPECT_EQ (factory, &library.factoryPresets[0]);
    EXPECT_EQ (library.findByKey ("user/concert"), nullptr) << "keys compare exactly";
    EXPECT_EQ (library.findByKey ("Concert"), nullptr);
    EXPECT_EQ (library.findByKey (""), nullptr);
}

TEST_F (UserPresetFolder, MissingFoldersGiveNoUserPresetsAndNoFavourites)
{
    // A folder that does not exist is not an error; only the embedded factory list loads.
    PresetLibrary library (data.folder.getChildFile ("does/not/exist"));
    library.loadFactoryPresets();
    library.loadFavourites();
    library.loadUserPresets();
    EXPECT_EQ (library.factoryPresets.size(), 11u);
    EXPECT_TRUE (library.userPresets.empty());
    EXPECT_TRUE (library.favouriteKeys.empty());
}

TEST_F (UserPresetFolder, LoadingAgainReplacesTheListsInsteadOfAddingToThem)
{
    data.writePreset ("a.kestrumpreset", presetJson ("Once"));
    data.write ("favourites.json", R"({"favourites": ["user/Once"]})");
    PresetLibrary library (data.folder);
    // Loading twice leaves the same counts as once, which shows each load replaces its list
    // instead of appending.
    for (int round = 0; round < 2; ++round)
    {
        library.loadFactoryPresets();
        library.loadFavourites();
        library.loadUserPresets();
    }
    EXPECT_EQ (library.factoryPresets.size(), 11u);
    EXPECT_EQ (library.userPresets.size(), 1u);
    EXPECT_EQ (library.favouriteKeys.size(), 1u);
}

TEST_F (UserPresetFolder, FavouritesFileGivesTheListedKeys)
{
    struct Case
    {
        const char* reason;
        const char* text;
        std::set<std::string> keys;
    };
    // keys is a std::set, so the repeated "user/b" collapses to one. A number becomes its text.
    // Objects and arrays give no key, and a misspelt top-level name or broken JSON gives an empty
    // set.
    const Case cases[] = {
        { "strings and numbers as their text", R"({"favourites": ["factory/Concert", "user/b", 5, "user/b"]})",
          { "factory/Concert", "user/b", "5" } },
        { "objects and arrays have no key", R"({"favourites": [{}, ["x"], "factory/Shimmer"]})", { "factory/Shimmer" } },
        { "not an array", R"({"favourites": "factory/Concert"})", {} },
        { "no favourites key", R"({"favorites": ["factory/Concert"]})", {} },
        { "broken JSON", R"({"favourites": ["factory/Concert")", {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reason);
        data.write ("favourites.json", c.text);
        // A new library for each row, so keys from an earlier row cannot carry over.
        PresetLibrary library (data.folder);
        library.loadFavourites();
        EXPECT_EQ (library.favouriteKeys, c.keys);
    }

    // The object and the list are two levels; the extra arrays take it one past the limit.
    const auto extra = maxJsonNesting - 1;
    // The object, the list and the extra arrays reach maxJsonNesting + 1 levels, so the whole file
    // is refused and even the valid "factory/Concert" entry is dropped.
    data.write ("favourites.json", "{\"favourites\": [\"factory/Concert\", " + juce::String::repeatedString ("[", extra)
                                       + juce::String::repeatedString ("]", extra) + "]}");
    PresetLibrary library (data.folder);
    library.loadFavourites();
    EXPECT_TRUE (library.favouriteKeys.empty());
}
} // namespace corvane
