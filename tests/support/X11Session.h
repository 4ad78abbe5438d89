// The X server as the GUI tests meet it: our own connection, the window-manager
// atoms a desktop would already have, a record of X errors instead of the
// default handler's exit, and plain host windows whose pixels can be read back.
//
// A bare Xvfb has no window manager and no other client, so atoms such as
// WM_PROTOCOLS and WM_STATE do not exist yet. JUCE looks them up without
// creating them (XInternAtom with only_if_exists) when it opens its display,
// then sets WM_PROTOCOLS on every window it creates and reads WM_STATE whenever
// it asks whether a window is minimised: with the atoms missing those requests
// name atom None and fail with BadAtom. A JUCE application installs its own
// error handler, which swallows the error; a console program or a plug-in's
// host does not, and Xlib's default handler ends the process. So the session
// creates those atoms before any framework opens the display, and counts every
// X error, so a test can require that none happened.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

struct _XDisplay;

namespace corvane::testing
{
/** Pixels read back from the screen, 0xRRGGBB, row by row. */
struct Capture
{
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    uint32_t at (int x, int y) const { return pixels[static_cast<size_t> (y) * static_cast<size_t> (width) + static_cast<size_t> (x)]; }
    /** Share of the pixels in [x0, x1) x [y0, y1) whose colour is none of colours. */
    double shareOtherThan (std::initializer_list<uint32_t> colours, int x0, int y0, int x1, int y1) const;
    /** Writes a binary PPM (for looking at a failure). */
    bool savePpm (const std::string& path) const;
};

class X11Session
{
public:
    /** Opens $DISPLAY, creates the window-manager atoms and starts recording X errors. */
    X11Session();
    ~X11Session();
    X11Session (const X11Session&) = delete;
    X11Session& operator= (const X11Session&) = delete;

    bool isOpen() const { return display != nullptr; }
    _XDisplay* get() const { return display; }
    /** Sends what is queued and waits until the server has handled it. */
    void sync() const;

    /** What the screen shows in a rectangle of the root window, after a sync. */
    Capture captureScreen (int x, int y, int width, int height) const;

    /** The window that holds the input focus: keys typed go there (or to a window inside it
        under the pointer). 0 for none. */
    unsigned long inputFocus() const;
    /** Whether window is ancestor itself or lies inside it. */
    bool isInside (unsigned long window, unsigned long ancestor) const;
    /** The screen position of a window's top-left corner. */
    std::pair<int, int> screenPositionOf (unsigned long window) const;

    /** A left click at a point of the screen, through the X server's input (xdotool). */
    static bool click (int x, int y);
    /** Moves the pointer to a point of the screen without clicking. */
    static bool movePointer (int x, int y);
    /** Types keys, named as X names them (Left, Return, space), to whatever window
        holds the input focus. */
    static bool typeKeys (const std::string& keyNames);

    /** X errors seen by any connection of this process since the session opened. */
    static int errorCount();
    /** A line about the last X error, for failure messages. */
    static std::string lastError();

private:
    _XDisplay* display = nullptr;
};

/** A top-level window of a host, filled with one colour, where a plug-in embeds its editor. */
class HostWindow
{
public:
    HostWindow (const X11Session& session, int width, int height, uint32_t backgroundRgb);
    ~HostWindow();
    HostWindow (const HostWindow&) = delete;
    HostWindow& operator= (const HostWindow&) = delete;

    /** The X11 window id a plug-in is given as its parent. */
    unsigned long id() const { return window; }
    void resize (int width, int height);
    /** What the screen shows inside the window (its children included), after a sync. */
    Capture capture() const;
    /** The screen position of the window's top-left corner. */
    std::pair<int, int> screenPosition() const { return session.screenPositionOf (window); }

    /** Takes the keyboard as a desktop toolkit's window does: the input focus goes to a small
        window of its own inside, and back there whenever the window manager offers the window
        the focus, so keys reach it wherever the pointer is. */
    void takeKeyboard();
    /** The window that receives this host's keys, once it took the keyboard. */
    unsigned long keyboardWindow() const { return keyProxy; }
    /** Handles what the server sent: the window manager's focus offers, and keys. A host does
        this in its main loop; tests call it while they wait. */
    void serve();
    /** Names of the keys this host received since it took the keyboard, in order. */
    std::vector<std::string> keysReceived;

private:
    const X11Session& session;
    unsigned long window = 0;
    unsigned long keyProxy = 0;
    int width;
    int height;
};
} // namespace corvane::testing
