#include "standalone/SettingsKeeper.h"

namespace corvane
{
SettingsKeeper::SettingsKeeper (juce::PropertiesFile& settingsFile, Reader readSettings)
    : settings (settingsFile), read (std::move (readSettings)), lastReading (read())
{
    startTimer (pollIntervalMs);
}

SettingsKeeper::~SettingsKeeper()
{
    stopTimer();
}

void SettingsKeeper::timerCallback()
{
    poll (juce::Time::getMillisecondCounter());
}

void SettingsKeeper::poll (juce::uint32 nowMs)
{
    auto reading = read();
    if (reading != lastReading)
    {
        lastReading = std::move (reading);
        lastChangeMs = nowMs;
        unwritten = true;
        return;
    }

    if (unwritten && nowMs - lastChangeMs >= (juce::uint32) settleMs)
    {
        write();
        // A write that failed (a full disk, say) is tried again after another wait.
        if (unwritten)
            lastChangeMs = nowMs;
    }
}

void SettingsKeeper::writeNow()
{
    lastReading = read();
    write();
}

void SettingsKeeper::write()
{
    // Values equal to the file's change nothing, so a burst that ended where it
    // began writes nothing.
    for (const auto& value : lastReading)
        settings.setValue (value.name.toString(), value.value);
    unwritten = ! settings.saveIfNeeded();
}
} // namespace corvane
