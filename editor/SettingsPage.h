// The settings overlay shown over the artwork: the three tuning selectors in a
// row, then the playing and sound knobs in a grid of eight columns.
#pragma once

#include "editor/LabelledControls.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace corvane
{
class CorvaneKestrumProcessor;

class SettingsPage : public juce::Component
{
public:
    /** Builds the combos and knobs bound to the processor's parameters; keeps no reference to it. */
    explicit SettingsPage (CorvaneKestrumProcessor& processor);
    ~SettingsPage() override;

    /** The translucent background, the two headings and the divider between them. */
    void paint (juce::Graphics& g) override;
    /** Lays the combos out in four columns and the knobs in eight. */
    void resized() override;

    // Destroyed combos first, then knobs.
    std::vector<std::unique_ptr<LabelledKnob>> knobs;
    std::vector<std::unique_ptr<LabelledCombo>> combos;
};
} // namespace corvane
