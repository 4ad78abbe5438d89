#include "standalone/KestrumWindow.h"

namespace corvane
{
KestrumWindow::KestrumWindow (const juce::String& title,
                              juce::Colour backgroundColour,
                              juce::PropertySet* settings,
                              bool takeOwnershipOfSettings,
                              const juce::String& preferredDefaultDeviceName,
                              const juce::AudioDeviceManager::AudioDeviceSetup* preferredSetupOptions,
                              const juce::Array<PluginInOuts>& channelConfigurations,
                              bool autoOpenMidiDevices)
    : juce::StandaloneFilterWindow (title, backgroundColour, settings, takeOwnershipOfSettings,
                                    preferredDefaultDeviceName, preferredSetupOptions,
                                    channelConfigurations, autoOpenMidiDevices)
{
}

void KestrumWindow::closeButtonPressed()
{
    // The framework's own handling would save and quit with dialogs still open.
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}
} // namespace corvane
