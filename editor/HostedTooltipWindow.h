#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zorvek
{
/** A tooltip window for an editor that lives in a host's window. JUCE shows tips only while the
    process counts as the foreground one, which on Linux it stops being as soon as the host's own
    window takes the keyboard focus, and becomes again only after a click into the plug-in. Here a
    tip shows whenever the mouse rests on a component that has one. [message thread] */
class HostedTooltipWindow : public juce::TooltipWindow
{
public:
    using juce::TooltipWindow::TooltipWindow;

    juce::String getTipFor(juce::Component& component) override
    {
        if (juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown()
            || component.isCurrentlyBlockedByAnotherModalComponent())
            return {};
        if (auto* client = dynamic_cast<juce::TooltipClient*>(&component))
            return client->getTooltip();
        return {};
    }
};
} // namespace zorvek
