// The instrument's editor in a CLAP host's X11 window, through our test host
// under a virtual display: which windows it offers, that it paints inside the
// host's window and nowhere else (its header's colours where the editor puts
// them), that its framework is served by the host's timers and file
// descriptors, hide and show, repeated create and destroy, host scales, sizes
// along the aspect ratio, a click that resizes it from inside, and the defined
// outcome of calls out of order.
#include "tests/clap/ClapGuiSession.h"
#include "tests/support/EditorScreenProbes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace corvane::clap::testing
{
using corvane::testing::expectHeaderColours;
using corvane::testing::headerColoursMatch;
using corvane::testing::openingScale;

namespace
{
    constexpr const char* pluginId = "audio.quillmere.kestrum";


    /** The editor's own picture at the scale it is shown at, for waits. */
    std::function<bool (const Capture&)> showsHeaderAt (double scale)
    {
        return [scale] (const Capture& shot) { return headerColoursMatch (shot, scale); };
    }

    class KestrumClapGui : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (session.isOpen()) << "no X display: run under tests/support/run-with-display.sh";
            ASSERT_TRUE (library.isOpen()) << library.error();
            errorsBefore = X11Session::errorCount();
        }

        void TearDown() override
        {
            instance.reset();
            session.sync();
            EXPECT_EQ (errorsBefore, X11Session::errorCount()) << "X error: " << X11Session::lastError();
        }

        /** A fresh instance with its gui extension, after the host's offers are set. */
        PluginInstance& start()
        {
            instance = std::make_unique<PluginInstance> (library, host, pluginId);
            EXPECT_TRUE (instance->init());
            EXPECT_NE (nullptr, instance->gui);
            EXPECT_NE (nullptr, instance->posixFd);
            return *instance;
        }

        // The session comes first: the window-manager atoms must exist before the plug-in's
        // framework opens its display.
        X11Session session;
        ClapLibrary library { KESTRUM_CLAP_PATH };
        TestHost host;
        std::unique_ptr<PluginInstance> instance;
        int errorsBefore = 0;
    };
} // namespace

TEST_F (KestrumClapGui, OffersOnlyAnEmbeddedX11Window)
{
    auto& plugin = start();
    const auto* gui = plugin.gui;
    struct Case
    {
        const char* api;
        bool floating;
        bool supported;
    };
    const Case cases[] {
        { windowApiX11, false, true },      // the one window this editor offers
        { windowApiX11, true, false },      // no floating window
        { windowApiWayland, false, false }, // other window systems
        { windowApiWin32, false, false },
        { windowApiCocoa, false, false },
        { nullptr, false, false },          // a host that names none
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.supported, gui->isApiSupported (plugin.get(), c.api, c.floating)) << (c.api ? c.api : "null") << " floating " << c.floating;

    const char* api = nullptr;
    bool floating = true;
    ASSERT_TRUE (gui->getPreferredApi (plugin.get(), &api, &floating));
    EXPECT_STREQ (windowApiX11, api);
    EXPECT_FALSE (floating);

    EXPECT_FALSE (gui->create (plugin.get(), windowApiX11, true));
    EXPECT_FALSE (gui->create (plugin.get(), windowApiWayland, false));
    ASSERT_TRUE (gui->create (plugin.get(), windowApiX11, false));
    EXPECT_FALSE (gui->create (plugin.get(), windowApiX11, false)) << "a second editor while one is open";
    gui->destroy (plugin.get());
}

TEST_F (KestrumClapGui, CallsWithoutAnEditorOrWithBadArgumentsAreRefused)
{
    auto& plugin = start();
    const auto* gui = plugin.gui;
    const auto* p = plugin.get();
    uint32_t width = 7, height = 7;
    EXPECT_FALSE (gui->getSize (p, &width, &height));
    EXPECT_FALSE (gui->setSize (p, 800, 600));
    EXPECT_FALSE (gui->adjustSize (p, &width, &height));
    EXPECT_FALSE (gui->canResize (p));
    EXPECT_FALSE (gui->show (p));
    EXPECT_FALSE (gui->hide (p));
    gui->destroy (p); // nothing to destroy: nothing happens

    ASSERT_TRUE (gui->create (p, windowApiX11, false));
    Window wrongApi {};
    wrongApi.api = windowApiWin32;
    wrongApi.x11 = 1;
    Window noWindow {};
    noWindow.api = windowApiX11;
    noWindow.x11 = 0;
    EXPECT_FALSE (gui->setParent (p, nullptr));
    EXPECT_FALSE (gui->setParent (p, &wrongApi));
    EXPECT_FALSE (gui->setParent (p, &noWindow));
    EXPECT_FALSE (gui->setTransient (p, &wrongApi)) << "no floating window to keep above another";
    gui->suggestTitle (p, "Kestrum");
    EXPECT_FALSE (gui->getSize (p, nullptr, &height));
    EXPECT_FALSE (gui->getResizeHints (p, nullptr));
    for (const double scale : { 0.0, -1.0, std::nan (""), std::numeric_limits<double>::infinity(), 100.0 })
        EXPECT_FALSE (gui->setScale (p, scale)) << scale;
    gui->destroy (p);
}

TEST_F (KestrumClapGui, PaintsInsideTheHostWindowServedByTimersOrDescriptors)
{
    // Either of the host's services keeps the framework running; the descriptors alone too,
    // which shows they reach the window system and the message queue.
    struct Case
    {
        bool timers;
        bool fds;
        const char* why;
    };
    const Case cases[] {
        { true, true, "a host that offers both" },
        { false, true, "descriptors alone" },
        { true, false, "timers alone" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.why);
        host.offerTimers = c.timers;
        host.offerFds = c.fds;
        auto& plugin = start();
        {
            EmbeddedEditor editor (plugin, session);
            ASSERT_TRUE (editor.isOpen());
            EXPECT_TRUE (editor.waitPainted (showsHeaderAt (openingScale))) << "cover " << editor.editorCover();
            expectHeaderColours (editor.window->capture(), openingScale);
            EXPECT_EQ (0.0, editor.spill()) << "the editor paints only its own rectangle";
            EXPECT_EQ (c.fds, ! host.fds.empty()) << "descriptors are registered while an editor is open";
        }
        EXPECT_TRUE (host.fds.empty()) << "and unregistered when it closes";
        instance.reset();
    }
}

TEST_F (KestrumClapGui, OpensAtItsStoredScaleWithTheHeaderWhereThePaintingPutsIt)
{
    auto& plugin = start();
    EmbeddedEditor editor (plugin, session);
    ASSERT_TRUE (editor.isOpen());
    EXPECT_EQ (800u, editor.width);
    EXPECT_EQ (608u, editor.height);
    ASSERT_TRUE (editor.waitPainted (showsHeaderAt (openingScale)));
    expectHeaderColours (editor.window->capture(), openingScale);
}

TEST_F (KestrumClapGui, ResizesOnlyAlongItsAspectRatio)
{
    auto& plugin = start();
    const auto* gui = plugin.gui;
    const auto* p = plugin.get();
    EmbeddedEditor editor (plugin, session, 1.0, 400);
    ASSERT_TRUE (editor.isOpen());
    ASSERT_TRUE (gui->canResize (p));

    GuiResizeHints hints {};
    ASSERT_TRUE (gui->getResizeHints (p, &hints));
    EXPECT_TRUE (hints.canResizeHorizontally);
    EXPECT_TRUE (hints.canResizeVertically);
    EXPECT_TRUE (hints.preserveAspectRatio);
    EXPECT_EQ (25u, hints.aspectRatioWidth) << "1000 : 760";
    EXPECT_EQ (19u, hints.aspectRatioHeight);

    struct Case
    {
        uint32_t width, height, fittedWidth, fittedHeight;
        const char* why;
    };
    const Case cases[] {
        { 1000, 1000, 1000, 760, "too tall: the height gives way" },
        { 1200, 760, 1000, 760, "too wide: the width gives way" },
        { 100, 100, 750, 570, "below the smallest scale" },
        { 0, 0, 750, 570, "nothing at all" },
        { 5000, 5000, 2000, 1520, "beyond the largest scale" },
    };
    for (const auto& c : cases)
    {
        uint32_t width = c.width, height = c.height;
        ASSERT_TRUE (gui->adjustSize (p, &width, &height)) << c.why;
        EXPECT_EQ (c.fittedWidth, width) << c.why;
        EXPECT_EQ (c.fittedHeight, height) << c.why;
    }

    // A size off the ratio is refused whole; a fitted one is taken, and the editor fills it.
    EXPECT_FALSE (gui->setSize (p, 1000, 1000));
    EXPECT_FALSE (gui->setSize (p, 0, 0));
    uint32_t width = 0, height = 0;
    ASSERT_TRUE (gui->getSize (p, &width, &height));
    EXPECT_EQ (800u, width);
    EXPECT_EQ (608u, height);
    ASSERT_TRUE (gui->setSize (p, 1000, 760));
    ASSERT_TRUE (gui->getSize (p, &width, &height));
    EXPECT_EQ (1000u, width);
    EXPECT_EQ (760u, height);
    editor.width = width;
    editor.height = height;
    ASSERT_TRUE (editor.waitPainted (showsHeaderAt (1.0)));
    EXPECT_EQ (0.0, editor.spill());
    expectHeaderColours (editor.window->capture(), 1.0);
}

TEST_F (KestrumClapGui, AClickOnTheKeyboardToggleAsksTheHostForTheNewHeight)
{
    auto& plugin = start();
    EmbeddedEditor editor (plugin, session);
    ASSERT_TRUE (editor.isOpen());
    ASSERT_TRUE (editor.waitPainted (showsHeaderAt (openingScale)));
    host.onResizeRequest = [&editor] (uint32_t width, uint32_t height) {
        editor.window->resize (static_cast<int> (width) + 40, static_cast<int> (height) + 40);
        return true;
    };

    // The keyboard toggle sits at (16, 624, 40, 30) in content units; without a window manager
    // the host window lies at the screen's origin, so these are screen pixels too.
    const auto click = [] (double x, double y) {
        const std::string command = "xdotool mousemove " + std::to_string (static_cast<int> (x * openingScale)) + " "
                                    + std::to_string (static_cast<int> (y * openingScale)) + " click 1";
        return std::system (command.c_str()) == 0;
    };
    ASSERT_TRUE (click (36, 639));
    ASSERT_TRUE (runUntil (plugin, [this] { return ! host.resizeRequests.empty(); })) << "the click reached the editor";
    EXPECT_EQ (std::make_pair (800u, 531u), host.resizeRequests.back()) << "the editor without its keyboard: 664 units high";
    EXPECT_GE (host.resizeHintChanges, 1);
    GuiResizeHints hints {};
    ASSERT_TRUE (plugin.gui->getResizeHints (plugin.get(), &hints));
    EXPECT_EQ (125u, hints.aspectRatioWidth) << "1000 : 664";
    EXPECT_EQ (83u, hints.aspectRatioHeight);

    ASSERT_TRUE (click (36, 639)); // the toggle stays where it was
    ASSERT_TRUE (runUntil (plugin, [this] { return host.resizeRequests.size() >= 2; }));
    EXPECT_EQ (std::make_pair (800u, 608u), host.resizeRequests.back());
}

TEST_F (KestrumClapGui, HideAndShowKeepTheEditorWorking)
{
    auto& plugin = start();
    EmbeddedEditor editor (plugin, session);
    ASSERT_TRUE (editor.isOpen());
    ASSERT_TRUE (editor.waitPainted (showsHeaderAt (openingScale)));
    for (int round = 0; round < 3; ++round)
    {
        ASSERT_TRUE (plugin.gui->hide (plugin.get()));
        EXPECT_TRUE (editor.waitGone()) << "round " << round << ": hidden, the host's window shows through";
        ASSERT_TRUE (plugin.gui->show (plugin.get()));
        EXPECT_TRUE (editor.waitPainted (showsHeaderAt (openingScale))) << "round " << round << ": shown again, painted again";
        expectHeaderColours (editor.window->capture(), openingScale);
    }
}

TEST_F (KestrumClapGui, SurvivesRepeatedCreateAndDestroy)
{
    auto& plugin = start();
    uint32_t firstWidth = 0, firstHeight = 0;
    for (int cycle = 0; cycle < 4; ++cycle)
    {
        SCOPED_TRACE ("cycle " + std::to_string (cycle));
        {
            EmbeddedEditor editor (plugin, session);
            ASSERT_TRUE (editor.isOpen());
            EXPECT_TRUE (editor.waitPainted (showsHeaderAt (openingScale)));
            expectHeaderColours (editor.window->capture(), openingScale);
            if (cycle == 0)
            {
                firstWidth = editor.width;
                firstHeight = editor.height;
            }
            EXPECT_EQ (firstWidth, editor.width) << "each editor opens at the size the last one had";
            EXPECT_EQ (firstHeight, editor.height);
        }
        EXPECT_TRUE (host.fds.empty());
    }
    // The instance is still whole: it plays after its editors came and went.
    ASSERT_TRUE (plugin.activate (48000.0, 256));
    EventList notes, none;
    notes.add (note (eventNoteOn, 60, 0, 0.9));
    float peak = peakOf (plugin.process (256, notes));
    for (int block = 1; block < 8; ++block)
        peak = std::max (peak, peakOf (plugin.process (256, none)));
    EXPECT_GT (peak, 1.0e-4f);
}

TEST_F (KestrumClapGui, TwoOpenEditorsShareTheDescriptorsAndHandThemOver)
{
    // The framework's descriptors belong to the process: one host watches them at a time, and
    // when its editor closes the other host takes them over, so the other editor keeps working.
    auto& first = start();
    TestHost otherHost;
    PluginInstance second (library, otherHost, pluginId);
    ASSERT_TRUE (second.init());
    auto firstEditor = std::make_unique<EmbeddedEditor> (first, session);
    EmbeddedEditor secondEditor (second, session);
    ASSERT_TRUE (firstEditor->isOpen());
    ASSERT_TRUE (secondEditor.isOpen());
    EXPECT_FALSE (host.fds.empty());
    EXPECT_TRUE (otherHost.fds.empty()) << "registered once, with the first host";

    firstEditor.reset();
    EXPECT_TRUE (host.fds.empty());
    EXPECT_FALSE (otherHost.fds.empty()) << "handed over to the host whose editor is still open";

    // Served by the other host's descriptors alone, the remaining editor still redraws.
    otherHost.offerTimers = false;
    otherHost.timers.clear();
    ASSERT_TRUE (second.gui->hide (second.get()));
    ASSERT_TRUE (secondEditor.waitGone());
    ASSERT_TRUE (second.gui->show (second.get()));
    EXPECT_TRUE (secondEditor.waitPainted (showsHeaderAt (openingScale)));
    expectHeaderColours (secondEditor.window->capture(), openingScale);
}

TEST_F (KestrumClapGui, HostScaleMultipliesTheWindowSize)
{
    auto& plugin = start();
    const auto* gui = plugin.gui;
    const auto* p = plugin.get();
    uint32_t width1 = 0, height1 = 0, width2 = 0, height2 = 0;
    ASSERT_TRUE (gui->create (p, windowApiX11, false));
    ASSERT_TRUE (gui->setScale (p, 1.0));
    ASSERT_TRUE (gui->getSize (p, &width1, &height1));
    ASSERT_TRUE (gui->setScale (p, 1.5));
    ASSERT_TRUE (gui->getSize (p, &width2, &height2));
    EXPECT_NEAR (1.5 * width1, width2, 1.0);
    EXPECT_NEAR (1.5 * height1, height2, 1.0);
    gui->destroy (p);

    // The scaled editor fills its larger window.
    EmbeddedEditor editor (plugin, session, 1.5);
    ASSERT_TRUE (editor.isOpen());
    EXPECT_EQ (width2, editor.width);
    EXPECT_TRUE (editor.waitPainted (showsHeaderAt (1.5 * openingScale)));
    EXPECT_EQ (0.0, editor.spill());
    expectHeaderColours (editor.window->capture(), 1.5 * openingScale);
}
} // namespace corvane::clap::testing
