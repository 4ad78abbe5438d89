// The editor inside a CLAP host's window; see ClapGui.h.
#include "plugins/clap/ClapGui.h"

#include "plugins/clap/GuiSizing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

namespace corvane::clap
{
namespace
{
    // Host scales outside this range are not screens but mistakes.
    constexpr double minScale = 0.25;
    constexpr double maxScale = 8.0;
    // A proposed size this close to a usable one (rounding to whole pixels) is taken as it is.
    constexpr double sizeTolerancePixels = 1.0;

    uint32_t pixels (double size) { return static_cast<uint32_t> (std::lround (std::max (0.0, size))); }
} // namespace

/** The component on the desktop: holds the editor at the host's scale and keeps its own
    size (the host window's pixels) in step with the editor's, both ways. */
class ClapGui::Frame : public juce::Component
{
public:
    Frame (juce::AudioProcessorEditor* editorToOwn, double scale, std::function<void()> resizedByEditor)
        : owned (editorToOwn), onEditorResized (std::move (resizedByEditor))
    {
        setOpaque (true);
        addAndMakeVisible (*owned);
        setScale (scale);
    }

    juce::AudioProcessorEditor& editor() const { return *owned; }

    /** Shows the editor at the host's scale; the frame takes the editor's scaled size. */
    void setScale (double scale)
    {
        hostScale = scale;
        const juce::ScopedValueSetter<bool> guard (followingHost, true);
        owned->setScaleFactor (static_cast<float> (scale));
        fitToEditor();
    }

    /** The host's size in pixels: the editor gets it in its own units. */
    void setHostSize (int width, int height)
    {
        const juce::ScopedValueSetter<bool> guard (followingHost, true);
        setSize (width, height);
        owned->setSize (juce::roundToInt (width / hostScale), juce::roundToInt (height / hostScale));
    }

    /** The editor's limits and aspect ratio in host pixels. */
    SizeLimits limits() const
    {
        SizeLimits result;
        if (auto* constrainer = owned->getConstrainer())
        {
            result.minWidth = constrainer->getMinimumWidth() * hostScale;
            result.minHeight = constrainer->getMinimumHeight() * hostScale;
            result.maxWidth = constrainer->getMaximumWidth() * hostScale;
            result.maxHeight = constrainer->getMaximumHeight() * hostScale;
            result.aspect = constrainer->getFixedAspectRatio();
        }
        return result;
    }

    void childBoundsChanged (juce::Component* child) override
    {
        if (child != owned.get() || followingHost)
            return;
        // The editor changed its own size (its keyboard shown or hidden): the host window follows.
        fitToEditor();
        if (onEditorResized)
            onEditorResized();
    }

private:
    void fitToEditor()
    {
        const auto area = getLocalArea (owned.get(), owned->getLocalBounds());
        setSize (area.getWidth(), area.getHeight());
    }

    std::unique_ptr<juce::AudioProcessorEditor> owned;
    std::function<void()> onEditorResized;
    double hostScale = 1.0;
    bool followingHost = false;
};

ClapGui::ClapGui (juce::AudioProcessor& processorToShow, const Host& hostToUse) : processor (processorToShow), host (hostToUse)
{
    if (host.getExtension == nullptr)
        return;
    hostGui = static_cast<const HostGui*> (host.getExtension (&host, extGui));
    const auto* fds = static_cast<const HostPosixFdSupport*> (host.getExtension (&host, extPosixFdSupport));
    if (fds != nullptr && fds->registerFd != nullptr && fds->unregisterFd != nullptr)
        hostFds = fds;
}

ClapGui::~ClapGui() { destroy(); }

bool ClapGui::isApiSupported (const char* api, bool isFloating)
{
    return ! isFloating && api != nullptr && std::strcmp (api, windowApiX11) == 0;
}

bool ClapGui::create (const char* api, bool isFloating)
{
    if (frame != nullptr || ! isApiSupported (api, isFloating))
        return false;
    auto* editor = processor.createEditorIfNeeded();
    if (editor == nullptr)
        return false;
    frame = std::make_unique<Frame> (editor, scale, [this] {
        if (hostGui == nullptr)
            return;
        // The editor's limits and aspect ratio may have moved with its size.
        if (hostGui->resizeHintsChanged != nullptr)
            hostGui->resizeHintsChanged (&host);
        if (hostGui->requestResize != nullptr)
            hostGui->requestResize (&host, static_cast<uint32_t> (frame->getWidth()), static_cast<uint32_t> (frame->getHeight()));
    });
    if (hostFds != nullptr)
        fdLoop->attach (host, *hostFds);
    return true;
}

void ClapGui::destroy()
{
    if (frame == nullptr)
        return;
    if (frame->isOnDesktop())
        frame->removeFromDesktop();
    frame.reset(); // the editor goes with it, telling the processor
    if (hostFds != nullptr)
        fdLoop->detach (host);
    shown = false;
}

bool ClapGui::setScale (double newScale)
{
    if (! std::isfinite (newScale) || newScale < minScale || newScale > maxScale)
        return false;
    scale = newScale;
    if (frame != nullptr)
        frame->setScale (scale);
    return true;
}

bool ClapGui::getSize (uint32_t& width, uint32_t& height) const
{
    if (frame == nullptr)
        return false;
    width = static_cast<uint32_t> (frame->getWidth());
    height = static_cast<uint32_t> (frame->getHeight());
    return true;
}

bool ClapGui::canResize() const { return frame != nullptr && frame->editor().isResizable(); }

bool ClapGui::getResizeHints (GuiResizeHints& hints) const
{
    if (frame == nullptr)
        return false;
    const bool resizable = canResize();
    const auto ratio = wholeNumberRatio (frame->limits().aspect);
    hints = {};
    hints.canResizeHorizontally = resizable;
    hints.canResizeVertically = resizable;
    hints.preserveAspectRatio = resizable && ratio.width > 0;
    hints.aspectRatioWidth = hints.preserveAspectRatio ? ratio.width : 0;
    hints.aspectRatioHeight = hints.preserveAspectRatio ? ratio.height : 0;
    return true;
}

bool ClapGui::adjustSize (uint32_t& width, uint32_t& height) const
{
    if (! canResize())
        return false;
    const auto fitted = fitSize ({ static_cast<double> (width), static_cast<double> (height) }, frame->limits());
    width = pixels (fitted.width);
    height = pixels (fitted.height);
    return true;
}

bool ClapGui::setSize (uint32_t width, uint32_t height)
{
    if (frame == nullptr)
        return false;
    if (width == static_cast<uint32_t> (frame->getWidth()) && height == static_cast<uint32_t> (frame->getHeight()))
        return true;
    if (! canResize())
        return false;
    // A size the editor cannot take is refused whole: the window keeps its last usable size.
    const auto fitted = fitSize ({ static_cast<double> (width), static_cast<double> (height) }, frame->limits());
    if (std::abs (fitted.width - width) > sizeTolerancePixels || std::abs (fitted.height - height) > sizeTolerancePixels)
        return false;
    frame->setHostSize (static_cast<int> (width), static_cast<int> (height));
    return true;
}

bool ClapGui::setParent (const Window& window)
{
    if (frame == nullptr || window.api == nullptr || std::strcmp (window.api, windowApiX11) != 0 || window.x11 == 0)
        return false;
    frame->addToDesktop (0, reinterpret_cast<void*> (window.x11));
    frame->setVisible (shown);
    return frame->isOnDesktop();
}

bool ClapGui::show()
{
    if (frame == nullptr)
        return false;
    shown = true;
    frame->setVisible (true);
    return true;
}

bool ClapGui::hide()
{
    if (frame == nullptr)
        return false;
    shown = false;
    frame->setVisible (false);
    return true;
}

juce::AudioProcessorEditor* ClapGui::editor() const { return frame != nullptr ? &frame->editor() : nullptr; }
} // namespace corvane::clap
