// Shared helpers for the preset and state tests: a data folder of its own in the
// temporary directory for every test, and files written into it.
#pragma once

#include <juce_core/juce_core.h>

namespace corvane::testing
{
/** A fresh, empty folder that is deleted with everything in it when the test ends. */
class TemporaryDataFolder
{
public:
    TemporaryDataFolder()
        // A unique name: ctest runs tests as parallel processes.
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("kestrum-test-" + juce::Uuid().toString()))
    {
        folder.createDirectory();
    }

    ~TemporaryDataFolder() { folder.deleteRecursively(); }

    TemporaryDataFolder (const TemporaryDataFolder&) = delete;
    TemporaryDataFolder& operator= (const TemporaryDataFolder&) = delete;

    /** Writes text to a file below the folder, creating the folders on the way. */
    juce::File write (const juce::String& relativePath, const juce::String& text) const
    {
        const auto file = folder.getChildFile (relativePath);
        file.getParentDirectory().createDirectory();
        file.replaceWithText (text, false, false, "\n");
        return file;
    }

    /** Writes one user preset file into the "Presets" folder. */
    juce::File writePreset (const juce::String& fileName, const juce::String& text) const
    {
        return write ("Presets/" + fileName, text);
    }

    const juce::File folder;
};
} // namespace corvane::testing
