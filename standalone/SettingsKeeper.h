// Keeps the standalone program's settings file up to date while the program runs,
// so that however it ends (a closed terminal, a kill, a crash, a lost display) at
// most the last moments of what the player set are lost.
//
// Four times a second it reads what the program would save if it quit now (the
// plug-in state, the device set-up, the window's place) and compares that with the
// previous reading. A difference starts a burst; once the readings have stood
// still for a second, the burst goes to the file in one write. While nothing
// changes, whether the program sits idle or notes are played, nothing is written.
// Reading, comparing and writing all happen on the message thread; the audio path
// is untouched. The settings file writes through a temporary file that is then
// renamed over the old one, so on disk it is always the whole old file or the
// whole new one.
#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <functional>

namespace corvane
{
class SettingsKeeper final : private juce::Timer
{
public:
    // Returns the settings as they stand, by their keys in the settings file.
    using Reader = std::function<juce::NamedValueSet()>;

    // Takes the first reading (what the program started with, which is not written)
    // and starts polling.
    SettingsKeeper (juce::PropertiesFile& settingsFile, Reader readSettings);
    ~SettingsKeeper() override;

    // Takes a reading at nowMs (a millisecond counter) and writes a burst of
    // changes once it has settled.
    void poll (juce::uint32 nowMs);

    // Writes the current reading at once, changed or not: the file on disk could
    // not be read and is to be made whole again.
    void writeNow();

    static constexpr int pollIntervalMs = 250;
    // How long the readings must stand still before a burst is written. With the
    // poll's own delay, a change reaches the disk within 1.5 s of the last one.
    static constexpr int settleMs = 1000;

private:
    void timerCallback() override;
    void write();

    juce::PropertiesFile& settings;
    Reader read;
    juce::NamedValueSet lastReading;
    juce::uint32 lastChangeMs = 0;
    bool unwritten = false;

    JUCE_DECLARE_NON_COPYABLE (SettingsKeeper)
};
} // namespace corvane
