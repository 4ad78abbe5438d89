// Targets in the processor: the state block a host hands back, the preset and
// favourites files in the data folder, and MIDI bytes through processBlock.
// Properties beyond "no crash, no over-read": a state that is taken gives
// finite parameters and saves a block that is taken again with the same
// values; loaded names and keys are well-formed UTF-8; audio stays finite.
#include "processor/CorvaneKestrumProcessor.h"
#include "processor/Utf8Text.h"
#include "tests/fuzz/FuzzTargets.h"

#include <cmath>
#include <memory>

namespace corvane::fuzz
{
namespace
{
// Gives the fuzz driver four processor targets, each a run function, a seed function and tokens,
// bundled by processorTargets. Every target works in one scratch data folder shared through
// scratchFolder. The state target restores an input into one processor, saves it, restores that
// save into a second processor and requires the same parameter values and preset key. The preset
// and favourites targets overwrite one file in the scratch folder, load it with a fresh
// PresetLibrary and check what was loaded. The MIDI target turns the input into events over four
// blocks of a processor that is kept prepared.
Bytes bytesOf (const juce::MemoryBlock& block)
{
    const auto* data = static_cast<const uint8_t*> (block.getData());
    return Bytes (data, data + block.getSize());
}

Bytes bytesOf (const std::string& text)
{
    return Bytes (text.begin(), text.end());
}

// A data folder of its own, deleted at exit, so runs never touch the user's presets.
const juce::File& scratchFolder()
{
    // A function-local static: built on the first call and destroyed at exit, so every target and
    // seed function shares one folder; the Uuid in its name keeps separate driver processes apart.
    static const struct Folder
    {
        Folder() : file (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kestrum-fuzz-" + juce::Uuid().toString()))
        {
            file.createDirectory();
        }
        // Removing the folder recursively also removes the preset and favourites files that the
        // targets write.
        ~Folder() { file.deleteRecursively(); }
        juce::File file;
    } folder;
    return folder.file;
}

std::vector<float> parameterValues (CorvaneKestrumProcessor& processor)
{
    std::vector<float> values;
    for (auto* parameter : processor.getParameters())
        values.push_back (parameter->getValue());
    return values;
}

// ---- state block ------------------------------------------------------------

void runState (const Bytes& input)
{
    // Both processors live across inputs; second is only ever given blocks that first saved.
    static CorvaneKestrumProcessor first (scratchFolder());
    static CorvaneKestrumProcessor second (scratchFolder());

    // A refused input is not a failure; only states that are taken have to keep the properties
    // below.
    if (! first.restoreState (input.data(), static_cast<int> (input.size())))
        return;

    const auto values = parameterValues (first);
    for (const auto value : values)
        if (! std::isfinite (value))
            reportFailure ("a taken state installed a parameter value that is not finite");

    juce::MemoryBlock saved;
    first.getStateInformation (saved);
    if (! second.restoreState (saved.getData(), static_cast<int> (saved.getSize())))
        reportFailure ("a taken state saved a block that is refused");
    const auto again = parameterValues (second);
    // Indexes both lists alike, since both processors are the same class; a difference above 1e-6
    // counts as a failure.
    for (size_t i = 0; i < values.size(); ++i)
        if (std::abs (again[i] - values[i]) > 1.0e-6f)
            reportFailure ("a taken state did not come back the same once saved: parameter "
                           + first.getParameters()[(int) i]->getName (100).toStdString() + " was "
                           + std::to_string (values[i]) + ", then " + std::to_string (again[i]));
    if (second.currentPresetKey != first.currentPresetKey)
        reportFailure ("the preset key did not come back the same once saved");
}

std::vector<Bytes> stateSeeds()
{
    // Three seeds: the default state, the state after a factory preset and a ui scale of 1.5, and
    // a hand-written XML block.
    CorvaneKestrumProcessor processor (scratchFolder());
    std::vector<Bytes> seeds;
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    seeds.push_back (bytesOf (block));

    processor.applyPreset (*processor.presetLibrary.findByKey ("factory/Kafi Evening"));
    processor.uiScale = 1.5f;
    processor.getStateInformation (block);
    seeds.push_back (bytesOf (block));

    // Spelled as other writers spell it: end tags, comments, references.
    const std::string text = R"(<?xml version="1.0" encoding="UTF-8"?>)"
                             "\n<CorvaneKestrum uiScale=\"1.2\" preset=\"user/R&#x101;ga &amp; more\" presetDirty=\"1\">"
                             "<!-- a comment --><PARAM id=\"tone\" value=\"0.5\"></PARAM><![CDATA[x]]>"
                             "<PARAM id=\"a4\" value=\"442\"/></CorvaneKestrum>";
    // Frames the text as a saved block is framed: a leading word, the text length, the text, then
    // one zero byte.
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt (static_cast<int> (text.size()));
    out.write (text.data(), text.size());
    out.writeByte (0);
    seeds.push_back (bytesOf (out.getMemoryBlock()));
    return seeds;
}

// ---- preset and favourites files ----------------------------------------------

void expectWellFormed (const std::string& text, const char* what)
{
    if (! isWellFormedUtf8 (text.data(), text.size()))
        reportFailure (what);
}

void runPresetFile (const Bytes& input)
{
    // Every input overwrites the same file, so only the current input is among the user presets.
    const auto file = scratchFolder().getChildFile ("Presets/fuzz.kestrumpreset");
    file.getParentDirectory().createDirectory();
    file.replaceWithData (input.data(), input.size());

    // A fresh library for each input, so nothing loaded from an earlier input is checked again.
    PresetLibrary library (scratchFolder());
    library.loadUserPresets();
    for (const auto& preset : library.userPresets)
    {
        if (preset.name.empty())
            reportFailure ("a preset without a name was loaded");
        expectWellFormed (preset.key(), "a preset key is not well-formed UTF-8");
        expectWellFormed (preset.description, "a description is not well-formed UTF-8");
    }
}

std::vector<Bytes> presetSeeds()
{
    // Seeds cover mixed-type arrays and values, a byte-order mark before the JSON, a mark alone, a
    // lone surrogate escape and a number that overflows a double.
    return {
        bytesOf (R"({"name": "Bright", "category": "Classic", "tags": ["a", 1, "b"], "description": "d", "params": {"tone": 0.6, "reverb": true, "sa": 2}})"),
        bytesOf ("\xef\xbb\xbf{\"name\": \"R\xc4\x81ga\", \"category\": \"raga\", \"params\": {\"thaat\": 6}}"),
        bytesOf ("\xef\xbb\xbf"),
        bytesOf (R"({"name": "\u0915\ud800", "category": "Room", "params": {"a4": 1e999, "x": [1, {"y": null}]}})"),
    };
}

void runFavouritesFile (const Bytes& input)
{
    // Rewrites favourites.json in the scratch folder before a fresh library reads it.
    scratchFolder().getChildFile ("favourites.json").replaceWithData (input.data(), input.size());
    PresetLibrary library (scratchFolder());
    library.loadFavourites();
    for (const auto& key : library.favouriteKeys)
        expectWellFormed (key, "a favourite key is not well-formed UTF-8");
}

std::vector<Bytes> favouritesSeeds()
{
    return {
        bytesOf (R"({"favourites": ["factory/Concert", "user/Mine", 5, true, ["nested"]]})"),
        bytesOf ("\xef\xbb\xbf{\"favourites\": [\"user/R\xc4\x81ga\"]}"),
        bytesOf ("\xef\xbb\xbf"),
        bytesOf ("\xff\xfe{\0\"\0f\0\"\0:\0[\0]\0}\0"),
    };
}

// ---- MIDI through processBlock ---------------------------------------------------

// Events as [sample offset][length][bytes...]; any bytes, running status, lone
// system bytes and truncated messages included.
void runMidi (const Bytes& input)
{
    constexpr int blockSize = 256;
    // Made and prepared once, at 48 kHz with 256-sample blocks, on the first input.
    static const auto processor = []
    {
        auto made = std::make_unique<CorvaneKestrumProcessor> (scratchFolder());
        made->prepareToPlay (48000.0, blockSize);
        return made;
    }();

    juce::AudioBuffer<float> buffer (2, blockSize);
    size_t pos = 0;
    // Always four blocks; once the input runs out the remaining blocks get no events but are still
    // rendered and checked.
    for (int block = 0; block < 4; ++block)
    {
        juce::MidiBuffer midi;
        // Each event needs its two header bytes, and a block takes at most 64 events; for example
        // 0, 3, 0x90, 60, 100 adds note-on 60 at offset 0 and moves pos on by 5.
        for (int events = 0; events < 64 && pos + 2 <= input.size(); ++events)
        {
            const int offset = input[pos] % blockSize;
            // At most 7 bytes (length byte modulo 8) and never past the end, so a message at the
            // end of the input comes out truncated.
            const auto length = std::min<size_t> (input[pos + 1] % 8, input.size() - pos - 2);
            // A length byte of 0xff ends the block whatever its offset byte says; the length
            // computed above is then unused.
            if (input[pos + 1] == 0xff)
            {
                pos += 2;
                break; // ends this block's events
            }
            // A zero length adds no event but still uses up the two header bytes.
            if (length > 0)
                midi.addEvent (input.data() + pos + 2, static_cast<int> (length), offset);
            pos += 2 + length;
        }
        // Clearing first means any sample that is not finite came from processBlock on this block.
        buffer.clear();
        processor->processBlock (buffer, midi);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockSize; ++i)
                if (! std::isfinite (buffer.getSample (channel, i)))
                    reportFailure ("processBlock wrote a sample that is not finite");
    }
    // Every input starts from silent strings and no held notes.
    processor->reset();
}

std::vector<Bytes> midiSeeds()
{
    return {
        { 0, 3, 0x90, 60, 100, 10, 3, 0x90, 64, 90, 200, 3, 0x80, 60, 0, 0, 0xff, 5, 3, 0xb0, 1, 127, 9, 3, 0xb0, 64, 127 },
        { 0, 1, 0xf0, 4, 3, 0x90, 62, 127, 8, 1, 0xf7, 12, 2, 0x90, 64, 20, 1, 0xff, 30, 3, 0xe0, 0, 64 },
        { 0, 3, 0x9f, 127, 1, 1, 3, 0x90, 0, 127, 2, 3, 0xb0, 123, 0, 3, 3, 0xb0, 120, 0, 4, 3, 0x90, 61, 0 },
    };
}
} // namespace

std::vector<Target> processorTargets()
{
    static const std::vector<std::string> xmlTokens {
        "<PARAM id=\"tone\" value=\"", "\"/>", "</PARAM>", "<!--", "-->", "<![CDATA[", "]]>", "<?", "?>", "&amp;", "&#x10FFFF;",
        "&#0;", "<a>", "</a>", "<CorvaneKestrum ", "uiScale=\"", "preset=\"", "\xc4", "\xf0\x9f", "nan", "1e999", "<!DOCTYPE",
    };
    static const std::vector<std::string> jsonTokens {
        "{", "}", "[", "]", "\"name\": ", "\"category\": \"Raga\"", "\"params\": {", "\"favourites\": [", "\\u", "\\ud800",
        "1e999", "null", "true", ",", "\xef\xbb\xbf", "\xc0\xaf",
    };
    // The MIDI tokens are built with explicit lengths because they hold zero bytes that a plain C
    // string would cut short.
    return {
        { "state", runState, stateSeeds, xmlTokens },
        { "preset_file", runPresetFile, presetSeeds, jsonTokens },
        { "favourites_file", runFavouritesFile, favouritesSeeds, jsonTokens },
        { "midi", runMidi, midiSeeds, { std::string ("\x00\x03\x90\x3c\x7f", 5), std::string ("\x00\x01\xf0", 3), "\xff\xff" } },
    };
}
} // namespace corvane::fuzz
