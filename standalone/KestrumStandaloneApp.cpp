#include "standalone/KestrumStandaloneApp.h"

#include "standalone/WindowSystem.h"

#include <iostream>

namespace corvane
{
namespace
{
const juce::Colour windowBackground { 0xff17110d };

// The body of the delayed quit retry: the application may be gone by then.
void retryQuit()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}

juce::PropertiesFile::Options settingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Quillmere Kestrum";
    options.filenameSuffix = ".settings";
   #if JUCE_LINUX || JUCE_BSD
    // Without a folder the framework would use a hidden folder in the home folder;
    // the user's configuration folder is where Linux programs keep their settings.
    options.folderName = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                             .getChildFile (options.applicationName)
                             .getFullPathName();
   #else
    options.folderName = {};
   #endif
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    // Whatever the framework itself writes (a state file's path, a reset) reaches
    // the disk as soon as the program's own settings do.
    options.millisecondsBeforeSaving = 1000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}
} // namespace

KestrumStandaloneApp::KestrumStandaloneApp()
{
    appProperties.setStorageParameters (settingsOptions());
}

KestrumStandaloneApp::~KestrumStandaloneApp()
{
    settingsKeeper.reset();
    mainWindow.reset();
}

const juce::String KestrumStandaloneApp::getApplicationName() { return "Quillmere Kestrum"; }

const juce::String KestrumStandaloneApp::getApplicationVersion() { return "0.1.19"; }

bool KestrumStandaloneApp::moreThanOneInstanceAllowed()
{
   #if JUCE_LINUX || JUCE_BSD
    // The framework's check here is machine-wide and silent; UserInstance replaces it.
    return true;
   #else
    return false;
   #endif
}

void KestrumStandaloneApp::initialise (const juce::String&)
{
    const auto settingsFolder = appProperties.getStorageParameters().getDefaultFile().getParentDirectory();
    userInstance = std::make_unique<UserInstance> (settingsFolder);
    // The running copy comes to the front and this one leaves without touching
    // anything; a copy that is quitting is waited for, and this one runs.
    if (! userInstance->isFirst())
        userInstance->handOver (handOverTimeoutMs);
    if (! userInstance->isFirst())
    {
        quit();
        return;
    }
    userInstance->onAnotherInstance = [this] { anotherInstanceStarted ({}); };
    quitSignals = std::make_unique<QuitSignals> ([this] { systemRequestedQuit(); });

    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        return;

    auto& settings = *appProperties.getUserSettings();
    const bool settingsDamaged = ! settings.isValidFile();
    if (settingsDamaged)
        std::cerr << "Quillmere Kestrum: the settings file \"" << settings.getFile().getFullPathName()
                  << "\" could not be read; starting with the default settings." << std::endl;

    // A held computer key is one strike: the key poll must never see it let go.
    windowSystem::reportHeldKeysAsOnePress();

    // The window builds the holder, and the holder the processor: no preferred device,
    // no channel configurations, and MIDI inputs opened as they appear.
    mainWindow = std::make_unique<KestrumWindow> (getApplicationName(), windowBackground,
                                                  &settings, false,
                                                  juce::String(), nullptr,
                                                  juce::Array<KestrumWindow::PluginInOuts>(), true);
    mainWindow->setVisible (true);
    windowSystem::waitUntilShownInPlace (*mainWindow, placementTimeoutMs);

    settingsKeeper = std::make_unique<SettingsKeeper> (settings, [&window = *mainWindow] {
        return window.currentSettings();
    });
    if (settingsDamaged)
        settingsKeeper->writeNow();
}

void KestrumStandaloneApp::shutdown()
{
    settingsKeeper.reset();
    mainWindow.reset();
    appProperties.saveIfNeeded();
}

void KestrumStandaloneApp::anotherInstanceStarted (const juce::String&)
{
    if (mainWindow == nullptr)
        return;
    if (mainWindow->isMinimised())
        mainWindow->setMinimised (false);
    mainWindow->toFront (true);
}

void KestrumStandaloneApp::systemRequestedQuit()
{
    // Every request ends in a quit: a start made from now on waits for this copy
    // to go rather than waking its window.
    if (userInstance != nullptr)
        userInstance->stopListening();

    if (mainWindow != nullptr)
        mainWindow->pluginHolder->savePluginState();

    // Index 0 is the top of the modal stack: dismissing from the bottom keeps the
    // indices of the ones still to go.
    auto& modals = *juce::ModalComponentManager::getInstance();
    const auto numModal = modals.getNumModalComponents();
    for (int index = numModal - 1; index >= 0; --index)
        if (auto* component = modals.getModalComponent (index))
            component->exitModalState (0);

    // A dialog that will not close must not keep the program alive for ever: after
    // about two seconds it quits anyway, the state having been saved each time.
    if (numModal > 0 && quitRetries < maxQuitRetries)
    {
        ++quitRetries;
        juce::Timer::callAfterDelay (100, retryQuit);
        return;
    }
    quit();
}

juce::JUCEApplicationBase* createApplication()
{
    return new KestrumStandaloneApp();
}
} // namespace corvane

// The framework's program entry looks for this name.
juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return corvane::createApplication();
}
