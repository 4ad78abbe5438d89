// Building the content, wiring the header controls to the processor, and its
// fixed layout. Painting lives in ContentPainting.cpp, computer-keyboard playing
// in ComputerKeyboardPlaying.cpp.
#include "editor/EditorContent.h"

#include "editor/Faces.h"
#include "processor/CorvaneKestrumProcessor.h"

#include <BinaryData.h>

namespace corvane
{
namespace
{
constexpr int contentWidth = 1000;
constexpr int heightWithoutKeys = 664;
constexpr int heightWithKeys = 760;

juce::RangedAudioParameter& thaatParameter (CorvaneKestrumProcessor& processor)
{
    return *processor.valueTreeState.getParameter ("thaat");
}
} // namespace

EditorContent::EditorContent (CorvaneKestrumProcessor& processorToUse)
    : processor (processorToUse),
      artwork (juce::ImageCache::getFromMemory (BinaryData::artwork_jpg, BinaryData::artwork_jpgSize)),
      settingsPage (processorToUse),
      rangeKeyboard (processorToUse, keyboardState),
      isStandalone (processorToUse.wrapperType == juce::AudioProcessor::wrapperType_Standalone),
      thaatAttachment (thaatParameter (processorToUse),
                       [this] (float choiceIndex) { thaatParameterChanged (choiceIndex); },
                       nullptr)
{
    heldNote.fill (-1);
    setLookAndFeel (&look);

    for (const auto& entry : mainKnobTable)
        knobs.push_back (makeMainKnob (processor, entry, *this));

    presetLabel.setJustificationType (juce::Justification::centred);
    presetLabel.setFont (gui::Faces::font (16.0f, 1));
    presetLabel.setColour (juce::Label::textColourId, juce::Colour (0xffe9dcc8));
    presetLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (presetLabel);

    prevButton.onClick = [this] { processor.stepPreset (-1); };
    nextButton.onClick = [this] { processor.stepPreset (+1); };

    settingsButton.setClickingTogglesState (true);
    settingsButton.setTitle ("Settings");
    settingsButton.onClick = [this] { gearClicked(); };

    keyboardButton.setClickingTogglesState (true);
    keyboardButton.setTitle ("Keyboard");
    keyboardButton.setTooltip ("Show or hide the keyboard");
    keyboardButton.onClick = [this] { setKeyboardShown (keyboardButton.getToggleState()); };

    for (auto* button : { &prevButton, &nextButton, &settingsButton, &keyboardButton })
        addAndMakeVisible (button);

    addChildComponent (copyWarning);
    addChildComponent (settingsPage);
    addChildComponent (rangeKeyboard);
    // The page's knobs made their value boxes before the page was under this content, with
    // the framework's colours copied in; made again now, they take the look's.
    settingsPage.sendLookAndFeelChange();

    // Item ids are the choice index plus one, so that 0 can mean "nothing selected".
    thaatBox.setTitle ("Thaat");
    if (const auto* choices = dynamic_cast<juce::AudioParameterChoice*> (&thaatParameter (processor)))
        thaatBox.addItemList (choices->choices, 1);
    thaatBox.onChange = [this] { thaatChosen(); };
    thaatAttachment.sendInitialUpdate();
    addAndMakeVisible (thaatBox);

    disableFocusOnClick (*this);
    if (isStandalone)
    {
        setWantsKeyboardFocus (true);
        addMouseListener (&focusOnClick, true);
        juce::Desktop::getInstance().addFocusChangeListener (&focusKeeper);
        juce::MessageManager::callAsync ([safeThis = juce::Component::SafePointer<EditorContent> (this)] {
            if (safeThis != nullptr)
                safeThis->grabFocusWhenShowing();
        });
    }
    else
    {
        // The keys belong to the host. Wanting no focus holds however the framework later
        // rebuilds a part (a combo box makes a new text label whenever its parents change,
        // and that label passes its click's focus on): nothing here is there to pass it to.
        wantNoKeyboardFocus (*this);
    }

    updatePresetLabel();
    setSize (contentWidth, heightWithoutKeys);
    setKeyboardShown (processor.showKeys.load());
}

EditorContent::~EditorContent()
{
    removeMouseListener (&focusOnClick);
    juce::Desktop::getInstance().removeFocusChangeListener (&focusKeeper);
    // While every member still exists, so the note-offs reach the processor's queue.
    releaseComputerKeys();
    setLookAndFeel (nullptr);
}

void EditorContent::updatePresetLabel()
{
    const auto key = juce::String::fromUTF8 (processor.currentPresetKey.data(),
                                             static_cast<int> (processor.currentPresetKey.size()));
    const auto name = key.fromFirstOccurrenceOf ("/", false, false);
    auto text = name.isEmpty() ? juce::String ("Init") : name;
    if (processor.presetDirty.load())
        text << " *";
    presetLabel.setText (text, juce::dontSendNotification);
}

void EditorContent::setKeyboardShown (bool show)
{
    processor.showKeys = show;
    keyboardButton.setToggleState (show, juce::dontSendNotification);
    rangeKeyboard.setVisible (show);
    setSize (contentWidth, show ? heightWithKeys : heightWithoutKeys);
    if (onSizeChanged)
        onSizeChanged();
}

void EditorContent::gearClicked()
{
    const bool on = settingsButton.getToggleState();
    settingsPage.setVisible (on);
    settingsButton.setToggleState (on, juce::dontSendNotification);
    repaint(); // the gear icon is painted by the content, from the toggle state
}

void EditorContent::thaatChosen()
{
    const int id = thaatBox.getSelectedId();
    if (id >= 1)
        thaatAttachment.setValueAsCompleteGesture (static_cast<float> (id - 1));
}

void EditorContent::thaatParameterChanged (float choiceIndex)
{
    thaatBox.setSelectedId (juce::roundToInt (choiceIndex) + 1, juce::dontSendNotification);
}

void EditorContent::resized()
{
    prevButton.setBounds (346, 16, 28, 28);
    nextButton.setBounds (626, 16, 28, 28);
    presetLabel.setBounds (380, 13, 240, 34);
    settingsButton.setBounds (940, 12, 36, 36);
    thaatBox.setBounds (760, 18, 150, 30);
    for (size_t i = 0; i < knobs.size(); ++i)
        knobs[i]->slider.setBounds (49 + 250 * static_cast<int> (i), 468, 152, 152);
    settingsPage.setBounds (0, 60, 1000, 404);
    keyboardButton.setBounds (16, 624, 40, 30);
    copyWarning.setBounds (24, 344, 952, 44);
    rangeKeyboard.setBounds (30, 668, 940, 78);

    // The 36 white keys of notes 36 to 96 span the keyboard's whole width.
    constexpr float whiteKeyWidth = 940.0f / 36.0f;
    if (! juce::approximatelyEqual (rangeKeyboard.getKeyWidth(), whiteKeyWidth))
        rangeKeyboard.setKeyWidth (whiteKeyWidth);
}
} // namespace corvane
