// The standalone program's application object: it owns the settings file and the
// main window (which owns the plug-in holder, and the holder the processor), keeps
// the program to one copy per user, keeps the settings file up to date while the
// program runs, and sends every way of quitting through systemRequestedQuit, which
// saves the plug-in state first.
#pragma once

#include "standalone/KestrumWindow.h"
#include "standalone/QuitSignals.h"
#include "standalone/SettingsKeeper.h"
#include "standalone/UserInstance.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace corvane
{
class KestrumStandaloneApp final : public juce::JUCEApplication
{
public:
    // Sets where and how the settings file is stored; creates no window yet.
    KestrumStandaloneApp();
    ~KestrumStandaloneApp() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    // Whether the framework may start a second copy alongside this one.
    bool moreThanOneInstanceAllowed() override;
    // Hands over to a running copy, or opens the devices, the processor and the window.
    void initialise (const juce::String& commandLine) override;
    // Closes the window (saving its position and the device set-up), then the settings.
    void shutdown() override;
    // Brings the window to the front when a later copy of the program starts.
    void anotherInstanceStarted (const juce::String& commandLine) override;
    // Saves the plug-in state, dismisses dialogs, then quits (retrying while any remain).
    void systemRequestedQuit() override;
    void suspended() override {}
    void resumed() override {}
    void unhandledException (const std::exception*, const juce::String&, int) override {}
    void memoryWarningReceived() override {}
    bool backButtonPressed() override { return false; }

    // How often a quit waits 100 ms for dialogs that will not close before it quits anyway.
    static constexpr int maxQuitRetries = 20;
    // How long a later start waits for the running copy to take its hand-over, or,
    // when that copy is quitting, to end (saving its settings may take a while).
    static constexpr int handOverTimeoutMs = 5000;
    // How long a window manager may take to put the new window in its place.
    static constexpr int placementTimeoutMs = 1000;

private:
    juce::ApplicationProperties appProperties;
    std::unique_ptr<UserInstance> userInstance;
    std::unique_ptr<QuitSignals> quitSignals;
    int quitRetries = 0;
    std::unique_ptr<KestrumWindow> mainWindow;
    std::unique_ptr<SettingsKeeper> settingsKeeper;
};

// Creates the application object; the framework's program entry calls it.
juce::JUCEApplicationBase* createApplication();
} // namespace corvane
