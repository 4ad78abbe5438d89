// Preset records and the library that loads them. Factory presets come from the
// embedded "factory.json" in file order; user presets are the *.kestrumpreset
// files directly inside the data folder's "Presets" folder, sorted by name with
// only ASCII letters folded; favourites are the keys listed in "favourites.json".
// Every failure is silent and costs only the item concerned.
#include "processor/PresetLibrary.h"
#include "processor/Utf8Text.h"

#include <BinaryData.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace corvane
{
const char* const presetCategoryNames[4] = { "Classic", "Character", "Raga", "Room" };

namespace
{
char asciiLower (char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char> (c - 'A' + 'a') : c;
}

std::string asciiLowerCopy (std::string text)
{
    for (auto& c : text)
        c = asciiLower (c);
    return text;
}

// Text form of a JSON value: strings as they are, numbers and booleans as their
// decimal text. Arrays and objects have no text of their own (JUCE would print a
// memory address), so they read as empty, like an absent value.
std::string textOf (const juce::var& value)
{
    if (value.isString() || value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
        return value.toString().toStdString();
    return {};
}

// Deepest nesting of arrays and objects, counted outside string literals (the
// parser takes both quote characters). JUCE's JSON parser recurses once per
// level, so this is measured before it runs. Every bracket the parser meets
// outside a string either opens or closes a level or ends the parse with an
// error, so the count never falls below the parser's own depth.
int jsonNestingDepth (const juce::String& text)
{
    int depth = 0;
    int deepest = 0;
    juce::juce_wchar quote = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (quote != 0)
        {
            if (c == '\\' && ! p.isEmpty())
                p.getAndAdvance();
            else if (c == quote)
                quote = 0;
        }
        else if (c == '"' || c == '\'')
            quote = c;
        else if (c == '{' || c == '[')
            deepest = std::max (deepest, ++depth);
        else if (c == '}' || c == ']')
            depth = std::max (0, depth - 1);
    }
    return deepest;
}

// Parsed JSON text; void when it does not parse or nests too deeply.
juce::var parseJson (const juce::String& text)
{
    if (jsonNestingDepth (text) > maxJsonNesting)
        return {};

    juce::var result;
    if (juce::JSON::parse (text, result).failed())
        return {};
    return result;
}

// Whole text of a preset or favourites file; nothing when it is not a regular
// file (a pipe or a device could block or never end) or is bigger than the cap.
std::optional<juce::String> readSmallTextFile (const juce::File& file)
{
    std::error_code error;
    const auto path = std::filesystem::u8path (file.getFullPathName().toStdString());
    if (! std::filesystem::is_regular_file (path, error))
        return std::nullopt;

    juce::FileInputStream stream (file);
    if (! stream.openedOk())
        return std::nullopt;

    // One byte beyond the cap tells an oversized file (or one that grew since
    // the check) from one that fits exactly.
    juce::MemoryBlock bytes;
    if (stream.readIntoMemoryBlock (bytes, maxPresetFileBytes + 1) > static_cast<size_t> (maxPresetFileBytes))
        return std::nullopt;

    // The decoder looks at the byte after a lone byte-order mark, so the bytes
    // end in a zero of their own. Text the decoder keeps in forms the framework
    // never writes (over-long sequences) is refused: a name made of it would
    // make a saved state that no restore accepts.
    const auto size = static_cast<int> (bytes.getSize());
    bytes.append ("", 1);
    auto text = juce::String::createStringFromData (bytes.getData(), size);
    if (! isWellFormedUtf8 (text.toRawUTF8(), text.getNumBytesAsUTF8()))
        return std::nullopt;
    return text;
}
} // namespace

std::string Preset::key() const
{
    return (isUser ? "user/" : "factory/") + name;
}

std::optional<Preset> Preset::fromVar (const juce::var& value)
{
    if (value.getDynamicObject() == nullptr)
        return std::nullopt;

    Preset preset;
    preset.name = textOf (value["name"]);

    const auto categoryText = asciiLowerCopy (textOf (value["category"]));
    int categoryIndex = -1;
    for (int i = 0; i < 4 && categoryIndex < 0; ++i)
        if (categoryText == asciiLowerCopy (presetCategoryNames[i]))
            categoryIndex = i;

    if (preset.name.empty() || categoryIndex < 0)
        return std::nullopt;

    preset.category = static_cast<PresetCategory> (categoryIndex);
    preset.description = textOf (value["description"]);

    if (const auto* tags = value["tags"].getArray())
        for (const auto& tag : *tags)
            if (tag.isString())
                preset.tags.push_back (tag.toString().toStdString());

    if (auto* params = value["params"].getDynamicObject())
    {
        for (const auto& property : params->getProperties())
        {
            const auto& v = property.value;
            if (v.isInt() || v.isInt64() || v.isDouble() || v.isBool())
                preset.params[property.name.toString().toStdString()] = static_cast<float> (static_cast<double> (v));
        }
    }

    preset.isUser = false;
    return preset;
}

bool presetNameLess (const Preset& a, const Preset& b)
{
    // Byte order of the folded names as unsigned values, so that UTF-8 letters
    // sort after ASCII and the shorter of two prefixes comes first.
    return std::lexicographical_compare (a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                         [] (char x, char y)
                                         {
                                             return static_cast<unsigned char> (asciiLower (x))
                                                    < static_cast<unsigned char> (asciiLower (y));
                                         });
}

PresetLibrary::PresetLibrary (juce::File root) : rootFolder (std::move (root)) {}

void PresetLibrary::loadFactoryPresets()
{
    factoryPresets.clear();
    lastApplied = nullptr;

    const auto text = juce::String::fromUTF8 (BinaryData::factory_json, BinaryData::factory_jsonSize);
    const auto parsed = parseJson (text);
    if (const auto* presets = parsed["presets"].getArray())
        for (const auto& element : *presets)
            if (auto preset = Preset::fromVar (element))
                factoryPresets.push_back (std::move (*preset));
}

void PresetLibrary::loadFavourites()
{
    favouriteKeys.clear();

    const auto text = readSmallTextFile (rootFolder.getChildFile ("favourites.json"));
    if (! text)
        return;

    const auto parsed = parseJson (*text);
    if (const auto* keys = parsed["favourites"].getArray())
        for (const auto& element : *keys)
            if (auto key = textOf (element); ! key.empty())
                favouriteKeys.insert (std::move (key));
}

void PresetLibrary::loadUserPresets()
{
    userPresets.clear();
    lastApplied = nullptr;

    // The extension is matched without regard to case on every platform, as
    // Windows does, so the same folder gives the same presets everywhere.
    auto files = rootFolder.getChildFile ("Presets").findChildFiles (juce::File::findFiles, false, "*");
    files.sort();

    for (const auto& file : files)
    {
        if (! file.getFileName().endsWithIgnoreCase (".kestrumpreset"))
            continue;

        const auto text = readSmallTextFile (file);
        if (! text)
            continue;

        if (auto preset = Preset::fromVar (parseJson (*text)))
        {
            preset->isUser = true;
            userPresets.push_back (std::move (*preset));
        }
    }

    // Stable over the sorted file names, so equal names keep the same order on
    // every start.
    std::stable_sort (userPresets.begin(), userPresets.end(), presetNameLess);
}

const Preset* PresetLibrary::findByKey (const std::string& key) const
{
    for (const auto* list : { &factoryPresets, &userPresets })
        for (const auto& preset : *list)
            if (preset.key() == key)
                return &preset;
    return nullptr;
}
} // namespace corvane
