// What the built VST3 plug-in tells a host about its parameters, read through
// the VST3 interfaces themselves, as a host's generic controls read them: the
// choice parameters are lists (kIsList) with one step per choice and a name
// for each (Sa and Thaat as named lists, Intonation "Just"/"Equal", Off-raga
// "Snap"/"Mute", not bare switches or continuous sliders); every other
// parameter is continuous and no list.
#include "PluginHost.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <map>
#include <vector>

using namespace kestrum::host;
using namespace Steinberg;

namespace
{
// VST3 text is a zero-terminated array of 16-bit characters, so it is read as UTF-16 up to the
// first zero.
juce::String fromVst (const Vst::String128 text)
{
    return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (text)));
}

/** The plug-in's component and edit controller, made by its factory and connected to each
    other, as a host makes them. */
class Vst3Module
{
public:
    // Sets up the module in the order a host does: load the library, enter the module, take its
    // factory, make the component and the controller, initialize both, then connect them. Any
    // failing step returns at once and leaves the later members null, which the test's assertions
    // catch.
    Vst3Module()
    {
        // The shared object sits inside the bundle under the Linux x86_64 architecture folder and
        // carries the bundle's name.
        const auto binary = bundle().getChildFile ("Contents/x86_64-linux").getChildFile (bundle().getFileNameWithoutExtension() + ".so");
        // RTLD_NOW resolves every symbol at load time, so an unresolved one makes this call return
        // null and dlerror explains why.
        library = dlopen (binary.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return;
        auto moduleEntry = reinterpret_cast<bool (*) (void*)> (dlsym (library, "ModuleEntry"));
        auto getFactory = reinterpret_cast<IPluginFactory* (*) ()> (dlsym (library, "GetPluginFactory"));
        // The factory is taken only after ModuleEntry succeeds; `entered` records that success so
        // the destructor calls ModuleExit only in that case.
        if (moduleEntry == nullptr || getFactory == nullptr || ! moduleEntry (library))
            return;
        entered = true;
        factory = getFactory();
        if (factory == nullptr)
            return;

        // The category of each class decides which interface is asked for: the audio effect class
        // gives the component, the controller class gives the edit controller.
        for (int32 i = 0; i < factory->countClasses(); ++i)
        {
            PClassInfo info {};
            factory->getClassInfo (i, &info);
            if (std::string (info.category) == kVstAudioEffectClass)
                factory->createInstance (info.cid, Vst::IComponent::iid, reinterpret_cast<void**> (&component));
            else if (std::string (info.category) == kVstComponentControllerClass)
                factory->createInstance (info.cid, Vst::IEditController::iid, reinterpret_cast<void**> (&controller));
        }
        if (component == nullptr || controller == nullptr)
            return;
        // No host context is passed; the test itself plays the host.
        component->initialize (nullptr);
        controller->initialize (nullptr);
        component->queryInterface (Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&componentPoint));
        controller->queryInterface (Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&controllerPoint));
        // A host connects each point to the other, in both directions, and only when both sides
        // offer the interface.
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->connect (controllerPoint);
            controllerPoint->connect (componentPoint);
        }
    }

    // Tears down in reverse order of construction. The library is closed last because every object
    // released before it runs code from inside it.
    ~Vst3Module()
    {
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            controllerPoint->disconnect (componentPoint);
            componentPoint->disconnect (controllerPoint);
        }
        // Each successful queryInterface added a reference, so each point found is released once.
        for (FUnknown* point : { static_cast<FUnknown*> (componentPoint), static_cast<FUnknown*> (controllerPoint) })
            if (point != nullptr)
                point->release();
        if (controller != nullptr)
        {
            controller->terminate();
            controller->release();
        }
        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }
        if (factory != nullptr)
            factory->release();
        if (entered)
            if (auto moduleExit = reinterpret_cast<bool (*)()> (dlsym (library, "ModuleExit")))
                moduleExit();
        if (library != nullptr)
            dlclose (library);
    }

    // The members stay public so a test can tell how far construction got; a null library means
    // dlopen failed.
    void* library = nullptr;
    bool entered = false;
    IPluginFactory* factory = nullptr;
    Vst::IComponent* component = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;
};
} // namespace

TEST (Vst3ParameterInfo, ChoiceParametersAreNamedListsAndTheOthersContinuous)
{
    Vst3Module module;
    ASSERT_NE (module.library, nullptr) << dlerror();
    ASSERT_NE (module.controller, nullptr);
    ASSERT_NE (module.controllerPoint, nullptr);

    // The choices of each choice parameter, by the name hosts show.
    const std::map<juce::String, std::vector<juce::String>> lists {
        { "Sa", { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" } },
        { "Thaat", { "Bilawal", "Kalyan", "Khamaj", "Bhairav", "Poorvi", "Marwa", "Kafi", "Asavari", "Bhairavi", "Todi", "Chromatic" } },
        { "Intonation", { "Just", "Equal" } },
        { "Off-raga Notes", { "Snap", "Mute" } },
    };

    const juce::StringArray continuous { "Tone", "Resonance", "Decay", "Reverb", "A4 Tuning", "Unison Spread", "Variation",
                                         "Strike Point", "Roll Speed", "Hand Damping", "Velocity Curve", "Volume",
                                         "Stereo Width", "Room Size", "Bass EQ", "Treble EQ", "Stroke" };

    // The framework adds parameters of its own (a bypass, stand-ins for MIDI controllers); the
    // instrument's are found by name.
    int listsSeen = 0, continuousSeen = 0;
    // The count includes the framework's own parameters; titles found in neither table are
    // skipped.
    for (int32 i = 0; i < module.controller->getParameterCount(); ++i)
    {
        Vst::ParameterInfo info {};
        ASSERT_EQ (module.controller->getParameterInfo (i, info), kResultOk);
        const auto title = fromVst (info.title);
        SCOPED_TRACE (title.toStdString());

        // VST3 marks a continuous parameter with a step count of 0. Such a parameter must still be
        // automatable and must not be flagged as a list.
        if (continuous.contains (title))
        {
            ++continuousSeen;
            EXPECT_NE (info.flags & Vst::ParameterInfo::kCanAutomate, 0);
            EXPECT_EQ (info.flags & Vst::ParameterInfo::kIsList, 0) << "a continuous parameter is no list";
            EXPECT_EQ (info.stepCount, 0);
            continue;
        }
        const auto list = lists.find (title);
        if (list == lists.end())
            continue;

        ++listsSeen;
        EXPECT_NE (info.flags & Vst::ParameterInfo::kCanAutomate, 0);
        EXPECT_NE (info.flags & Vst::ParameterInfo::kIsList, 0) << "hosts show the choices by name";
        const auto& names = list->second;
        // A list of n choices has n - 1 steps. For example, Intonation's 2 choices give 1 step and
        // Sa's 12 give 11.
        ASSERT_EQ (info.stepCount, static_cast<int32> (names.size()) - 1) << "one step between two choices";
        for (size_t step = 0; step < names.size(); ++step)
        {
            // Step k sits at normalised value k / stepCount. For example, Thaat's step 3 of 10 is
            // 0.3.
            const auto value = static_cast<Vst::ParamValue> (step) / info.stepCount;
            Vst::String128 text {};
            // The name is checked in both directions: value to text here, then text back to the
            // same value below.
            ASSERT_EQ (module.controller->getParamStringByValue (info.id, value, text), kResultOk);
            EXPECT_EQ (fromVst (text), names[step]) << "step " << step;

            Vst::ParamValue readBack = -1.0;
            ASSERT_EQ (module.controller->getParamValueByString (info.id, text, readBack), kResultOk);
            EXPECT_NEAR (readBack, value, 1.0e-6) << "the name reads back as its step";
        }
    }
    // Matching counts show that every listed name was met, and met once.
    EXPECT_EQ (continuousSeen, 17);
    EXPECT_EQ (listsSeen, 4);
}
