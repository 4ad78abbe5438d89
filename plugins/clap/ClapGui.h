// The editor inside a CLAP host's window: the gui extension for X11, embedded
// only. The processor's editor sits in a frame that the framework puts on the
// desktop as a child of the host's window; the host's scale reaches the editor
// as a transform (X11 sizes are physical pixels, the editor's own are not), and
// sizes the host proposes are fitted to the editor's limits and aspect ratio.
// While the editor is open the framework's file descriptors are served by the
// host's loop (HostFdLoop), so the window paints and takes input between the
// host's timer ticks too.
#pragma once

#include "plugins/clap/ClapExtensions.h"
#include "plugins/clap/HostFdLoop.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace corvane::clap
{
class ClapGui
{
public:
    /** Main thread; the host's gui and posix-fd-support extensions are looked up here. */
    ClapGui (juce::AudioProcessor& processor, const Host& host);
    ~ClapGui();

    /** True for an embedded X11 window: the only kind this editor offers. */
    static bool isApiSupported (const char* api, bool isFloating);
    bool create (const char* api, bool isFloating);
    void destroy();
    bool setScale (double scale);
    bool getSize (uint32_t& width, uint32_t& height) const;
    bool canResize() const;
    bool getResizeHints (GuiResizeHints& hints) const;
    bool adjustSize (uint32_t& width, uint32_t& height) const;
    bool setSize (uint32_t width, uint32_t height);
    bool setParent (const Window& window);
    bool show();
    bool hide();

    /** The open editor, or null. */
    juce::AudioProcessorEditor* editor() const;

private:
    class Frame;

    juce::AudioProcessor& processor;
    const Host& host;
    const HostGui* hostGui = nullptr;
    const HostPosixFdSupport* hostFds = nullptr;
    juce::SharedResourcePointer<HostFdLoop> fdLoop;
    std::unique_ptr<Frame> frame;
    double scale = 1.0;
    bool shown = false;
};
} // namespace corvane::clap
