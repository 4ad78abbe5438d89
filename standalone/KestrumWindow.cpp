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
    keepWithinDisplay();
}

void KestrumWindow::keepWithinDisplay()
{
    // The framework clamps the saved position before the window takes its resizable
    // border, which grows it by a few pixels past a display edge it was clamped to.
    // The same rule once more, with the final size, keeps the whole window in view.
    const auto bounds = getBounds();
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (bounds);
    if (display == nullptr)
        return;

    const auto area = display->userArea;
    setTopLeftPosition (juce::jlimit (area.getX(), juce::jmax (area.getX(), area.getRight() - bounds.getWidth()), bounds.getX()),
                        juce::jlimit (area.getY(), juce::jmax (area.getY(), area.getBottom() - bounds.getHeight()), bounds.getY()));
}

juce::NamedValueSet KestrumWindow::currentSettings() const
{
    juce::NamedValueSet values;
    const auto& holder = *pluginHolder;
    if (holder.processor != nullptr)
    {
        juce::MemoryBlock state;
        holder.processor->getStateInformation (state);
        values.set ("filterState", state.toBase64Encoding());
    }

    const auto devices = holder.deviceManager.createStateXml();
    values.set ("audioSetup", devices != nullptr ? devices->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                                 : juce::String());
    values.set ("shouldMuteInput", (bool) holder.shouldMuteInput.getValue());
    values.set ("windowX", getX());
    values.set ("windowY", getY());
    return values;
}

void KestrumWindow::closeButtonPressed()
{
    // The framework's own handling would save and quit with dialogs still open.
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}
} // namespace corvane
