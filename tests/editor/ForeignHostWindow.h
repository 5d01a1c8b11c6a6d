#pragma once

#include "support/MessagePump.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <stdexcept>

// Xlib's macros collide with names used by JUCE and the tests.
#undef None
#undef Bool
#undef Status
#undef KeyPress

namespace zorvek::test
{
/** A plug-in host's window on its own X connection, into which an editor is embedded the way
    hosts do it (the editor's window becomes a child of a window the plug-in did not create). Like
    a GTK host, it keeps the keyboard focus on a 1 x 1 proxy child of its own until the plug-in
    takes it. Input is sent with XTest, so it travels the same road as a user's: the server
    delivers keys to whichever window holds the focus. [message thread] */
class ForeignHostWindow
{
public:
    ForeignHostWindow(int width, int height)
        : display(XOpenDisplay(nullptr))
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

    ~ForeignHostWindow()
    {
        if (embedded != nullptr)
            embedded->removeFromDesktop();
        XDestroyWindow(display, window);
        XCloseDisplay(display);
    }

    ForeignHostWindow(const ForeignHostWindow&) = delete;
    ForeignHostWindow& operator=(const ForeignHostWindow&) = delete;

    /** Parents the component's window into this one and shows it, as a host opens a plug-in window;
        false if it did not come on screen. */
    bool embed(juce::Component& component)
    {
        embedded = &component;
        component.setOpaque(true);
        component.addToDesktop(0, reinterpret_cast<void*>(window));
        component.setVisible(true);
        const bool showing = pumpMessagesUntil([&component] { return component.isShowing(); });
        settle();
        return showing;
    }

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
    juce::Point<int> origin() const { return {originX, originY}; }

    /** A left click at a point of the screen. */
    void clickAt(juce::Point<int> screenPosition)
    {
        moveTo(screenPosition);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XSync(display, False);
        settle();
    }

    /** Where a component's centre lies on the screen. Inside the embedded component it is worked
        out from the host window, whose screen position JUCE learns only later from the server. */
    juce::Point<int> centreOf(const juce::Component& component) const
    {
        const auto centre = component.getLocalBounds().getCentre();
        if (embedded != nullptr && (embedded == &component || embedded->isParentOf(&component)))
            return origin() + embedded->getLocalPoint(&component, centre);
        return component.localPointToGlobal(centre);
    }

    /** A left click in the middle of a component that is on the screen. */
    void click(const juce::Component& component) { clickAt(centreOf(component)); }

    /** Moves the pointer to a point of the screen without clicking. */
    void moveTo(juce::Point<int> screenPosition)
    {
        XTestFakeMotionEvent(display, -1, screenPosition.x, screenPosition.y, CurrentTime);
        XSync(display, False);
        settle();
    }

    /** Types plain characters (lower-case letters, digits, '.', '-', space, '\n' for Return) as
        key presses and releases. */
    void type(const juce::String& text)
    {
        for (auto character : text)
        {
            const auto name = keysymName(character);
            const auto keycode = XKeysymToKeycode(display, XStringToKeysym(name.toRawUTF8()));
            XTestFakeKeyEvent(display, keycode, True, CurrentTime);
            XTestFakeKeyEvent(display, keycode, False, CurrentTime);
            XSync(display, False);
            settle();
        }
    }

    /** Lets the editor's side handle what the server has delivered. */
    static void settle() { pumpMessages(60); }

private:
    static juce::String keysymName(juce::juce_wchar character)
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
            return juce::String::charToString(character);
        }
    }

    static constexpr int originX = 40;
    static constexpr int originY = 30;
    Display* display = nullptr;
    ::Window window = 0;
    ::Window focusProxy = 0;
    juce::Component* embedded = nullptr;
};
} // namespace zorvek::test
