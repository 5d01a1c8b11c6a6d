#pragma once

#include "tests/support/MessagePump.h"
#include "tests/support/X11HostWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace zorvek::test
{
/** A foreign host's window (X11HostWindow) for an editor of this process: embeds it as hosts do
    and finds its components on the screen. Settling pumps this process's message loop.
    [message thread] */
class ForeignHostWindow : public X11HostWindow
{
public:
    ForeignHostWindow(int width, int height)
        : X11HostWindow(width, height, settle)
    {}

    ~ForeignHostWindow() override
    {
        if (embedded != nullptr)
            embedded->removeFromDesktop();
    }

    /** Parents the component's window into this one and shows it, as a host opens a plug-in window;
        false if it did not come on screen. */
    bool embed(juce::Component& component)
    {
        embedded = &component;
        component.setOpaque(true);
        component.addToDesktop(0, reinterpret_cast<void*>(nativeWindow()));
        component.setVisible(true);
        const bool showing = pumpMessagesUntil([&component] { return component.isShowing(); });
        settle();
        return showing;
    }

    /** Where the host window's top-left corner lies on the screen. */
    juce::Point<int> origin() const { return {originXOnScreen(), originYOnScreen()}; }

    using X11HostWindow::clickAt;
    using X11HostWindow::moveTo;

    /** A left click at a point of the screen. */
    void clickAt(juce::Point<int> screenPosition) { clickAt(screenPosition.x, screenPosition.y); }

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
    void moveTo(juce::Point<int> screenPosition) { moveTo(screenPosition.x, screenPosition.y); }

    /** Types plain characters, as X11HostWindow::type does. */
    void type(const juce::String& text) { X11HostWindow::type(text.toStdString()); }

    /** Lets the editor's side handle what the server has delivered. */
    static void settle() { pumpMessages(60); }

private:
    juce::Component* embedded = nullptr;
};
} // namespace zorvek::test
