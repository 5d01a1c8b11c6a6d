#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace zorvek
{
/** Keeps a control from taking the keyboard focus, so that only text fields ever hold it.
    Embedded in a host's window, the plug-in window gets the X focus back with a focus event that
    arrives after the click or call that needed it, and JUCE then hands the focus to whichever
    component held it when the window last lost it. Were that a clicked button, it would take the
    focus from a text field opened in the meantime (the preset name, the calibration level), and
    typed keys would no longer reach the field. [message thread] */
inline void leaveKeyboardFocusToTextFields(std::initializer_list<juce::Component*> controls)
{
    for (auto* control : controls)
        control->setWantsKeyboardFocus(false);
}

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
    leaveKeyboardFocusToTextFields({&button});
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
    leaveKeyboardFocusToTextFields({&button});
}
} // namespace zorvek
