// Applying presets (values, clamping and snapping, host gestures, flags and the
// notification) and stepping through the list with wrap-around, including user
// presets that share a name.
#include "processor/CorvaneKestrumProcessor.h"
#include "tests/processor/PresetTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace corvane
{
namespace
{
// Records every value write and gesture edge of every parameter, with whether
// the processor was loading a preset at that moment.
class ParameterEventRecorder : private juce::AudioProcessorParameter::Listener
{
public:
    // One callback as the listener saw it; == compares all three fields, so EXPECT_EQ on a whole
    // recorded vector checks both the events and their order.
    struct Event
    {
        int index;
        char kind; // 'b' gesture begins, 'v' value written, 'e' gesture ends
        // Copied from processor.loadingPreset at the moment of the callback, so it shows whether
        // the write or gesture edge fell inside a preset load.
        bool loading;
        bool operator== (const Event& other) const
        {
            return index == other.index && kind == other.kind && loading == other.loading;
        }
    };

    // Listens to every parameter the processor exposes, from construction on; edges before that
    // are never seen.
    explicit ParameterEventRecorder (CorvaneKestrumProcessor& p) : processor (p)
    {
        for (auto* parameter : processor.getParameters())
            parameter->addListener (this);
    }

    // Detaches from the same parameters so none of them calls back into a destroyed recorder,
    // which is why a recorder must not outlive the processor it refers to.
    ~ParameterEventRecorder() override
    {
        for (auto* parameter : processor.getParameters())
            parameter->removeListener (this);
    }

    std::vector<Event> events;

private:
    // Only the fact of a write is kept, not the value; values are checked separately through
    // expectDefaultsExcept.
    void parameterValueChanged (int index, float) override { events.push_back ({ index, 'v', processor.loadingPreset }); }

    void parameterGestureChanged (int index, bool starting) override
    {
        events.push_back ({ index, starting ? 'b' : 'e', processor.loadingPreset });
    }

    CorvaneKestrumProcessor& processor;
};

float plainValue (CorvaneKestrumProcessor& processor, const char* id)
{
    return processor.valueTreeState.getRawParameterValue (id)->load();
}

float defaultPlainValue (const juce::RangedAudioParameter& parameter)
{
    return parameter.convertFrom0to1 (parameter.getDefaultValue());
}
} // namespace

class PresetApplying : public ::testing::Test
{
protected:
    // Looks a factory preset up by its key, "factory/" followed by the name; a missing name is
    // reported as a failure with the name attached.
    const Preset& factory (const std::string& name) const
    {
        const auto* preset = processor->presetLibrary.findByKey ("factory/" + name);
        EXPECT_NE (preset, nullptr) << name;
        return *preset;
    }

    // Every parameter, as the engine will read it, holds its default except the named ones.
    void expectDefaultsExcept (const std::map<std::string, float>& expected)
    {
        // Each parameter is checked twice: the raw value the engine reads and the host-facing
        // normalised value converted back to plain units, so a preset that set one without the
        // other fails, within 1e-4 in plain units.
        for (auto* base : processor->getParameters())
        {
            const auto& parameter = dynamic_cast<const juce::RangedAudioParameter&> (*base);
            const auto id = parameter.paramID.toStdString();
            const auto entry = expected.find (id);
            // An id absent from the map must hold the parameter's default, converted from its
            // normalised form to plain units.
            const auto wanted = entry != expected.end() ? entry->second : defaultPlainValue (parameter);
            EXPECT_NEAR (plainValue (*processor, id.c_str()), wanted, 1.0e-4f) << id;
            EXPECT_NEAR (parameter.convertFrom0to1 (parameter.getValue()), wanted, 1.0e-4f) << id;
        }
    }

    testing::TemporaryDataFolder data;
    // Built on the fixture's own empty data folder, so no user presets exist unless a fixture
    // writes files and builds a new processor.
    std::unique_ptr<CorvaneKestrumProcessor> processor = std::make_unique<CorvaneKestrumProcessor> (data.folder);
};

TEST_F (PresetApplying, FreshProcessorHoldsConcertUnmodified)
{
    EXPECT_EQ (processor->currentPresetKey, "factory/Concert");
    EXPECT_FALSE (processor->presetDirty);
    EXPECT_FALSE (processor->loadingPreset);
    expectDefaultsExcept ({});
}

TEST_F (PresetApplying, EveryParameterIsWrittenInOrderInsideItsOwnGesture)
{
    ParameterEventRecorder recorder (*processor);
    processor->applyPreset (factory ("Temple Hall"));

    // Begin, write, end for each of the 21 parameters in their order, all while loading.
    std::vector<ParameterEventRecorder::Event> expected;
    // Triples are expected strictly by index 0 to 20, so a write outside its gesture, an extra
    // write, or a gesture begun before the previous one ends all break the comparison.
    for (int index = 0; index < 21; ++index)
        for (const char kind : { 'b', 'v', 'e' })
            expected.push_back ({ index, kind, true });
    EXPECT_EQ (recorder.events, expected);

    // Applying the same preset again announces all 21 once more.
    recorder.events.clear();
    processor->applyPreset (factory ("Temple Hall"));
    EXPECT_EQ (recorder.events, expected);
}

TEST_F (PresetApplying, GivesNamedValuesAndDefaultsEverywhereElse)
{
    // Each preset names only a few ids, so the rest must go back to their defaults; Bhairavi Dawn
    // follows Temple Hall, whose reverb, room and width must be reset.
    processor->applyPreset (factory ("Temple Hall"));
    expectDefaultsExcept ({ { "reverb", 0.4f }, { "room", 0.9f }, { "width", 0.9f } });

    processor->applyPreset (factory ("Bhairavi Dawn"));
    expectDefaultsExcept ({ { "sa", 1.0f }, { "thaat", 8.0f }, { "tone", -0.3f } });

    processor->applyPreset (factory ("Concert"));
    expectDefaultsExcept ({});
}

TEST_F (PresetApplying, StoresTheKeyClearsTheFlagsThenNotifies)
{
    processor->presetDirty = true;
    int calls = 0;
    std::string expectedKey = "factory/Shimmer";
    // The callback runs inside applyPreset, after loading has ended, the flag is clear and the key
    // is stored; expectedKey is captured by reference so the second apply checks its own key.
    processor->onPresetStateChanged = [&]
    {
        ++calls;
        EXPECT_FALSE (processor->loadingPreset);
        EXPECT_FALSE (processor->presetDirty);
        EXPECT_EQ (processor->currentPresetKey, expectedKey);
    };

    processor->applyPreset (factory ("Shimmer"));
    EXPECT_EQ (calls, 1);

    // Nothing was posted for the parameter writes themselves.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    EXPECT_EQ (calls, 1);
    EXPECT_FALSE (processor->presetDirty);

    // A user preset with an empty params map still changes the key, with the "user/" prefix taken
    // from isUser, and notifies once more.
    Preset user;
    user.name = "Mine";
    user.isUser = true;
    expectedKey = "user/Mine";
    processor->applyPreset (user);
    EXPECT_EQ (processor->currentPresetKey, "user/Mine");
    EXPECT_EQ (calls, 2);
}

TEST_F (PresetApplying, ValuesAreClampedToTheRangeAndSnappedToTheStep)
{
    constexpr auto inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* reason;
        const char* id;
        float stored;
        float expected;
    };
    // Each case stores one value and expects every other parameter at its default. Worked cases:
    // thaat 10.4 snaps to the whole step 10; sa 11.6 clamps to the top, 11; strike 0.0874 snaps to
    // 0.087; decay 0.1 rises to its lower end 0.25; NaN in tone falls back to the default 0, not
    // to a range end.
    const Case cases[] = {
        { "above the A4 range", "a4", 500.0f, 466.0f },
        { "below the volume range", "volume", -40.0f, -24.0f },
        { "between two thaats", "thaat", 10.4f, 10.0f },
        { "past the last tonic", "sa", 11.6f, 11.0f },
        { "below the first tonic", "sa", -3.0f, 0.0f },
        { "strike point between thousandths", "strike", 0.0874f, 0.087f },
        { "A4 between tenths", "a4", 440.04f, 440.0f },
        { "decay below its skewed range", "decay", 0.1f, 0.25f },
        { "huge but finite", "reverb", 1.0e30f, 1.0f },
        { "not a number takes the default", "tone", std::nanf (""), 0.0f },
        { "infinity is clamped to the top", "a4", inf, 466.0f },
        { "minus infinity is clamped to the bottom", "eq_low", -inf, -12.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reason);
        Preset preset;
        preset.name = "Edge";
        preset.params[c.id] = c.stored;
        // Cases run on one processor, so a parameter the new preset failed to reset would carry
        // the previous case's value and fail here.
        processor->applyPreset (preset);
        expectDefaultsExcept ({ { c.id, c.expected } });
    }

    // An id the processor does not have is ignored, and every parameter stays at its default.
    Preset unknown;
    unknown.name = "Unknown";
    unknown.params["nonsense"] = 3.0f;
    processor->applyPreset (unknown);
    expectDefaultsExcept ({});
}

// Stepping through the factory list alone.
class PresetStepping : public PresetApplying
{
protected:
    // Makes `key` current: applied when it names a listed preset, else only set.
    void start (const std::string& key)
    {
        // The unlisted branch changes no parameter, so only stepPreset decides what is applied
        // after it.
        if (const auto* preset = processor->presetLibrary.findByKey (key))
            processor->applyPreset (*preset);
        else
            processor->currentPresetKey = key;
    }
};

TEST_F (PresetStepping, MovesByPositionAndWrapsAroundBothEnds)
{
    struct Case
    {
        const char* reason;
        const char* startKey;
        int delta;
        const char* expectedKey;
    };
    // With no user presets the list is the eleven factory presets (15 listed later minus the 4
    // user ones), Concert at index 0 and Chromatic at 10. Worked wraps: -12 from 0 is -1 mod 11,
    // index 10; INT_MAX is 1 mod 11, so 10 + 1 wraps to 0; INT_MIN is -2 mod 11, so 0 - 2 wraps to
    // 9, Yaman Night.
    const Case cases[] = {
        { "next", "factory/Concert", 1, "factory/Bright Mallets" },
        { "previous", "factory/Yaman Night", -1, "factory/Bhairavi Dawn" },
        { "last wraps to first", "factory/Chromatic", 1, "factory/Concert" },
        { "first wraps to last", "factory/Concert", -1, "factory/Chromatic" },
        { "several places", "factory/Concert", 3, "factory/Close and Dry" },
        { "more than a lap back", "factory/Concert", -12, "factory/Chromatic" },
        { "zero applies the current one again", "factory/Shimmer", 0, "factory/Shimmer" },
        { "no current preset, forwards", "", 1, "factory/Concert" },
        { "no current preset, backwards", "", -1, "factory/Chromatic" },
        { "no current preset, zero counts as backwards", "", 0, "factory/Chromatic" },
        { "a preset no longer listed", "user/Gone", 1, "factory/Concert" },
        { "largest delta does not overflow", "factory/Chromatic", INT_MAX, "factory/Concert" },
        { "smallest delta does not overflow", "factory/Concert", INT_MIN, "factory/Yaman Night" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reason);
        // An empty or unlisted start key acts as no current preset: a positive step lands on the
        // first preset, zero or a negative step on the last.
        start (c.startKey);
        // Set before every step so each case, zero delta included, shows stepping clears it.
        processor->presetDirty = true;
        processor->stepPreset (c.delta);
        EXPECT_EQ (processor->currentPresetKey, c.expectedKey);
        EXPECT_FALSE (processor->presetDirty);
    }
}

TEST_F (PresetStepping, AppliesThePresetItLandsOn)
{
    // Yaman Night is index 9, so one step lands on Chromatic, whose only non-default values are
    // thaat 10 and intonation 1.
    start ("factory/Yaman Night");
    processor->stepPreset (1);
    expectDefaultsExcept ({ { "thaat", 10.0f }, { "intonation", 1.0f } });
}

TEST_F (PresetStepping, EmptyListChangesNothing)
{
    // With the factory list emptied and no user files in the fresh folder there is nothing to land
    // on, so neither direction may write a parameter or move the key off Concert.
    processor->presetLibrary.factoryPresets.clear();
    processor->presetLibrary.lastApplied = nullptr;
    ParameterEventRecorder recorder (*processor);
    processor->stepPreset (1);
    processor->stepPreset (-1);
    EXPECT_TRUE (recorder.events.empty());
    EXPECT_EQ (processor->currentPresetKey, "factory/Concert");
}

// Factory presets followed by user presets, two of which share a name.
class UserPresetStepping : public PresetStepping
{
protected:
    void SetUp() override
    {
        // Each file gets its own tone so the two presets named Twin, which share the key
        // user/Twin, can be told apart by the value they apply.
        auto write = [this] (const char* file, const char* name, float tone)
        {
            data.writePreset (file, juce::String ("{\"name\": \"") + name + "\", \"category\": \"Classic\", \"params\": {\"tone\": "
                                        + juce::String (tone) + "}}");
        };
        write ("zulu.kestrumpreset", "Zulu", 0.5f);
        write ("twin-a.kestrumpreset", "Twin", 0.1f);
        write ("twin-b.kestrumpreset", "Twin", 0.2f);
        write ("alpha.kestrumpreset", "Alpha", 0.3f);
        // The fixture's processor was built before these files existed, so it is replaced by one
        // that loads them; all four must load, both twins included.
        processor = std::make_unique<CorvaneKestrumProcessor> (data.folder);
        ASSERT_EQ (processor->presetLibrary.userPresets.size(), 4u);
    }

    // Steps `count` times by `delta` and records where each step landed (key and tone).
    std::vector<std::pair<std::string, float>> walk (int delta, int count)
    {
        std::vector<std::pair<std::string, float>> visited;
        for (int i = 0; i < count; ++i)
        {
            processor->stepPreset (delta);
            // The tone goes with the key because the key alone cannot tell the twins apart.
            visited.emplace_back (processor->currentPresetKey, plainValue (*processor, "tone"));
        }
        return visited;
    }

    // Every listed preset once, in list order, as (key, tone).
    std::vector<std::pair<std::string, float>> listed() const
    {
        std::vector<std::pair<std::string, float>> presets;
        // Factory presets first, then user presets, the order stepping moves in; a preset without
        // a tone entry counts as 0, the tone default.
        for (const auto* list : { &processor->presetLibrary.factoryPresets, &processor->presetLibrary.userPresets })
            for (const auto& preset : *list)
            {
                const auto tone = preset.params.find ("tone");
                presets.emplace_back (preset.key(), tone != preset.params.end() ? tone->second : 0.0f);
            }
        return presets;
    }
};

TEST_F (UserPresetStepping, UserPresetsFollowTheFactoryListInNameOrder)
{
    struct Case
    {
        const char* reason;
        const char* startKey;
        int delta;
        const char* expectedKey;
    };
    // The user list runs Alpha, Twin, Twin, Zulu, and together with the factory list it forms one
    // ring.
    const Case cases[] = {
        { "last factory preset leads to the first user preset", "factory/Chromatic", 1, "user/Alpha" },
        { "last user preset wraps to the first factory preset", "user/Zulu", 1, "factory/Concert" },
        { "first factory preset wraps back to the last user preset", "factory/Concert", -1, "user/Zulu" },
        { "first user preset goes back to the last factory preset", "user/Alpha", -1, "factory/Chromatic" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reason);
        start (c.startKey);
        processor->stepPreset (c.delta);
        EXPECT_EQ (processor->currentPresetKey, c.expectedKey);
    }
}

TEST_F (UserPresetStepping, StepsReachEveryPresetOfEqualNameInBothDirections)
{
    const auto all = listed();
    ASSERT_EQ (all.size(), 15u);

    // Forwards from Concert: every other preset in list order, then Concert again.
    start ("factory/Concert");
    // The list rotated by one: every preset after Concert, then Concert; both twins must appear,
    // each with its own tone.
    auto expected = std::vector<std::pair<std::string, float>> (all.begin() + 1, all.end());
    expected.push_back (all.front());
    auto visited = walk (1, 15);
    ASSERT_EQ (visited.size(), expected.size());
    for (size_t i = 0; i < visited.size(); ++i)
    {
        EXPECT_EQ (visited[i].first, expected[i].first) << "step " << i + 1;
        EXPECT_NEAR (visited[i].second, expected[i].second, 1.0e-4f) << "step " << i + 1;
    }

    // Backwards from Concert: the same presets in reverse, so both twins again.
    expected.assign (all.rbegin(), all.rend());
    visited = walk (-1, 15);
    ASSERT_EQ (visited.size(), expected.size());
    for (size_t i = 0; i < visited.size(); ++i)
    {
        EXPECT_EQ (visited[i].first, expected[i].first) << "step " << i + 1;
        EXPECT_NEAR (visited[i].second, expected[i].second, 1.0e-4f) << "step " << i + 1;
    }
}

TEST_F (UserPresetStepping, RestoredKeyOfEqualNamesCountsAsTheLaterPreset)
{
    // As after restoring state: the key is known, the preset it came from is not.
    processor->currentPresetKey = "user/Twin";
    // The ambiguous key is placed at the later twin: forwards it reaches Zulu at once, backwards
    // its first step lands on the earlier twin, still keyed user/Twin, then on Alpha.
    processor->stepPreset (1);
    EXPECT_EQ (processor->currentPresetKey, "user/Zulu");

    processor->currentPresetKey = "user/Twin";
    const auto visited = walk (-1, 2);
    EXPECT_EQ (visited[0].first, "user/Twin");
    EXPECT_EQ (visited[1].first, "user/Alpha");
}

TEST_F (UserPresetStepping, RestoredStateDoesNotRememberWhichTwinWasApplied)
{
    // The earlier twin is applied and saved; the block carries only its key.
    const auto& earlierTwin = processor->presetLibrary.userPresets.at (1);
    ASSERT_EQ (earlierTwin.key(), "user/Twin");
    processor->applyPreset (earlierTwin);
    juce::MemoryBlock state;
    processor->getStateInformation (state);

    // Saved and restored into the same processor; only the key survives, so the next step starts
    // from the later twin and goes straight to Zulu.
    processor->setStateInformation (state.getData(), (int) state.getSize());
    processor->stepPreset (1);
    EXPECT_EQ (processor->currentPresetKey, "user/Zulu") << "the restored key counts as the later twin";
}
} // namespace corvane
