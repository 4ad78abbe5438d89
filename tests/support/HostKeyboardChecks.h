// Where a click into the instrument's editor may land, and the check that a
// host makes of its keyboard after each click: the host's window keeps the X
// input focus and gets the keys typed next, and arrow keys, Return and Space
// change no parameter and toggle nothing, even when the host hands the
// editor's window the input focus. Shared by the tests that show the editor
// in a host's window; the host tells the check what it sees through a view.
#pragma once

#include "tests/support/EditorScreenProbes.h"
#include "tests/support/X11Session.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace corvane::testing
{
/** A place to click, in content units: on the main surface or the settings page, a plain
    place, a combo box (whose menu opens), or a toggle (which changes the page or the keyboard
    itself, so it is clicked in whatever state the one before left). */
struct EditorPlace
{
    enum Kind
    {
        plain,
        menu,
        toggle
    };

    const char* what;
    double x;
    double y;
    bool settingsShown;
    Kind kind = plain;
};

/** Every kind of place a click may land on: the content's background, its painted header,
    artwork and captions, the preset label (which lets clicks through), each combo box on its
    text and on its arrow, the knobs, the buttons, the range keyboard and the settings page with
    its controls. The keyboard shows; the toggles come last, each clicked twice. */
inline const std::vector<EditorPlace>& editorPlaces()
{
    using P = EditorPlace;
    static const std::vector<EditorPlace> places {
        { "title in the header", 100, 30, false },
        { "header between the preset frame and the thaat box", 700, 30, false },
        { "preset label, which lets clicks through", 500, 30, false },
        { "preset frame beside the previous button", 345, 44, false },
        { "previous preset", 360, 30, false },
        { "next preset", 640, 30, false },
        { "thaat box's text", 800, 33, false, P::menu },
        { "thaat box's arrow", 895, 33, false, P::menu },
        { "artwork band", 500, 250, false },
        { "gap between two knobs", 475, 560, false },
        { "a knob's caption", 375, 636, false },
        { "tone knob", 125, 544, false },
        { "resonance knob", 375, 544, false },
        { "decay knob", 625, 544, false },
        { "reverb knob", 875, 544, false },
        { "range keyboard", 500, 735, false },
        { "below the keyboard toggle", 36, 660, false },
        { "settings page background", 960, 300, true },
        { "settings page heading", 100, 80, true },
        { "settings knob", 88, 225, true },
        { "settings knob's label", 88, 288, true },
        { "settings combo's label", 60, 102, true },
        { "Sa box's text", 70, 129, true, P::menu },
        { "Sa box's arrow", 225, 129, true, P::menu },
        { "Intonation box's text", 305, 129, true, P::menu },
        { "Off-raga box's arrow", 695, 129, true, P::menu },
        { "gear, hiding the page", 958, 30, true, P::toggle },
        { "gear, showing the page", 958, 30, false, P::toggle },
        { "keyboard toggle, hiding the keyboard", 36, 639, true, P::toggle },
        { "keyboard toggle, showing the keyboard", 36, 639, true, P::toggle },
    };
    return places;
}

/** The gear's place, to show or hide the settings page. */
constexpr double gearX = 958, gearY = 30;

// Arrow keys, Return and Space: what a focused combo box, knob or button would act on.
inline const std::string keysToTry = "Left Right Up Down Return space";
constexpr size_t keysTried = 6;

/** What a host sees of an editor it shows, for the check below. */
struct HostView
{
    /** Runs the host's main loop for a while. */
    std::function<void (int milliseconds)> run;
    /** Where the editor's top-left corner lies on the screen. */
    std::function<std::pair<int, int>()> editorOrigin;
    /** The scale the editor is shown at: content units to pixels. */
    double scale = openingScale;
    /** Whether the settings page shows. */
    std::function<bool()> settingsShown;
    /** Every parameter's value, as the host sees it. */
    std::function<std::vector<double>()> parameters;
    /** The editor's height in pixels: it changes when the keyboard shows or hides. */
    std::function<int()> editorHeight;
    /** How many keys the host's window received. */
    std::function<size_t()> keysReceived;
    /** The window of the host's that holds its keys. */
    std::function<unsigned long()> hostKeyboardWindow;
    /** Gives the keys back to the host, as it takes them when the user clicks its window. */
    std::function<void()> takeKeysBack;
    /** Where the test runs in the editor's own process: whether a component of the editor holds
        the framework's keyboard focus. */
    std::function<bool()> editorHoldsFocus;
};

/** The state the keys must leave as it was. */
struct EditorSnapshot
{
    std::vector<double> parameters;
    int height;
    bool settingsShown;

    bool operator== (const EditorSnapshot& other) const
    {
        return parameters == other.parameters && height == other.height && settingsShown == other.settingsShown;
    }
};

inline std::ostream& operator<< (std::ostream& out, const EditorSnapshot& s)
{
    out << "height " << s.height << ", settings " << s.settingsShown << ", parameters";
    for (const double value : s.parameters)
        out << " " << value;
    return out;
}

class HostKeyboardCheck
{
public:
    HostKeyboardCheck (const X11Session& sessionToUse, HostView viewToUse) : session (sessionToUse), view (std::move (viewToUse)) {}

    /** Runs the host's loop until the condition holds or the time is up; the condition's last verdict. */
    bool runUntil (const std::function<bool()>& condition, int timeoutMs = 3000) const
    {
        for (int waited = 0; waited < timeoutMs; waited += 20)
        {
            if (condition())
                return true;
            view.run (20);
        }
        return condition();
    }

    EditorSnapshot snapshot() const
    {
        return { view.parameters(), view.editorHeight(), view.settingsShown() };
    }

    /** Clicks a point of the content through the X server. */
    bool click (double x, double y) const
    {
        const auto [left, top] = view.editorOrigin();
        const bool clicked = X11Session::click (left + static_cast<int> (x * view.scale), top + static_cast<int> (y * view.scale));
        view.run (150);
        return clicked;
    }

    /** The editor's own X window: the deepest window under a point inside it. */
    unsigned long editorWindow() const
    {
        const auto [left, top] = view.editorOrigin();
        return session.windowAt (left + 10, top + 10);
    }

    /** Types keys and waits until they were handled: by the host, when it holds the keyboard,
        until it has them all. */
    void type (const std::string& keyNames, size_t count) const
    {
        const bool toHost = session.inputFocus() == view.hostKeyboardWindow();
        const auto before = view.keysReceived();
        X11Session::typeKeys (keyNames);
        if (toHost)
            runUntil ([&] { return view.keysReceived() >= before + count; }, 1000);
        view.run (150);
    }

    /** Shows or hides the settings page with the gear, as a user does. */
    void showSettings (bool shown) const
    {
        if (snapshot().settingsShown != shown)
        {
            click (gearX, gearY);
            runUntil ([&] { return snapshot().settingsShown == shown; });
        }
        ASSERT_EQ (shown, snapshot().settingsShown);
    }

    /** Clicks each place in turn and checks the host's keyboard after each. */
    void clickEveryPlace() const
    {
        for (const auto& place : editorPlaces())
        {
            SCOPED_TRACE (place.what);
            if (place.kind != EditorPlace::toggle)
                showSettings (place.settingsShown);
            ASSERT_TRUE (click (place.x, place.y));
            if (place.kind == EditorPlace::menu)
            {
                // A click outside an open menu closes it and goes nowhere else.
                view.run (300);
                EXPECT_EQ (session.inputFocus(), view.hostKeyboardWindow()) << "while the menu is open";
                ASSERT_TRUE (click (place.x, place.y));
            }
            expectKeysStayWithTheHost();
        }
    }

    /** The host's window holds the keyboard and gets the keys, which change nothing; handed
        to the editor's window, the keys change nothing either. */
    void expectKeysStayWithTheHost() const
    {
        expectNoFocusInTheEditor ("after the click");
        EXPECT_TRUE (runUntil ([&] { return session.inputFocus() == view.hostKeyboardWindow(); }, 300))
            << "the input focus lies on 0x" << std::hex << session.inputFocus() << ", the host's keys on 0x"
            << view.hostKeyboardWindow();

        const auto before = snapshot();
        const auto keysBefore = view.keysReceived();
        type (keysToTry, keysTried);
        EXPECT_EQ (view.keysReceived(), keysBefore + keysTried) << "the keys reached the host";
        EXPECT_EQ (snapshot(), before);

        session.setInputFocus (editorWindow());
        view.run (100);
        expectNoFocusInTheEditor ("with the window's input focus");
        type (keysToTry, keysTried);
        EXPECT_EQ (snapshot(), before) << "keys handed to the editor's window";
        view.takeKeysBack();
        view.run (50);
    }

    /** Rests the pointer on the keyboard toggle and waits for its tip: a box drawn above and
        right of the pointer, in the editor (it lies in the editor's lower left quarter). Then
        moves the pointer away, and the tip goes. */
    void expectTheKeyboardTogglesTip() const
    {
        const auto [left, top] = view.editorOrigin();
        const int x = left + static_cast<int> (36 * view.scale), y = top + static_cast<int> (639 * view.scale);
        const auto tipArea = [&] { return session.captureScreen (x, y - 60, 260, 60); };
        const auto changedPixels = [] (const Capture& a, const Capture& b) {
            int changed = 0;
            for (size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i)
                changed += colourDistance (a.pixels[i], b.pixels[i]) > 8 ? 1 : 0;
            return changed;
        };
        // A tip of some twenty characters covers some three thousand pixels; the toggle's own
        // icon, brightening under the pointer, a few hundred.
        constexpr int tipPixels = 1500;

        X11Session::movePointer (x + 200, y - 200);
        view.run (300);
        const auto without = tipArea();
        X11Session::movePointer (x, y);
        EXPECT_TRUE (runUntil ([&] { return changedPixels (without, tipArea()) > tipPixels; }, 4000)) << "the tip shows";
        X11Session::movePointer (x + 200, y - 200);
        EXPECT_TRUE (runUntil ([&] { return changedPixels (without, tipArea()) < tipPixels; }, 4000)) << "and goes";
    }

private:
    void expectNoFocusInTheEditor (const char* when) const
    {
        if (view.editorHoldsFocus)
        {
            EXPECT_FALSE (view.editorHoldsFocus()) << "a part of the editor holds the keyboard focus " << when;
        }
    }

    const X11Session& session;
    HostView view;
};
} // namespace corvane::testing
