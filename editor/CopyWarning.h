// A one-line dismissable banner: a message, a "How to fix" link to the help
// page and an "x" that hides it. The content carries one, hidden; nothing in
// the program gives it a message or shows it yet.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace corvane
{
class CopyWarning : public juce::Component
{
public:
    /** Builds the message, link and close button; the banner itself starts hidden. */
    CopyWarning();
    ~CopyWarning() override;

    /** A translucent rounded panel with a thin accent outline. */
    void paint (juce::Graphics& g) override;
    /** Close button at the right, the link left of it, the message in the rest. */
    void resized() override;

    juce::Label label;
    juce::HyperlinkButton link;
    juce::TextButton closeButton;
};
} // namespace corvane
