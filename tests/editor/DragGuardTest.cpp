// Knobs destroyed in the middle of a drag (a host closing the editor) end the
// parameter's change gesture exactly once; after a finished drag, destruction
// ends nothing again. Main knobs and the settings page's knobs alike.
#include "editor/DragGuard.h"
#include "editor/MainKnob.h"
#include "editor/SettingsPage.h"

#include "EditorTestKit.h"

#include <gtest/gtest.h>

namespace corvane
{
namespace
{
/** Something that owns one knob bound to a parameter, destroyed at will. */
struct KnobOwner
{
    // Lets one test loop build either kind of knob and destroy it through a single unique_ptr; the
    // virtual destructor makes that reset run the concrete owner's member destructors.
    virtual ~KnobOwner() = default;
    virtual juce::Slider& slider() = 0;
    virtual DragGuard& guard() = 0;
};

struct MainKnobOwner final : KnobOwner
{
    // Uses entry 2 of mainKnobTable, which the cases pair with the "decay" parameter; the bounds
    // give the slider a real size so its centre and the 40-unit move land inside it.
    explicit MainKnobOwner (CorvaneKestrumProcessor& processor) : knob (makeMainKnob (processor, mainKnobTable[2], parent))
    {
        parent.setBounds (0, 0, 400, 300);
        knob->slider.setBounds (49, 100, 152, 152);
    }
    juce::Slider& slider() override { return knob->slider; }
    DragGuard& guard() override { return knob->guard; }

    // Declared before knob, so it is built before makeMainKnob adds the slider to it and destroyed
    // only after the knob is gone.
    juce::Component parent;
    std::unique_ptr<MainKnob> knob;
};

struct SettingsKnobOwner final : KnobOwner
{
    // Laying the page out at its full size gives its knobs bounds that a drag can hit.
    explicit SettingsKnobOwner (CorvaneKestrumProcessor& processor) : page (processor) { page.setBounds (0, 0, 1000, 404); }
    juce::Slider& slider() override { return page.knobs[2]->slider; } // variation
    DragGuard& guard() override { return page.knobs[2]->guard; }

    SettingsPage page;
};

// Each case drags a knob 40 units up from its centre, then either releases the drag or abandons it
// with the gesture open; after the knob is destroyed there is exactly one begin and one end in
// both cases.
TEST (DragGuard, DestroyingAKnobEndsAnOpenGestureOnce)
{
    struct Case
    {
        const char* what;
        const char* parameterId;
        std::function<std::unique_ptr<KnobOwner> (CorvaneKestrumProcessor&)> make;
        bool finishDrag;
    };
    const Case cases[] = {
        { "main knob, mid-drag", "decay", [] (auto& p) { return std::make_unique<MainKnobOwner> (p); }, false },
        { "main knob, drag finished", "decay", [] (auto& p) { return std::make_unique<MainKnobOwner> (p); }, true },
        { "settings knob, mid-drag", "variation", [] (auto& p) { return std::make_unique<SettingsKnobOwner> (p); }, false },
        { "settings knob, drag finished", "variation", [] (auto& p) { return std::make_unique<SettingsKnobOwner> (p); }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto processor = testing::makeProcessor();
        ASSERT_NE (processor, nullptr);
        auto& parameter = *processor->valueTreeState.getParameter (c.parameterId);
        // Attached before the knob exists, so it sees the gesture's begin as well as its end.
        testing::GestureCounter gestures (parameter);
        const float before = parameter.getValue();

        auto owner = c.make (*processor);
        {
            // For the 152-by-152 main knob this is (76, 76).
            const auto centre = owner->slider().getLocalBounds().getCentre().toFloat();
            testing::MouseDrag drag (owner->slider(), centre);
            drag.moveTo (centre + juce::Point<float> (0.0f, -40.0f));
            EXPECT_TRUE (owner->guard().dragging);
            EXPECT_EQ (gestures.begins, 1);
            EXPECT_EQ (gestures.ends, 0);
            // Abandoning nulls the drag's target, so leaving the block sends no mouseUp and the
            // gesture stays open until the knob is destroyed.
            if (c.finishDrag)
                drag.release();
            else
                drag.abandon();
        }
        EXPECT_NE (parameter.getValue(), before); // the drag moved the parameter
        // The guard still reports dragging only in the abandoned case.
        EXPECT_EQ (owner->guard().dragging, ! c.finishDrag);
        EXPECT_EQ (gestures.ends, c.finishDrag ? 1 : 0);

        // Destroying the owner destroys the knob and its DragGuard; an open gesture must end here,
        // and a finished one must not end a second time.
        owner.reset();
        EXPECT_EQ (gestures.begins, 1);
        EXPECT_EQ (gestures.ends, 1);
    }
}

// The guard has no parameter and is destroyed mid-drag; this must not fail, and the slider, which
// outlives it, must keep no drag callbacks.
TEST (DragGuard, LeavesNoCallbacksBehindAndToleratesNoParameter)
{
    // Declared outside the inner block so the slider outlives the guard attached to it.
    juce::Slider slider;
    slider.setBounds (0, 0, 80, 80);
    {
        DragGuard guard;
        guard.attach (slider, nullptr);
        testing::MouseDrag drag (slider, { 40.0f, 40.0f });
        drag.moveTo ({ 40.0f, 10.0f });
        EXPECT_TRUE (guard.dragging);
        drag.abandon();
    } // destroyed mid-drag with nothing to end
    // An empty std::function converts to false, so these check that both callbacks were cleared.
    EXPECT_FALSE (slider.onDragStart);
    EXPECT_FALSE (slider.onDragEnd);
}

TEST (MainKnob, CaptionsAndEndLabelsFollowTheParameters)
{
    struct Expected
    {
        const char* caption;
        const char* left;
        const char* right;
    };
    // Indexed in parallel with mainKnobTable; the resonance knob has no end labels.
    const Expected expected[] = { { "TONE", "DARK", "BRIGHT" }, { "RESONANCE", "", "" }, { "DECAY", "SHORT", "LONG" },
                                  { "REVERB", "DRY", "WET" } };
    auto processor = testing::makeProcessor();
    juce::Component parent;
    for (size_t i = 0; i < mainKnobTable.size(); ++i)
    {
        auto knob = makeMainKnob (*processor, mainKnobTable[i], parent);
        EXPECT_EQ (knob->caption, expected[i].caption);
        EXPECT_EQ (knob->leftLabel, expected[i].left);
        EXPECT_EQ (knob->rightLabel, expected[i].right);
        EXPECT_EQ (knob->slider.getParentComponent(), &parent);
        EXPECT_TRUE (knob->slider.isVisible());
        EXPECT_EQ (knob->slider.getTextBoxPosition(), juce::Slider::NoTextBox);
        // Bound to its parameter: the knob shows the parameter's value.
        auto* parameter = processor->valueTreeState.getParameter (mainKnobTable[i].parameterId);
        // The slider works in the parameter's own range, so the normalised value is mapped back
        // with convertFrom0to1 before comparing within 1e-4.
        EXPECT_NEAR (knob->slider.getValue(), parameter->convertFrom0to1 (parameter->getValue()), 1e-4);
    }
}
} // namespace
} // namespace corvane
