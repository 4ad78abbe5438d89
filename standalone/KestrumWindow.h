// The standalone program's main window: the framework's standalone window, which
// owns the plug-in holder (devices, player, processor) and hosts the editor, with
// one change: its close button takes the application's quit road, so the state
// is saved and open dialogs are dismissed before the program ends.
#pragma once

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace corvane
{
class KestrumWindow final : public juce::StandaloneFilterWindow
{
public:
    // Passes everything to the framework's window, which builds the holder from it.
    KestrumWindow (const juce::String& title,
                   juce::Colour backgroundColour,
                   juce::PropertySet* settings,
                   bool takeOwnershipOfSettings,
                   const juce::String& preferredDefaultDeviceName,
                   const juce::AudioDeviceManager::AudioDeviceSetup* preferredSetupOptions,
                   const juce::Array<PluginInOuts>& channelConfigurations,
                   bool autoOpenMidiDevices);

    // Asks the application to quit, as the system would.
    void closeButtonPressed() override;

    // What the framework writes to the settings file as the program quits (the
    // plug-in state, the device set-up, the window's place), as it stands now, by
    // the same keys and in the same form.
    juce::NamedValueSet currentSettings() const;

private:
    void keepWithinDisplay();
};
} // namespace corvane
