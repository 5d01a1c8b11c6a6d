#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace zorvek
{
/** Sets up the "Close" button of a full-window overlay: its ID, colours, and a click that calls
    the overlay's onClose when one is set. [message thread] */
inline void setUpOverlayCloseButton(juce::TextButton& button,
                                    const juce::String& componentId,
                                    const std::function<void()>& onClose)
{
    button.setButtonText("Close");
    button.setComponentID(componentId);
    button.setColour(juce::TextButton::buttonColourId, juce::Colour(0xff202026));
    button.setColour(juce::TextButton::textColourOffId, juce::Colour(0xd9ffffff));
    button.onClick = [&onClose] {
        if (onClose)
            onClose();
    };
}

/** Styles a small button of a top row (the editor's preset and settings buttons, the settings
    panel's "?"): its ID, text and translucent dark colours. [message thread] */
inline void
styleTopButton(juce::TextButton& button, const juce::String& id, const juce::String& text)
{
    button.setComponentID(id);
    button.setButtonText(text);
    button.setColour(juce::TextButton::buttonColourId, juce::Colour(0x66000000));
    button.setColour(juce::TextButton::textColourOffId, juce::Colour(0xccffffff));
}
} // namespace zorvek
