#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

// Xlib's macros collide with names used by JUCE and the tests.
#undef None
#undef Bool
#undef Status
#undef KeyPress

namespace zorvek::test
{
/** A plug-in host's window on its own X connection, into which a plug-in embeds its editor (the
    editor's window becomes a child of a window the plug-in did not create). Like a GTK host, it
    keeps the keyboard focus on a 1 x 1 proxy child of its own until the plug-in takes it. Input is
    sent with XTest, so it travels the same road as a user's: the server delivers keys to whichever
    window holds the focus. After each input it calls settle, which lets the plug-in's side handle
    what the server delivered. [message thread of the test] */
class X11HostWindow
{
public:
    X11HostWindow(int width, int height, std::function<void()> settleToUse)
        : display(XOpenDisplay(nullptr))
        , settle(std::move(settleToUse))
    {
        if (display == nullptr)
            throw std::runtime_error("no X display");
        int event = 0, error = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(display, &event, &error, &major, &minor))
            throw std::runtime_error("the X server has no XTest");
        const auto root = DefaultRootWindow(display);
        window = XCreateSimpleWindow(display,
                                     root,
                                     originX,
                                     originY,
                                     static_cast<unsigned>(width),
                                     static_cast<unsigned>(height),
                                     0,
                                     0,
                                     0x303030);
        XSetWindowAttributes attributes{};
        attributes.event_mask = KeyPressMask | FocusChangeMask;
        focusProxy = XCreateWindow(display,
                                   window,
                                   -1,
                                   -1,
                                   1,
                                   1,
                                   0,
                                   0,
                                   InputOnly,
                                   CopyFromParent,
                                   CWEventMask,
                                   &attributes);
        XMapWindow(display, focusProxy);
        XMapWindow(display, window);
        XSync(display, False);
        takeFocus();
    }

    virtual ~X11HostWindow()
    {
        XDestroyWindow(display, window);
        XCloseDisplay(display);
    }

    X11HostWindow(const X11HostWindow&) = delete;
    X11HostWindow& operator=(const X11HostWindow&) = delete;

    /** The window a plug-in is given as its parent. */
    ::Window nativeWindow() const { return window; }

    /** The host's own widgets take the keyboard focus, as after a click into the host's window. */
    void takeFocus()
    {
        XSetInputFocus(display, focusProxy, RevertToParent, CurrentTime);
        XSync(display, False);
    }

    /** Whether the host's own focus window holds the focus. */
    bool hostHasFocus() const
    {
        ::Window focused = 0;
        int revert = 0;
        XGetInputFocus(display, &focused, &revert);
        return focused == focusProxy;
    }

    /** Where the host window's top-left corner lies on the screen. */
    int originXOnScreen() const { return originX; }
    int originYOnScreen() const { return originY; }

    /** Whether a window the plug-in embedded into this one is on screen. */
    bool embeddedWindowShowing() const
    {
        ::Window root = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned count = 0;
        bool showing = false;
        if (XQueryTree(display, window, &root, &parent, &children, &count) == 0)
            return false;
        for (unsigned i = 0; i < count && !showing; ++i)
        {
            XWindowAttributes attributes{};
            showing = children[i] != focusProxy
                      && XGetWindowAttributes(display, children[i], &attributes)
                      && attributes.map_state == IsViewable;
        }
        XFree(children);
        return showing;
    }

    /** A left click at a point of the screen. */
    void clickAt(int x, int y)
    {
        moveTo(x, y);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XSync(display, False);
        settle();
    }

    /** Moves the pointer to a point of the screen without clicking. */
    void moveTo(int x, int y)
    {
        XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
        XSync(display, False);
        settle();
    }

    /** Types plain characters (lower-case letters, digits, '.', '-', space, '\n' for Return) as
        key presses and releases. */
    void type(const std::string& text)
    {
        for (const char character : text)
        {
            const auto keycode =
                XKeysymToKeycode(display, XStringToKeysym(keysymName(character).c_str()));
            XTestFakeKeyEvent(display, keycode, True, CurrentTime);
            XTestFakeKeyEvent(display, keycode, False, CurrentTime);
            XSync(display, False);
            settle();
        }
    }

private:
    static std::string keysymName(char character)
    {
        switch (character)
        {
        case '.':
            return "period";
        case '-':
            return "minus";
        case ' ':
            return "space";
        case '\n':
            return "Return";
        default:
            return std::string(1, character);
        }
    }

    static constexpr int originX = 40;
    static constexpr int originY = 30;
    Display* display = nullptr;
    ::Window window = 0;
    ::Window focusProxy = 0;
    std::function<void()> settle;
};
} // namespace zorvek::test
