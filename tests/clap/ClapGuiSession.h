// An editor opened the way a CLAP host opens an embedded X11 editor: create,
// scale, size, a host window of that size, set_parent, show; and the waits a
// host's main loop needs before the screen shows the result.
#pragma once

#include "tests/clap/ClapTestHost.h"
#include "tests/support/X11Session.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace corvane::clap::testing
{
using corvane::testing::Capture;
using corvane::testing::HostWindow;
using corvane::testing::X11Session;

/** Host windows are filled with a colour no editor uses, so the editor's pixels stand out. */
constexpr uint32_t hostBackground = 0xff00ff;
/** What the screen shows in a child window that is mapped but not painted yet. */
constexpr uint32_t unpainted = 0x000000;

/** Runs the host's loop until the condition holds or the time is up; the condition's last verdict. */
inline bool runUntil (PluginInstance& instance, const std::function<bool()>& condition, int timeoutMs = 5000)
{
    for (int waited = 0; waited < timeoutMs; waited += 50)
    {
        if (condition())
            return true;
        instance.runMainLoop (50);
    }
    return condition();
}

/** An editor embedded in a host window larger than itself by margin on the right and below. */
struct EmbeddedEditor
{
    EmbeddedEditor (PluginInstance& instanceToUse, const X11Session& session, double scale = 1.0, int margin = 40)
        : instance (instanceToUse)
    {
        const auto* plugin = instance.get();
        const auto* gui = instance.gui;
        created = gui->create (plugin, windowApiX11, false);
        if (! created)
            return;
        gui->setScale (plugin, scale);
        gui->getSize (plugin, &width, &height);
        window = std::make_unique<HostWindow> (session, static_cast<int> (width) + margin, static_cast<int> (height) + margin, hostBackground);
        Window parent {};
        parent.api = windowApiX11;
        parent.x11 = window->id();
        embedded = gui->setParent (plugin, &parent);
        shown = gui->show (plugin);
    }

    ~EmbeddedEditor()
    {
        if (created)
            instance.gui->destroy (instance.get());
        instance.runMainLoop (50);
    }

    bool isOpen() const { return created && embedded && shown && width > 0 && height > 0; }

    /** Share of the editor's rectangle that shows something painted: neither the host's
        background nor an empty window. */
    double editorCover() const
    {
        const auto shot = window->capture();
        return shot.shareOtherThan ({ hostBackground, unpainted }, 0, 0, static_cast<int> (width), static_cast<int> (height));
    }

    /** Share of the host window outside the editor's rectangle that is not the background. */
    double spill() const
    {
        const auto shot = window->capture();
        const int w = static_cast<int> (width), h = static_cast<int> (height);
        return std::max (shot.shareOtherThan ({ hostBackground }, w, 0, shot.width, shot.height),
                         shot.shareOtherThan ({ hostBackground }, 0, h, shot.width, shot.height));
    }

    /** Waits until the editor has painted its rectangle (a few of its own pixels may be black)
        and, where given, the screen looks as it should. With KESTRUM_GUI_SHOTS naming a folder,
        the host window is saved there to be looked at. */
    bool waitPainted (const std::function<bool (const Capture&)>& looksRight = {})
    {
        const bool painted = runUntil (instance, [this, &looksRight] {
            return editorCover() > 0.9 && (! looksRight || looksRight (window->capture()));
        });
        if (const char* folder = std::getenv ("KESTRUM_GUI_SHOTS"))
        {
            const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
            window->capture().savePpm (std::string (folder) + "/" + (test != nullptr ? test->name() : "editor") + ".ppm");
        }
        return painted;
    }
    /** Waits until the editor's rectangle shows only the host's background. */
    bool waitGone()
    {
        return runUntil (instance, [this] {
            return window->capture().shareOtherThan ({ hostBackground }, 0, 0, static_cast<int> (width), static_cast<int> (height)) == 0.0;
        });
    }

    PluginInstance& instance;
    std::unique_ptr<HostWindow> window;
    uint32_t width = 0;
    uint32_t height = 0;
    bool created = false;
    bool embedded = false;
    bool shown = false;
};
} // namespace corvane::clap::testing
