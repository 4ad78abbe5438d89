// The editor window: its size from the stored scale and the content's height,
// the scale it stores when resized, odd sizes from hosts, the preset callback's
// life, and the shared typeface set.
#include "OpenEditor.h"

#include "editor/Faces.h"

namespace corvane
{
namespace
{
class CorvaneKestrumEditorTest : public testing::OpenEditor
{
};

float contentScale (const CorvaneKestrumEditor& editor)
{
    return editor.content.getTransform().mat00;
}

TEST_F (CorvaneKestrumEditorTest, OpensAtTheStoredScale)
{
    struct Case
    {
        float stored;
        bool keys;
        int width, height;
        float storedAfter;
    };
    const Case cases[] = {
        { 0.5f, true, 750, 570, 0.75f },   // below the minimum: opens at the smallest size
        { 0.5f, false, 750, 498, 0.75f },
        { 0.8f, true, 800, 608, 0.8f },    // the default
        { 0.8f, false, 800, 531, 0.8f },   // 531.2 rounds down
        { 1.2f, true, 1200, 912, 1.2f },
        { 1.2f, false, 1200, 797, 1.2f },  // 796.8 rounds up
        { 2.0f, true, 2000, 1520, 2.0f },
        { 2.0f, false, 2000, 1328, 2.0f },
        { 3.0f, true, 2000, 1520, 2.0f },  // above the maximum: opens at the largest size
        { 3.0f, false, 2000, 1328, 2.0f },
        { std::numeric_limits<float>::quiet_NaN(), true, 800, 608, 0.8f }, // unusable: the default
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE (juce::String (test.stored) + (test.keys ? " with keyboard" : " without keyboard"));
        processor->uiScale = test.stored;
        processor->showKeys = test.keys;
        auto& e = open();
        EXPECT_EQ (e.getWidth(), test.width);
        EXPECT_EQ (e.getHeight(), test.height);
        EXPECT_FLOAT_EQ (processor->uiScale.load(), test.storedAfter);
        EXPECT_FLOAT_EQ (contentScale (e), static_cast<float> (test.width) / 1000.0f);
        EXPECT_TRUE (e.isResizable());

        // The limits and the aspect ratio follow the content's height.
        const int contentHeight = test.keys ? 760 : 664;
        auto* constrainer = e.getConstrainer();
        ASSERT_NE (constrainer, nullptr);
        EXPECT_EQ (constrainer->getMinimumWidth(), 750);
        EXPECT_EQ (constrainer->getMaximumWidth(), 2000);
        EXPECT_EQ (constrainer->getMinimumHeight(), static_cast<int> (0.75f * static_cast<float> (contentHeight)));
        EXPECT_EQ (constrainer->getMaximumHeight(), 2 * contentHeight);
        EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 1000.0 / contentHeight);
    }
}

TEST_F (CorvaneKestrumEditorTest, HidingTheKeyboardKeepsTheWidth)
{
    struct Case
    {
        float stored;
        int width, heightWith, heightWithout;
    };
    // At 2.0 the old height lies above the new maximum, so the limits shrink the
    // editor first; the size still comes from the scale read before that.
    const Case cases[] = { { 2.0f, 2000, 1520, 1328 }, { 1.2f, 1200, 912, 797 } };
    for (const auto& test : cases)
    {
        SCOPED_TRACE (test.stored);
        processor->uiScale = test.stored;
        processor->showKeys = true;
        auto& e = open();
        ASSERT_EQ (e.getHeight(), test.heightWith);

        testing::click (e.content.keyboardButton);
        EXPECT_EQ (e.getWidth(), test.width);
        EXPECT_EQ (e.getHeight(), test.heightWithout);
        EXPECT_FLOAT_EQ (processor->uiScale.load(), test.stored);

        testing::click (e.content.keyboardButton);
        EXPECT_EQ (e.getWidth(), test.width);
        EXPECT_EQ (e.getHeight(), test.heightWith);
    }
}

TEST_F (CorvaneKestrumEditorTest, ResizingStoresTheScaleWithinItsRange)
{
    struct Case
    {
        int width;
        float shown, stored;
    };
    const Case cases[] = {
        { 1000, 1.0f, 1.0f }, // one to one
        { 1500, 1.5f, 1.5f },
        { 300, 0.3f, 0.75f }, // a host that ignores the limits: drawn as asked, stored clamped
        { 2600, 2.6f, 2.0f },
    };
    auto& e = open();
    for (const auto& test : cases)
    {
        SCOPED_TRACE (test.width);
        e.setSize (test.width, 760);
        EXPECT_FLOAT_EQ (contentScale (e), test.shown);
        EXPECT_FLOAT_EQ (processor->uiScale.load(), test.stored);
        EXPECT_EQ (e.content.getBounds(), juce::Rectangle<int> (0, 0, 1000, 760)) << "the content never resizes";
    }
}

TEST_F (CorvaneKestrumEditorTest, NoWidthKeepsTheLastUsableScale)
{
    auto& e = open();
    e.setSize (1200, 912);
    for (const int width : { 0, -40 })
    {
        SCOPED_TRACE (width);
        e.setBounds (0, 0, width, 100);
        const auto transform = e.content.getTransform();
        EXPECT_FLOAT_EQ (transform.mat00, 1.2f);
        EXPECT_FLOAT_EQ (transform.mat11, 1.2f);
        EXPECT_FALSE (transform.isSingularity());
        EXPECT_FLOAT_EQ (processor->uiScale.load(), 1.2f);
        // The content can still be drawn and hit-tested through that transform.
        EXPECT_EQ (e.content.getLocalPoint (&e, juce::Point<int> (600, 60)), juce::Point<int> (500, 50));
    }
    e.setSize (900, 684);
    EXPECT_FLOAT_EQ (contentScale (e), 0.9f);
}

TEST_F (CorvaneKestrumEditorTest, PresetChangesAfterCloseReachNoCallback)
{
    open();
    ASSERT_TRUE (processor->onPresetStateChanged);

    // An edit leaves a notification pending; the editor closes before it arrives.
    processor->valueTreeState.getParameter ("tone")->setValueNotifyingHost (0.2f);
    editor.reset();
    EXPECT_FALSE (processor->onPresetStateChanged);
    testing::pumpMessages();
    processor->stepPreset (1);
    EXPECT_FALSE (processor->onPresetStateChanged);

    // A new editor takes the callback over and shows the current state.
    auto& e = open();
    EXPECT_EQ (e.content.presetLabel.getText(),
               juce::String (processor->currentPresetKey).fromFirstOccurrenceOf ("/", false, false));
}

TEST_F (CorvaneKestrumEditorTest, TwoEditorsShareOneTypefaceSet)
{
    auto& first = open();
    auto otherProcessor = testing::makeProcessor (juce::AudioProcessor::wrapperType_VST3);
    auto second = std::make_unique<CorvaneKestrumEditor> (*otherProcessor);
    EXPECT_EQ (&first.faces->get(), &second->faces->get());

    std::weak_ptr<gui::Faces> set = gui::Faces::get();
    second.reset();
    EXPECT_FALSE (set.expired()) << "the first editor still holds it";
    editor.reset();
    EXPECT_TRUE (set.expired()) << "closing the last editor lets the set go";
}

TEST_F (CorvaneKestrumEditorTest, OpeningAndClosingManyTimesLeavesNothingBehind)
{
    std::weak_ptr<gui::Faces> set;
    for (int i = 0; i < 25; ++i)
    {
        auto& e = open();
        set = gui::Faces::get();
        e.setSize (900 + i, 700);
        testing::click (e.content.settingsButton);
        testing::click (e.content.keyboardButton);
        editor.reset();
        EXPECT_FALSE (processor->onPresetStateChanged);
        EXPECT_TRUE (set.expired());
    }

    // With no editor, host edits and preset steps must find nothing of the old ones.
    for (auto* parameter : processor->getParameters())
        parameter->setValueNotifyingHost (0.37f);
    processor->stepPreset (1);
    testing::pumpMessages (100);
    EXPECT_FALSE (processor->onPresetStateChanged);
}

TEST_F (CorvaneKestrumEditorTest, WholeEditorRendersAtSeveralScales)
{
    const auto headerAt = [] (float y) {
        return juce::Colour (0xff221a14).interpolatedWith (juce::Colour (0xff15100c), y / 60.0f).getARGB();
    };
    for (const float scale : { 0.75f, 1.0f, 1.5f })
    {
        SCOPED_TRACE (scale);
        processor->uiScale = scale;
        auto& e = open();
        const auto image = testing::render (e, 1.0f);
        testing::saveForViewing (image, "editor-" + juce::String (scale));
        ASSERT_EQ (image.getWidth(), juce::roundToInt (1000.0f * scale));

        // The header's gradient, scaled, near its top and bottom edges.
        for (const float y : { 3.0f, 58.0f })
        {
            const int row = static_cast<int> (y * scale);
            EXPECT_TRUE (testing::pixelNear (image, juce::roundToInt (700.0f * scale), row,
                                             headerAt ((static_cast<float> (row) + 0.5f) / scale), 3));
        }
    }
}
} // namespace
} // namespace corvane
