#include "editor/ComputerKeyboard.h"

#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_WINDOWS
 #include <windows.h>
#endif

namespace corvane::computerKeyboard
{
namespace
{
// Character codes from the apostrophe (39) to y (121) cover every playing key.
constexpr int firstCode = 39;
constexpr int lastCode = 121;

constexpr std::array<signed char, lastCode - firstCode + 1> makeKeySemitones()
{
    std::array<signed char, lastCode - firstCode + 1> table {};
    for (auto& entry : table)
        entry = -1;
    for (std::size_t i = 0; i < numPlayingKeys; ++i)
        table[(std::size_t) (playingKeys[i] - firstCode)] = (signed char) i;
    return table;
}

constexpr auto keySemitones = makeKeySemitones();
} // namespace

int semitoneOf (juce::juce_wchar character)
{
    if (character < firstCode || character > lastCode)
        return -1;
    return keySemitones[(std::size_t) (character - firstCode)];
}

bool isKeyDown (char character)
{
   #if JUCE_WINDOWS
    // The virtual key that types the character in the current layout; a character
    // no key types is tried as a key code of its own.
    const auto scan = VkKeyScanW ((WCHAR) character);
    const auto virtualKey = (scan & 0xff) == 0xff ? (int) character : (int) (scan & 0xff);
    return (GetAsyncKeyState (virtualKey) & 0x8000) != 0;
   #else
    // The framework maps the character through the current X11 layout the same way.
    return juce::KeyPress::isKeyCurrentlyDown ((int) character);
   #endif
}

juce::String helpLine (int octave, int velocity)
{
    return juce::String (juce::CharPointer_UTF8 ("Computer keyboard:  A W S E D \xe2\x80\xa6 play from C"))
         + juce::String (octave)
         + juce::String (juce::CharPointer_UTF8 ("   \xc2\xb7   Z X octave   \xc2\xb7   C V velocity "))
         + juce::String (velocity);
}
} // namespace corvane::computerKeyboard
