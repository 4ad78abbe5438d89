// The framework keeps its X headers to itself unless asked (the request means
// nothing on other systems); with them come its own display connection and its
// table of X functions.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "standalone/WindowSystem.h"

#if JUCE_LINUX || JUCE_BSD
 // Where the framework's plug-in clients reach the message loop's reading of a connection.
 #include <juce_events/native/juce_linux_EventLoopInternal.h>
#endif

namespace corvane::windowSystem
{
#if JUCE_LINUX || JUCE_BSD

namespace
{
::Display* frameworkDisplay()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    return windowSystem != nullptr && windowSystem->isX11Available() ? windowSystem->getDisplay() : nullptr;
}
} // namespace

bool reportHeldKeysAsOnePress()
{
    auto* display = frameworkDisplay();
    if (display == nullptr)
        return false;

    // The framework loads the X library at run time rather than linking it, and its
    // table has no entry for this call: it is looked up in the library it loaded.
    using SetDetectableAutoRepeat = Bool (*) (::Display*, Bool, Bool*);
    juce::DynamicLibrary x11 ("libX11.so.6");
    const auto setDetectable = reinterpret_cast<SetDetectableAutoRepeat> (x11.getFunction ("XkbSetDetectableAutoRepeat"));
    if (setDetectable == nullptr)
        return false;

    // The setting belongs to the connection, so it must be the framework's own.
    juce::XWindowSystemUtilities::ScopedXLock lock;
    Bool supported = False;
    return setDetectable (display, True, &supported) == True;
}

void waitUntilShownInPlace (juce::Component& window, int timeoutMs)
{
    auto* display = frameworkDisplay();
    auto* peer = window.getPeer();
    if (display == nullptr || peer == nullptr)
        return;

    const auto handle = (::Window) peer->getNativeHandle();
    const auto wanted = juce::Desktop::getInstance().getDisplays().logicalToPhysical (peer->getBounds());
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    auto& x11 = *juce::X11Symbols::getInstance();

    for (;;)
    {
        {
            juce::XWindowSystemUtilities::ScopedXLock lock;
            XWindowAttributes attributes {};
            ::Window child = 0;
            int x = 0, y = 0;
            // The position on the screen, inside whatever frame the manager put around it.
            if (x11.xGetWindowAttributes (display, handle, &attributes) == 0
                || x11.xTranslateCoordinates (display, handle, attributes.root, 0, 0, &x, &y, &child) == 0)
                return;
            const juce::Rectangle<int> shown (x, y, attributes.width, attributes.height);
            if (attributes.map_state == IsViewable && shown == wanted)
                return;
        }
        if (juce::Time::getMillisecondCounter() >= deadline)
            return;
        juce::Thread::sleep (5);
    }
}

QueuedEventDispatcher::QueuedEventDispatcher()
{
    if (frameworkDisplay() != nullptr)
        startTimer (intervalMs);
}

QueuedEventDispatcher::~QueuedEventDispatcher()
{
    stopTimer();
}

void QueuedEventDispatcher::timerCallback()
{
    auto* display = frameworkDisplay();
    if (display == nullptr)
        return;

    auto& x11 = *juce::X11Symbols::getInstance();
    int connection = -1;
    {
        // Counts what is already read; asks the server nothing.
        juce::XWindowSystemUtilities::ScopedXLock lock;
        if (x11.xEventsQueued (display, QueuedAlready) == 0)
            return;
        connection = x11.xConnectionNumber (display);
    }
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (connection);
}

#else

bool reportHeldKeysAsOnePress() { return true; }
void waitUntilShownInPlace (juce::Component&, int) {}
QueuedEventDispatcher::QueuedEventDispatcher() {}
QueuedEventDispatcher::~QueuedEventDispatcher() = default;
void QueuedEventDispatcher::timerCallback() {}

#endif
} // namespace corvane::windowSystem
