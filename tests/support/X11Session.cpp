// The X server as the GUI tests meet it; see X11Session.h.
#include "tests/support/X11Session.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace corvane::testing
{
namespace
{
    // The count and text are written by the Xlib error handler and read by errorCount and
    // lastError, so all three are touched only under this one lock.
    std::mutex errorLock;
    int errors = 0;
    std::string lastErrorText;

    // Installed as Xlib's error handler, so a failed request is counted and described rather than
    // ending the test program as Xlib's default handler would; Xlib ignores the returned value.
    int recordError (Display* display, XErrorEvent* event)
    {
        // Zeroed so the buffer stays terminated even if XGetErrorText writes nothing into it.
        char text[128] = {};
        XGetErrorText (display, event->error_code, text, sizeof (text));
        const std::lock_guard<std::mutex> lock (errorLock);
        ++errors;
        // Only the latest error's text is kept, with the failing request's code appended, e.g. "
        // (request 15)" for request code 15.
        lastErrorText = std::string (text) + " (request " + std::to_string (event->request_code) + ")";
        return 0;
    }

    // The atoms a desktop's window manager (or any toolkit's first window) creates, and that
    // JUCE only looks up yet uses regardless: the protocols list it sets on each window, and
    // the window-manager state it reads whenever it asks whether a window is minimised.
    const char* const windowManagerAtoms[] { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING", "WM_STATE", "WM_CHANGE_STATE" };
} // namespace

X11Session::X11Session()
{
    // A null name asks Xlib for the display named by the DISPLAY variable; if none can be opened,
    // display stays null and sync and the destructor then do nothing.
    display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return;
    // Xlib's error handler is process-wide, not per display, so errors from any connection in the
    // process reach recordError.
    XSetErrorHandler (recordError);
    // With only_if_exists False each name is created if absent, so the atoms exist before any
    // window of the framework looks them up.
    for (const char* name : windowManagerAtoms)
        XInternAtom (display, name, False);
    // The round trip makes sure the server has created the atoms before the constructor returns.
    sync();
}

X11Session::~X11Session()
{
    if (display != nullptr)
        XCloseDisplay (display);
}

void X11Session::sync() const
{
    if (display != nullptr)
        XSync (display, False);
}

int X11Session::errorCount()
{
    const std::lock_guard<std::mutex> lock (errorLock);
    return errors;
}

std::string X11Session::lastError()
{
    const std::lock_guard<std::mutex> lock (errorLock);
    return lastErrorText;
}

// Counts pixels of the rectangle [x0, x1) x [y0, y1), clipped to the capture, whose colour is not
// in the list; e.g. 25 such pixels in a 10 x 10 area give 0.25; an empty or off-capture rectangle
// gives 0.
double Capture::shareOtherThan (std::initializer_list<uint32_t> colours, int x0, int y0, int x1, int y1) const
{
    long total = 0, other = 0;
    for (int y = std::max (0, y0); y < std::min (height, y1); ++y)
        for (int x = std::max (0, x0); x < std::min (width, x1); ++x)
        {
            ++total;
            other += std::find (colours.begin(), colours.end(), at (x, y)) == colours.end() ? 1 : 0;
        }
    return total > 0 ? static_cast<double> (other) / static_cast<double> (total) : 0.0;
}

bool Capture::savePpm (const std::string& path) const
{
    FILE* file = std::fopen (path.c_str(), "wb");
    if (file == nullptr)
        return false;
    std::fprintf (file, "P6\n%d %d\n255\n", width, height);
    for (const uint32_t p : pixels)
    {
        // Each cast keeps the low byte of its shift, giving red, green and blue of a 0xRRGGBB
        // pixel.
        const unsigned char rgb[3] { static_cast<unsigned char> (p >> 16), static_cast<unsigned char> (p >> 8), static_cast<unsigned char> (p) };
        std::fwrite (rgb, 1, 3, file);
    }
    // Success needs fclose to succeed too, since it flushes the buffered pixel data.
    return std::fclose (file) == 0;
}

HostWindow::HostWindow (const X11Session& sessionToUse, int w, int h, uint32_t backgroundRgb)
    : session (sessionToUse), width (w), height (h)
{
    Display* display = session.get();
    const int screen = DefaultScreen (display);
    // On the screen's default 24-bit true-colour visual a pixel value is its RGB.
    window = XCreateSimpleWindow (display, RootWindow (display, screen), 0, 0, static_cast<unsigned> (w), static_cast<unsigned> (h), 0, 0, backgroundRgb);
    // What every host's top-level window says: it can be asked to close.
    Atom deleteWindow = XInternAtom (display, "WM_DELETE_WINDOW", False);
    // Only WM_DELETE_WINDOW for now; takeKeyboard later replaces the list to add WM_TAKE_FOCUS.
    XSetWMProtocols (display, window, &deleteWindow, 1);
    XStoreName (display, window, "Kestrum test host");
    // Structure events are selected so the loop below can wait for MapNotify.
    XSelectInput (display, window, StructureNotifyMask);
    XMapWindow (display, window);
    // Without a window manager the map is immediate; wait until the server says so.
    for (XEvent event;;)
    {
        // Blocks until a structure event for this window arrives; events other than MapNotify are
        // consumed and skipped.
        XWindowEvent (display, window, StructureNotifyMask, &event);
        if (event.type == MapNotify)
            break;
    }
    session.sync();
}

HostWindow::~HostWindow()
{
    XDestroyWindow (session.get(), window);
    session.sync();
}

void HostWindow::takeKeyboard()
{
    Display* display = session.get();
    // The key proxy is made once; later calls only move the input focus back to it.
    if (keyProxy == 0)
    {
        // Out of sight at (-1, -1), as toolkits keep theirs; input-only, it draws nothing.
        XSetWindowAttributes attributes {};
        attributes.event_mask = KeyPressMask | KeyReleaseMask | FocusChangeMask;
        // A child of the host window with its own event mask, so key and focus events on it come
        // to this connection, where serve reads them.
        keyProxy = XCreateWindow (display, window, -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent, CWEventMask, &attributes);
        XMapWindow (display, keyProxy);
        Atom protocols[] { XInternAtom (display, "WM_DELETE_WINDOW", False), XInternAtom (display, "WM_TAKE_FOCUS", False) };
        // Advertising WM_TAKE_FOCUS lets another client ask the host to take the focus, which
        // serve answers.
        XSetWMProtocols (display, window, protocols, 2);
    }
    // The proxy must be viewable before XSetInputFocus, which otherwise fails with BadMatch; the
    // sync makes the map reach the server first.
    session.sync();
    // Should the proxy stop being viewable, the focus reverts to the host window.
    XSetInputFocus (display, keyProxy, RevertToParent, CurrentTime);
    session.sync();
}

void HostWindow::serve()
{
    Display* display = session.get();
    const Atom protocols = XInternAtom (display, "WM_PROTOCOLS", False);
    const Atom takeFocus = XInternAtom (display, "WM_TAKE_FOCUS", False);
    // Drains only events already queued, without blocking, so the host's loop must call serve
    // repeatedly.
    while (XPending (display) > 0)
    {
        XEvent event;
        XNextEvent (display, &event);
        // A take-focus message carries its timestamp in data.l[1]; it is ignored until
        // takeKeyboard has made the proxy.
        if (event.type == ClientMessage && event.xclient.window == window && event.xclient.message_type == protocols
            && static_cast<Atom> (event.xclient.data.l[0]) == takeFocus && keyProxy != 0)
            XSetInputFocus (display, keyProxy, RevertToParent, static_cast<Time> (event.xclient.data.l[1]));
        else if (event.type == KeyPress && event.xkey.window == keyProxy)
        {
            // Index 0 gives the unshifted keysym's name, e.g. "Return" or "space", the same names
            // typeKeys sends.
            const char* name = XKeysymToString (XLookupKeysym (&event.xkey, 0));
            keysReceived.push_back (name != nullptr ? name : "?");
        }
    }
    session.sync();
}

void HostWindow::resize (int w, int h)
{
    // The stored size is the area capture reads.
    width = w;
    height = h;
    XResizeWindow (session.get(), window, static_cast<unsigned> (w), static_cast<unsigned> (h));
    session.sync();
}

Capture X11Session::captureScreen (int x, int y, int width, int height) const
{
    sync();
    Capture result;
    // Reads the root window, so whatever is on screen there is seen; an area off the screen can
    // make this fail, leaving the capture without pixels.
    XImage* image = XGetImage (display, DefaultRootWindow (display), x, y, static_cast<unsigned> (width), static_cast<unsigned> (height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return result;
    result.width = width;
    result.height = height;
    result.pixels.resize (static_cast<size_t> (width) * static_cast<size_t> (height));
    // Row-major: pixel (column, row) is stored at row * width + column, masked to 0xRRGGBB so it
    // compares directly with colour constants.
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            result.pixels[static_cast<size_t> (row) * static_cast<size_t> (width) + static_cast<size_t> (column)] =
                static_cast<uint32_t> (XGetPixel (image, column, row) & 0xffffff);
    XDestroyImage (image);
    return result;
}

unsigned long X11Session::inputFocus() const
{
    ::Window focus = 0;
    int revertTo = 0;
    XGetInputFocus (display, &focus, &revertTo);
    // PointerRoot is reported as 0, so it never equals a window's id.
    return focus == PointerRoot ? 0 : focus;
}

bool X11Session::isInside (unsigned long window, unsigned long ancestor) const
{
    // Walks up the parents; the root's parent is 0, which ends the loop, and a failed query, such
    // as on a destroyed window, counts as not inside.
    for (::Window w = window; w != 0;)
    {
        if (w == ancestor)
            return true;
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree (display, w, &root, &parent, &children, &count) == 0)
            return false;
        if (children != nullptr)
            XFree (children);
        w = parent;
    }
    return false;
}

std::pair<int, int> X11Session::screenPositionOf (unsigned long window) const
{
    int x = 0, y = 0;
    ::Window child = 0;
    // Translates the window's origin into root coordinates, i.e. its position on the screen.
    XTranslateCoordinates (display, window, DefaultRootWindow (display), 0, 0, &x, &y, &child);
    return { x, y };
}

bool X11Session::click (int x, int y)
{
    const auto command = "xdotool mousemove " + std::to_string (x) + " " + std::to_string (y) + " click 1";
    // Runs xdotool through the shell; true only on exit status 0, so a missing xdotool gives
    // false.
    return std::system (command.c_str()) == 0;
}

bool X11Session::movePointer (int x, int y)
{
    const auto command = "xdotool mousemove " + std::to_string (x) + " " + std::to_string (y);
    return std::system (command.c_str()) == 0;
}

bool X11Session::typeKeys (const std::string& keyNames)
{
    // The shell splits keyNames into separate keys, e.g. "Left Right" sends two, 20 ms apart.
    const auto command = "xdotool key --delay 20 " + keyNames;
    return std::system (command.c_str()) == 0;
}

Capture HostWindow::capture() const
{
    // Read from the root window, so the embedded editor's window is seen whatever its visual.
    Display* display = session.get();
    int x = 0, y = 0;
    ::Window child = 0;
    // The host window's origin on the screen, so its own width and height can be read from the
    // root.
    XTranslateCoordinates (display, window, DefaultRootWindow (display), 0, 0, &x, &y, &child);
    return session.captureScreen (x, y, width, height);
}
} // namespace corvane::testing
